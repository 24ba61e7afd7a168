// The pack font target's glyph rule: a glyph it draws has, on every line, a
// raster of at most DRAWN_CELLS_MAX cells or one the raster refuses.
#include <gtest/gtest.h>

#include "text_lines.hpp"
#include "velk/render/text_image.hpp"
#include "velk/testing/font_writer.hpp"

namespace velk::fuzz {
namespace {

TEST(TextLines, ADrawnGlyphIsSmallOrRefusedOnEveryLine) {
  struct Case {
    const char* what;
    std::uint16_t units_per_em;
    std::int16_t x0, y0, x1, y1;
    bool drawn;
  };
  // At 16 units per em a unit is 1.875 cells wide on the first line and
  // 0.47 on the second (half size, half width), 0.94 high.
  const Case cases[] = {
      {"small on both lines", 1000, 0, 0, 600, 700, true},
      {"90,000 cells on the first line", 16, 0, 0, 160, 160, false},
      {"refused on the first line, 4.5 million cells on the second", 16, 0, 0, 3200, 3200, false},
      {"refused on both lines", 16, 0, 0, 32000, 32000, true},
      {"60,000 cells wide and 4 high on the first line", 16, 0, 0, 32000, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestFont font = testing::TestFont::boxes(c.units_per_em, {{U'A', 8}});
    font.glyphs[1].contours = {testing::box_contour(c.x0, c.y0, c.x1, c.y1)};
    auto face = render::FontFace::parse(std::make_shared<const std::vector<std::uint8_t>>(testing::write_truetype(font)));
    ASSERT_TRUE(face);
    const std::uint32_t glyph = (*face)->glyph_index(U'A');
    ASSERT_NE(glyph, 0u);
    EXPECT_EQ(worth_drawing(**face, glyph), c.drawn);
    if (!c.drawn) continue;
    for (const TextLineSpec& line : TEXT_LINES) {
      const render::GlyphRaster r = render::raster_glyph(**face, glyph, line.x, line.size, line.squeeze, line.top);
      EXPECT_LE(static_cast<double>(r.width) * r.height, DRAWN_CELLS_MAX) << "line of size " << line.size;
    }
  }
}

}  // namespace
}  // namespace velk::fuzz
