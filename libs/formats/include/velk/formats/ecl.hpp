// ECL files: the enemy scripts of one stage, a set of numbered subs (the
// routines enemies run) and up to sixteen timelines (the stage's spawn
// schedules). The readers here fix the bytes: the header and its two offset
// tables, one instruction's header, the operands of the enemy-instruction
// group and the texts of the spell-card instruction. What each opcode does is
// the interpreter's business.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"

namespace velk::formats {

inline constexpr std::uint32_t ECL_FORMAT_WORD = 0x800;
inline constexpr std::size_t ECL_HEADER_SIZE = 72;
inline constexpr std::size_t ECL_TIMELINE_SLOTS = 16;
inline constexpr std::size_t ECL_INSTR_HEADER_SIZE = 12;
inline constexpr std::uint16_t ECL_END_OPCODE = 0xFFFF;
inline constexpr std::uint16_t ECL_SPELL_CARD_OPCODE = 122;

struct EclFile {
  std::vector<std::uint8_t> data;       // the whole file
  std::vector<std::uint32_t> subs;      // sub offsets (0 is accepted)
  std::vector<std::uint32_t> timelines; // timeline offsets
};

// Checks the header and both offset tables and keeps the bytes.
Expected<EclFile, EclError> parse_ecl_file(std::vector<std::uint8_t> file);

// One instruction: i32 time, u16 opcode, u16 size (below 12 counts as 12), a
// byte not read, the rank mask, the u16 parameter mask, then 4-byte operands.
struct EclInstr {
  std::uint32_t size = ECL_INSTR_HEADER_SIZE;  // step to the next instruction, at least 12
  std::uint32_t position = 0;
  std::int32_t time = 0;
  std::uint16_t opcode = 0;
  std::uint16_t param_mask = 0;
  std::uint8_t rank_mask = 0;
  friend bool operator==(const EclInstr&, const EclInstr&) = default;
};

// The instruction at `pos`, or nothing when fewer than 12 bytes remain there
// (or `pos` does not fit in 32 bits): the end of the caller's walk.
std::optional<EclInstr> read_ecl_instr_header(std::span<const std::uint8_t> script, std::uint64_t pos);

struct EclOperand {
  std::int32_t value = 0;
  bool var = false;  // the operand names a register
  friend bool operator==(const EclOperand&, const EclOperand&) = default;
};

// Operand i of the instruction: 0 when it lies past the script's end (the
// instruction's own size does not bound it); the flag is false from i = 16.
EclOperand ecl_operand(std::span<const std::uint8_t> script, const EclInstr& instr, std::size_t i);

// ---- the enemy-instruction group ------------------------------------------
// 49 opcodes decode into 41 variants; ten opcodes share a variant with a
// partner and differ only in the pair flag.

inline constexpr std::uint8_t ENEMY_OP_NONE = 255;
inline constexpr std::size_t ENEMY_OP_MAX_OPERANDS = 7;

// One decoded operand: its index in the instruction, its value and, unless
// the operand is a literal, its variable flag.
struct EnemyOperand {
  std::uint8_t index = 0;
  std::int32_t value = 0;
  std::optional<bool> var;
  friend bool operator==(const EnemyOperand&, const EnemyOperand&) = default;
};

struct EnemyOp {
  std::uint8_t variant = ENEMY_OP_NONE;  // 0..40, 255 outside the group
  std::optional<bool> pair;              // variants 0..3 (the partner opcode) and 14 (mask bit 5)
  std::uint8_t sub_kind = 0;             // variant 9: opcode - 90
  std::array<EnemyOperand, ENEMY_OP_MAX_OPERANDS> operands{};
  std::uint8_t operand_count = 0;

  std::span<const EnemyOperand> args() const { return std::span(operands).first(operand_count); }
};

EnemyOp decode_ecl_args(std::uint16_t opcode, std::span<const std::uint8_t> script, const EclInstr& instr);

// The opcodes of the group in ascending order.
std::span<const std::uint16_t> enemy_group_opcodes();

// ---- the spell-card instruction (opcode 122) -------------------------------

// Offsets of the declaration's fields from the instruction's first byte.
inline constexpr std::size_t SPELL_VALUE_AT = 12;
inline constexpr std::size_t SPELL_NUMBER_AT = 14;
inline constexpr std::size_t SPELL_BONUS_AT = 16;
struct SpellTextField {
  std::size_t at;
  std::size_t size;
};
inline constexpr std::array<SpellTextField, 4> SPELL_TEXT_FIELDS = {{{20, 48}, {68, 48}, {116, 64}, {180, 64}}};
inline constexpr std::size_t SPELL_CARD_INSTR_SIZE = 244;

// Texts are raw Shift-JIS bytes, unmasked, without their terminator.
struct SpellCardText {
  std::string name;
  std::string second;
  std::string third;
  std::string fourth;
  std::int32_t bonus = 0;
  std::int16_t card_number = 0;
  std::int16_t value = 0;
  friend bool operator==(const SpellCardText&, const SpellCardText&) = default;
};

// `instr` runs from the instruction's first byte to its end (never beyond the
// script). Numbers and texts the instruction is too short for come out 0 and
// empty.
SpellCardText decode_spell_card_text(std::span<const std::uint8_t> instr);

// The 244 bytes of a full spell-card instruction with a zeroed header (the
// caller fills in time, opcode, size and masks): each text masked, cut to its
// field less one byte so that it keeps a terminator.
std::array<std::uint8_t, SPELL_CARD_INSTR_SIZE> encode_spell_card_text(const SpellCardText& text);

}  // namespace velk::formats
