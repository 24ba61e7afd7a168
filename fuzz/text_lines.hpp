// What the pack font target draws: its canvas, its two lines of text and the
// rule that keeps glyphs whose rasters are merely large out of them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "velk/formats/port_choices.hpp"
#include "velk/render/fonts.hpp"

namespace velk::fuzz {

// The band the text is drawn for: a canvas of 128 x 38 cells.
inline constexpr std::uint32_t TEXT_BAND_WIDTH = 64, TEXT_BAND_HEIGHT = 16;

struct TextLineSpec {
  float size, squeeze, x, top;
};
// Full size from near the left edge, then half size at half width starting
// left of the canvas and lower down, so glyphs are cut on every side.
inline constexpr std::array<TextLineSpec, 2> TEXT_LINES = {{{30.0f, 1.0f, 2.0f, 0.0f}, {15.0f, 0.5f, -7.5f, 15.0f}}};

// The most cells a drawn glyph's raster may have on any line.
inline constexpr double DRAWN_CELLS_MAX = 65536.0;

// Whether a glyph goes into the text: yes when it has no outline, or when on
// every line its raster either holds at most DRAWN_CELLS_MAX cells or is
// surely refused by the raster's cap; no when on some line it falls between.
// Such a glyph walks the same code as a small one, only over millions of
// cells (its accumulator is zeroed whole, a second or more an input under the
// sanitizers); glyphs past the cap on every line are kept, as they reach the
// raster's refusal. Each line counts: the second one has an eighth of the
// first one's cells, so a glyph refused on the first may be drawn at
// millions of cells on the second.
inline bool worth_drawing(const render::FontFace& face, std::uint32_t glyph) {
  class NoOutline final : public render::OutlineSink {
   public:
    void move_to(float, float) override {}
    void line_to(float, float) override {}
    void quad_to(float, float, float, float) override {}
    void cubic_to(float, float, float, float, float, float) override {}
  };
  NoOutline sink;
  render::GlyphBox box;
  if (!face.outline(glyph, sink, box)) return true;
  const double upem = std::max<double>(face.units_per_em(), 1.0);
  const double cap = static_cast<double>(formats::port_choices::GLYPH_RASTER_CELLS_MAX);
  for (const TextLineSpec& line : TEXT_LINES) {
    // The raster spans the box's scaled extent plus at most one cell on
    // either side; the margins also cover the raster's float rounding.
    const double bw = (static_cast<double>(box.x_max) - box.x_min) * line.squeeze * line.size / upem;
    const double bh = (static_cast<double>(box.y_max) - box.y_min) * line.size / upem;
    const double w_hi = bw * (1 + 1e-6) + 3, h_hi = bh * (1 + 1e-6) + 3;
    const double w_lo = std::max(bw * (1 - 1e-6) - 1, 0.0), h_lo = std::max(bh * (1 - 1e-6) - 1, 0.0);
    const bool small = w_hi * h_hi <= DRAWN_CELLS_MAX;
    const bool refused = w_lo > cap || h_lo > cap || w_lo * h_lo > cap;
    if (!small && !refused) return false;
  }
  return true;
}

}  // namespace velk::fuzz
