// MSG files: the dialogue scripts of the stages. A file is a table of entries;
// each entry is a run of timed instructions (u16 time, opcode, operand length,
// operands) that show faces, put text into the dialogue box and wait. This
// header gives the file's reader and the operand layout of every opcode; what
// the instructions do belongs to the dialogue runner.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"

namespace velk::formats {

inline constexpr std::size_t MSG_INSTR_HEADER_SIZE = 4;

struct MsgFile {
  std::vector<std::uint8_t> data;      // the whole file
  std::vector<std::uint32_t> offsets;  // each entry's first instruction, from the start of the file
};

// Checks the entry table (every offset leaves room for one instruction header)
// and keeps the bytes.
Expected<MsgFile, MsgError> parse_msg_file(std::vector<std::uint8_t> bytes);

// Unmasks a text operand from `start`: up to the first byte equal to the mask
// or the end of the operands, without the terminator. A start at or past the
// end gives an empty text.
std::vector<std::uint8_t> decode_msg_text(std::span<const std::uint8_t> operands, std::size_t start = 0);

// One instruction as it stands in the file; `operands` borrows from the file.
struct MsgInstr {
  std::uint32_t offset = 0;  // of the instruction header
  std::uint16_t time = 0;
  std::uint8_t opcode = 0;
  std::span<const std::uint8_t> operands;

  std::uint64_t next() const { return std::uint64_t{offset} + MSG_INSTR_HEADER_SIZE + operands.size(); }
};

// The instruction at `offset`, or nullopt when its header or its operands run
// past the end of the file (the dialogue ends there).
std::optional<MsgInstr> read_msg_instr(std::span<const std::uint8_t> data, std::uint64_t offset);

// A still-masked text operand: the operand bytes from the text's first byte.
struct MsgText {
  std::span<const std::uint8_t> masked;

  std::vector<std::uint8_t> decode() const { return decode_msg_text(masked); }
  bool operator==(const MsgText& o) const {
    return masked.size() == o.masked.size() && std::equal(masked.begin(), masked.end(), o.masked.begin());
  }
};

// The decoded operands, one type per opcode; the variant's index is the
// opcode for 0 to 22. Operands the length does not cover read as 0 (a text as
// empty). Signedness follows the dialogue runner's reading of each value.
struct MsgEnd { bool operator==(const MsgEnd&) const = default; };                                        // 0
struct MsgPortraitScript { std::int16_t portrait = 0, script = 0; bool operator==(const MsgPortraitScript&) const = default; };  // 1
struct MsgPortraitSprite { std::int16_t portrait = 0, sprite = 0; bool operator==(const MsgPortraitSprite&) const = default; };  // 2
struct MsgTextLine { std::uint16_t colour = 0; std::int16_t line = 0; MsgText text; bool operator==(const MsgTextLine&) const = default; };  // 3
struct MsgWait { std::int32_t frames = 0; bool operator==(const MsgWait&) const = default; };              // 4
struct MsgPortraitInterrupt { std::int16_t portrait = 0; std::uint8_t value = 0; bool operator==(const MsgPortraitInterrupt&) const = default; };  // 5
struct MsgEnemyRun { bool operator==(const MsgEnemyRun&) const = default; };                              // 6
struct MsgMusic { std::int32_t value = 0; bool operator==(const MsgMusic&) const = default; };             // 7
struct MsgTextBox { bool operator==(const MsgTextBox&) const = default; };                                // 8
struct MsgStageClear { bool operator==(const MsgStageClear&) const = default; };                          // 9
struct MsgHalt { bool operator==(const MsgHalt&) const = default; };                                      // 10
struct MsgStageEnd { bool operator==(const MsgStageEnd&) const = default; };                              // 11
struct MsgMusicFade { bool operator==(const MsgMusicFade&) const = default; };                            // 12
struct MsgSkippable { std::uint8_t flag = 0; bool operator==(const MsgSkippable&) const = default; };     // 13
struct MsgScreenEffect { bool operator==(const MsgScreenEffect&) const = default; };                      // 14
struct MsgSpeakerFaces { std::int32_t speaker = 0; std::array<std::int32_t, 4> faces{}; bool operator==(const MsgSpeakerFaces&) const = default; };  // 15
struct MsgSpeakerLine { MsgText text; bool operator==(const MsgSpeakerLine&) const = default; };           // 16
struct MsgSpeaker { std::int32_t speaker = 0, face = 0; bool operator==(const MsgSpeaker&) const = default; };  // 17
struct MsgBoxFlag { std::uint8_t flag = 0; bool operator==(const MsgBoxFlag&) const = default; };         // 18
struct MsgTopLine { MsgText text; bool operator==(const MsgTopLine&) const = default; };                   // 19
struct MsgBottomLine { MsgText text; bool operator==(const MsgBottomLine&) const = default; };             // 20
struct MsgChoice { std::int32_t frames = 0; bool operator==(const MsgChoice&) const = default; };         // 21
struct MsgBranch { bool operator==(const MsgBranch&) const = default; };                                  // 22
struct MsgIgnored { std::uint8_t opcode = 23; bool operator==(const MsgIgnored&) const = default; };      // 23 and above

using MsgOp = std::variant<MsgEnd, MsgPortraitScript, MsgPortraitSprite, MsgTextLine, MsgWait, MsgPortraitInterrupt,
                           MsgEnemyRun, MsgMusic, MsgTextBox, MsgStageClear, MsgHalt, MsgStageEnd, MsgMusicFade,
                           MsgSkippable, MsgScreenEffect, MsgSpeakerFaces, MsgSpeakerLine, MsgSpeaker, MsgBoxFlag,
                           MsgTopLine, MsgBottomLine, MsgChoice, MsgBranch, MsgIgnored>;

inline constexpr std::uint8_t MSG_FIRST_IGNORED_OPCODE = 23;

// Operand layouts, by opcode: one letter per operand in order, 'h' a 16-bit
// value, 'b' a byte, 'w' a 32-bit value, 't' a masked text running to the end
// of the operands. The decoder and the script assembler both follow it.
inline constexpr std::array<const char*, MSG_FIRST_IGNORED_OPCODE> MSG_OPERAND_LAYOUTS = {
    "", "hh", "hh", "hht", "w", "hb", "", "w", "", "", "", "", "", "b", "", "wwwww", "t", "ww", "b", "t", "t", "w", "",
};

// Instruction names for scripts written by hand and for diagnostics, by opcode.
inline constexpr std::array<const char*, MSG_FIRST_IGNORED_OPCODE> MSG_OP_NAMES = {
    "end",         "portrait_script", "portrait_sprite", "text_line",     "wait",          "portrait_interrupt",
    "enemy_run",   "music",           "text_box",        "stage_clear",   "halt",          "stage_end",
    "music_fade",  "skippable",       "screen_effect",   "speaker_faces", "speaker_line",  "speaker",
    "box_flag",    "top_line",        "bottom_line",     "choice",        "branch",
};

MsgOp decode_msg_op(std::uint8_t opcode, std::span<const std::uint8_t> operands);
inline MsgOp decode_msg_op(const MsgInstr& instr) { return decode_msg_op(instr.opcode, instr.operands); }

}  // namespace velk::formats
