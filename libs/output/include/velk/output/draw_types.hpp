// The small records every draw command is made of: colours, screen
// rectangles, fog and the 36-byte vertex that the GPU uploads as it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::output {

// Index into the DrawList's texture slots; 0 is the 1x1 white texture.
using TextureId = std::uint32_t;

// Stored red, green, blue, alpha; printed as alpha, red, green, blue.
struct Rgba8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

inline constexpr Rgba8 WHITE{0xFF, 0xFF, 0xFF, 0xFF};

// x, y, width, height in 640x480 frame pixels.
struct ScreenRect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

inline constexpr ScreenRect FULL_SCREEN{0, 0, 640, 480};

struct FogParams {
  float start = 0;
  float end = 0;
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(const FogParams&, const FogParams&) = default;
};

// Position in clip space (a pixel x is x / 320 - 1 and a pixel y 1 - y / 240
// when w is 1), texture coordinate, colour multiplied with the texel, and fog:
// the shown colour is mix(fog_colour, lit colour, clamp(fog, 0, 1)).
struct Vertex {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 1;
  float u = 0;
  float v = 0;
  Rgba8 colour;
  Rgba8 fog_colour;  // alpha ignored
  float fog = 1;     // 1.0 means no fog

  friend bool operator==(const Vertex&, const Vertex&) = default;
};

// The quad pipeline reads this layout straight from the vertex buffer.
static_assert(sizeof(Vertex) == 36);
static_assert(offsetof(Vertex, x) == 0 && offsetof(Vertex, y) == 4 && offsetof(Vertex, z) == 8 &&
              offsetof(Vertex, w) == 12 && offsetof(Vertex, u) == 16 && offsetof(Vertex, v) == 20 &&
              offsetof(Vertex, colour) == 24 && offsetof(Vertex, fog_colour) == 28 && offsetof(Vertex, fog) == 32);

// A vertex at a 640x480 pixel position, as the renderer makes them itself.
constexpr Vertex pixel_vertex(float px, float py, float u, float v, Rgba8 colour) {
  return Vertex{px / 320.0f - 1.0f, 1.0f - py / 240.0f, 0.0f, 1.0f, u, v, colour, Rgba8{}, 1.0f};
}

}  // namespace velk::output
