// MSG dialogue scripts: the entry table, the instruction walk and the operand
// layouts.
#include "velk/formats/msg.hpp"

#include "velk/base/byte_reader.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::formats {

// Splits a dialogue script into an offset table plus raw bytes, then decodes single instructions
// on request. Parsing checks that each table offset leaves room for an instruction header, and
// nothing more; read_msg_instr checks the operand length when an instruction is read. Its operands
// are a view into the caller's data, so that data must outlive the instruction. decode_msg_op then
// picks a decoder by opcode, with text still masked until decode_msg_text is run on it.
Expected<MsgFile, MsgError> parse_msg_file(std::vector<std::uint8_t> bytes) {
  if (bytes.size() < 4) return fail(MsgError::too_short());
  const std::uint64_t count = base::load_u32(bytes.data());
  // In 64 bits the table's end cannot wrap, and the table must fit in the file
  // before anything is reserved for it.
  if (bytes.size() < 4 + 4 * count) return fail(MsgError::table_truncated());
  MsgFile file;
  file.offsets.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint32_t offset = base::load_u32(bytes.data() + 4 + 4 * i);
    // Widened to 64 bits, so an offset near the 32-bit limit cannot wrap to a small sum and pass.
    // One bad entry refuses the whole file.
    if (std::uint64_t{offset} + MSG_INSTR_HEADER_SIZE > bytes.size()) return fail(MsgError::offset_out_of_range());
    file.offsets.push_back(offset);
  }
  // Moved only after the loop, which still reads the table out of bytes.
  file.data = std::move(bytes);
  return file;
}

// Stops at the byte equal to the mask, since that byte XORed with the mask is the terminating 0;
// the terminator is not returned. Without one the text runs to the end of the operands, and a
// start past the end gives an empty result.
std::vector<std::uint8_t> decode_msg_text(std::span<const std::uint8_t> operands, std::size_t start) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = start; i < operands.size() && operands[i] != port_choices::MSG_TEXT_MASK; ++i) {
    out.push_back(static_cast<std::uint8_t>(operands[i] ^ port_choices::MSG_TEXT_MASK));
  }
  return out;
}

std::optional<MsgInstr> read_msg_instr(std::span<const std::uint8_t> data, std::uint64_t offset) {
  // The offset is compared first, so that the subtraction cannot wrap below zero.
  if (offset > data.size() || data.size() - offset < MSG_INSTR_HEADER_SIZE) return std::nullopt;
  const std::uint8_t* p = data.data() + offset;
  const std::size_t length = p[3];
  // With 9 bytes left after the header, a stated length of 10 gives nullopt rather than a
  // shortened instruction.
  if (data.size() - offset - MSG_INSTR_HEADER_SIZE < length) return std::nullopt;
  MsgInstr instr;
  instr.offset = static_cast<std::uint32_t>(offset);
  instr.time = base::load_u16(p);
  instr.opcode = p[2];
  instr.operands = data.subspan(offset + MSG_INSTR_HEADER_SIZE, length);
  return instr;
}

namespace {

// Reads operands by offset; a value the operand length does not wholly cover
// reads as 0, a text starting past the end as empty.
struct Operands {
  std::span<const std::uint8_t> bytes;

  // With 3 operand bytes, i16(2) would need 4, so it reads as 0 although byte 2 is present.
  bool covers(std::size_t at, std::size_t n) const { return at + n <= bytes.size(); }
  std::uint8_t u8(std::size_t at) const { return covers(at, 1) ? bytes[at] : 0; }
  std::int16_t i16(std::size_t at) const {
    return covers(at, 2) ? static_cast<std::int16_t>(base::load_u16(bytes.data() + at)) : 0;
  }
  std::uint16_t u16(std::size_t at) const { return covers(at, 2) ? base::load_u16(bytes.data() + at) : 0; }
  std::int32_t i32(std::size_t at) const {
    return covers(at, 4) ? static_cast<std::int32_t>(base::load_u32(bytes.data() + at)) : 0;
  }
  // A subspan starting beyond the end is undefined, so such a start is moved to the end.
  MsgText text(std::size_t at) const { return {at < bytes.size() ? bytes.subspan(at) : bytes.subspan(bytes.size())}; }
};

using Decoder = MsgOp (*)(const Operands&);

// One decoder per opcode, following MSG_OPERAND_LAYOUTS.
constexpr std::array<Decoder, MSG_FIRST_IGNORED_OPCODE> DECODERS = {
    [](const Operands&) -> MsgOp { return MsgEnd{}; },
    [](const Operands& o) -> MsgOp { return MsgPortraitScript{o.i16(0), o.i16(2)}; },
    [](const Operands& o) -> MsgOp { return MsgPortraitSprite{o.i16(0), o.i16(2)}; },
    [](const Operands& o) -> MsgOp { return MsgTextLine{o.u16(0), o.i16(2), o.text(4)}; },
    [](const Operands& o) -> MsgOp { return MsgWait{o.i32(0)}; },
    [](const Operands& o) -> MsgOp { return MsgPortraitInterrupt{o.i16(0), o.u8(2)}; },
    [](const Operands&) -> MsgOp { return MsgEnemyRun{}; },
    [](const Operands& o) -> MsgOp { return MsgMusic{o.i32(0)}; },
    [](const Operands&) -> MsgOp { return MsgTextBox{}; },
    [](const Operands&) -> MsgOp { return MsgStageClear{}; },
    [](const Operands&) -> MsgOp { return MsgHalt{}; },
    [](const Operands&) -> MsgOp { return MsgStageEnd{}; },
    [](const Operands&) -> MsgOp { return MsgMusicFade{}; },
    [](const Operands& o) -> MsgOp { return MsgSkippable{o.u8(0)}; },
    [](const Operands&) -> MsgOp { return MsgScreenEffect{}; },
    [](const Operands& o) -> MsgOp {
      // Five 32-bit values take 20 bytes; given only 12, the last two read as 0.
      return MsgSpeakerFaces{o.i32(0), {o.i32(4), o.i32(8), o.i32(12), o.i32(16)}};
    },
    [](const Operands& o) -> MsgOp { return MsgSpeakerLine{o.text(0)}; },
    [](const Operands& o) -> MsgOp { return MsgSpeaker{o.i32(0), o.i32(4)}; },
    [](const Operands& o) -> MsgOp { return MsgBoxFlag{o.u8(0)}; },
    [](const Operands& o) -> MsgOp { return MsgTopLine{o.text(0)}; },
    [](const Operands& o) -> MsgOp { return MsgBottomLine{o.text(0)}; },
    [](const Operands& o) -> MsgOp { return MsgChoice{o.i32(0)}; },
    [](const Operands&) -> MsgOp { return MsgBranch{}; },
};

}  // namespace

MsgOp decode_msg_op(std::uint8_t opcode, std::span<const std::uint8_t> operands) {
  // This test must precede the lookup, as the table holds entries only below that opcode. Raising
  // the constant without adding decoders would leave null pointers in the table.
  if (opcode >= MSG_FIRST_IGNORED_OPCODE) return MsgIgnored{opcode};
  return DECODERS[opcode](Operands{operands});
}

}  // namespace velk::formats
