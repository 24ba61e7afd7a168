// The picture of a game text: glyph outlines accumulated into an 8-bit
// coverage canvas at twice the texture resolution, then composed into the
// RGBA image written into the texture (black outline stamped around the text,
// text colour on top in 5-bit precision, a darkening ramp towards the bottom,
// a 4×4 halving filter and 4-bit channels).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velk/render/fonts.hpp"

namespace velk::render {

struct TextLine {
  std::string text;    // UTF-8
  float size = 0;      // em size, canvas pixels
  float squeeze = 1;   // horizontal factor 0.5..1
  float x = 0;         // pen x of the first character
  float top = 0;       // the line's top edge
};

// A CW × CH coverage canvas, row-major.
struct CoverageCanvas {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> cells;

  CoverageCanvas(std::uint32_t w, std::uint32_t h) : width(w), height(h), cells(std::size_t{w} * h, 0) {}
  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return cells[std::size_t{y} * width + x]; }
};

// The canvas of a W × H image at scale s: min(2W, 1024)·s × (2H + 6)·s.
CoverageCanvas make_text_canvas(std::uint32_t band_width, std::uint32_t band_height, std::uint32_t scale);

// Draws one line's glyphs into the canvas, keeping the larger coverage where
// glyphs overlap; pixels outside the canvas are dropped.
void rasterize_line(std::span<const FontFace* const> faces, const TextLine& line, CoverageCanvas& canvas);

// The W·s × H·s RGBA image of the finished canvas (shade −1: thin outline and
// light shading; any other value: thick outline, stronger shading).
std::vector<std::uint8_t> compose_text_image(const CoverageCanvas& canvas, std::uint8_t r, std::uint8_t g,
                                             std::uint8_t b, std::uint32_t band_width, std::uint32_t band_height,
                                             std::int32_t shade, std::uint32_t scale);

// The same image cut to its top-left out_width × out_height texture pixels
// (at scale 1, each at most the band's): only the part that lands in a slot
// is made. The row stride is out_width·s pixels.
std::vector<std::uint8_t> compose_text_image_cut(const CoverageCanvas& canvas, std::uint8_t r, std::uint8_t g,
                                                 std::uint8_t b, std::uint32_t band_width, std::uint32_t band_height,
                                                 std::int32_t shade, std::uint32_t scale, std::uint32_t out_width,
                                                 std::uint32_t out_height);

// The coverage raster of one glyph exactly as rasterize_line computes it,
// before it is clipped to the canvas: cells of width × height at (left, upper).
struct GlyphRaster {
  std::int64_t left = 0, upper = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> cells;
};
// Empty (width 0) for a glyph without an outline or one too large to draw.
GlyphRaster raster_glyph(const FontFace& face, std::uint32_t glyph, float pen, float size, float squeeze, float top);

}  // namespace velk::render
