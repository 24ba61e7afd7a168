// Arbitrary bytes as a translation pack's font: parsed into a chain, measured,
// rasterised and composed into a text image.
#include <algorithm>
#include <utility>

#include "fuzz.hpp"
#include "text_lines.hpp"
#include "velk/render/text_image.hpp"
#include "velk/testing/font_writer.hpp"

// Parses the input as a font and, if it is accepted, makes it the only pack face of a chain. A
// UTF-8 string is built from characters that pass the glyph rule, then measured, rasterised on
// each text line into one shared canvas and composed. The rule is applied before any raster runs,
// which keeps the cost of an input bounded.
void velk_fuzz_one(std::span<const std::uint8_t> data) {
  using namespace velk::render;
  using velk::fuzz::TEXT_LINES;
  const auto drawn = [](const FontFace& face, char32_t c) { return velk::fuzz::worth_drawing(face, face.glyph_index(c)); };
  auto face = FontFace::parse(std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end()));
  if (!face) return;
  FontChain chain;
  chain.pack_faces.push_back(*face);
  const auto faces = chain.faces();
  // The font's own first characters, then some it may lack.
  std::string text;
  for (auto [c, utf8] : {std::pair<char32_t, const char*>{U'A', "A"}, {U' ', " "}, {U'\u3042', "\xe3\x81\x82"},
                         {U'\u6f22', "\xe6\xbc\xa2"}}) {
    if (drawn(**face, c)) text += utf8;
  }
  const auto chars = (*face)->characters();
  // A font can map thousands of characters; twelve at most are tried, to keep each input short.
  for (std::size_t i = 0; i < chars.size() && i < 12; ++i) {
    const char32_t c = chars[i];
    if (!drawn(**face, c)) continue;
    // Encodes by hand as one to three bytes. Characters from U+10000 up match no branch and are
    // left out.
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+3042 gives E3 here, then 81 and 82 from its two lower groups of six bits.
      text.push_back(static_cast<char>(0xE0 | (c >> 12)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  (void)measure_text_width(chain, text, TEXT_LINES[0].size);
  CoverageCanvas canvas = make_text_canvas(velk::fuzz::TEXT_BAND_WIDTH, velk::fuzz::TEXT_BAND_HEIGHT, 1);
  for (const auto& line : TEXT_LINES) rasterize_line(faces, {text, line.size, line.squeeze, line.x, line.top}, canvas);
  (void)compose_text_image(canvas, 255, 255, 255, velk::fuzz::TEXT_BAND_WIDTH, velk::fuzz::TEXT_BAND_HEIGHT, 0, 1);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  TestFont f = TestFont::boxes(1000, {{U'A', 600}, {U'\u3042', 1000}, {U' ', 300}});
  f.glyphs.push_back({700, {box_contour(0, 0, 600, 700), box_contour(100, 100, 500, 600)}});
  // The index is that of the glyph just pushed, so the push has to come first.
  f.cmap.push_back({U'B', static_cast<std::uint16_t>(f.glyphs.size() - 1)});
  TestFont wide = TestFont::boxes(16, {{U'A', 8}});
  // 64,000 units at 16 per em are 4,000 em, or 120,000 cells across at size 30: a raster far too
  // large to make.
  wide.glyphs[1].contours = {box_contour(-32000, -32000, 32000, 32000)};
  return {write_truetype(f), write_truetype_collection({f, wide}), write_truetype(wide)};
}
