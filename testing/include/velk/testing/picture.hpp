// RGBA pictures drawn at generation time for the synthetic game folder's
// sprites: filled boxes, discs, rings and convex shapes, and text in DejaVu
// Sans through the engine's own glyph rasteriser, so that what the game
// draws from a sheet can be read and told apart.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "velk/testing/bytes.hpp"

namespace velk::testing {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The font the folder's text is drawn in; generation fails without it.
inline constexpr std::string_view PICTURE_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class Picture {
 public:
  Picture(std::uint32_t width, std::uint32_t height, Rgba fill = {0, 0, 0, 0});

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const Bytes& rgba() const { return rgba_; }
  Rgba at(std::uint32_t x, std::uint32_t y) const;

  // Every shape is blended over what is there, edges by their coverage.
  void box(float x, float y, float w, float h, Rgba c);
  void disc(float cx, float cy, float rx, float ry, Rgba c);
  void ring(float cx, float cy, float r, float thickness, Rgba c);
  // A convex polygon, its points in either order.
  void polygon(const std::vector<std::pair<float, float>>& points, Rgba c);
  // Draws UTF-8 text with its line's top edge at `top` and its pen starting
  // at `x`, `size` pixels to the em; returns the pen's advance.
  float text(std::string_view utf8, float x, float top, float size, Rgba c);
  float text_width(std::string_view utf8, float size) const;
  // The text centred on `cx` (and, with `cy`, on the em box's middle).
  void text_centred(std::string_view utf8, float cx, float cy, float size, Rgba c);

 private:
  void blend(std::int64_t x, std::int64_t y, Rgba c, float coverage);
  std::uint32_t width_, height_;
  Bytes rgba_;
};

}  // namespace velk::testing
