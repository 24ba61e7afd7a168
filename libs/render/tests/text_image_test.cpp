// The glyph rasteriser on straight-edged test glyphs (every covered pixel is
// known) and the text image composer on hand-made canvases.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "velk/render/text_image.hpp"
#include "velk/testing/font_writer.hpp"

namespace velk::render {
namespace {

using testing::box_contour;
using testing::TestFont;
using testing::TestGlyph;

// Glyph 0: a box 250 wide; 'A': a 500 × 500 box advancing 500; ' ': 300, no outline.
std::shared_ptr<FontFace> box_face() {
  TestFont f;
  f.units_per_em = 1000;
  f.glyphs = {TestGlyph{500, {box_contour(0, 0, 250, 500)}}, TestGlyph{500, {box_contour(0, 0, 500, 500)}},
              TestGlyph{300, {}}};
  f.cmap = {{U'A', 1}, {U' ', 2}};
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(testing::write_truetype(f));
  return *FontFace::parse(bytes);
}

// Every non-zero cell of the canvas.
std::map<std::pair<int, int>, int> lit(const CoverageCanvas& c) {
  std::map<std::pair<int, int>, int> out;
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x)
      if (c.at(x, y)) out[{static_cast<int>(x), static_cast<int>(y)}] = c.at(x, y);
  return out;
}

// Expected: the rectangle [x0, x1) × [y0, y1) at 255, with edge cells given.
std::map<std::pair<int, int>, int> rect(int x0, int y0, int x1, int y1, int v = 255) {
  std::map<std::pair<int, int>, int> out;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) out[{x, y}] = v;
  return out;
}

TEST(RasterizeLine, CoversTheGlyphBoxBelowABaselineAt086Em) {
  auto face = box_face();
  const FontFace* faces[] = {face.get()};
  struct Case {
    const char* name;
    TextLine line;
    std::map<std::pair<int, int>, int> want;
  };
  // At em size 100 a 500-unit box is 50 pixels; the baseline is at 86 (the
  // font's ascent of 800 units would put it at 80).
  auto shifted = rect(11, 37, 60, 86);
  for (int y = 37; y < 86; ++y) shifted[{10, y}] = shifted[{60, y}] = 127;  // half a column
  for (int x = 11; x < 60; ++x) shifted[{x, 36}] = 191, shifted[{x, 86}] = 63;
  shifted[{10, 36}] = shifted[{60, 36}] = 95;
  shifted[{10, 86}] = shifted[{60, 86}] = 31;
  auto two = rect(0, 36, 50, 86);
  for (auto& [k, v] : rect(80, 36, 130, 86)) two[k] = v;
  auto missing = rect(0, 36, 25, 86);
  for (auto& [k, v] : rect(50, 36, 100, 86)) missing[k] = v;
  auto overlap = rect(11, 36, 110, 86);
  for (int y = 36; y < 86; ++y) overlap[{10, y}] = overlap[{60, y}] = overlap[{110, y}] = 127;
  const Case cases[] = {
      {"whole pixels", {"A", 100, 1, 0, 0}, rect(0, 36, 50, 86)},
      {"half pixels", {"A", 100, 1, 10.5f, 0.25f}, shifted},
      {"squeezed", {"A", 100, 0.5f, 0, 0}, rect(0, 36, 25, 86)},
      {"a space only moves the pen", {"A A", 100, 1, 0, 0}, two},
      {"glyph 0 for a missing character", {"ZA", 100, 1, 0, 0}, missing},
      // The two boxes share column 60, half each: the larger stays, no sum.
      {"overlap keeps the maximum", {"AA", 100, 1, 10.5f, 0}, overlap},
  };
  for (const Case& c : cases) {
    CoverageCanvas canvas(200, 120);
    rasterize_line(faces, c.line, canvas);
    EXPECT_EQ(lit(canvas), c.want) << c.name;
  }
  CoverageCanvas empty(200, 120);
  rasterize_line({}, {"A", 100, 1, 0, 0}, empty);
  EXPECT_TRUE(lit(empty).empty());
}

