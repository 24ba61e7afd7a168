/*
 * Checks the reader for msg files: the entry table, single instructions, their operands and the
 * masked text. The path under test runs from parse_msg_file, which yields the data and entry
 * offsets, to read_msg_instr at such an offset, then to decode_msg_op, with next() leading to the
 * following instruction. Input comes from raw byte writers for broken files and from MsgAssembler
 * for well-formed ones. The last test compares the assembler with its text form, since other tests
 * here rely on it.
 */
#include <gtest/gtest.h>

#include "velk/formats/msg.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/testing/msg_writer.hpp"

namespace velk::formats::msg_tests {
namespace {

using testing::Bytes;
using testing::ByteWriter;
using testing::MsgAssembler;

// Text bytes are stored XORed with this value. A terminating zero is therefore stored as the mask
// itself, because 0 ^ MASK == MASK.
constexpr std::uint8_t MASK = port_choices::MSG_TEXT_MASK;

// Copies byte for byte, so values above 0x7F stay as they are and results compare directly with
// string literals.
std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The table is a 32-bit count followed by one 32-bit offset per entry, and an offset must leave at
// least 4 bytes for an instruction header. In a 12-byte file offset 8 passes and 9 fails. Sums
// must not wrap: 4 + 4 * 0xFFFFFFFF is 0 in 32 bits, and 0xFFFFFFFE + 4 is 2, so both would look
// small enough.
TEST(MsgFile, EntryTableChecks) {
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<MsgError> error;
    std::vector<std::uint32_t> offsets;
  } cases[] = {
      {"3 bytes", {1, 0, 0}, MsgError::too_short(), {}},
      {"no entries", ByteWriter().u32(0).take(), std::nullopt, {}},
      {"two entries, table cut", ByteWriter().u32(2).u32(12).take(), MsgError::table_truncated(), {}},
      {"count that would wrap 32 bits", ByteWriter().u32(0xFFFFFFFF).u32(8).take(), MsgError::table_truncated(), {}},
      {"offset at the last 3 bytes", ByteWriter().u32(1).u32(9).zeros(4).take(), MsgError::offset_out_of_range(), {}},
      {"offset at the last 4 bytes", ByteWriter().u32(1).u32(8).zeros(4).take(), std::nullopt, {8}},
      {"offset far past the end", ByteWriter().u32(1).u32(0xFFFFFFFE).zeros(4).take(), MsgError::offset_out_of_range(), {}},
      {"second entry bad", ByteWriter().u32(2).u32(12).u32(13).zeros(4).take(), MsgError::offset_out_of_range(), {}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_msg_file(c.bytes);
    if (c.error) {
      ASSERT_FALSE(parsed.has_value()) << c.name;
      EXPECT_EQ(parsed.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error().display();
      EXPECT_EQ(parsed->offsets, c.offsets) << c.name;
      // The parsed file keeps all the bytes, table included, because offsets count from the start
      // of the file.
      EXPECT_EQ(parsed->data, c.bytes) << c.name;
    }
  }
}

TEST(MsgFile, EveryOpcodeDecodesItsOperandLayout) {
  const Bytes hi_bytes = testing::mask_msg_text("hi");
  const MsgText hi{hi_bytes};
  // Every row gets the same operands, -2 to 6, so the expected values show width and sign: -2
  // reads back as 0xFFFE from an unsigned 16-bit field, as 0xFE from a single byte and as -2 from
  // a signed field.
  const struct {
    std::uint8_t opcode;
    MsgOp op;
  } cases[] = {
      {0, MsgEnd{}},
      {1, MsgPortraitScript{-2, 3}},
      {2, MsgPortraitSprite{-2, 3}},
      {3, MsgTextLine{0xFFFE, 3, hi}},
      {4, MsgWait{-2}},
      {5, MsgPortraitInterrupt{-2, 3}},
      {6, MsgEnemyRun{}},
      {7, MsgMusic{-2}},
      {8, MsgTextBox{}},
      {9, MsgStageClear{}},
      {10, MsgHalt{}},
      {11, MsgStageEnd{}},
      {12, MsgMusicFade{}},
      {13, MsgSkippable{0xFE}},
      {14, MsgScreenEffect{}},
      {15, MsgSpeakerFaces{-2, {3, 4, 5, 6}}},
      {16, MsgSpeakerLine{hi}},
      {17, MsgSpeaker{-2, 3}},
      {18, MsgBoxFlag{0xFE}},
      {19, MsgTopLine{hi}},
      {20, MsgBottomLine{hi}},
      {21, MsgChoice{-2}},
      {22, MsgBranch{}},
      {23, MsgIgnored{23}},
      {255, MsgIgnored{255}},
  };
  for (const auto& c : cases) {
    MsgAssembler a;
    a.entry().ins(7, c.opcode, {-2, 3, 4, 5, 6}, "hi");
    const auto file = parse_msg_file(a.bytes());
    ASSERT_TRUE(file.has_value());
    const auto instr = read_msg_instr(file->data, file->offsets[0]);
    ASSERT_TRUE(instr.has_value()) << int(c.opcode);
    EXPECT_EQ(instr->time, 7);
    EXPECT_EQ(instr->opcode, c.opcode);
    EXPECT_EQ(decode_msg_op(*instr), c.op) << "opcode " << int(c.opcode);
    // Below this bound the position of a type in the MsgOp variant equals its opcode, so
    // reordering the variant breaks the test. Higher opcodes share MsgIgnored, which carries the
    // number itself.
    if (c.opcode < MSG_FIRST_IGNORED_OPCODE) {
      EXPECT_EQ(decode_msg_op(*instr).index(), c.opcode);
    }
  }
}

// A field counts only when the operand bytes cover it completely: {5, 0, 0} for a 32-bit wait
// gives 0, not 5. Missing text becomes empty, and surplus bytes change nothing.
TEST(MsgFile, OperandsTheLengthDoesNotCoverReadAsZero) {
  const Bytes masked_a = {static_cast<std::uint8_t>('a' ^ MASK)};
  const struct {
    const char* name;
    std::uint8_t opcode;
    Bytes operands;
    MsgOp op;
  } cases[] = {
      {"text line of 4 bytes has an empty text", 3, {1, 0, 2, 0}, MsgTextLine{1, 2, MsgText{}}},
      {"text line of 2 bytes: line 0", 3, {1, 0}, MsgTextLine{1, 0, MsgText{}}},
      {"text without terminator", 3, {1, 0, 2, 0, masked_a[0]}, MsgTextLine{1, 2, MsgText{masked_a}}},
      {"interrupt of 2 bytes: value 0", 5, {0xFF, 0xFF}, MsgPortraitInterrupt{-1, 0}},
      {"faces of 8 bytes: two numbers, three zeros", 15, {1, 0, 0, 0, 2, 0, 0, 0}, MsgSpeakerFaces{1, {2, 0, 0, 0}}},
      {"a 32-bit value partly covered reads 0", 4, {5, 0, 0}, MsgWait{0}},
      {"no operands at all", 17, {}, MsgSpeaker{0, 0}},
      {"extra operand bytes are ignored", 13, {1, 9, 9}, MsgSkippable{1}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_msg_op(c.opcode, c.operands), c.op) << c.name;
}

TEST(MsgFile, TextUnmasksUpToTheMaskByte) {
  // Five text bytes plus the terminator. Offset 3 skips the two high bytes and the space, which
  // leaves "ok".
  const Bytes masked = testing::mask_msg_text("\x82\xa0 ok");  // terminator = the mask itself
  const struct {
    const char* name;
    Bytes operands;
    std::size_t start;
    std::string text;
  } cases[] = {
      {"whole text", masked, 0, "\x82\xa0 ok"},
      {"from an offset", masked, 3, "ok"},
      {"first byte is the mask", {MASK, 1, 2}, 0, ""},
      {"start at the end", masked, masked.size(), ""},
      {"start past the end", masked, masked.size() + 10, ""},
      {"no terminator", {static_cast<std::uint8_t>('x' ^ MASK)}, 0, "x"},
      {"stops at the first terminator", {static_cast<std::uint8_t>('x' ^ MASK), MASK, static_cast<std::uint8_t>('y' ^ MASK)}, 0, "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(decode_msg_text(c.operands, c.start)), c.text) << c.name;
}

TEST(MsgFile, InstructionsThatRunPastTheEndAreNotRead) {
  // Header at 8: time 1, opcode 4, length 4, then only 3 operand bytes.
  const Bytes cut = ByteWriter().u32(1).u32(8).u16(1).u8(4).u8(4).zeros(3).take();
  // Parsing succeeds, since 7 bytes follow offset 8 and the table check asks for only 4. The
  // instruction's own length is checked when it is read.
  const auto file = parse_msg_file(cut);
  ASSERT_TRUE(file.has_value());
  // The 4-byte header and 4 operand bytes need the file to reach 16, but it has 15.
  EXPECT_FALSE(read_msg_instr(file->data, 8).has_value());
  EXPECT_FALSE(read_msg_instr(file->data, 12).has_value());  // header cut
  // Cut to 32 bits this offset would become 0, where the bytes 1 0 0 0 look like a complete
  // instruction, so the full 64-bit value must be compared.
  EXPECT_FALSE(read_msg_instr(file->data, std::uint64_t{1} << 40).has_value());
  Bytes whole = cut;
  whole.push_back(0);
  const auto instr = read_msg_instr(whole, 8);
  ASSERT_TRUE(instr.has_value());
  // With the added byte the instruction ends exactly at the end of the data: 8 + 4 + 4 = 16.
  EXPECT_EQ(instr->next(), whole.size());
}

TEST(MsgFile, SampleScriptWalksEntryByEntry) {
  const auto file = parse_msg_file(testing::sample_msg());
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->offsets.size(), 2u);
  EXPECT_EQ(file->offsets[0], 12u);  // straight after the two-entry table

  struct Seen {
    std::uint16_t time;
    std::string name;
    std::string text;
  };
  // Follows one entry and records each instruction. It stops after opcode 0 or 10, because the
  // data of the next entry may follow directly, and also when no further instruction can be read.
  auto walk = [&](std::uint32_t entry) {
    std::vector<Seen> seen;
    for (auto instr = read_msg_instr(file->data, file->offsets[entry]); instr;
         instr = read_msg_instr(file->data, instr->next())) {
      const MsgOp op = decode_msg_op(*instr);
      std::string text;
      if (const auto* l = std::get_if<MsgSpeakerLine>(&op)) text = text_of(l->text.decode());
      if (const auto* l = std::get_if<MsgTopLine>(&op)) text = text_of(l->text.decode());
      if (const auto* l = std::get_if<MsgBottomLine>(&op)) text = text_of(l->text.decode());
      seen.push_back({instr->time, MSG_OP_NAMES[instr->opcode], text});
      if (instr->opcode == 0 || instr->opcode == 10) break;
    }
    return seen;
  };
  const auto first = walk(0);
  // The count includes the closing instruction, so index 12 is the "end" checked below.
  ASSERT_EQ(first.size(), 13u);
  EXPECT_EQ(first[4].name, "speaker_line");
  EXPECT_EQ(first[4].text, "Who goes there?");
  EXPECT_EQ(first[8].text, "Stand aside.");
  EXPECT_EQ(first[12].time, 90);
  EXPECT_EQ(first[12].name, "end");
  const auto second = walk(1);
  ASSERT_EQ(second.size(), 6u);
  EXPECT_EQ(second[1].text, "The night grows quiet.");
  EXPECT_EQ(second[5].name, "halt");
}

TEST(MsgAssembler, TextSourceMatchesTheBuilderAndRejectsBadLines) {
  MsgAssembler a;
  a.entry().ins(0, "speaker_faces", {1, -1, 2, -1, -1}).ins(5, "speaker_line", {}, "Hi there");
  // Opcodes can be given by number as well as by name, and the text source below does the same
  // with its line "9 40".
  a.entry().ins(9, 40).ins(9, "end");
  const Bytes source = testing::assemble_msg(
      "entry\n"
      "0 speaker_faces 1 -1 2 -1 -1  # a comment\n"
      "5 speaker_line \"Hi there\"\n"
      "\n"
      "entry\n"
      "9 40\n"
      "9 end\n");
  // Comparing hex strings makes a differing byte easy to find in the failure message.
  EXPECT_EQ(testing::hex(source), testing::hex(a.bytes()));

  // Adds a third table entry that shares the second one's offset. This comes after the comparison
  // above, since it changes the assembler's output.
  a.entry_alias(1);
  const auto file = parse_msg_file(a.bytes());
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->offsets.size(), 3u);
  EXPECT_EQ(file->offsets[2], file->offsets[1]);

  // The time field has 16 bits, so 70000 is beyond its largest value, 65535.
  for (const char* bad : {"0 no_such_op", "x end", "0 wait ten", "0 speaker_line \"open", "70000 end"}) {
    EXPECT_THROW(testing::assemble_msg(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace velk::formats::msg_tests
