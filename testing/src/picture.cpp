/*
 * Draws shapes and text into an RGBA picture held in memory, four bytes per pixel, row by row from
 * the top. Each shape works out for the pixels around it how much of the pixel it covers and hands
 * that to blend(), which clips at the borders and mixes the colour in. Shapes may therefore hang
 * over the edge, and later ones lie on top of earlier ones. Text takes its glyphs from one font
 * shared by all pictures.
 */
#include "velk/testing/picture.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "velk/render/fonts.hpp"
#include "velk/render/text_image.hpp"

namespace velk::testing {
namespace {

const render::FontFace& picture_face() {
  // Loaded once, on first use. If loading throws, the static stays uninitialised and the next call
  // tries again.
  static const std::shared_ptr<render::FontFace> face = [] {
    auto bytes = render::load_font_file(PICTURE_FONT);
    if (!bytes) throw std::runtime_error(std::string("cannot read the font ") + std::string(PICTURE_FONT));
    auto parsed = render::FontFace::parse(*bytes);
    if (!parsed) throw std::runtime_error(std::string("cannot parse the font ") + std::string(PICTURE_FONT));
    return std::move(*parsed);
  }();
  return *face;
}

// The code points of UTF-8 text; a broken sequence reads as '?'.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    // The lead byte tells how many bytes follow: 0xC3 gives 1. A stray continuation byte such as
    // 0xA4 matches no pattern and gives -1.
    const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence cut off by the end of the text counts as broken too. Only one byte is skipped, so
    // each leftover continuation byte gives its own '?'.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
      out.push_back('?');
      ++i;
      continue;
    }
    // The shift keeps just the payload bits of the lead byte. For C3 A4 that is 0xC3 & 0x1F = 3,
    // then 3 << 6 | 0x24 = 0xE4, the letter ä.
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = cp << 6 | (static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace

Picture::Picture(std::uint32_t width, std::uint32_t height, Rgba fill) : width_(width), height_(height) {
  // Widening to size_t first keeps the product from wrapping at 32 bits.
  rgba_.reserve(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) rgba_.insert(rgba_.end(), {fill.r, fill.g, fill.b, fill.a});
}

// There is no range check: x and y must lie inside the picture.
Rgba Picture::at(std::uint32_t x, std::uint32_t y) const {
  const std::size_t i = (std::size_t{y} * width_ + x) * 4;
  return {rgba_[i], rgba_[i + 1], rgba_[i + 2], rgba_[i + 3]};
}

// Source-over mixing with straight, not premultiplied, alpha. Half coverage of an opaque 200 over
// an opaque 100 gives 150; over a fully transparent pixel the colour stays 200 and alpha becomes
// 128.
void Picture::blend(std::int64_t x, std::int64_t y, Rgba c, float coverage) {
  // Shapes rely on this line: they pass pixels beyond the border and zero or negative coverage for
  // pixels they miss.
  if (x < 0 || y < 0 || x >= std::int64_t{width_} || y >= std::int64_t{height_} || coverage <= 0.0f) return;
  const float a = std::min(coverage, 1.0f) * static_cast<float>(c.a) / 255.0f;
  std::uint8_t* p = &rgba_[(static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 4];
  const float da = static_cast<float>(p[3]) / 255.0f;
  const float oa = a + da * (1.0f - a);
  auto mix = [&](std::uint8_t s, std::uint8_t d) {
    // Both layers fully transparent: avoids dividing by zero.
    if (oa <= 0.0f) return std::uint8_t{0};
    const float v = (static_cast<float>(s) * a + static_cast<float>(d) * da * (1.0f - a)) / oa;
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
  };
  p[0] = mix(c.r, p[0]);
  p[1] = mix(c.g, p[1]);
  p[2] = mix(c.b, p[2]);
  p[3] = static_cast<std::uint8_t>(std::lround(oa * 255.0f));
}

// Coverage is the overlap in x times the overlap in y. From x = 1.25 with a width of 1.5, pixels 1
// and 2 are each covered by 0.75.
void Picture::box(float x, float y, float w, float h, Rgba c) {
  const auto x0 = static_cast<std::int64_t>(std::floor(x)), x1 = static_cast<std::int64_t>(std::ceil(x + w));
  const auto y0 = static_cast<std::int64_t>(std::floor(y)), y1 = static_cast<std::int64_t>(std::ceil(y + h));
  for (std::int64_t py = y0; py < y1; ++py) {
    const float cy = std::clamp(std::min(static_cast<float>(py + 1), y + h) - std::max(static_cast<float>(py), y), 0.0f, 1.0f);
    for (std::int64_t px = x0; px < x1; ++px) {
      const float cx = std::clamp(std::min(static_cast<float>(px + 1), x + w) - std::max(static_cast<float>(px), x), 0.0f, 1.0f);
      blend(px, py, c, cx * cy);
    }
  }
}

void Picture::disc(float cx, float cy, float rx, float ry, Rgba c) {
  if (rx <= 0.0f || ry <= 0.0f) return;
  const float r = std::max(rx, ry);
  // One extra pixel on each side leaves room for the soft edge, which reaches half a pixel beyond
  // the radius.
  for (auto py = static_cast<std::int64_t>(std::floor(cy - ry - 1)); py <= static_cast<std::int64_t>(std::ceil(cy + ry + 1)); ++py) {
    for (auto px = static_cast<std::int64_t>(std::floor(cx - rx - 1)); px <= static_cast<std::int64_t>(std::ceil(cx + rx + 1)); ++px) {
      const float dx = (static_cast<float>(px) + 0.5f - cx) / rx, dy = (static_cast<float>(py) + 0.5f - cy) / ry;
      // Scaled by the larger radius, so for an ellipse the distance is right along the long axis,
      // while the edge is sharper along the short one. With both radii 10, a pixel centre 10.25
      // away gives 0.25 and so a coverage of 0.25.
      const float d = (std::sqrt(dx * dx + dy * dy) - 1.0f) * r;  // about pixels outside the edge
      blend(px, py, c, 0.5f - d);
    }
  }
}

// r is the outer radius and the band reaches inwards from it. With r = 10 and a thickness of 2 the
// middle line is at 9; centres at distance 8 or 10 get half coverage, and those at 9 get full.
void Picture::ring(float cx, float cy, float r, float thickness, Rgba c) {
  for (auto py = static_cast<std::int64_t>(std::floor(cy - r - 1)); py <= static_cast<std::int64_t>(std::ceil(cy + r + 1)); ++py) {
    for (auto px = static_cast<std::int64_t>(std::floor(cx - r - 1)); px <= static_cast<std::int64_t>(std::ceil(cx + r + 1)); ++px) {
      const float dx = static_cast<float>(px) + 0.5f - cx, dy = static_cast<float>(py) + 0.5f - cy;
      const float d = std::fabs(std::sqrt(dx * dx + dy * dy) - (r - thickness / 2.0f)) - thickness / 2.0f;
      blend(px, py, c, 0.5f - d);
    }
  }
}

// For convex outlines only: a pixel must lie on the inner side of every edge's line, so a notch
// would take more than its own area away.
void Picture::polygon(const std::vector<std::pair<float, float>>& points, Rgba c) {
  if (points.size() < 3) return;
  float area = 0.0f;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& [ax, ay] = points[i];
    const auto& [bx, by] = points[(i + 1) % points.size()];
    // The sum is twice the signed area, and its sign gives the winding, so points may come in
    // either order. The square (0,0), (4,0), (4,4), (0,4) sums to 32, hence sign +1.
    area += ax * by - bx * ay;
  }
  const float sign = area < 0.0f ? -1.0f : 1.0f;
  float x0 = points[0].first, x1 = x0, y0 = points[0].second, y1 = y0;
  for (const auto& [x, y] : points) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  for (auto py = static_cast<std::int64_t>(std::floor(y0)); py <= static_cast<std::int64_t>(std::ceil(y1)); ++py) {
    for (auto px = static_cast<std::int64_t>(std::floor(x0)); px <= static_cast<std::int64_t>(std::ceil(x1)); ++px) {
      const float qx = static_cast<float>(px) + 0.5f, qy = static_cast<float>(py) + 0.5f;
      float inside = 1e9f;  // the distance to the nearest edge, negative outside
      for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& [ax, ay] = points[i];
        const auto& [bx, by] = points[(i + 1) % points.size()];
        const float ex = bx - ax, ey = by - ay, len = std::sqrt(ex * ex + ey * ey);
        // A repeated point makes an edge of length zero, which has no direction and would divide
        // by zero.
        if (len <= 0.0f) continue;
        inside = std::min(inside, sign * (ex * (qy - ay) - ey * (qx - ax)) / len);
      }
      // A pixel centre exactly on an edge is half covered.
      blend(px, py, c, inside + 0.5f);
    }
  }
}

// Adds up the advances scaled from font units, without kerning. This must match the pen steps in
// text(), because text_centred() relies on it.
float Picture::text_width(std::string_view utf8, float size) const {
  const render::FontFace& face = picture_face();
  float w = 0.0f;
  for (char32_t cp : code_points(utf8)) {
    w += static_cast<float>(face.advance(face.glyph_index(cp))) * size / static_cast<float>(face.units_per_em());
  }
  return w;
}

// Draws on a single line, with a line break treated like any other character, and returns the
// width the pen has moved.
float Picture::text(std::string_view utf8, float x, float top, float size, Rgba c) {
  const render::FontFace& face = picture_face();
  float pen = x;
  for (char32_t cp : code_points(utf8)) {
    const std::uint32_t g = face.glyph_index(cp);
    const render::GlyphRaster r = render::raster_glyph(face, g, pen, size, 1.0f, top);
    for (std::uint32_t gy = 0; gy < r.height; ++gy) {
      for (std::uint32_t gx = 0; gx < r.width; ++gx) {
        const std::uint8_t v = r.cells[std::size_t{gy} * r.width + gx];
        if (v != 0) blend(r.left + gx, r.upper + gy, c, static_cast<float>(v) / 255.0f);
      }
    }
    // The pen moves on even when a glyph has no visible cells, as with a space.
    pen += static_cast<float>(face.advance(g)) * size / static_cast<float>(face.units_per_em());
  }
  return pen - x;
}

// The two offsets add up to half the size: for cy = 50 and size 20 the top is 50 - 8.6 - 1.4 = 40.
void Picture::text_centred(std::string_view utf8, float cx, float cy, float size, Rgba c) {
  // The em box's middle sits a little above the middle of the capitals; 0.43
  // of the size keeps digits and capitals centred in their cells.
  text(utf8, cx - text_width(utf8, size) / 2.0f, cy - 0.43f * size - 0.07f * size, size, c);
}

}  // namespace velk::testing
