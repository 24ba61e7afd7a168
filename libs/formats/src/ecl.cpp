// Readers of ECL files: header and offset tables, instruction headers, the
// enemy group's operands and the spell-card texts.
#include "velk/formats/ecl.hpp"

#include <algorithm>
#include <limits>

#include "velk/base/byte_reader.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::formats {
namespace {

using base::load_u16;
using base::load_u32;

// Indexed by text field, in step with SPELL_TEXT_FIELDS and with the lists of strings in the
// decoder and the encoder; all four must keep one order.
constexpr std::array<std::uint8_t, 4> SPELL_TEXT_MASKS = {
    port_choices::ECL_SPELL_NAME_MASK, port_choices::ECL_SPELL_SECOND_MASK, port_choices::ECL_SPELL_THIRD_MASK,
    port_choices::ECL_SPELL_FOURTH_MASK};

// How an enemy-group opcode's pair flag is found.
enum class Pair : std::uint8_t { None, Off, On, MaskBit5 };

// One opcode of the group: its variant, its pair rule and its operands in
// decoding order (index, and whether it is a literal without a flag).
struct Shape {
  std::uint16_t opcode = 0;
  std::uint8_t variant = 0;
  Pair pair = Pair::None;
  std::uint8_t count = 0;
  std::array<std::uint8_t, ENEMY_OP_MAX_OPERANDS> index{};
  std::uint8_t literal = 0;  // bit k: the k-th decoded operand is a literal
};

// Operands `first`..`first + n - 1`, flagged.
constexpr Shape flagged(std::uint16_t op, std::uint8_t variant, std::uint8_t first, std::uint8_t n,
                        Pair pair = Pair::None) {
  Shape s{op, variant, pair, n, {}, 0};
  for (std::uint8_t k = 0; k < n; ++k) s.index[k] = static_cast<std::uint8_t>(first + k);
  return s;
}
constexpr Shape literal(std::uint16_t op, std::uint8_t variant, std::uint8_t first, std::uint8_t n) {
  Shape s = flagged(op, variant, first, n);
  // Sets one literal bit per operand: n = 4 gives (1 << 4) - 1 = 15, covering all four.
  s.literal = static_cast<std::uint8_t>((1u << n) - 1u);
  return s;
}
constexpr Shape none(std::uint16_t op, std::uint8_t variant) { return {op, variant, Pair::None, 0, {}, 0}; }
// Spawning, 90-94: operands 0-2, then k..k+2 (k = 3 for 90-92, 4 for 93-94),
// and for 93-94 operand 3 last, with its flag.
constexpr Shape spawn(std::uint16_t op) {
  const bool enemy = op >= 93;
  Shape s{op, 9, Pair::None, static_cast<std::uint8_t>(enemy ? 7 : 6), {}, 0};
  const std::uint8_t k = enemy ? 4 : 3;
  // Index 3 sits in the seventh place for all spawn opcodes, but a count of 6 stops before it:
  // opcodes 90-92 take 0, 1, 2, 3, 4, 5 and 93-94 take 0, 1, 2, 4, 5, 6, 3.
  s.index = {0, 1, 2, k, static_cast<std::uint8_t>(k + 1), static_cast<std::uint8_t>(k + 2), 3};
  return s;
}
// Opcode 157: operand 0 literal, then 1-3 flagged.
constexpr Shape trail(std::uint16_t op) {
  Shape s = flagged(op, 27, 0, 4);
  s.literal = 1;
  return s;
}

// Rows must stay in ascending opcode order, as decode_ecl_args finds them by binary search. The
// variants are a separate numbering: opcodes 54 and 58 share variant 0 and differ only in the pair
// flag.
constexpr std::array<Shape, 49> ENEMY_SHAPES = {{
    flagged(54, 0, 0, 1, Pair::Off),  flagged(55, 1, 0, 1, Pair::Off), flagged(56, 2, 0, 6, Pair::Off),
    flagged(57, 3, 0, 2, Pair::Off),  flagged(58, 0, 0, 1, Pair::On),  flagged(59, 1, 0, 1, Pair::On),
    flagged(60, 2, 0, 6, Pair::On),   flagged(61, 3, 0, 2, Pair::On),  none(62, 4),
    flagged(79, 5, 0, 1),             flagged(80, 6, 0, 1),            flagged(81, 7, 0, 1),
    flagged(83, 8, 0, 1),             spawn(90),                       spawn(91),
    spawn(92),                        spawn(93),                       spawn(94),
    flagged(124, 10, 0, 1),           literal(128, 11, 1, 4),          literal(138, 12, 0, 1),
    flagged(139, 13, 0, 3),           flagged(140, 14, 0, 6, Pair::MaskBit5),
    flagged(141, 15, 0, 1),           flagged(142, 16, 0, 1),          flagged(143, 18, 0, 1),
    flagged(144, 19, 0, 2),           literal(145, 20, 0, 1),          flagged(147, 23, 0, 1),
    flagged(148, 24, 0, 1),           flagged(149, 25, 0, 1),          literal(150, 26, 0, 2),
    literal(151, 21, 0, 1),           literal(156, 22, 0, 1),          trail(157),
    flagged(159, 28, 0, 1),           flagged(160, 29, 0, 1),          flagged(163, 30, 0, 1),
    flagged(165, 31, 0, 1),           flagged(168, 17, 0, 1),          flagged(173, 32, 0, 1),
    flagged(174, 35, 0, 1),           flagged(175, 36, 0, 1),          flagged(177, 37, 0, 1),
    none(179, 38),                    none(180, 39),                   none(181, 40),
    flagged(182, 33, 0, 1),           flagged(183, 34, 0, 1),
}};

constexpr std::array<std::uint16_t, 49> enemy_opcodes() {
  std::array<std::uint16_t, 49> out{};
  for (std::size_t i = 0; i < ENEMY_SHAPES.size(); ++i) out[i] = ENEMY_SHAPES[i].opcode;
  return out;
}
constexpr std::array<std::uint16_t, 49> ENEMY_OPCODES = enemy_opcodes();
static_assert(std::is_sorted(ENEMY_OPCODES.begin(), ENEMY_OPCODES.end()));

}  // namespace