TEST(RasterizeLine, ClipsAGlyphToTheCanvasLikeTheUnclippedRaster) {
  auto face = box_face();
  const FontFace* faces[] = {face.get()};
  const float pen = -20.3f, top = -40.7f, size = 100;
  const GlyphRaster r = raster_glyph(*face, 1, pen, size, 1, top);
  ASSERT_GT(r.width, 0u);
  ASSERT_LT(r.left, 0);
  ASSERT_LT(r.upper, 0);
  CoverageCanvas canvas(40, 30);
  std::fill(canvas.cells.begin(), canvas.cells.end(), 3);
  rasterize_line(faces, {"A", size, 1, pen, top}, canvas);
  ASSERT_EQ(canvas.cells.size(), 40u * 30u);
  int drawn = 0;
  for (std::uint32_t y = 0; y < 30; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) {
      const std::int64_t rx = std::int64_t{x} - r.left, ry = std::int64_t{y} - r.upper;
      int want = 3;
      if (rx < r.width && ry < r.height) want = std::max<int>(3, r.cells[ry * r.width + rx]);
      EXPECT_EQ(canvas.at(x, y), want) << x << "," << y;
      drawn += want > 3;
    }
  }
  EXPECT_GT(drawn, 0);
}

// Slanted edges leave fractions in every row's running sum, so a cell's
// coverage depends on all the cells before it: a glyph cut at any edge of the
// canvas, or lying wholly outside it, draws exactly the cells the whole
// raster has there.
TEST(RasterizeLine, ClipsAtEveryEdgeLikeTheWholeRaster) {
  TestFont f;
  f.units_per_em = 1000;
  f.glyphs = {TestGlyph{500, {}},
              TestGlyph{900, {{{0, 370}, {430, 990}, {870, 310}, {410, -240}}, {{300, 380}, {450, 560}, {520, 330}}}}};
  f.cmap = {{U'A', 1}};
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(testing::write_truetype(f));
  auto face = *FontFace::parse(bytes);
  const FontFace* faces[] = {face.get()};
  // At size 30 the glyph covers about 21 × 37 cells, from 30 rows above the
  // baseline (0.86 · 30 + top) to 7 below it.
  const float size = 30;
  const std::pair<float, float> places[] = {
      {10.0f, 8.0f},     // inside
      {-10.3f, -12.7f},  // over the top-left corner
      {52.7f, 20.1f},    // over the bottom-right corner
      {-11.9f, 17.5f},   // over the left and bottom edges
      {50.2f, -15.4f},   // over the right and top edges
      {70.0f, 0.0f},     // right of the canvas
      {0.0f, 60.0f},     // below it
      {-40.0f, 0.0f},    // left of it
      {0.0f, -70.0f},    // above it
  };
  for (std::size_t k = 0; k < std::size(places); ++k) {
    const auto [pen, top] = places[k];
    const GlyphRaster r = raster_glyph(*face, 1, pen, size, 0.8f, top);
    ASSERT_GT(r.width, 0u);
    CoverageCanvas canvas(64, 48);
    std::fill(canvas.cells.begin(), canvas.cells.end(), 3);
    rasterize_line(faces, {"A", size, 0.8f, pen, top}, canvas);
    int drawn = 0;
    for (std::uint32_t y = 0; y < canvas.height; ++y) {
      for (std::uint32_t x = 0; x < canvas.width; ++x) {
        const std::int64_t rx = std::int64_t{x} - r.left, ry = std::int64_t{y} - r.upper;
        int want = 3;
        if (rx >= 0 && ry >= 0 && rx < r.width && ry < r.height) want = std::max<int>(3, r.cells[ry * r.width + rx]);
        ASSERT_EQ(canvas.at(x, y), want) << "glyph at " << pen << "," << top << ": cell " << x << "," << y;
        drawn += want > 3;
      }
    }
    EXPECT_EQ(drawn > 0, k < 5) << "glyph at " << pen << "," << top;
  }
}

TEST(RasterizeLine, NonFiniteOrHugePositionsDrawNothing) {
  auto face = box_face();
  const FontFace* faces[] = {face.get()};
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const TextLine lines[] = {{"AAA", 100, 1, 1e30f, 0}, {"AAA", 100, 1, -1e30f, 0}, {"A", 100, 1, nan, 0},
                            {"A", 100, 1, 0, nan},     {"A", 100, 1, inf, -inf},   {"A", 1e30f, 1, 0, 0},
                            {"A", nan, 1, 0, 0},       {"A", 100, nan, 0, 0},      {"A", -100, 1, 0, 0}};
  for (const TextLine& l : lines) {
    CoverageCanvas canvas(64, 64);
    rasterize_line(faces, l, canvas);
    EXPECT_TRUE(lit(canvas).empty()) << l.x << " " << l.top << " " << l.size;
  }
}

