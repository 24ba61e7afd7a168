// The frame records the renderer draws from: the 36-byte quad vertex, a batch
// of indexed quads sharing texture, state and clip rectangle, and the place a
// text draw keeps in a texture's recipe.
#pragma once

#include <array>
#include <cstdint>

namespace velk::render {

struct QuadVertex {
  float x = 0, y = 0, z = 0, w = 1;
  float u = 0, v = 0;
  std::array<std::uint8_t, 4> colour{255, 255, 255, 255};
  std::array<std::uint8_t, 4> fog_colour{0, 0, 0, 0};
  float fog = 1;
};
static_assert(sizeof(QuadVertex) == 36);

// State bytes, lowest first: additive, depth test, depth write, clear mode.
struct FrameBatch {
  std::uint32_t state = 0;
  std::uint32_t texture = 0;
  std::array<float, 4> clip{0, 0, 640, 480};
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

struct RecipeText {
  std::uint32_t top = 0;
  std::uint32_t band_width = 0;
  std::uint32_t band_height = 0;
};

}  // namespace velk::render
