// One draw command of a frame. The variant's index is the command's kind
// (0 to 18), the number the renderer, the dump and the tests speak of.
//
// Blend bytes: 0 alpha blending, 1 additive. Depth-test bytes: 0 always,
// 1 less-or-equal. Four corners come in "fan" order (around the quad,
// triangles 0-1-2 and 0-2-3) or "strip" order (top-left, top-right,
// bottom-left, bottom-right, triangles 0-1-2 and 1-2-3).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "velk/output/draw_types.hpp"

namespace velk::output {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Kind 0: strip order, white texture (the texture field is ignored).
struct QuadVerts {
  TextureId texture = 0;
  std::array<Vertex, 4> vertices{};
  std::uint8_t blend = 0;
  std::uint8_t depth_test = 0;
  std::uint8_t depth_write = 0;
};
// Kind 1: as kind 0 with its texture.
struct TexQuadVerts {
  TextureId texture = 0;
  std::array<Vertex, 4> vertices{};
  std::uint8_t blend = 0;
  std::uint8_t depth_test = 0;
  std::uint8_t depth_write = 0;
};
// Kind 2: the renderer's current viewport; it clips what follows.
struct Viewport {
  ScreenRect rect;
};
// Kind 3: the current viewport, shifted half a pixel right and down, filled.
struct FillViewport {
  Rgba8 colour;
};
// Kind 4: fan order from (x, y) at (u_left, v_top) clockwise.
struct TexRect {
  TextureId texture = 0;
  float x = 0, y = 0, w = 0, h = 0;
  float u_left = 0, v_top = 0, u_right = 0, v_bottom = 0;
  Rgba8 colour;
  std::uint8_t blend = 0;
};
// Kind 5: corners in fan order.
struct TexQuad {
  TextureId texture = 0;
  std::array<Point, 4> corners{};
  std::array<Point, 4> uvs{};
  Rgba8 colour;
  std::uint8_t blend = 0;
};
// Kind 6: as kind 5, corners in strip order.
struct TexQuadAlt {
  TextureId texture = 0;
  std::array<Point, 4> corners{};
  std::array<Point, 4> uvs{};
  Rgba8 colour;
  std::uint8_t blend = 0;
};
// Kind 7: strip order; the depth test comes from the last SetState.
struct SpriteVerts {
  std::array<Vertex, 4> vertices{};
  TextureId texture = 0;
  std::uint8_t blend = 0;
  std::uint8_t depth_write = 0;
};
// Kind 8: depth test of the following kinds 3 to 7 and 11 to 15.
struct SetState {
  std::uint8_t depth_test = 0;
};
// Kind 9: with a colour, target and depth cleared; without, depth only.
struct Clear {
  std::optional<Rgba8> colour;
};
// Kind 10: depth only; the value only shows in the draw trace.
struct ClearDepth {
  std::uint32_t value = 0;
};
// Kind 11: the rectangle shifted half a pixel right and down, fan order.
struct FillRect {
  float x = 0, y = 0, w = 0, h = 0;
  Rgba8 colour;
};
// Kind 12: fan order, white texture, uv (0,0) (1,0) (1,1) (0,1).
struct ColourQuad {
  std::array<Point, 4> corners{};
  Rgba8 colour;
  std::uint8_t blend = 0;
};
// Kind 13: the whole texture at its own size at (x, y), white.
struct BlitTexture {
  TextureId texture = 0;
  float x = 0, y = 0;
};
// Kind 14: a source region in texels drawn 1:1 at (dst_x, dst_y).
struct BlitRegion {
  TextureId texture = 0;
  std::uint32_t src_x = 0, src_y = 0, src_w = 0, src_h = 0;
  float dst_x = 0, dst_y = 0;
};
// Kind 15: a triangle fan from the first vertex; under three vertices draws nothing.
struct Polygon {
  std::vector<Vertex> vertices;
  std::uint8_t blend = 0;
};
// Kind 16: as kind 0.
struct QuadVertsAlt {
  TextureId texture = 0;
  std::array<Vertex, 4> vertices{};
  std::uint8_t blend = 0;
  std::uint8_t depth_test = 0;
  std::uint8_t depth_write = 0;
};
// Kind 17: the fog of the following draws. The fogging itself rides on the
// vertices; the renderer only records it in its trace.
struct SetFog {
  std::optional<FogParams> fog;
};
// Kind 18: ends the frame.
struct Present {};

using DrawCmd = std::variant<QuadVerts, TexQuadVerts, Viewport, FillViewport, TexRect, TexQuad, TexQuadAlt,
                             SpriteVerts, SetState, Clear, ClearDepth, FillRect, ColourQuad, BlitTexture, BlitRegion,
                             Polygon, QuadVertsAlt, SetFog, Present>;

static_assert(std::variant_size_v<DrawCmd> == 19);

inline std::uint32_t cmd_kind(const DrawCmd& cmd) { return static_cast<std::uint32_t>(cmd.index()); }

// The sprite state as one word: byte 0 blend, byte 1 depth test, byte 2 depth
// write, byte 3 clear mode (0 draw, 1 target and depth, 2 depth only).
constexpr std::uint32_t state_word(std::uint8_t blend, std::uint8_t depth_test, std::uint8_t depth_write,
                                   std::uint8_t clear_mode = 0) {
  return std::uint32_t(blend) | (std::uint32_t(depth_test) << 8) | (std::uint32_t(depth_write) << 16) |
         (std::uint32_t(clear_mode) << 24);
}

}  // namespace velk::output
