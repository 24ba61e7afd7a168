/*
 * Builds msg byte streams for tests, either through chained calls or from a small line-based text.
 * Instructions pile up in one stream while entries are held as offsets into that stream; only
 * bytes() puts the count and the offset table in front and makes the offsets absolute. The text
 * form drives the same assembler, so both routes end in raw(), which writes time, opcode, operand
 * size and operands. An entry has to be opened before the instructions it should point at.
 */
#include "velk/testing/msg_writer.hpp"

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>

#include "velk/formats/port_choices.hpp"

namespace velk::testing {

namespace fmt_ = velk::formats;

MsgAssembler& MsgAssembler::entry() {
  // Kept relative to the stream because the table in front still grows with each later entry;
  // bytes() adds the table size at the end.
  entries_.push_back(static_cast<std::uint32_t>(stream_.size()));
  return *this;
}

MsgAssembler& MsgAssembler::entry_alias(std::size_t index) {
  // Two table slots then share one offset. at() throws std::out_of_range for an entry not opened
  // yet.
  entries_.push_back(entries_.at(index));
  return *this;
}

MsgAssembler& MsgAssembler::ins(std::uint16_t time, std::string_view name, std::initializer_list<std::int64_t> values,
                                std::string_view text) {
  const int opcode = msg_opcode(name);
  if (opcode < 0) throw std::invalid_argument("unknown msg instruction " + std::string(name));
  return ins_values(time, static_cast<std::uint8_t>(opcode), {values.begin(), values.size()}, text);
}

MsgAssembler& MsgAssembler::ins(std::uint16_t time, std::uint8_t opcode, std::initializer_list<std::int64_t> values,
                                std::string_view text) {
  return ins_values(time, opcode, {values.begin(), values.size()}, text);
}

MsgAssembler& MsgAssembler::ins_values(std::uint16_t time, std::uint8_t opcode, std::span<const std::int64_t> values,
                                       std::string_view text) {
  ByteWriter operands;
  // Opcodes from this bound up have no layout to look up, so their values and text are dropped and
  // the operand size is 0.
  if (opcode < fmt_::MSG_FIRST_IGNORED_OPCODE) {
    std::size_t next = 0;
    // Values are taken in layout order; missing ones read as 0 and surplus ones are ignored, so a
    // wrong count raises no error.
    auto value = [&] { return next < values.size() ? values[next++] : 0; };
    for (const char* kind = fmt_::MSG_OPERAND_LAYOUTS[opcode]; *kind != '\0'; ++kind) {
      switch (*kind) {
        // The casts keep the low bits, which is how -1 is written as 0xFFFF here and 0xFF in a
        // byte.
        case 'h': operands.u16(static_cast<std::uint16_t>(value())); break;
        case 'b': operands.u8(static_cast<std::uint8_t>(value())); break;
        case 'w': operands.u32(static_cast<std::uint32_t>(value())); break;
        // Text comes from its own argument and uses up no value; a layout without a 't' ignores
        // it.
        case 't': operands.bytes(mask_msg_text(text)); break;
        default: throw std::logic_error("bad msg operand layout");
      }
    }
  }
  return raw(time, opcode, operands.data());
}

MsgAssembler& MsgAssembler::raw(std::uint16_t time, std::uint8_t opcode, std::span<const std::uint8_t> operands) {
  // The size field in front of the operands is a single byte.
  if (operands.size() > 255) throw std::invalid_argument("msg operands longer than 255 bytes");
  ByteWriter w;
  w.u16(time).u8(opcode).u8(static_cast<std::uint8_t>(operands.size())).bytes(operands);
  stream_.insert(stream_.end(), w.data().begin(), w.data().end());
  return *this;
}

// Gives the absolute offset of the next instruction as things stand: with 2 entries and 10 stream
// bytes, 4 + 8 + 10 = 22. Each further entry shifts it by 4, so open all entries before relying on
// it.
std::uint32_t MsgAssembler::next_offset() const {
  return static_cast<std::uint32_t>(4 + 4 * entries_.size() + stream_.size());
}

Bytes MsgAssembler::bytes() const {
  ByteWriter w;
  const auto table = static_cast<std::uint32_t>(4 + 4 * entries_.size());
  w.u32(static_cast<std::uint32_t>(entries_.size()));
  // With two entries the table ends at 12, so an entry at stream offset 0 is written as 12.
  for (std::uint32_t e : entries_) w.u32(table + e);
  w.bytes(stream_);
  return w.take();
}

// Exact, case-sensitive search; the index in the name table is the opcode, and -1 means no such
// name.
int msg_opcode(std::string_view name) {
  for (std::size_t i = 0; i < fmt_::MSG_OP_NAMES.size(); ++i) {
    if (name == fmt_::MSG_OP_NAMES[i]) return static_cast<int>(i);
  }
  return -1;
}

Bytes mask_msg_text(std::string_view text) {
  Bytes out;
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    // A zero would mask to the same byte as the terminator and end the text early.
    if (b == 0) throw std::invalid_argument("a msg text cannot hold a zero byte");
    out.push_back(static_cast<std::uint8_t>(b ^ fmt_::port_choices::MSG_TEXT_MASK));
  }
  // The terminating zero is masked too, and 0 XOR the mask is the mask itself.
  out.push_back(fmt_::port_choices::MSG_TEXT_MASK);
  return out;
}

