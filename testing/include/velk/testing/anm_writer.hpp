// Writes ANM files for tests and the synthetic game folder: entries with
// their sprites, scripts and VKTX texture blocks, and an assembler for the
// animation scripts (instructions by opcode with typed operands).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velk/formats/anm.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

// An operand that names a variable: its id goes in the operand word and its
// bit is set in the parameter mask. Float operands name a variable by the id
// written as a float (`as_float`), integer operands by the id itself.
struct AnmVar {
  std::int32_t id = 0;
  bool as_float = false;
};
using AnmValue = std::variant<std::int32_t, float, AnmVar>;

class AnmAssembler {
 public:
  AnmAssembler& op(std::uint16_t opcode, std::int16_t time, std::initializer_list<AnmValue> args = {});
  AnmAssembler& op(std::uint16_t opcode, std::int16_t time, const std::vector<AnmValue>& args);
  // The end marker, opcode 0xFFFF.
  AnmAssembler& end(std::int16_t time = 0);
  Bytes take() { return w_.take(); }

 private:
  ByteWriter w_;
};

// A VKTX block: the format and the raw source pixels, row after row.
struct AnmTextureSpec {
  std::uint16_t format = 1;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  Bytes pixels;
};

struct AnmScriptSpec {
  std::int32_t id = 0;
  Bytes bytes;
};

struct AnmEntrySpec {
  std::string name;
  std::int32_t width = 256;
  std::int32_t height = 256;
  std::vector<formats::AnmSprite> sprites;
  std::vector<AnmScriptSpec> scripts;
  std::optional<AnmTextureSpec> texture;
  std::uint32_t version = formats::ANM_VERSION;
};

// Each entry: header, sprite table, script table, sprite records, script
// bytes in table order, name, then its texture block; the next entry follows.
Bytes write_anm(const std::vector<AnmEntrySpec>& entries);

// RGBA8 pixels encoded into a VKTX format (the 16-bit formats drop low bits).
Bytes encode_vktx_pixels(std::uint16_t format, std::span<const std::uint8_t> rgba);

// One entry, two sprites, two scripts and an 8x8 format-1 texture.
AnmEntrySpec sample_anm_entry();
Bytes sample_anm();

}  // namespace velk::testing
