/*
 * Tests how the touch overlay is painted, first as lists of shapes and then as real pixels. The
 * shape tests give a Painter a simple text layout and read back the kinds, colours and sizes that
 * the paint functions push. The pixel tests run a TouchOverlayPass or the editor's window on a
 * headless GLES device, and the picture is compared with the page colour or written out as a PNG.
 * The paint functions and the pass work from a TouchView, which is filled by hand for the shapes
 * and taken from TouchInput for the pixels.
 */
#include "platform/overlay/touch_overlay.hpp"
#include "platform/overlay/touch_editor.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/screenshot.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/ui_frame.hpp"
#include "velk/testing/output_file.hpp"
#include "headless_gfx.hpp"

namespace velk::touch_overlay_tests {
namespace {

using render::PointXY;
using render::Rgba;
using K = render::Shape::Kind;

// Every text as size/2 points per byte, one row as high as the size.
render::GalleyRef half_em(const std::string& text, render::TextStyle style, Rgba colour, float) {
  // With this layout a label's width can be worked out by hand: "SHOT" at size 20 is 4 * 20 / 2 =
  // 40 wide. It counts bytes, so a label outside ASCII comes out wider than its letters.
  auto g = std::make_shared<render::Galley>();
  g->text = text;
  g->colour = colour;
  g->size = style.size;
  g->width = static_cast<float>(text.size()) * style.size / 2;
  g->height = style.size;
  g->rows.push_back({text, 0, 0, g->width, style.size});
  return g;
}

// The colours are premultiplied and fractions are cut, not rounded: the plain fill at t 1 is white
// at 0.18, and 0.18 * 255 = 45.9 is kept as 45. Pressing changes the fill alone, to pink at 0.7,
// while the outline stays white at 0.8 t.
TEST(TouchOverlayPaint, ButtonColoursLabelsAndSizes) {
  struct Case {
    const char* label;
    bool pressed;
    float r, t;
    Rgba fill, outline, text;
    float size;
  };
  // The expected size is 0.42 r held between 8 and 28: r 47.244 gives 19.842, r 100 stops at 28
  // and r 5 at 8. A label wider than 1.7 r then shrinks. Nine characters at 10.583 take 47.6
  // against the 42.835 allowed, so the size becomes 42.835 / 4.5 = 9.519. The 23 characters of the
  // long label would need 3.7, stop at 6 and stay wider than the limit.
  const Case cases[] = {
      // touch_opacity 10: faint but with a readable label (white at 0.48).
      {"SHOT", false, 47.244f, 0.1f, {4, 4, 4, 4}, {20, 20, 20, 20}, {122, 122, 122, 122}, 19.842f},
      {"SHOT", true, 47.244f, 1, {178, 84, 112, 178}, {204, 204, 204, 204}, {255, 255, 255, 255}, 19.842f},
      {"MENU", false, 25.197f, 0.5f, {22, 22, 22, 22}, {102, 102, 102, 102}, {204, 204, 204, 204}, 10.583f},
      // Too wide for 1.7 r: shrunk to fit exactly, or to 6 at the least.
      {"123456789", false, 25.197f, 1, {45, 45, 45, 45}, {204, 204, 204, 204}, {255, 255, 255, 255}, 9.519f},
      {"a long translated label", false, 25.197f, 1, {45, 45, 45, 45}, {204, 204, 204, 204}, {255, 255, 255, 255}, 6},
      {"XL", false, 100, 1, {45, 45, 45, 45}, {204, 204, 204, 204}, {255, 255, 255, 255}, 28},
      {"S", false, 5, 1, {45, 45, 45, 45}, {204, 204, 204, 204}, {255, 255, 255, 255}, 8},
  };
  for (const Case& c : cases) {
    render::Painter p(1, half_em);
    paint_touch_button(p, c.label, c.pressed, {100, 50}, c.r, c.t);
    // This must stop the test, since the checks below index three shapes in paint order: fill,
    // outline, label.
    ASSERT_EQ(p.shapes().size(), 3u) << c.label;
    const auto& s = p.shapes();
    EXPECT_EQ(s[0].kind, K::Circle);
    EXPECT_EQ(s[0].colour, c.fill) << c.label << " " << int(s[0].colour.r);
    EXPECT_EQ(s[0].radius, c.r);
    EXPECT_EQ(s[1].kind, K::Ring);
    EXPECT_EQ(s[1].colour, c.outline) << c.label;
    EXPECT_EQ(s[1].stroke, 2);
    ASSERT_EQ(s[2].kind, K::Text);
    EXPECT_EQ(s[2].colour, c.text) << c.label;
    EXPECT_NEAR(s[2].galley->size, c.size, 1e-3) << c.label;
    // Centred on the circle.
    EXPECT_NEAR((s[2].rect.x0 + s[2].rect.x1) / 2, 100, 1e-3) << c.label;
    EXPECT_NEAR((s[2].rect.y0 + s[2].rect.y1) / 2, 50, 1e-3) << c.label;
  }
}

// Opacity is clamped to 0..1 first, so 2 and -1 give full and clear white instead of wrapping
// round in a byte. Pink at 0.35 scales all four channels: 120 becomes 42, 160 becomes 56, and
// 89.25 is cut to 89 for red and alpha.
TEST(TouchOverlayPaint, ColourHelpers) {
  EXPECT_EQ(touch_white(2), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(touch_white(-1), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(touch_pink(1), (Rgba{255, 120, 160, 255}));
  EXPECT_EQ(touch_pink(0.35f), (Rgba{89, 42, 56, 89}));
}

// The order matters to the callers: the zone comes first but adds no shapes, so Shot's three
// shapes start at index 0 and Bomb's at index 3. Bomb alone has an entry opacity of 0.5, which
// shows whether that factor is applied.
TouchView view_of(std::uint8_t mode) {
  TouchView v;
  v.opacity = 1;
  v.label_mode = mode;
  v.controls = {{{192, 240, 192, 240, 1, TouchControlKind::Move}, true},
                {{592.756f, 360, 47.244f, 47.244f, 1, TouchControlKind::Shot}, false},
                {{601.6f, 225.6f, 34.646f, 34.646f, 0.5f, TouchControlKind::Bomb}, false}};
  return v;
}

// The labels come back in paint order, so a comparison also checks which button got which word.
std::vector<std::string> texts(const render::Painter& p) {
  std::vector<std::string> out;
  for (const auto& s : p.shapes())
    if (s.kind == K::Text) out.push_back(s.galley->text);
  return out;
}

TEST(TouchOverlayPaint, LabelsFollowTheGameAndTheMoveZoneIsNotDrawn) {
  struct Case {
    std::uint8_t mode;
    std::vector<std::string> labels;
  };
  const Case cases[] = {{0, {"OK", "BACK"}}, {1, {"SHOT", "BOMB"}}, {2, {"NEXT", "BOMB"}}};
  for (const Case& c : cases) {
    render::Painter p(1, half_em);
    paint_touch_overlay(p, view_of(c.mode), UiLanguage::English);
    EXPECT_EQ(texts(p), c.labels) << int(c.mode);
    EXPECT_EQ(p.shapes().size(), 6u);  // two buttons of three shapes; nothing for the zone
  }
  // The entry's opacity multiplies the view's.
  render::Painter p(1, half_em);
  TouchView v = view_of(1);
  v.opacity = 0.5f;
  paint_touch_overlay(p, v, UiLanguage::English);
  // Index 3 is the fill of Bomb. Its own 0.5 times the view's 0.5 gives t = 0.25.
  EXPECT_EQ(p.shapes()[3].colour, touch_white(0.18f * 0.25f));
}

TEST(TouchOverlayPaint, StickAndMovementMarks) {
  TouchView v;
  v.opacity = 0.5f;
  v.controls = {{{80, 336, 75.6f, 75.6f, 1, TouchControlKind::Stick}, false}};
  v.stick = true;
  v.base = {80, 336};
  v.knob = {120, 336};
  v.radius = 75.6f;
  render::Painter stick(1, half_em);
  paint_touch_overlay(stick, v, UiLanguage::English);
  const auto& s = stick.shapes();
  // The control gives the first three shapes (fill, ring, centre dot) and the live stick adds
  // three more, the knob last. The view's opacity of 0.5 halves each strength, so the knob's 0.35
  // is 0.7 at full opacity.
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].colour, touch_white(0.06f));
  EXPECT_EQ(s[1].colour, touch_white(0.3f));
  EXPECT_EQ(s[2].kind, K::Circle);
  EXPECT_FLOAT_EQ(s[2].radius, 0.3f * 75.6f);  // the control's centre dot
  EXPECT_EQ(s[2].colour, touch_white(0.125f));
  EXPECT_EQ(s[5].kind, K::Circle);  // the knob, no outline
  EXPECT_FLOAT_EQ(s[5].radius, 0.35f * 75.6f);
  // For a circle, x0 holds the centre and not the left edge, so it equals the knob's x.
  EXPECT_EQ(s[5].rect.x0, 120);
  EXPECT_EQ(s[5].colour, touch_pink(0.35f));

  // The drag mark: a line from the landing point and a full-strength pink ring.
  v.controls.clear();
  // The stick flag, base and knob stay as they were; a radius of 0 is what turns the same view
  // into a drag mark.
  v.radius = 0;
  render::Painter drag(1, half_em);
  paint_touch_overlay(drag, v, UiLanguage::English);
  ASSERT_EQ(drag.shapes().size(), 2u);
  EXPECT_EQ(drag.shapes()[0].kind, K::Line);
  EXPECT_EQ(drag.shapes()[0].rect, (render::PointRect{80, 336, 120, 336}));
  EXPECT_EQ(drag.shapes()[0].colour, touch_white(0.2f));
  EXPECT_EQ(drag.shapes()[1].kind, K::Ring);
  EXPECT_EQ(drag.shapes()[1].radius, 18);
  EXPECT_EQ(drag.shapes()[1].colour, touch_pink(0.5f));

  render::Painter none(1, half_em);
  paint_touch_overlay(none, TouchView{}, UiLanguage::English);
  EXPECT_TRUE(none.shapes().empty());
}

std::shared_ptr<render::gpu::Device> gles() {
  // A failed device becomes a null pointer, which the tests assert on before they use it.
  auto d = testing::headless_device();
  return d ? *d : nullptr;
}

render::RgbaImage draw_pass(render::gpu::Device& device, TouchOverlayPass& pass, std::uint32_t w, std::uint32_t h) {
  auto img = render::render_ui_frame_offscreen(
      device, w, h, {10, 40, 70, 255},
      [&](render::gpu::CommandEncoder& enc, const render::OverlayTarget& t) { pass.render(enc, t); });
  // A gtest ASSERT can't be used in a function that returns a value, so a failure is recorded here
  // and an empty image goes back. A caller that indexes the pixels must check their size first.
  EXPECT_TRUE(img) << (img ? "" : img.error());
  return img ? std::move(*img) : render::RgbaImage{};
}

TEST(TouchOverlayGpu, ThePictureOutsideTheControlsStaysAlsoAfterADeviceRebuild) {
  auto device = gles();
  ASSERT_TRUE(device);
  TouchInput touch;
  touch.game.in_play = true;
  TouchOverlayPass pass(UiLanguage::English, std::nullopt);
  pass.view = touch.overlay_view();
  const render::RgbaImage first = draw_pass(*device, pass, 640, 480);
  ASSERT_EQ(first.pixels.size(), 640u * 480 * 4);
  const auto buttons = touch.visible_buttons();
  int inside_lit = 0;
  for (std::uint32_t y = 0; y < 480; ++y) {
    for (std::uint32_t x = 0; x < 640; ++x) {
      const std::uint8_t* p = &first.pixels[(std::size_t{y} * 640 + x) * 4];
      bool inside = false;
      for (const TouchRect& r : buttons) {
        // The zone is not drawn, so its area counts as outside and has to keep the page colour.
        if (r.kind == TouchControlKind::Move) continue;
        // Distances are taken from the pixel's centre, hence the half. The extra 2 on the radius
        // leaves room for the outline and its soft edge.
        const float dx = x + 0.5f - r.cx, dy = y + 0.5f - r.cy;
        inside = inside || dx * dx + dy * dy <= (r.hw + 2) * (r.hw + 2);
      }
      const bool page = p[0] == 10 && p[1] == 40 && p[2] == 70;
      if (!inside) {
        ASSERT_TRUE(page) << x << "," << y;
      }
      if (inside && !page) ++inside_lit;
    }
  }
  // Without this the test would also pass for a pass that draws nothing.
  EXPECT_GT(inside_lit, 1000);
  // A rebuilt device: the pass makes its renderer and context again.
  pass.reset();
  auto again = gles();
  ASSERT_TRUE(again);
  // The view is not set again after reset(), so equal pixels also show that it was kept.
  EXPECT_EQ(draw_pass(*again, pass, 640, 480).pixels, first.pixels);
}

// Pictures of the overlay for a look by eye, written to the build folder.
TEST(OverlayPictures, TouchLandscapeAndPortrait) {
  auto device = gles();
  ASSERT_TRUE(device);
  struct Shot {
    const char* file;
    float w, h;
  };
  for (const Shot& s : {Shot{"touch-landscape.png", 1280, 720}, Shot{"touch-portrait.png", 720, 1280}}) {
    TouchInput touch;
    touch.move_mode = TouchMoveMode::Drag;
    touch.set_area(s.w, s.h, {0, 0, 0, 0}, 2, s.w);
    TouchGameState g;
    g.in_play = true;
    touch.set_game_state(g);
    touch.autofire = true;
    InjectedInput ring;
    bool blocked = false;
    touch.attach(ring, blocked);
    touch.poll_keys(ring);
    const auto zone = touch.visible_buttons().front();
    // The finger goes down in the middle of the first button, used as the movement zone, and is
    // then dragged. It is never lifted, so the view is taken in the middle of a drag.
    touch.on_touch(1, TouchPhaseCode::Start, zone.cx, zone.cy);
    touch.on_touch(1, TouchPhaseCode::Move, zone.cx + 60, zone.cy - 30);
    TouchOverlayPass pass(UiLanguage::English, std::nullopt);
    pass.view = touch.overlay_view();
    const render::RgbaImage img =
        draw_pass(*device, pass, static_cast<std::uint32_t>(s.w), static_cast<std::uint32_t>(s.h));
    auto png = encode_png(img.pixels, img.width, img.height, PngColor::Rgb);
    ASSERT_TRUE(png);
    const std::filesystem::path file = testing::output_file(s.file);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the check below. That check covers its presence only, not the picture.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                 static_cast<std::streamsize>(png->size()));
    EXPECT_TRUE(std::filesystem::exists(file));
  }
}

TEST(OverlayPictures, TouchEditor) {
  auto device = gles();
  ASSERT_TRUE(device);
  TouchInput touch;
  touch.set_area(1280, 720, {0, 0, 0, 0}, 2, 1280);
  TouchEditor editor = TouchEditor::open(touch, false);
  // A selected control and a hidden one put both states into the same picture.
  editor.selected = static_cast<std::uint8_t>(TouchControlKind::Bomb);
  editor.entry(TouchControlKind::Pause)->visible = false;
  render::OverlayUi ui = render::new_overlay_ui_context(render::UiLanguage::English, std::nullopt);
  auto img = render::render_ui_frame_offscreen(
      *device, 1280, 720, {10, 40, 70, 255}, [&](render::gpu::CommandEncoder& enc, const render::OverlayTarget& t) {
        // The window's size settles over a few frames; the last one is kept.
        for (int i = 0; i < 3; ++i) {
          render::render_overlay_ui(ui, enc, t, [&](ImDrawList&) {
            editor.show(*ImGui::GetCurrentContext(), UiLanguage::English, 1, 1);
          });
        }
      });
  ASSERT_TRUE(img);
  // No input was given, so three frames of show() must leave the editor open.
  EXPECT_EQ(editor.result.state, TouchEditState::Open);
  auto png = encode_png(img->pixels, img->width, img->height, PngColor::Rgb);
  ASSERT_TRUE(png);
  std::ofstream(testing::output_file("touch-editor.png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

}  // namespace
}  // namespace velk::touch_overlay_tests