namespace {

// Dropping '\r' as well lets sources with CRLF line ends parse the same.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Cuts the token off the front of s, so repeated calls walk the line; an empty result means
// nothing is left.
std::string_view next_token(std::string_view& s) {
  s = trim(s);
  const std::size_t end = s.find_first_of(" \t");
  std::string_view token = s.substr(0, end);
  s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  return token;
}

std::optional<std::int64_t> integer(std::string_view s) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole token must be a number: "12x", "+5", an empty token and values beyond 64 bits are
  // all refused.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Bytes assemble_msg(std::string_view source) {
  MsgAssembler a;
  std::size_t line_no = 0;
  while (!source.empty()) {
    const std::size_t nl = source.find('\n');
    std::string_view line = source.substr(0, nl);
    source.remove_prefix(nl == std::string_view::npos ? source.size() : nl + 1);
    ++line_no;
    // Returns the exception instead of throwing it, so each throw stays visible where it happens;
    // line_no counts from 1.
    auto bad = [&](const char* why) {
      return std::invalid_argument("msg source line " + std::to_string(line_no) + ": " + why);
    };

    std::string_view text;
    bool has_text = false;
    // Quotes are looked for before '#', so a text may contain '#'; in turn, a comment must hold no
    // double quote. Searching for the last quote lets a text contain quotes itself.
    if (const std::size_t q = line.find('"'); q != std::string_view::npos) {
      const std::size_t q2 = line.rfind('"');
      if (q2 == q) throw bad("unclosed text");
      text = line.substr(q + 1, q2 - q - 1);
      has_text = true;
      if (!trim(line.substr(q2 + 1)).empty()) throw bad("text must come last");
      line = line.substr(0, q);
    } else if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    line = trim(line);
    // A line with only a quoted text is not blank: it goes on and fails for want of a time.
    if (line.empty() && !has_text) continue;
    if (line == "entry") {
      a.entry();
      continue;
    }

    const auto time = integer(next_token(line));
    if (!time || *time < 0 || *time > 0xFFFF) throw bad("expected a time 0..65535");
    const std::string_view op = next_token(line);
    int opcode = msg_opcode(op);
    // A bare number reaches opcodes that have no name; names are tried first.
    if (opcode < 0) {
      const auto number = integer(op);
      if (!number || *number < 0 || *number > 255) throw bad("unknown instruction");
      opcode = static_cast<int>(*number);
    }
    std::vector<std::int64_t> values;
    for (std::string_view t = next_token(line); !t.empty(); t = next_token(line)) {
      const auto v = integer(t);
      if (!v) throw bad("expected a number");
      values.push_back(*v);
    }
    a.ins_values(static_cast<std::uint16_t>(*time), static_cast<std::uint8_t>(opcode), values, text);
  }
  return a.bytes();
}

Bytes sample_msg(const SampleMsgLines& lines) {
  // A line break inside one of the texts would split its source line and leave the quote unclosed.
  auto line = [&](std::size_t i) { return "\"" + std::string(lines[i]) + "\""; };
  return assemble_msg(R"(# entry 0: the stage's opening conversation
entry
0 skippable 1
0 portrait_script 0 0
0 portrait_script 2 1
0 speaker_faces 0 0 -1 -1 -1
0 speaker_line )" + line(0) + R"(
30 wait 300
30 speaker_faces 2 -1 -1 0 -1
30 speaker_line )" + line(1) + R"(
30 speaker_line )" + line(2) + R"(
60 wait 300
60 music 1
60 portrait_interrupt 2 2
90 end
# entry 1: after the boss
entry
0 text_box
0 top_line )" + line(3) + R"(
0 bottom_line )" + line(4) + R"(
60 wait 240
60 stage_clear
60 halt
)");
}

}  // namespace velk::testing