// Takes the file by value and keeps it in the result, with the offsets counting from the start of
// that data. The move comes last because both tables are read from file until then.
Expected<EclFile, EclError> parse_ecl_file(std::vector<std::uint8_t> file) {
  if (file.size() < ECL_HEADER_SIZE || load_u32(file.data()) != ECL_FORMAT_WORD) return fail(EclError::not_ecl());
  const auto sub_count = static_cast<std::int16_t>(load_u16(file.data() + 4));
  const auto timeline_count = static_cast<std::int16_t>(load_u16(file.data() + 6));

  EclFile out;
  // A negative count gives no timelines, and one above ECL_TIMELINE_SLOTS is cut to that number,
  // not refused.
  const std::size_t n = static_cast<std::size_t>(std::clamp<int>(timeline_count, 0, ECL_TIMELINE_SLOTS));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t off = load_u32(file.data() + 8 + 4 * i);
    if (off == 0 || off >= file.size()) return fail(EclError::bad_timeline(i, off));
    out.timelines.push_back(off);
  }
  const std::size_t m = sub_count < 0 ? 0 : static_cast<std::size_t>(sub_count);
  // The reservation is limited by how many 4-byte offsets the file can hold, so a claimed count of
  // 32767 in a small file reserves little.
  out.subs.reserve(std::min(m, (file.size() - ECL_HEADER_SIZE) / 4));
  for (std::size_t j = 0; j < m; ++j) {
    const std::size_t at = ECL_HEADER_SIZE + 4 * j;
    if (at > file.size() || file.size() - at < 4) return fail(EclError::sub_table_truncated());
    const std::uint32_t off = load_u32(file.data() + at);
    if (off >= file.size()) return fail(EclError::bad_sub(j, off));
    out.subs.push_back(off);
  }
  out.data = std::move(file);
  return out;
}

std::optional<EclInstr> read_ecl_instr_header(std::span<const std::uint8_t> script, std::uint64_t pos) {
  // Positions are stored in 32 bits, so larger ones are refused along with those that leave too
  // little room for a header. Only the header is checked: size may reach beyond the script.
  if (pos > std::numeric_limits<std::uint32_t>::max() || pos > script.size() ||
      script.size() - pos < ECL_INSTR_HEADER_SIZE) {
    return std::nullopt;
  }
  const std::uint8_t* p = script.data() + pos;
  EclInstr in;
  in.position = static_cast<std::uint32_t>(pos);
  in.time = static_cast<std::int32_t>(load_u32(p));
  in.opcode = load_u16(p + 4);
  // Raising a small size to the header's length means a walk that steps by size always moves
  // forward; a stored 0 would otherwise repeat the same instruction for ever.
  in.size = std::max<std::uint32_t>(load_u16(p + 6), ECL_INSTR_HEADER_SIZE);
  in.rank_mask = p[9];
  in.param_mask = load_u16(p + 10);
  return in;
}

EclOperand ecl_operand(std::span<const std::uint8_t> script, const EclInstr& instr, std::size_t i) {
  EclOperand out;
  out.var = i < 16 && ((instr.param_mask >> i) & 1u) != 0;
  const std::uint64_t at = std::uint64_t{instr.position} + ECL_INSTR_HEADER_SIZE + 4ull * i;
  // The bound is the end of the script, not the instruction's size. An operand that does not fit
  // leaves value at its default.
  if (at <= script.size() && script.size() - at >= 4) {
    out.value = static_cast<std::int32_t>(load_u32(script.data() + at));
  }
  return out;
}

