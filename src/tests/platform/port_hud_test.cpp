#include "platform/overlay/port_hud.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/screenshot.hpp"
#include "platform/overlay/touch_overlay.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/ui_frame.hpp"

namespace velk::port_hud_tests {
namespace {

using render::PointRect;
using render::PointXY;
using render::Rgba;
using K = render::Shape::Kind;

// Every text as size/2 points per byte; with a wrap width, as many rows of
// one size each as the width needs.
render::GalleyRef half_em(const std::string& text, render::TextStyle style, Rgba colour, float wrap) {
  auto g = std::make_shared<render::Galley>();
  g->text = text;
  g->colour = colour;
  g->size = style.size;
  const float full = static_cast<float>(text.size()) * style.size / 2;
  const float rows = wrap > 0 ? std::max(1.0f, std::ceil(full / wrap)) : 1.0f;
  g->width = wrap > 0 ? std::min(full, wrap) : full;
  g->height = rows * style.size;
  g->rows.push_back({text, 0, 0, g->width, g->height});
  return g;
}

std::vector<const render::Shape*> of_kind(const render::Painter& p, K kind) {
  std::vector<const render::Shape*> out;
  for (const auto& s : p.shapes())
    if (s.kind == kind) out.push_back(&s);
  return out;
}

PortHudState input_only(std::uint8_t corner, std::array<float, 4> area, std::uint16_t word = 0, float op = 1) {
  PortHudState s;
  s.area = area;
  s.input_corner = corner;
  s.input_word = word;
  s.input_opacity = op;
  return s;
}

TEST(PortHudPaint, InputDisplayBoxInEachCornerAndTheUnitClamps) {
  struct Case {
    std::uint8_t corner;
    std::array<float, 4> area;
    PointRect box;
    float rounding;
  };
  const Case cases[] = {
      // A safe height of 480: u = 15, a 144 × 51 box inset 7.5.
      {0, {0, 0, 640, 480}, {7.5f, 7.5f, 151.5f, 58.5f}, 6},
      {1, {0, 0, 640, 480}, {488.5f, 7.5f, 632.5f, 58.5f}, 6},
      {2, {0, 0, 640, 480}, {7.5f, 421.5f, 151.5f, 472.5f}, 6},
      {3, {10, 20, 620, 480}, {478.5f, 441.5f, 622.5f, 492.5f}, 6},
      // Below 320 the unit stays 10, above 1152 it stays 36.
      {0, {0, 0, 300, 200}, {5, 5, 101, 39}, 4},
      {0, {0, 0, 2000, 1400}, {18, 18, 363.6f, 140.4f}, 14},
  };
  for (const Case& c : cases) {
    render::Painter p(1, half_em);
    paint_port_hud(p, input_only(c.corner, c.area), 1000, 1000, UiLanguage::English);
    const auto fills = of_kind(p, K::Fill);
    ASSERT_FALSE(fills.empty());
    EXPECT_NEAR(fills[0]->rect.x0, c.box.x0, 1e-3) << int(c.corner);
    EXPECT_NEAR(fills[0]->rect.y0, c.box.y0, 1e-3) << int(c.corner);
    EXPECT_NEAR(fills[0]->rect.x1, c.box.x1, 1e-3) << int(c.corner);
    EXPECT_NEAR(fills[0]->rect.y1, c.box.y1, 1e-3) << int(c.corner);
    EXPECT_EQ(fills[0]->rounding, c.rounding);
    EXPECT_EQ(fills[0]->colour, (Rgba{0, 0, 0, 140}));
  }
  // Keys of 39 × 19.5 at u = 15, the first at (x + 57, y + 4.5).
  render::Painter p(1, half_em);
  paint_port_hud(p, input_only(0, {0, 0, 640, 480}), 640, 480, UiLanguage::English);
  const auto fills = of_kind(p, K::Fill);
  ASSERT_EQ(fills.size(), 5u);
  EXPECT_EQ(fills[1]->rect, (PointRect{64.5f, 12, 103.5f, 31.5f}));
  EXPECT_NEAR(fills[4]->rect.x0, 64.5f + 43.5f, 1e-3);
  EXPECT_NEAR(fills[4]->rect.y0, 12 + 22.5f, 1e-3);
}

TEST(PortHudPaint, PressedKeysAndArrowsTurnPinkAtTheDisplaysOpacity) {
  // SHOT and right held at opacity 10.
  render::Painter p(1, half_em);
  paint_port_hud(p, input_only(0, {0, 0, 640, 480}, 0x0081, 0.1f), 640, 480, UiLanguage::English);
  const auto tris = of_kind(p, K::ConvexFill);
  ASSERT_EQ(tris.size(), 4u);  // up, down, left, right
  const Rgba pink{22, 10, 14, 22}, faint = touch_white(0.018f);
  EXPECT_EQ(tris[0]->colour, faint);
  EXPECT_EQ(tris[2]->colour, faint);
  EXPECT_EQ(tris[3]->colour, pink);
  // The right arrow points right from the pad's centre (x + 25.5, y + 25.5).
  EXPECT_NEAR(p.points(*tris[3])[0].x, 7.5f + 25.5f + 2.6f * 8.25f, 1e-3);
  const auto fills = of_kind(p, K::Fill);
  EXPECT_EQ(fills[1]->colour, pink);   // SHOT
  EXPECT_EQ(fills[2]->colour, faint);  // BOMB
  // Outlines 1.5 pixels white at 0.8 op; labels white at no less than 0.4.
  EXPECT_EQ(of_kind(p, K::PathStroke)[0]->colour, touch_white(0.08f));
  EXPECT_EQ(of_kind(p, K::Stroke)[0]->stroke, 1.5f);
  const auto texts = of_kind(p, K::Text);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0]->galley->text, "SHOT");
  EXPECT_EQ(texts[0]->colour, touch_white(0.4f));
  // With opacity 0 nothing is outlined.
  render::Painter none(1, half_em);
  paint_port_hud(none, input_only(0, {0, 0, 640, 480}, 0, 0), 640, 480, UiLanguage::English);
  EXPECT_TRUE(of_kind(none, K::PathStroke).empty());
}

