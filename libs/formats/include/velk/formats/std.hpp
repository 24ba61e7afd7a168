// STD files: a stage's 3-D background. A set of objects made of textured
// quads, the placed instances of those objects, a timed script that moves the
// camera and changes fog and colours, and the stage's four music names. The
// game manager parses the stage's file when a play session starts and hands
// the record to the stage.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"

namespace velk::formats {

inline constexpr std::size_t STD_MUSIC_NAMES_AT = 0x290;
inline constexpr std::size_t STD_MUSIC_NAME_SIZE = 128;
inline constexpr std::size_t STD_OBJECT_TABLE_AT = 0x490;
inline constexpr std::size_t STD_OBJECT_HEADER_SIZE = 28;
inline constexpr std::size_t STD_INSTANCE_SIZE = 16;
inline constexpr std::size_t STD_SCRIPT_RECORD_SIZE = 20;

// One quad of an object. Its values are kept as raw 32-bit words: a kind-0
// quad has five floats (x, y, z, width, height); a kind-1 quad two more,
// which the stage reads as a u32 and an f32, so both readings stay exact.
struct StdQuad {
  std::uint16_t kind = 0;  // 0 or 1
  std::array<std::uint32_t, 7> words{};  // words 5 and 6 are 0 for kind 0
  std::uint64_t number = 0;  // position among all kind 0 and 1 quads of the file
  // The u16 at quad offset 4: the sprite index, also read as the quad's
  // signed script number.
  std::uint16_t sprite_index = 0;

  std::size_t value_count() const { return kind == 1 ? 7 : 5; }
  float value(std::size_t i) const { return std::bit_cast<float>(words.at(i)); }
  float x() const { return value(0); }
  float y() const { return value(1); }
  float z() const { return value(2); }
  float width() const { return value(3); }
  float height() const { return value(4); }
  std::uint32_t extra_u32() const { return words[5]; }
  float extra_f32() const { return value(6); }
  std::int16_t script_number() const { return static_cast<std::int16_t>(sprite_index); }
  friend bool operator==(const StdQuad&, const StdQuad&) = default;
};

struct StdObject {
  std::uint16_t id = 0;
  std::uint8_t byte = 0;  // the object byte: the draw pass the object belongs to
  std::array<float, 3> position{};  // the first triple
  std::array<float, 3> size{};      // the second triple: width, height, depth
  std::vector<StdQuad> quads;       // in file order
};

struct StdInstance {
  std::uint16_t object = 0;  // index into the objects, below object_count
  std::array<float, 3> position{};
  friend bool operator==(const StdInstance&, const StdInstance&) = default;
};

// Arguments are raw 32-bit words, an i32 or an f32 as the opcode says.
struct StdScriptRecord {
  std::int32_t time = 0;  // -1 on the ending record, which is kept
  std::array<std::uint32_t, 3> args{};
  std::uint16_t opcode = 0;

  std::int32_t arg_i32(std::size_t k) const { return static_cast<std::int32_t>(args.at(k)); }
  float arg_f32(std::size_t k) const { return std::bit_cast<float>(args.at(k)); }
  friend bool operator==(const StdScriptRecord&, const StdScriptRecord&) = default;
};

struct StdFile {
  std::uint16_t object_count = 0;
  std::uint64_t quad_count = 0;  // the larger of the declared count and the quads read
  std::array<std::string, 4> music_names;
  std::vector<StdObject> objects;
  std::vector<StdInstance> instances;
  std::vector<StdScriptRecord> script;
};

// Reads the whole file; the first failure ends the parse. Every read is
// checked and a failure names the offset of the field that did not fit. The
// quad records walked over all objects are capped at a quarter of the file's
// size (each record is at least 4 bytes), so a table that repeats one object
// offset cannot copy its quads without bound.
Expected<StdFile, StdFileError> parse_std_file(std::span<const std::uint8_t> file);

}  // namespace velk::formats