// Looks the opcode up, then reads its operands in the shape's order, so operands[k] may hold an
// operand other than number k, and its index records which. An opcode outside the group returns a
// default EnemyOp.
EnemyOp decode_ecl_args(std::uint16_t opcode, std::span<const std::uint8_t> script, const EclInstr& instr) {
  EnemyOp out;
  auto it = std::lower_bound(ENEMY_OPCODES.begin(), ENEMY_OPCODES.end(), opcode);
  if (it == ENEMY_OPCODES.end() || *it != opcode) return out;
  const Shape& shape = ENEMY_SHAPES[static_cast<std::size_t>(it - ENEMY_OPCODES.begin())];
  out.variant = shape.variant;
  // The five spawn opcodes share variant 9 and are told apart by this number: 90 gives 0 and 94
  // gives 4.
  if (shape.variant == 9) out.sub_kind = static_cast<std::uint8_t>(opcode - 90);
  switch (shape.pair) {
    case Pair::None: break;
    case Pair::Off: out.pair = false; break;
    case Pair::On: out.pair = true; break;
    // Opcode 140 has six flagged operands, so this same bit is also the var flag of operand 5.
    case Pair::MaskBit5: out.pair = ((instr.param_mask >> 5) & 1u) != 0; break;
  }
  out.operand_count = shape.count;
  for (std::size_t k = 0; k < shape.count; ++k) {
    const EclOperand v = ecl_operand(script, instr, shape.index[k]);
    EnemyOperand& o = out.operands[k];
    o.index = shape.index[k];
    o.value = v.value;
    if (((shape.literal >> k) & 1u) == 0) o.var = v.var;
  }
  return out;
}

std::span<const std::uint16_t> enemy_group_opcodes() { return ENEMY_OPCODES; }

// Each field is read only if the instruction is long enough for it; the others keep their
// defaults, so short input gives a partial result rather than an error.
SpellCardText decode_spell_card_text(std::span<const std::uint8_t> instr) {
  SpellCardText out;
  if (instr.size() >= SPELL_VALUE_AT + 2) out.value = static_cast<std::int16_t>(load_u16(&instr[SPELL_VALUE_AT]));
  if (instr.size() >= SPELL_NUMBER_AT + 2) {
    out.card_number = static_cast<std::int16_t>(load_u16(&instr[SPELL_NUMBER_AT]));
  }
  if (instr.size() >= SPELL_BONUS_AT + 4) out.bonus = static_cast<std::int32_t>(load_u32(&instr[SPELL_BONUS_AT]));
  std::string* texts[] = {&out.name, &out.second, &out.third, &out.fourth};
  for (std::size_t f = 0; f < SPELL_TEXT_FIELDS.size(); ++f) {
    const auto [at, size] = SPELL_TEXT_FIELDS[f];
    if (instr.size() < at + size) continue;
    for (std::size_t k = 0; k < size; ++k) {
      const auto c = static_cast<std::uint8_t>(instr[at + k] ^ SPELL_TEXT_MASKS[f]);
      // A text ends at the first byte equal to its mask, which unmasks to 0, or at the end of its
      // field.
      if (c == 0) break;
      texts[f]->push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::array<std::uint8_t, SPELL_CARD_INSTR_SIZE> encode_spell_card_text(const SpellCardText& text) {
  std::array<std::uint8_t, SPELL_CARD_INSTR_SIZE> out{};
  base::store_u16(&out[SPELL_VALUE_AT], static_cast<std::uint16_t>(text.value));
  base::store_u16(&out[SPELL_NUMBER_AT], static_cast<std::uint16_t>(text.card_number));
  base::store_u32(&out[SPELL_BONUS_AT], static_cast<std::uint32_t>(text.bonus));
  const std::string* texts[] = {&text.name, &text.second, &text.third, &text.fourth};
  for (std::size_t f = 0; f < SPELL_TEXT_FIELDS.size(); ++f) {
    const auto [at, size] = SPELL_TEXT_FIELDS[f];
    // One byte is kept for the ending zero, so a field of 48 bytes would take at most 47 bytes of
    // text, and longer text is cut. The rest of the field is filled with zeros that are then
    // masked.
    const std::size_t n = std::min(texts[f]->size(), size - 1);
    for (std::size_t k = 0; k < size; ++k) {
      const auto c = k < n ? static_cast<std::uint8_t>((*texts[f])[k]) : std::uint8_t{0};
      out[at + k] = static_cast<std::uint8_t>(c ^ SPELL_TEXT_MASKS[f]);
    }
  }
  return out;
}

}  // namespace velk::formats