// Pixel (x, y) of an RGBA image w pixels wide.
std::array<int, 4> px(const std::vector<std::uint8_t>& img, std::size_t w, std::size_t x, std::size_t y) {
  const std::uint8_t* p = &img[(y * w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

std::map<std::pair<int, int>, std::array<int, 4>> lit(const std::vector<std::uint8_t>& img, std::size_t w) {
  std::map<std::pair<int, int>, std::array<int, 4>> out;
  for (std::size_t i = 0; i < img.size() / 4; ++i) {
    const auto p = px(img, w, i % w, i / w);
    if (p != std::array<int, 4>{0, 0, 0, 0}) out[{static_cast<int>(i % w), static_cast<int>(i / w)}] = p;
  }
  return out;
}

using Lit = std::map<std::pair<int, int>, std::array<int, 4>>;

TEST(ComposeTextImage, StampsOutlineAndColourByShadeThenHalves) {
  // One fully covered canvas pixel in red, 8 × 8 image at scale 1 (canvas
  // 16 × 22): the text lands m = 2 canvas pixels right of and below it, the
  // black stamps o = 2 (shade 0) or 1 (shade -1) around that.
  CoverageCanvas c = make_text_canvas(8, 8, 1);
  ASSERT_EQ(c.width, 16u);
  ASSERT_EQ(c.height, 22u);
  c.cells[0 * 16 + 10] = 255;
  // Output (6, 1) sees the red cell (12, 2) at weight 49/256, darkened from 31
  // to 30 at its depth, and the black cells (14, 2) and (12, 4) at 7/256 each.
  const Lit thick = {{{5, 0}, {0, 0, 0, 17}}, {{6, 0}, {0, 0, 0, 51}},  {{5, 1}, {0, 0, 0, 51}},
                     {{6, 1}, {51, 0, 0, 68}}, {{7, 1}, {0, 0, 0, 51}}, {{6, 2}, {0, 0, 0, 51}}};
  const Lit thin = {{{5, 0}, {0, 0, 0, 17}}, {{6, 0}, {0, 0, 0, 68}}, {{5, 1}, {0, 0, 0, 68}},
                    {{6, 1}, {51, 0, 0, 153}}};
  EXPECT_EQ(lit(compose_text_image(c, 255, 0, 0, 8, 8, 0, 1), 8), thick);
  EXPECT_EQ(lit(compose_text_image(c, 255, 0, 0, 8, 8, 7, 1), 8), thick);  // only -1 differs
  EXPECT_EQ(lit(compose_text_image(c, 255, 0, 0, 8, 8, -1, 1), 8), thin);
}

TEST(ComposeTextImage, HalvingWrapsAroundTheSampledRowsAndColumns) {
  CoverageCanvas rows = make_text_canvas(8, 8, 1);
  rows.cells[13 * 16 + 10] = 255;  // its text lands on row 15 = R - 1, the last sampled row
  // The first output row takes 1/16 from row R - 1; white at the bottom has
  // lost red and green to the shading and turned bluish.
  const Lit want_rows = {{{6, 0}, {0, 0, 0, 17}}, {{5, 7}, {0, 0, 0, 68}}, {{6, 7}, {34, 34, 51, 153}}};
  EXPECT_EQ(lit(compose_text_image(rows, 255, 255, 255, 8, 8, -1, 1), 8), want_rows);
  CoverageCanvas cols = make_text_canvas(8, 8, 1);
  cols.cells[5 * 16 + 13] = 255;  // its text lands on column 15 = CW - 1
  const Lit want_cols = {{{0, 3}, {0, 0, 0, 17}}, {{7, 3}, {51, 51, 51, 153}}, {{7, 4}, {0, 0, 0, 68}}};
  EXPECT_EQ(lit(compose_text_image(cols, 255, 255, 255, 8, 8, -1, 1), 8), want_cols);
}

TEST(ComposeTextImage, ShadingKeepsBlueOfNonBluishTextAndRedOfBluishText) {
  for (std::uint32_t s : {1u, 2u, 3u}) {
    CoverageCanvas c = make_text_canvas(16, 16, s);
    std::fill(c.cells.begin(), c.cells.end(), 255);
    const std::size_t w = 16 * s;
    struct Case {
      std::uint8_t r, g, b;
      std::int32_t shade;
    };
    for (const Case& k : {Case{255, 255, 255, 0}, Case{255, 255, 255, -1}, Case{0, 0, 255, 0}, Case{255, 0, 0, -1}}) {
      const auto img = compose_text_image(c, k.r, k.g, k.b, 16, 16, k.shade, s);
      ASSERT_EQ(img.size(), w * w * 4);
      for (std::uint8_t v : img) ASSERT_EQ(v % 17, 0);
      const auto top = px(img, w, 8 * s, 3 * s), bottom = px(img, w, 8 * s, 14 * s);
      EXPECT_EQ(top[3], 255);
      if (k.b > k.r) {
        EXPECT_EQ(bottom[0], top[0]);  // red kept
        EXPECT_LT(bottom[2], top[2]);  // blue darkened
      } else {
        EXPECT_EQ(bottom[2], top[2]);
        EXPECT_LT(bottom[0], top[0]);
      }
    }
    // The stronger ramp of the other shades.
    const auto light = compose_text_image(c, 255, 255, 255, 16, 16, -1, s);
    const auto strong = compose_text_image(c, 255, 255, 255, 16, 16, 0, s);
    EXPECT_LT(px(strong, w, 8 * s, 14 * s)[0], px(light, w, 8 * s, 14 * s)[0]);
  }
}

TEST(ComposeTextImage, WideBandsLeaveColumnsFrom512TimesScaleEmpty) {
  for (std::uint32_t s : {1u, 2u}) {
    CoverageCanvas c = make_text_canvas(600, 4, s);
    ASSERT_EQ(c.width, 1024u * s);
    std::fill(c.cells.begin(), c.cells.end(), 255);
    const std::size_t w = 600 * s;
    const auto img = compose_text_image(c, 255, 255, 255, 600, 4, 0, s);
    ASSERT_EQ(img.size(), w * 4 * s * 4);
    EXPECT_EQ(px(img, w, 511 * s, 2 * s)[3], 255);
    for (std::size_t y = 0; y < 4 * s; ++y)
      for (std::size_t x = 512 * s; x < w; ++x) ASSERT_EQ(px(img, w, x, y)[3], 0) << x;
  }
}

// The composer written plainly, step by step over every cell; the real one
// skips what cannot change and must give the same bytes.
std::vector<std::uint8_t> reference_compose(const CoverageCanvas& cv, std::uint8_t cr, std::uint8_t cg, std::uint8_t cb,
                                            std::uint32_t W, std::uint32_t H, std::int32_t shade, std::uint32_t s) {
  const std::uint32_t CW = cv.width, CH = cv.height;
  struct C {
    std::uint32_t r = 0, g = 0, b = 0;
    bool op = false;
  };
  std::vector<C> buf(std::size_t{CW} * CH);
  const std::int64_t m = 2 * s, o = shade == -1 ? s : 2 * s;
  const std::int64_t st[5][2] = {{m + o, m}, {m - o, m}, {m, m - o}, {m, m + o}, {m, m}};
  for (int k = 0; k < 5; ++k) {
    const std::uint32_t v[3] = {k == 4 ? cr : 0u, k == 4 ? cg : 0u, k == 4 ? cb : 0u};
    for (std::int64_t y = 0; y < CH; ++y)
      for (std::int64_t x = 0; x < CW; ++x) {
        const std::uint32_t u = cv.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        const std::int64_t tx = x + st[k][0], ty = y + st[k][1];
        if (u == 0 || tx >= CW || ty >= CH) continue;
        C& c = buf[ty * CW + tx];
        std::uint32_t* t[3] = {&c.r, &c.g, &c.b};
        for (int ch = 0; ch < 3; ++ch) *t[ch] = (u * v[ch] + (255 - u) * (8 * *t[ch] + *t[ch] / 4)) / 2040;
        c.op = true;
      }
  }
  const std::uint32_t U = CH * s * 2048;
  for (std::uint32_t y = 0; y < CH; ++y)
    for (std::uint32_t x = 0; x < CW; ++x) {
      C& c = buf[std::size_t{y} * CW + x];
      if (!c.op) continue;
      const std::uint32_t G = y * s * 2048 + 2 * x;
      if (shade == -1) {
        if (c.b > c.r) {
          c.b -= ((c.b * G) / U) >> 2, c.g -= ((c.g * G) / U) >> 2;
        } else {
          c.r -= ((c.r * G) / U) >> 2, c.g -= ((c.g * G) / U) >> 2;
        }
      } else if (c.b > c.r) {
        c.b -= ((c.b * G) / U) >> 1, c.g -= ((c.g * G) / U) >> 1;
      } else {
        c.r -= ((2 * c.r * G) / U) / 3, c.g -= ((2 * G * c.g) / U) / 3;
      }
    }
  const std::uint32_t R = 2 * H * s;
  const float K[4] = {1.0f / 16, 7.0f / 16, 7.0f / 16, 1.0f / 16};
  std::vector<std::uint8_t> out(std::size_t{W} * s * H * s * 4, 0);
  for (std::uint32_t oy = 0; oy < H * s; ++oy)
    for (std::uint32_t ox = 0; ox < CW / 2 && ox < W * s; ++ox) {
      float a[4] = {0, 0, 0, 0};
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          const std::uint32_t row = static_cast<std::uint32_t>((std::int64_t{2 * oy} - 1 + j + R) % R);
          const std::uint32_t col = static_cast<std::uint32_t>((std::int64_t{2 * ox} - 1 + i + CW) % CW);
          const C& c = buf[std::size_t{row} * CW + col];
          const float k = K[j] * K[i];
          a[0] += k * (static_cast<float>(c.r) / 31.0f);
          a[1] += k * (static_cast<float>(c.g) / 31.0f);
          a[2] += k * (c.op ? 1.0f : 0.0f);
          a[3] += k * (static_cast<float>(c.b) / 31.0f);
        }
      auto q = [](float v) { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(std::clamp(15 * v + 0.5f, 0.0f, 65535.0f)) * 17); };
      std::uint8_t* p = &out[(std::size_t{oy} * W * s + ox) * 4];
      p[0] = q(a[0]), p[1] = q(a[1]), p[2] = q(a[3]), p[3] = q(a[2]);
    }
  return out;
}

TEST(ComposeTextImage, EqualsThePlainComposerOnRandomCanvases) {
  std::uint32_t seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  auto face = box_face();
  const FontFace* faces[] = {face.get()};
  for (std::uint32_t s : {1u, 2u, 3u}) {
    for (std::int32_t shade : {-1, 0}) {
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t W = 8 + rnd() % 40, H = 4 + rnd() % 12;
        CoverageCanvas c = make_text_canvas(W, H, s);
        for (int n = 0; n < 30; ++n) {
          const std::uint32_t x = rnd() % c.width, y = rnd() % c.height;
          c.cells[std::size_t{y} * c.width + x] = static_cast<std::uint8_t>(rnd());
        }
        rasterize_line(faces, {"A AA", static_cast<float>(2 * H - 2) * s, 1, static_cast<float>(rnd() % 20), 0}, c);
        const std::uint8_t r = static_cast<std::uint8_t>(rnd()), g = static_cast<std::uint8_t>(rnd()),
                           b = static_cast<std::uint8_t>(rnd());
        EXPECT_EQ(compose_text_image(c, r, g, b, W, H, shade, s), reference_compose(c, r, g, b, W, H, shade, s))
            << "s " << s << " shade " << shade << " case " << k;
      }
    }
  }
}

TEST(ComposeTextImage, TheCutImageIsTheTopLeftOfTheWholeOne) {
  auto face = box_face();
  const FontFace* faces[] = {face.get()};
  CoverageCanvas c = make_text_canvas(40, 10, 2);
  rasterize_line(faces, {"AAAAAAAA", 36, 1, 0, 0}, c);
  const auto whole = compose_text_image(c, 200, 100, 50, 40, 10, 0, 2);
  const auto cut = compose_text_image_cut(c, 200, 100, 50, 40, 10, 0, 2, 25, 6);
  ASSERT_EQ(cut.size(), 50u * 12u * 4u);
  for (std::size_t y = 0; y < 12; ++y)
    for (std::size_t x = 0; x < 50; ++x) ASSERT_EQ(px(cut, 50, x, y), px(whole, 80, x, y));
  EXPECT_TRUE(compose_text_image(CoverageCanvas(0, 0), 1, 2, 3, 0, 0, 0, 1).empty());
}

}  // namespace
}  // namespace velk::render
