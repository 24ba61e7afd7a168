// Arbitrary bytes as a translation pack's font: parsed into a chain, measured,
// rasterised and composed into a text image.
#include <algorithm>
#include <utility>

#include "fuzz.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/render/text_image.hpp"
#include "velk/testing/font_writer.hpp"

namespace {

class NoOutline final : public velk::render::OutlineSink {
 public:
  void move_to(float, float) override {}
  void line_to(float, float) override {}
  void quad_to(float, float, float, float) override {}
  void cubic_to(float, float, float, float, float, float) override {}
};

// Whether the character's glyph is drawn: not when its raster at the larger
// size would hold between 2^16 cells and four times the raster cap. Such a
// glyph walks the same code as a small one, only over millions of cells (a
// second or more an input under the sanitizers); glyphs beyond that are kept,
// as they reach the raster's refusal.
bool drawn(const velk::render::FontFace& face, char32_t c) {
  NoOutline sink;
  velk::render::GlyphBox box;
  if (!face.outline(face.glyph_index(c), sink, box)) return true;
  const double scale = 30.0 / std::max<double>(face.units_per_em(), 1.0);
  const double w = (static_cast<double>(box.x_max) - box.x_min) * scale + 2.0;
  const double h = (static_cast<double>(box.y_max) - box.y_min) * scale + 2.0;
  const double cells = w * h;
  return !(cells > 65536.0 && cells < 4.0 * static_cast<double>(velk::formats::port_choices::GLYPH_RASTER_CELLS_MAX));
}

}  // namespace

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  using namespace velk::render;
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
  for (std::size_t i = 0; i < chars.size() && i < 12; ++i) {
    const char32_t c = chars[i];
    if (!drawn(**face, c)) continue;
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | (c >> 12)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  (void)measure_text_width(chain, text, 30.0f);
  CoverageCanvas canvas = make_text_canvas(64, 16, 1);
  rasterize_line(faces, {text, 30.0f, 1.0f, 2.0f, 0.0f}, canvas);
  rasterize_line(faces, {text, 15.0f, 0.5f, -7.5f, 15.0f}, canvas);
  (void)compose_text_image(canvas, 255, 255, 255, 64, 16, 0, 1);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  TestFont f = TestFont::boxes(1000, {{U'A', 600}, {U'\u3042', 1000}, {U' ', 300}});
  f.glyphs.push_back({700, {box_contour(0, 0, 600, 700), box_contour(100, 100, 500, 600)}});
  f.cmap.push_back({U'B', static_cast<std::uint16_t>(f.glyphs.size() - 1)});
  TestFont wide = TestFont::boxes(16, {{U'A', 8}});
  wide.glyphs[1].contours = {box_contour(-32000, -32000, 32000, 32000)};
  return {write_truetype(f), write_truetype_collection({f, wide}), write_truetype(wide)};
}
