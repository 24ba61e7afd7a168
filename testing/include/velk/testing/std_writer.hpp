// Writes STD stage-background files for tests and the synthetic game folder:
// header with the music names, objects with their quads, instances and the
// background script.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "velk/formats/std.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

// A quad record: kind 0 or 1 as a StdQuad (its number is ignored), or a
// record of type 2 and above that the reader skips by its size.
struct StdQuadSpec {
  std::int16_t type = 0;
  formats::StdQuad quad;           // types 0 and 1
  std::uint16_t skipped_size = 8;  // types 2 and above
};

struct StdObjectSpec {
  std::uint16_t id = 0;
  std::uint8_t byte = 0;
  std::array<float, 3> position{};
  std::array<float, 3> size{};
  std::vector<StdQuadSpec> quads;
};

struct StdSpec {
  std::int16_t declared_quads = 0;
  std::array<std::string, 4> music_names;
  std::vector<StdObjectSpec> objects;
  std::vector<formats::StdInstance> instances;
  std::vector<formats::StdScriptRecord> script;  // without the ending record
  std::uint16_t end_opcode = 0;                  // the ending record's opcode
};

// Header and object table, objects (each quad list ended by type -1), the
// instance list (ended by object -1), then the script (ended by time -1).
Bytes write_std(const StdSpec& spec);

// Quad helpers: x, y, z, width, height, and for kind 1 a u32 and an f32.
formats::StdQuad std_quad0(std::uint16_t sprite, float x, float y, float z, float w, float h);
formats::StdQuad std_quad1(std::uint16_t sprite, float x, float y, float z, float w, float h, std::uint32_t extra_u32,
                           float extra_f32);
formats::StdScriptRecord std_record(std::int32_t time, std::uint16_t opcode, std::array<std::uint32_t, 3> args);

// A road of two objects placed four times along the camera path.
StdSpec sample_std_spec();
Bytes sample_std();

}  // namespace velk::testing