TEST(PortHudPaint, KeyLabelsShrinkToTheirCellAndStayCentred) {
  render::Painter p(1, half_em);
  paint_port_hud(p, input_only(0, {0, 0, 640, 480}), 640, 480, UiLanguage::English);
  const auto texts = of_kind(p, K::Text);
  const auto fills = of_kind(p, K::Fill);
  // "SHOT" at 10.5 is 21 wide, within 2.34u = 35.1; "FOCUS" and "PAUSE" at 10.5 are 26.25.
  EXPECT_FLOAT_EQ(texts[0]->galley->size, 10.5f);
  for (std::size_t i = 0; i < 4; ++i) {
    const PointRect cell = fills[i + 1]->rect;
    EXPECT_NEAR((texts[i]->rect.x0 + texts[i]->rect.x1) / 2, (cell.x0 + cell.x1) / 2, 1e-3);
  }
  // In a wide font every label is shrunk to exactly 2.34u and kept centred.
  auto full_em = [](const std::string& text, render::TextStyle style, Rgba colour, float) {
    auto g = half_em(text, style, colour, 0);
    std::const_pointer_cast<render::Galley>(g)->width *= 2;
    return g;
  };
  render::Painter wide(1, full_em);
  paint_port_hud(wide, input_only(0, {0, 0, 640, 480}), 640, 480, UiLanguage::English);
  const auto t = of_kind(wide, K::Text);
  EXPECT_NEAR(t[0]->galley->width, 35.1f, 1e-3);
  EXPECT_NEAR(t[2]->galley->size, 10.5f * 35.1f / 52.5f, 1e-3);
  EXPECT_NEAR(t[2]->rect.x0, 64.5f + (39 - 35.1f) / 2, 1e-3);
}

TEST(PortHudPaint, NowPlayingMovesDownOnlyUnderATopLeftInputDisplay) {
  for (std::uint8_t corner : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{3}, INPUT_DISPLAY_OFF}) {
    PortHudState s = input_only(corner, {10, 20, 640, 480});
    s.now_playing = "Now playing: Lantern";
    render::Painter p(1, half_em);
    paint_port_hud(p, s, 640, 480, UiLanguage::English);
    const auto texts = of_kind(p, K::Text);
    ASSERT_FALSE(texts.empty());
    const render::Shape& t = *texts[corner == INPUT_DISPLAY_OFF ? 0 : 4];
    // N = 16 at a 480 high target.
    EXPECT_FLOAT_EQ(t.galley->size, 16);
    EXPECT_FLOAT_EQ(t.rect.x0, 10 + 16);
    EXPECT_FLOAT_EQ(t.rect.y0, 20 + 12.8f + (corner == 0 ? 4.2f * 15 : 0)) << int(corner);
  }
  // The box behind reaches 0.6N sideways and 0.3N above and below.
  PortHudState s;
  s.area = {0, 0, 640, 480};
  s.now_playing = "x";
  render::Painter p(1, half_em);
  paint_port_hud(p, s, 640, 480, UiLanguage::English);
  ASSERT_EQ(p.shapes().size(), 2u);
  EXPECT_EQ(p.shapes()[0].colour, (Rgba{0, 0, 0, 170}));
  EXPECT_NEAR(p.shapes()[0].rect.x0, 16 - 9.6f, 1e-4);
  EXPECT_NEAR(p.shapes()[0].rect.y1, 12.8f + 16 + 4.8f, 1e-4);
  EXPECT_EQ(p.shapes()[0].rounding, 5);
}

