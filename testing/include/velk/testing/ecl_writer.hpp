// Writes ECL files for tests and the synthetic game folder: an assembler for
// sub instructions by name (or opcode) with typed operands, one for timeline
// records, and the file writer that lays out the header and offset tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "velk/formats/ecl.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

// An operand that names a register: its id goes in the operand word and its
// bit is set in the parameter mask.
struct EclReg {
  std::int32_t id = 0;
};
// A register named in a float operand: its id is written as a float
// (10016.0) and its bit is set in the parameter mask.
struct EclFReg {
  float id = 0;
};
using EclValue = std::variant<std::int32_t, float, EclReg, EclFReg>;

// The fields of a shooting instruction (opcodes 96..104): type and colour
// share the first word, so each later field's mask bit is one above its
// word index. Registers may stand in every field but `flags`.
struct EclShot {
  EclValue type = 0;
  EclValue colour = 0;
  EclValue ways = 1;
  EclValue layers = 1;
  EclValue speed1 = 1.0f;
  EclValue speed2 = 1.0f;
  EclValue angle1 = 0.0f;
  EclValue angle2 = 0.0f;
  std::uint32_t flags = 0;
};
// The fields of a laser instruction (opcodes 114, 115), laid out the same
// way; `hit_from`, `hit_until` and `flags` are always literals.
struct EclLaser {
  EclValue type = 0;
  EclValue colour = 0;
  EclValue angle = 0.0f;
  EclValue speed = 0.0f;
  EclValue start = 0.0f;
  EclValue end = 0.0f;
  EclValue max_length = 0.0f;
  EclValue width = 0.0f;
  EclValue warn_frames = 0;
  EclValue active_frames = 0;
  EclValue fade_frames = 0;
  std::int32_t hit_from = 0;
  std::int32_t hit_until = 0;
  std::uint32_t flags = 0;
};

// The opcode of an instruction name of the game's instruction set, or nothing.
std::optional<std::uint16_t> ecl_opcode(std::string_view name);

class EclAssembler {
 public:
  // Panics on a name the instruction set does not have.
  EclAssembler& ins(std::string_view name, std::int32_t time, const std::vector<EclValue>& args = {},
                    std::uint8_t rank_mask = 0xFF);
  EclAssembler& op(std::uint16_t opcode, std::int32_t time, const std::vector<EclValue>& args = {},
                   std::uint8_t rank_mask = 0xFF);
  // Opcode 122 with its masked texts, 244 bytes.
  EclAssembler& spell_card(std::int32_t time, const formats::SpellCardText& text, std::uint8_t rank_mask = 0xFF);
  // A shooting instruction, 44 bytes.
  EclAssembler& shot(std::uint16_t opcode, std::int32_t time, const EclShot& shot, std::uint8_t rank_mask = 0xFF);
  // A laser instruction, 64 bytes.
  EclAssembler& laser(std::uint16_t opcode, std::int32_t time, const EclLaser& laser, std::uint8_t rank_mask = 0xFF);
  // The end marker, opcode 0xFFFF.
  EclAssembler& end();
  std::size_t size() const { return w_.size(); }
  Bytes take() { return w_.take(); }

 private:
  ByteWriter w_;
};

// Timeline records: i32 time, u16 operation, byte size, byte difficulty mask,
// i32 sub, then the further arguments.
class EclTimelineAssembler {
 public:
  EclTimelineAssembler& at(std::int32_t time, std::uint16_t operation, std::int32_t sub,
                           const std::vector<EclValue>& args = {}, std::uint8_t difficulty_mask = 0x0F);
  // A record of time -1 ends the timeline.
  EclTimelineAssembler& end();
  Bytes take() { return w_.take(); }

 private:
  ByteWriter w_;
};

struct EclSpec {
  std::vector<Bytes> subs;
  std::vector<Bytes> timelines;  // at most 16
};

// Header, sub offset table, timelines, then subs, each 4-byte aligned.
Bytes write_ecl(const EclSpec& spec);

// A small first stage: fairies that move, fire and leave; a chain leader
// whose children fire at an interval; a boss with a life mark and a time-out
// into a timed spell card with a laser. One timeline spawns them and waits
// for the boss.
EclSpec sample_ecl_spec();
Bytes sample_ecl();
// The sample boss's timed card: its name and bonus, and the laser it fires
// down to one side after the card's cancel window.
formats::SpellCardText sample_card_text();
EclLaser sample_card_beam();

}  // namespace velk::testing
