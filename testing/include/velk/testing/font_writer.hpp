// A small TrueType writer for text tests: straight-edged glyphs with chosen
// advances and units per em, so every metric and every covered pixel is known.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velk::testing {

struct TestGlyph {
  std::uint16_t advance = 0;
  // Closed polygons of on-curve points in font units (y up); none: no outline.
  std::vector<std::vector<std::pair<std::int16_t, std::int16_t>>> contours;
};

struct TestFont {
  std::uint16_t units_per_em = 1000;
  std::int16_t ascent = 800, descent = -200;
  std::vector<TestGlyph> glyphs;                       // glyph 0 is the missing-glyph shape
  std::vector<std::pair<char32_t, std::uint16_t>> cmap;  // character -> glyph
  bool unicode_cmap = true;                            // false: no character map at all
  // Naming table records, in table order: Windows Unicode (platform 3,
  // encoding 1, language 0x409) with the text as UTF-16BE, unless a record
  // gives its own platform; IDs such as 0 copyright, 1 family, 4 full name,
  // 13 licence, 14 licence URL, 16 typographic family.
  struct Name {
    std::uint16_t id = 0;
    std::u16string text;
    std::uint16_t platform = 3, encoding = 1;
  };
  std::vector<Name> names;

  // A font whose glyph 0 is a box and which maps each character to a box
  // glyph of the given advance; convenience for most tests.
  static TestFont boxes(std::uint16_t units_per_em, std::vector<std::pair<char32_t, std::uint16_t>> advances);
};

// A rectangle contour from (x0, y0) to (x1, y1), wound clockwise as TrueType wants.
std::vector<std::pair<std::int16_t, std::int16_t>> box_contour(std::int16_t x0, std::int16_t y0, std::int16_t x1,
                                                               std::int16_t y1);

std::vector<std::uint8_t> write_truetype(const TestFont& font);
// A collection ("ttcf") of the fonts in order.
std::vector<std::uint8_t> write_truetype_collection(const std::vector<TestFont>& fonts);

}  // namespace velk::testing
