// Fixtures of the MSG dialogue scripts: an assembler that takes instructions
// by name or opcode and gives the file's bytes, with the entry table.
//
//   MsgAssembler a;
//   a.entry().ins(0, "speaker_faces", {0, 1, -1, -1, -1}).ins(0, "speaker_line", {}, "Hello")
//    .ins(60, "wait", {120}).ins(60, "end");
//
// or the same as text, one instruction per line ("#" starts a comment, text
// operands in double quotes, taken byte for byte):
//
//   entry
//   0 speaker_faces 0 1 -1 -1 -1
//   0 speaker_line "Hello"
//   60 wait 120
//   60 end
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "velk/formats/msg.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

class MsgAssembler {
 public:
  // Starts an entry at the next instruction.
  MsgAssembler& entry();
  // Adds an entry that starts where entry `index` starts.
  MsgAssembler& entry_alias(std::size_t index);

  // One instruction with its opcode's full operand layout: the numbers fill the
  // 16-bit, byte and 32-bit operands in order (missing ones are 0); a text
  // operand gets `text` (unmasked Shift-JIS) masked and terminated. Opcodes
  // from 23 up take no operands. An unknown name throws std::invalid_argument.
  MsgAssembler& ins(std::uint16_t time, std::string_view name, std::initializer_list<std::int64_t> values = {},
                    std::string_view text = {});
  MsgAssembler& ins(std::uint16_t time, std::uint8_t opcode, std::initializer_list<std::int64_t> values = {},
                    std::string_view text = {});
  // One instruction with operand bytes as given (short or odd operands).
  MsgAssembler& raw(std::uint16_t time, std::uint8_t opcode, std::span<const std::uint8_t> operands);

  // The file offset that the next instruction gets with the entries added so far.
  std::uint32_t next_offset() const;
  Bytes bytes() const;

 private:
  friend Bytes assemble_msg(std::string_view source);
  MsgAssembler& ins_values(std::uint16_t time, std::uint8_t opcode, std::span<const std::int64_t> values,
                           std::string_view text);

  std::vector<std::uint32_t> entries_;  // offsets within the instruction stream
  Bytes stream_;
};

// The opcode of an instruction name, or -1.
int msg_opcode(std::string_view name);

// Assembles the text form shown above; a line it cannot read throws
// std::invalid_argument naming the line.
Bytes assemble_msg(std::string_view source);

// Masks text as a text operand stores it, with its terminator.
Bytes mask_msg_text(std::string_view text);

// The texts of the sample dialogue in the order it shows them, as the
// script's bytes: three speaker lines, then a top and a bottom line.
using SampleMsgLines = std::array<std::string_view, 5>;
inline constexpr SampleMsgLines SAMPLE_MSG_LINES = {"Who goes there?", "Only the lantern keeper.", "Stand aside.",
                                                    "The night grows quiet.", "Onward."};

// A small dialogue of two speakers: faces, speaker lines, waits, music, a
// skippable flag and the end; a second entry with a top and a bottom line.
Bytes sample_msg(const SampleMsgLines& lines = SAMPLE_MSG_LINES);

}  // namespace velk::testing
