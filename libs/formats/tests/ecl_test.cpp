/*
 * Checks the ECL reader from the outside in: the file header with its offset tables, the walk over
 * instructions, the decoding of operands for the enemy opcodes, and the masked texts of spell card
 * declarations. Malformed files are built byte by byte, while well-formed scripts come from
 * EclAssembler and write_ecl. A header read by read_ecl_instr_header is what ecl_operand and
 * decode_ecl_args work from, so the tests of the later stages depend on the earlier ones holding.
 */
#include "velk/formats/ecl.hpp"

#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "velk/base/byte_reader.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/testing/ecl_writer.hpp"

namespace velk::formats::ecl_tests {
namespace {

using testing::Bytes;
using testing::EclAssembler;
using testing::EclReg;

// The counts are stored as 16-bit values at offsets 4 and 6 and may be negative, which the table
// below uses. Everything else is zero, so a case sets only the offsets it cares about.
Bytes header(std::int16_t subs, std::int16_t timelines, std::size_t size = ECL_HEADER_SIZE) {
  Bytes b(size, 0);
  base::store_u32(b.data(), ECL_FORMAT_WORD);
  base::store_u16(b.data() + 4, static_cast<std::uint16_t>(subs));
  base::store_u16(b.data() + 6, static_cast<std::uint16_t>(timelines));
  return b;
}
Bytes with_u32(Bytes b, std::size_t at, std::uint32_t v) {
  base::store_u32(b.data() + at, v);
  return b;
}
Bytes all_timelines(std::int16_t count) {
  Bytes b = header(0, count, 200);
  // All 16 timeline slots, at bytes 8 to 71, get valid offsets from 100 to 115 inside the 200-byte
  // file, whatever the count says. A count of 20 can then be seen to stop at 16 and not fail on a
  // bad offset.
  for (std::size_t i = 0; i < 16; ++i) base::store_u32(b.data() + 8 + 4 * i, static_cast<std::uint32_t>(100 + i));
  return b;
}

// The two tables have different rules. A timeline offset must be above 0 and below the file size,
// while a sub offset of 0 is accepted and only the upper limit applies. The sub table starts at 8
// + 16 * 4 = 72, so two subs need 80 bytes and 75 cut the table short; the second sub's slot is at
// 76. Negative counts read as empty tables.
TEST(EclFile, HeaderAndOffsetTables) {
  const struct {
    const char* name;
    Bytes file;
    std::optional<EclError> error;
    std::size_t subs = 0, timelines = 0;
  } cases[] = {
      {"71 bytes", Bytes(71, 0), EclError::not_ecl()},
      {"wrong format word", with_u32(header(0, 0), 0, 0x801), EclError::not_ecl()},
      {"empty file", header(0, 0), std::nullopt},
      {"timeline count 20 reads 16 slots", all_timelines(20), std::nullopt, 0, 16},
      {"timeline count -1 reads none", all_timelines(-1), std::nullopt},
      {"timeline offset 0", with_u32(all_timelines(3), 8 + 4, 0), EclError::bad_timeline(1, 0)},
      {"timeline offset at the end", with_u32(all_timelines(3), 8 + 8, 200), EclError::bad_timeline(2, 200)},
      {"sub table cut short", header(2, 0, 75), EclError::sub_table_truncated()},
      {"sub count -3 reads none", header(-3, 0), std::nullopt},
      {"sub offset 0 is accepted", header(1, 0, 76), std::nullopt, 1},
      {"sub offset at the end", with_u32(header(2, 0, 80), 76, 80), EclError::bad_sub(1, 80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_ecl_file(c.file);
    if (c.error) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), *c.error) << parsed.error().diagnostic();
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().display();
    EXPECT_EQ(parsed->subs.size(), c.subs);
    EXPECT_EQ(parsed->timelines.size(), c.timelines);
    EXPECT_EQ(parsed->data, c.file);
  }
}

TEST(EclFile, AssembledFilesReadBack) {
  const testing::EclSpec spec = testing::sample_ecl_spec();
  auto parsed = parse_ecl_file(testing::write_ecl(spec));
  ASSERT_TRUE(parsed) << parsed.error().display();
  ASSERT_EQ(parsed->subs.size(), spec.subs.size());
  ASSERT_EQ(parsed->timelines.size(), spec.timelines.size());
  for (std::size_t j = 0; j < spec.subs.size(); ++j) {
    EXPECT_EQ(Bytes(parsed->data.begin() + parsed->subs[j],
                    parsed->data.begin() + parsed->subs[j] + static_cast<long>(spec.subs[j].size())),
              spec.subs[j]);
  }
  // Walking sub 0 by instruction sizes meets the assembled opcodes, by name.
  std::vector<std::uint16_t> opcodes;
  std::uint64_t pos = parsed->subs[0];
  while (auto in = read_ecl_instr_header(parsed->data, pos)) {
    // The end opcode stops the walk before it is recorded, which is why the expected list closes
    // with delete.
    if (in->opcode == ECL_END_OPCODE) break;
    opcodes.push_back(in->opcode);
    // The step cannot be zero, since a stored size below 12 is read as 12, so the walk gets to the
    // end opcode or runs out of script.
    pos += in->size;
  }
  std::vector<std::uint16_t> want;
  for (const char* name : {"set_sprite", "set_hit_box", "set_angle_speed", "set_i", "shoot_aimed_fan", "wait", "loop",
                           "set_angle_speed", "delete"}) {
    want.push_back(*testing::ecl_opcode(name));
  }
  EXPECT_EQ(opcodes, want);
  EXPECT_FALSE(testing::ecl_opcode("no_such_instruction"));
}

TEST(EclInstructions, HeaderFieldsAndSteps) {
  const Bytes script = EclAssembler()
                           .op(7, -5, {EclReg{-10001}, 2.5f}, 0x0B)
                           .op(0, 9, {}, 0xFF)
                           .take();
  auto first = read_ecl_instr_header(script, 0);
  ASSERT_TRUE(first);
  // The size of 20 is a 12-byte header plus two operands of 4 bytes. Mask 0x0001 marks operand 0
  // as a register, and operand 1 is a literal holding the bits of 2.5f.
  EXPECT_EQ(*first, (EclInstr{20, 0, -5, 7, 0x0001, 0x0B}));
  EXPECT_EQ(ecl_operand(script, *first, 0), (EclOperand{-10001, true}));
  EXPECT_EQ(ecl_operand(script, *first, 1).value, std::bit_cast<std::int32_t>(2.5f));
  // Operands are not bounded by the instruction's size, only by the script.
  EXPECT_EQ(ecl_operand(script, *first, 2).value, 9);
  // Operand 5 starts at byte 32, exactly the end of the script, and so reads as 0.
  EXPECT_EQ(ecl_operand(script, *first, 5), (EclOperand{0, false}));

  Bytes sizes = script;
  // Bytes 6 and 7 hold the size. A value of 4, shorter than the header itself, is raised to 12,
  // and 0xFFF0 must come out as 65520 and not as a negative number.
  base::store_u16(sizes.data() + 6, 4);
  EXPECT_EQ(read_ecl_instr_header(sizes, 0)->size, 12u);
  base::store_u16(sizes.data() + 6, 0xFFF0);
  EXPECT_EQ(read_ecl_instr_header(sizes, 0)->size, 65520u);

  // A header needs 12 whole bytes: position 20 of 32 leaves exactly that, and position 21 leaves
  // 11.
  EXPECT_TRUE(read_ecl_instr_header(script, script.size() - 12));
  EXPECT_FALSE(read_ecl_instr_header(script, script.size() - 11));
  // Cut to 32 bits, this position would become 0, where a valid header sits; the check fails if
  // the position is narrowed.
  EXPECT_FALSE(read_ecl_instr_header(script, std::uint64_t{1} << 32));

  EclInstr wide = *first;
  wide.param_mask = 0xFFFF;
  // The flag comes from the mask alone, even though the operand itself lies past the script. The
  // mask has 16 bits, so operand 16 has no bit and counts as a literal.
  EXPECT_TRUE(ecl_operand(script, wide, 15).var);
  EXPECT_FALSE(ecl_operand(script, wide, 16).var);
}

// The enemy group, opcode by opcode: variant, pair flag ('-' none, '0', '1',
// 'm' from mask bit 5) and operands in decoding order ("3L" is operand 3 as a
// literal, without a flag).
struct EnemyCase {
  std::uint16_t opcode;
  std::uint8_t variant;
  char pair;
  const char* operands;
};
// Opcodes 90 to 94 share variant 9 and are told apart by sub_kind. For 93 and 94 the operands are
// not in index order: operand 3 is decoded last, after 6.
constexpr EnemyCase ENEMY_CASES[] = {
    {54, 0, '0', "0"},  {58, 0, '1', "0"},  {55, 1, '0', "0"},  {59, 1, '1', "0"},
    {56, 2, '0', "0 1 2 3 4 5"},  {60, 2, '1', "0 1 2 3 4 5"},  {57, 3, '0', "0 1"},  {61, 3, '1', "0 1"},
    {62, 4, '-', ""},   {79, 5, '-', "0"},  {80, 6, '-', "0"},  {81, 7, '-', "0"},  {83, 8, '-', "0"},
    {90, 9, '-', "0 1 2 3 4 5"},  {91, 9, '-', "0 1 2 3 4 5"},  {92, 9, '-', "0 1 2 3 4 5"},
    {93, 9, '-', "0 1 2 4 5 6 3"},  {94, 9, '-', "0 1 2 4 5 6 3"},
    {124, 10, '-', "0"},  {128, 11, '-', "1L 2L 3L 4L"},  {138, 12, '-', "0L"},  {139, 13, '-', "0 1 2"},
    {140, 14, 'm', "0 1 2 3 4 5"},  {141, 15, '-', "0"},  {142, 16, '-', "0"},  {143, 18, '-', "0"},
    {144, 19, '-', "0 1"},  {145, 20, '-', "0L"},  {147, 23, '-', "0"},  {148, 24, '-', "0"},
    {149, 25, '-', "0"},  {150, 26, '-', "0L 1L"},  {151, 21, '-', "0L"},  {156, 22, '-', "0L"},
    {157, 27, '-', "0L 1 2 3"},  {159, 28, '-', "0"},  {160, 29, '-', "0"},  {163, 30, '-', "0"},
    {165, 31, '-', "0"},  {168, 17, '-', "0"},  {173, 32, '-', "0"},  {174, 35, '-', "0"},
    {175, 36, '-', "0"},  {177, 37, '-', "0"},  {179, 38, '-', ""},  {180, 39, '-', ""},
    {181, 40, '-', ""},  {182, 33, '-', "0"},  {183, 34, '-', "0"},
};

TEST(EclEnemyOperands, EveryOpcodeOfTheGroupDecodes) {
  // Operand i holds 100 + i; the even operands name registers.
  std::vector<testing::EclValue> args;
  // Eight operands are one more than any row uses, so no row reads past the script. Values that
  // carry their index expose a swapped order. Registers at 0, 2, 4 and 6 give mask 0x55, which
  // leaves bit 5 clear.
  for (std::int32_t i = 0; i < 8; ++i) {
    args.push_back(i % 2 == 0 ? testing::EclValue{EclReg{100 + i}} : testing::EclValue{100 + i});
  }
  std::set<int> variants;
  std::set<std::uint16_t> opcodes;
  for (const EnemyCase& c : ENEMY_CASES) {
    SCOPED_TRACE(c.opcode);
    const Bytes script = EclAssembler().op(c.opcode, 0, args).take();
    const EnemyOp op = decode_ecl_args(c.opcode, script, *read_ecl_instr_header(script, 0));
    EXPECT_EQ(op.variant, c.variant);
    variants.insert(op.variant);
    opcodes.insert(c.opcode);
    if (c.pair == '-') EXPECT_FALSE(op.pair);
    else EXPECT_EQ(op.pair, std::optional<bool>(c.pair == '1'));  // mask bit 5 is clear here
    // For opcode 93 this expects 93 - 90 = 3; outside variant 9 the field stays 0.
    EXPECT_EQ(op.sub_kind, c.variant == 9 ? c.opcode - 90 : 0);

    std::istringstream words(c.operands);
    std::string word;
    std::size_t k = 0;
    for (; words >> word; ++k) {
      ASSERT_LT(k, op.args().size());
      // stoi stops at the L, so "3L" gives 3 and the suffix is tested separately.
      const int index = std::stoi(word);
      const bool is_literal = word.back() == 'L';
      const EnemyOperand& o = op.args()[k];
      EXPECT_EQ(o.index, index);
      EXPECT_EQ(o.value, 100 + index);
      // A literal operand carries no flag at all, even where its mask bit is set, as for operand 2
      // of opcode 128.
      EXPECT_EQ(o.var, is_literal ? std::nullopt : std::optional<bool>(index % 2 == 0));
    }
    // After the loop k is the number of words in the row, so an operand too many is caught here;
    // one too few stops at the assertion inside the loop.
    EXPECT_EQ(op.args().size(), k);
  }
  // 41 distinct values with 40 as the highest, and none below 0, leave no gap: each variant from 0
  // to 40 is reached by some row.
  EXPECT_EQ(variants.size(), 41u);
  EXPECT_EQ(*variants.rbegin(), 40);
  // The set is sorted, so enemy_group_opcodes() has to list its opcodes in ascending order without
  // repeats. An opcode added to the group needs a row in ENEMY_CASES as well.
  EXPECT_EQ(std::vector<std::uint16_t>(opcodes.begin(), opcodes.end()),
            std::vector<std::uint16_t>(enemy_group_opcodes().begin(), enemy_group_opcodes().end()));
}

TEST(EclEnemyOperands, PairFlagOf140AndOpcodesOutsideTheGroup) {
  // The register is the sixth operand, which sets mask bit 5, the bit opcode 140 takes its pair
  // flag from.
  const Bytes script = EclAssembler().op(140, 0, {1, 2, 3, 4, 5, EclReg{6}}).take();
  EXPECT_EQ(decode_ecl_args(140, script, *read_ecl_instr_header(script, 0)).pair, std::optional<bool>(true));
  // The opcode is passed separately from the header, so one script serves for all of these values,
  // several of which lie right beside the group's ranges.
  for (std::uint16_t opcode : {0, 53, 63, 95, 122, 146, 184, 0xFFFF}) {
    const EnemyOp op = decode_ecl_args(opcode, script, *read_ecl_instr_header(script, 0));
    EXPECT_EQ(op.variant, ENEMY_OP_NONE) << opcode;
    EXPECT_TRUE(op.args().empty());
  }
  // Operands past the script's end read as 0.
  const Bytes short_script = EclAssembler().op(94, 0, {7}).take();
  const EnemyOp op = decode_ecl_args(94, short_script, *read_ecl_instr_header(short_script, 0));
  EXPECT_EQ(op.args()[0].value, 7);
  // args()[6] is operand 3 for this opcode. It would start at byte 24, while the script is only 16
  // bytes long.
  EXPECT_EQ(op.args()[6].value, 0);
}

TEST(EclSpellCards, TextsUnmaskFieldByField) {
  // A hand-made declaration: each field XORed with its own mask.
  Bytes instr(SPELL_CARD_INSTR_SIZE, 0);
  base::store_u16(&instr[12], static_cast<std::uint16_t>(-2));
  base::store_u16(&instr[14], 37);
  base::store_u32(&instr[16], 1234567);
  const std::uint8_t masks[] = {port_choices::ECL_SPELL_NAME_MASK, port_choices::ECL_SPELL_SECOND_MASK,
                                port_choices::ECL_SPELL_THIRD_MASK, port_choices::ECL_SPELL_FOURTH_MASK};
  const std::string texts[] = {"\x95\x84 Sign", "second", "third", std::string(64, 'x')};
  const std::size_t at[] = {20, 68, 116, 180}, size[] = {48, 48, 64, 64};
  for (std::size_t f = 0; f < 4; ++f) {
    for (std::size_t k = 0; k < size[f]; ++k) {
      // The padding is masked too, so a zero is stored as the mask byte itself and the decoder has
      // to unmask before it looks for the terminator.
      const auto c = k < texts[f].size() ? static_cast<std::uint8_t>(texts[f][k]) : 0;
      instr[at[f] + k] = static_cast<std::uint8_t>(c ^ masks[f]);
    }
  }
  const SpellCardText full = decode_spell_card_text(instr);
  EXPECT_EQ(full.value, -2);
  EXPECT_EQ(full.card_number, 37);
  EXPECT_EQ(full.bonus, 1234567);
  EXPECT_EQ(full.name, texts[0]);
  EXPECT_EQ(full.second, texts[1]);
  EXPECT_EQ(full.third, texts[2]);
  EXPECT_EQ(full.fourth, texts[3]);  // no terminator: the text ends with its field

  // Short instructions keep only the fields they hold whole: 100 bytes hold
  // the name but only part of the second text, 116 bytes both.
  const SpellCardText hundred = decode_spell_card_text(std::span(instr).first(100));
  EXPECT_EQ(hundred.name, texts[0]);
  EXPECT_EQ(hundred.second, "");
  const SpellCardText two = decode_spell_card_text(std::span(instr).first(116));
  EXPECT_EQ(two.name, texts[0]);
  EXPECT_EQ(two.second, texts[1]);
  EXPECT_EQ(two.third, "");
  EXPECT_EQ(two.fourth, "");
  // Each number is read only if all its bytes are there: value ends at 14, card_number at 16 and
  // bonus at 20, so 19 bytes still give a bonus of 0. The name would need 68 bytes.
  const struct {
    std::size_t size;
    std::int16_t value, number;
    std::int32_t bonus;
  } numbers[] = {{13, 0, 0, 0}, {14, -2, 0, 0}, {16, -2, 37, 0}, {19, -2, 37, 0}, {20, -2, 37, 1234567}};
  for (const auto& n : numbers) {
    const SpellCardText t = decode_spell_card_text(std::span(instr).first(n.size));
    EXPECT_EQ(t.value, n.value) << n.size;
    EXPECT_EQ(t.card_number, n.number) << n.size;
    EXPECT_EQ(t.bonus, n.bonus) << n.size;
    EXPECT_EQ(t.name, "") << n.size;
  }

  // A name whose first byte decodes to 0 is empty.
  Bytes blank = instr;
  // A mask XORed with itself is 0, which puts the terminator first; the bytes after it are
  // unchanged but no longer count.
  blank[20] = masks[0];
  EXPECT_EQ(decode_spell_card_text(blank).name, "");
}

TEST(EclSpellCards, AssembledDeclarationsReadBack) {
  SpellCardText card;
  card.name = "Lantern Sign \"Vigil\"";
  card.second = "practice text";
  card.third = std::string(80, 'y');  // cut to its field, less the terminator
  card.bonus = -1;
  card.card_number = 221;
  card.value = 3;
  const Bytes script = EclAssembler().spell_card(10, card).end().take();
  auto in = read_ecl_instr_header(script, 0);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->opcode, ECL_SPELL_CARD_OPCODE);
  EXPECT_EQ(in->size, SPELL_CARD_INSTR_SIZE);
  SpellCardText want = card;
  // The field is 64 bytes and the writer keeps one for the terminator, leaving 63 of the 80
  // characters.
  want.third.resize(63);
  EXPECT_EQ(decode_spell_card_text(std::span(script).first(in->size)), want);
}

}  // namespace
}  // namespace velk::formats::ecl_tests
