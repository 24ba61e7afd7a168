#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "launcher/hints.hpp"
#include "launcher/paint.hpp"

namespace velk {
namespace {

using render::Galley;
using render::Shape;
using render::TextFont;

// Half the size per character, one size high, ink from 0.2 to 0.9 of it;
// a text "nan" has no ink bounds and "deep" ink down to twice its size.
render::TextLayoutFn fixed_layout() {
  return [](const std::string& text, TextStyle style, Rgba colour, float) {
    auto g = std::make_shared<Galley>();
    g->text = text;
    g->colour = colour;
    g->width = 0.5f * style.size * static_cast<float>(text.size());
    g->height = style.size;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    g->ink = text == "nan" ? render::PointRect{nan, nan, nan, nan}
                           : render::PointRect{0, 0.2f * style.size, g->width,
                                               (text == "deep" ? 2.0f : 0.9f) * style.size};
    return render::GalleyRef(g);
  };
}

TEST(LauncherPaint, GlowingLabelShapesInOrderAtTwoPixelsPerPoint) {
  Painter p(2.0f, fixed_layout());
  const Rgba white{255, 255, 255, 255};
  paint_galley_glow(p, p.layout("Play", {}, white), white, true, 10, 20);
  const auto& s = p.shapes();
  ASSERT_EQ(s.size(), 26u);
  // The first glow ring at 1.5 points, sides then diagonals; the second at 2.75.
  const float ring1[8][2] = {{-1.5f, 0}, {1.5f, 0}, {0, -1.5f}, {0, 1.5f},
                             {-1.5f, -1.5f}, {1.5f, 1.5f}, {-1.5f, 1.5f}, {1.5f, -1.5f}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(s[i].rect.x0, 10 + ring1[i][0]) << i;
    EXPECT_FLOAT_EQ(s[i].rect.y0, 20 + ring1[i][1]) << i;
    EXPECT_EQ(s[i].colour, (Rgba{21, 0, 17, 89}));
  }
  EXPECT_FLOAT_EQ(s[8].rect.x0, 10 - 2.75f);
  EXPECT_FLOAT_EQ(s[16].rect.y0, 21.0f);  // the shadow, 2 px down
  EXPECT_EQ(s[16].colour, (Rgba{0, 0, 0, 150}));
  EXPECT_FLOAT_EQ(s[17].rect.x0, 9.5f);  // the hard outline, half a point
  EXPECT_EQ(s[24].colour, (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(s[25].colour, white);
  EXPECT_FLOAT_EQ(s[25].rect.x0, 10.0f);

  struct Case {
    const char* name;
    std::function<void(Painter&, const GalleyRef&)> paint;
    std::size_t count;
  };
  const Case cases[] = {
      {"plain label", [](Painter& q, const GalleyRef& g) { paint_galley_glow(q, g, {}, false, 0, 0); }, 10},
      {"soft outline", [](Painter& q, const GalleyRef& g) { paint_text_outlined(q, g, 0, 0); }, 10},
      {"shadowed line", [](Painter& q, const GalleyRef& g) { paint_galley(q, g, {}, 0, 0); }, 2},
  };
  for (const Case& c : cases) {
    Painter q(2.0f, fixed_layout());
    c.paint(q, q.layout("x", {}, {}));
    EXPECT_EQ(q.shapes().size(), c.count) << c.name;
    Painter e(2.0f, fixed_layout());
    c.paint(e, e.layout("", {}, {}));
    EXPECT_TRUE(e.shapes().empty()) << c.name << ": an empty text adds nothing";
  }
  // The soft outline paints in its own colour, whatever the text was laid out with.
  Painter q(1.0f, fixed_layout());
  paint_text_outlined(q, q.layout("x", {}, Rgba{1, 2, 3, 4}), 0, 0);
  EXPECT_EQ(q.shapes().back().colour, (Rgba{202, 194, 209, 255}));
}

TEST(LauncherPaint, SerifTitleHeightAndGap) {
  {
    Painter p(1.0f, fixed_layout());
    EXPECT_FLOAT_EQ(paint_serif_title(p, "Title", "", 0, 0, 40, 20), 40.0f);
    EXPECT_EQ(p.shapes().size(), 10u);
    EXPECT_EQ(p.shapes()[0].galley->colour, (Rgba{252, 252, 252, 255}));
  }
  {
    // The title's ink ends at 36, the subtitle's starts at 4: 36 + 3 - 4 = 35 < 1.18 x 40.
    Painter p(1.0f, fixed_layout());
    EXPECT_FLOAT_EQ(paint_serif_title(p, "Title", "sub", 0, 0, 40, 20), 1.18f * 40 + 20);
    EXPECT_FLOAT_EQ(p.shapes().back().rect.y0, 1.18f * 40);
  }
  {
    // Ink hanging far below the title pushes the subtitle down: 20 + 3 - 2 > 11.8.
    Painter p(1.0f, fixed_layout());
    EXPECT_FLOAT_EQ(paint_serif_title(p, "deep", "s", 0, 0, 10, 10), 21.0f + 10);
    EXPECT_FLOAT_EQ(p.shapes().back().rect.y0, 21.0f);
  }
  {
    Painter p(1.0f, fixed_layout());
    EXPECT_FLOAT_EQ(paint_serif_title(p, "nan", "nan", 0, 0, 40, 10), 1.18f * 40 + 10);
  }
}

TEST(LauncherPaint, LabelsColumnsAndRowFrames) {
  Painter p(1.0f, fixed_layout());
  paint_label_in_rect(p, {10, 100, 210, 140}, "Play", TextStyle{TextFont::Proportional, 20}, {}, false);
  ASSERT_EQ(p.shapes().size(), 10u);
  EXPECT_FLOAT_EQ(p.shapes().back().rect.x0, 10.0f);
  EXPECT_FLOAT_EQ(p.shapes().back().rect.y0, 110.0f);  // centred: (40 - 20) / 2

  EXPECT_FLOAT_EQ(paint_text_lines(p, {}, {}, 33), 33.0f);
  EXPECT_FLOAT_EQ(paint_text_lines(p, {}, {"ab", "a"}, 33), 33.0f);
  EXPECT_FLOAT_EQ(paint_text_lines(p, TextStyle{TextFont::Proportional, 10}, {"abcdefgh", "a"}, 33), 40.0f);

  struct Case {
    bool focused, hovered, pressed;
    std::vector<Rgba> fills;
  };
  const Case cases[] = {
      {true, false, false, {{44, 24, 27, 255}, {202, 194, 209, 255}}},
      {true, true, true, {{58, 34, 38, 255}, {202, 194, 209, 255}}},
      {false, true, true, {{58, 34, 38, 255}}},
      {false, true, false, {{24, 13, 15, 140}}},
      {false, false, false, {}},
  };
  for (const Case& c : cases) {
    Painter q(1.0f, fixed_layout());
    paint_row_frame(q, {0, 0, 100, 50}, c.focused, c.hovered, c.pressed, 4);
    ASSERT_EQ(q.shapes().size(), c.fills.size());
    for (std::size_t i = 0; i < c.fills.size(); ++i) EXPECT_EQ(q.shapes()[i].colour, c.fills[i]);
    if (c.focused) {  // the bar: 0.6 of the row high, centred
      EXPECT_FLOAT_EQ(q.shapes()[1].rect.y0, 10.0f);
      EXPECT_FLOAT_EQ(q.shapes()[1].rect.y1, 40.0f);
      EXPECT_FLOAT_EQ(q.shapes()[1].rect.x1, 4.0f);
    }
  }
}

TEST(LauncherPaint, KeyCapsAndHintRow) {
  Painter p(1.0f, fixed_layout());
  // One letter: 0.7 x 14 + 0.5 x 12.04 is below the 1.3 x 14 floor.
  EXPECT_FLOAT_EQ(keycap_size(p, "Z", 14), 1.3f * 14);
  EXPECT_FLOAT_EQ(keycap_size(p, "Enter", 14), 0.7f * 14 + 5 * 0.5f * 0.86f * 14);
  EXPECT_FLOAT_EQ(hint_chip_size(p, "Z", "play", 14), 1.3f * 14 + 7 + 28);

  const float w = paint_hint_label(p, "Z", "play", 5, 50, 14);
  EXPECT_FLOAT_EQ(w, 1.3f * 14 + 7 + 28);
  ASSERT_EQ(p.shapes().size(), 5u);  // the cap frame, its text with shadow, the label with shadow
  EXPECT_EQ(p.shapes()[0].kind, Shape::Kind::Stroke);
  EXPECT_FLOAT_EQ(p.shapes()[0].rect.x0, 5.5f);  // the frame inside the cap's edge
  EXPECT_FLOAT_EQ(p.shapes()[0].rect.y0 + p.shapes()[0].rect.y1, 2 * 57.0f);  // centred on the line
  EXPECT_FLOAT_EQ(p.shapes().back().rect.x0, 5 + 1.3f * 14 + 7);

  p.clear();
  const std::vector<HintChip> chips = {{"Z", "play"}, {"Esc", "quit"}, {"Q", "tabs tabs tabs"}};
  const float one = hint_chip_size(p, "Z", "play", 14);
  const float two = one + HINT_GAP + hint_chip_size(p, "Esc", "quit", 14);
  EXPECT_FLOAT_EQ(paint_hint_row(p, chips, 0, 0, two + 1), two);
  EXPECT_EQ(p.shapes().size(), 10u);  // two chips of five shapes
  p.clear();
  EXPECT_FLOAT_EQ(paint_hint_row(p, chips, 0, 0, one - 1), 0.0f);
  EXPECT_TRUE(p.shapes().empty());
}

}  // namespace
}  // namespace velk
