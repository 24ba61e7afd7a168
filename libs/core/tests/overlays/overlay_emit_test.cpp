// The HUD's and the banner's emitters: the gauge only outside a dialogue,
// the stage ticks and the power bar, and the banner's name plate digits.
#include <gtest/gtest.h>

#include "overlay_fixture.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/formats/msg.hpp"
#include "velk/testing/msg_writer.hpp"

namespace velk::core {
namespace {

// The white quads of a list (texture 0), as (left, right) in pixels.
std::vector<std::pair<float, float>> white_quads(const output::DrawList& list) {
  std::vector<std::pair<float, float>> out;
  for (const auto& c : list.commands) {
    const auto* s = std::get_if<output::SpriteVerts>(&c);
    if (s == nullptr || s->texture != 0) continue;
    out.emplace_back((s->vertices[0].x + 1.0f) * 320.0f, (s->vertices[1].x + 1.0f) * 320.0f);
  }
  return out;
}

TEST(OverlayEmit, HudGaugeTicksAndPowerBar) {
  OverlayFixture f;
  f.s().enemies->boss_present = 1;
  f.s().enemies->hud_value = 6;
  f.hud().boss_gauge_shown = 0.5f;
  f.player().run.power = 0.0f;
  output::DrawList list;
  emit_frame(*f.t, {TaskKind::Hud, 0}, 0, list);
  const auto quads = white_quads(list);
  // The bar, six ticks with 1-pixel gaps, and the power bar of zero width last.
  ASSERT_EQ(quads.size(), 8u);
  EXPECT_FLOAT_EQ(quads[0].second, 64.5f + 160.0f);
  EXPECT_NEAR(quads[1].second - quads[1].first, 26.0f / 6.0f - 1.0f, 1e-3);
  EXPECT_FLOAT_EQ(quads.back().first, quads.back().second);

  // While a dialogue runs there is no gauge.
  testing::MsgAssembler a;
  a.entry().ins(0, "halt");
  auto parsed = formats::parse_msg_file(a.bytes());
  ASSERT_TRUE(parsed);
  f.box().script = std::make_shared<const formats::MsgFile>(std::move(*parsed));
  f.box().reset(0);
  f.box().dimmed = 0;
  output::DrawList during;
  emit_frame(*f.t, {TaskKind::Hud, 0}, 0, during);
  EXPECT_EQ(white_quads(during).size(), 1u);
}

TEST(OverlayEmit, HiddenHudDrawsNothing) {
  OverlayFixture f;
  f.s().globals.hud_hidden = 1;
  output::DrawList list;
  const std::size_t before = list.commands.size();
  emit_frame(*f.t, {TaskKind::Hud, 0}, 0, list);
  EXPECT_EQ(list.commands.size(), before);
}

TEST(OverlayEmit, AsciiPopupAlphaByDistanceAndTheDimmedField) {
  OverlayFixture f(false);
  f.s().effects.stage_view.player = {100.0f, 100.0f, 0.0f};
  for (auto [dx, alpha] : {std::pair{32.0f, 80}, std::pair{48.0f, 133}, std::pair{64.0f, 208}}) {
    f.s().ascii_layer.clear_popups();
    f.s().ascii_layer.popup_small(7, 0xFF102030u, 100.0f + dx - 32.0f, 100.0f - 16.0f);
    output::DrawList list;
    emit_frame(*f.t, {TaskKind::Ascii, 0}, 0, list);
    std::vector<std::uint8_t> alphas;
    for (const auto& c : list.commands) {
      if (const auto* q = std::get_if<output::SpriteVerts>(&c)) alphas.push_back(q->vertices[0].colour.a);
    }
    ASSERT_FALSE(alphas.empty()) << dx;
    EXPECT_EQ(alphas[0], alpha) << dx;
  }
  auto fills = [&] {
    output::DrawList list;
    emit_frame(*f.t, {TaskKind::Ascii, 0}, 0, list);
    std::vector<output::FillRect> out;
    for (const auto& c : list.commands) {
      if (const auto* r = std::get_if<output::FillRect>(&c)) out.push_back(*r);
    }
    return out;
  };
  EXPECT_TRUE(fills().empty());  // dim value 0
  f.s().ascii_layer.circle_alpha = 0x80;
  f.s().ascii_layer.circle_size = 40.0f;
  f.s().effects.stage_view.player = {-20.0f, 200.0f, 0.0f};  // the window reaches past the left edge
  const auto rects = fills();
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].x, 52.0f);  // the right strip from the window's right edge
  EXPECT_EQ(rects[1].x, 32.0f);  // top and bottom strips start at the play area's edge
  EXPECT_EQ(rects[2].x, 32.0f);
}

}  // namespace
}  // namespace velk::core
