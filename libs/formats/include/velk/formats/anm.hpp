// ANM files: the game's sprite sheets and sprite-animation scripts. A file is
// a chain of entries; each names an image, lists its sprites (rectangles on
// it), carries a table of animation scripts and may carry the image inline as
// a VKTX texture block. The ANM manager loads a file into one of its slots
// with these readers; the interpreter reads script operands with the two
// operand readers at the end.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"

namespace velk::formats {

inline constexpr std::uint32_t ANM_VERSION = 3;
inline constexpr std::size_t ANM_ENTRY_HEADER_SIZE = 64;
inline constexpr std::size_t ANM_SPRITE_SIZE = 20;
inline constexpr std::size_t VKTX_HEADER_SIZE = 16;
inline constexpr std::uint16_t ANM_END_OPCODE = 0xFFFF;

// Entries may overlap, so a damaged file could make every entry keep the same
// script bytes and texture again: what one load keeps (sprites, script bytes,
// pixels) is capped at this many times the file's size, plus a fixed slack.
// A well-formed file keeps at most about four times its size (pixels of 2
// bytes expand to 4).
inline constexpr std::uint64_t ANM_KEPT_BYTES_PER_FILE_BYTE = 8;
inline constexpr std::uint64_t ANM_KEPT_BYTES_SLACK = 64 * 1024;

struct AnmSprite {
  std::uint32_t id = 0;
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  friend bool operator==(const AnmSprite&, const AnmSprite&) = default;
};

// Scripts of one entry that start at the same offset share one copy of their
// bytes; the copy is the script's own (it never refers back to the file).
struct AnmScript {
  std::int32_t id = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes = std::make_shared<const std::vector<std::uint8_t>>();

  std::span<const std::uint8_t> code() const { return *bytes; }
};

struct AnmEntry {
  std::string name;
  std::vector<AnmSprite> sprites;   // in table order
  std::vector<AnmScript> scripts;   // in table order
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool has_texture = false;
};

// Pixel formats of a VKTX block; each expands to RGBA8.
enum class VktxFormat : std::uint16_t { Bgra8888 = 1, Argb1555 = 2, Rgb565 = 3, Bgr888 = 4, Argb4444 = 5 };

// Bytes per source pixel of formats 1..5.
inline constexpr std::array<std::uint8_t, 5> VKTX_BYTES_PER_PIXEL = {4, 2, 2, 3, 2};

struct VktxTexture {
  std::vector<std::uint8_t> pixels;  // RGBA8, width * height * 4 bytes
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t format = 0;
};

// One loaded file: its entries in chain order and, beside each, its texture.
struct AnmFile {
  std::vector<AnmEntry> entries;
  std::vector<std::optional<VktxTexture>> textures;  // one per entry
};

// The entry offsets of the chain, in order. Every entry must be of version 3.
// Offsets are summed in 64 bits and each step moves forward, so a damaged
// chain can neither wrap around nor loop.
Expected<std::vector<std::uint64_t>, AnmError> parse_anm_file(std::span<const std::uint8_t> file);

// The name, sprites and scripts of the entry at `entry`. A script runs from its
// offset to the next greater script offset of the entry, never beyond the end
// limit (the texture block, else the next entry, else the end of the file).
Expected<AnmEntry, AnmError> parse_anm_entry(std::span<const std::uint8_t> file, std::uint64_t entry);

// The entry's texture expanded to RGBA8, or nothing when it has none. The size
// of the pixel data is checked against the bytes present before anything is
// allocated.
Expected<std::optional<VktxTexture>, AnmError> parse_vktx_texture(std::span<const std::uint8_t> file, std::uint64_t entry);

// Expands `count` pixels of a known format (1..5) into RGBA8; `src` holds at
// least count * bytes-per-pixel bytes.
void expand_vktx_pixels(std::uint16_t format, std::span<const std::uint8_t> src, std::size_t count,
                        std::span<std::uint8_t> rgba);

// Runs the three readers over every entry, as the ANM manager loads a file;
// the first error fails the load.
Expected<AnmFile, AnmError> load_anm_file(std::span<const std::uint8_t> file);

// ---- script instructions ---------------------------------------------------
// An instruction: u16 opcode (0xFFFF ends the script), u16 size of the whole
// instruction (0 also ends it), i16 time, u16 parameter mask (bit i: operand i
// names a variable), then (size - 8) / 4 operands of 4 bytes.

struct AnmArg {
  std::uint32_t value = 0;
  bool var = false;
  friend bool operator==(const AnmArg&, const AnmArg&) = default;
};

// Operand i of the instruction at `offset` of size `size`; 0 when i is not
// below the operand count or the operand lies past the script's end.
std::uint32_t anm_instr_arg(std::span<const std::uint8_t> script, std::size_t offset, std::uint16_t size, std::size_t i);

// Operands i, i+1, i+2 with their variable flags (false for bits beyond 15).
std::array<AnmArg, 3> anm_instr_args3(std::span<const std::uint8_t> script, std::size_t offset, std::uint16_t size,
                                      std::size_t i);

}  // namespace velk::formats