TEST(PortHudPaint, NoticeWrapsAtEightyPercentAndGrowsUpFromItsBottom) {
  PortHudState s;
  s.area = {0, 0, 1000, 520};
  // S = 20 at 520: the bottom edge sits at 520 - 30.
  for (const std::string& text : {std::string("Could not save x"), std::string(300, 'a')}) {
    s.notice = text;
    render::Painter p(1, half_em);
    paint_port_hud(p, s, 1000, 520, UiLanguage::English);
    const auto t = of_kind(p, K::Text);
    ASSERT_EQ(t.size(), 1u);
    const render::Galley& g = *t[0]->galley;
    EXPECT_LE(g.width, 800);
    EXPECT_FLOAT_EQ(t[0]->rect.y0 + g.height, 490);
    EXPECT_FLOAT_EQ((t[0]->rect.x0 + t[0]->rect.x0 + g.width) / 2, 500);
    EXPECT_EQ(p.shapes()[0].colour, (Rgba{99, 16, 16, 210}));
  }
}

TEST(PortHudPaint, TransportButtonsIconsAndCaption) {
  PortHudState s;
  s.area = {0, 0, 1280, 720};
  const std::uint8_t ids[] = {2, 0, 1, 3};
  for (int i = 0; i < 4; ++i) s.buttons[i] = {ids[i], 440.0f + 104 * i, 16, 88, 88};
  s.caption = "Paused";
  for (bool paused : {false, true}) {
    s.paused = paused;
    render::Painter p(1, half_em);
    paint_port_hud(p, s, 1280, 720, UiLanguage::English);
    // Four boxes with their outlines; the icons: slower and faster two
    // triangles each, step a triangle and a bar, pause two bars or play one triangle.
    EXPECT_EQ(of_kind(p, K::Stroke).size(), 4u);
    EXPECT_EQ(of_kind(p, K::ConvexFill).size(), paused ? 6u : 5u);
    const auto fills = of_kind(p, K::Fill);
    EXPECT_EQ(fills[0]->colour, (Rgba{45, 45, 45, 45}));
    EXPECT_EQ(fills[0]->rounding, 18);  // 17.6 rounded
    EXPECT_EQ(of_kind(p, K::Stroke)[0]->colour, (Rgba{178, 178, 178, 178}));
    // Every icon triangle is wound clockwise on screen.
    for (const auto* t : of_kind(p, K::ConvexFill)) {
      const auto pt = p.points(*t);
      const float cross = (pt[1].x - pt[0].x) * (pt[2].y - pt[0].y) - (pt[1].y - pt[0].y) * (pt[2].x - pt[0].x);
      EXPECT_GT(cross, 0);
    }
    // The caption at S = 40, centred, 0.4S below the buttons.
    const auto texts = of_kind(p, K::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(texts[0]->galley->size, 40);
    EXPECT_FLOAT_EQ(texts[0]->rect.y0, 16 + 88 + 16);
    EXPECT_FLOAT_EQ(texts[0]->rect.x0, 640 - 60);
  }
  // Without buttons the caption sits at 0.8S.
  s.buttons[0].id = NO_TRANSPORT;
  render::Painter p(1, half_em);
  paint_port_hud(p, s, 640, 480, UiLanguage::English);
  ASSERT_EQ(p.shapes().size(), 2u);
  EXPECT_FLOAT_EQ(p.shapes()[1].rect.y0, 0.8f * 26.666666f);
  EXPECT_EQ(p.shapes()[0].colour, (Rgba{0, 0, 0, 150}));
}

TEST(PortHudPaint, AnEmptyStateDrawsNothing) {
  PortHudState s;
  EXPECT_TRUE(s.empty());
  render::Painter p(1, half_em);
  paint_port_hud(p, s, 640, 480, UiLanguage::English);
  EXPECT_TRUE(p.shapes().empty());
  s.buttons[1].id = 0;  // only the first button says whether there is a row
  EXPECT_TRUE(s.empty());
  s.input_corner = 2;
  EXPECT_FALSE(s.empty());
}

}  // namespace
}  // namespace velk::port_hud_tests
