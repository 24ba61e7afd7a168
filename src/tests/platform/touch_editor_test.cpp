/*
 * Drives the touch layout editor through ImGui frames without a window or renderer, and checks
 * what ends up in its layout. Pointer positions, button state and a zoom factor go in through one
 * frame at a time; the returned state, the selected kind and the landscape and portrait lists come
 * out. Only the list matching the area's orientation is edited. The last test feeds raw finger
 * events to the pinch tracker, whose ratio has the same form as that zoom factor.
 */
#include "platform/overlay/touch_editor.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

#include <memory>

namespace velk::touch_editor_tests {
namespace {

using K = TouchControlKind;

// Owns one ImGui context and plays the part of the platform layer. The context pointer carries its
// own deleter, so a test that builds several of these in a loop leaves none behind.
struct Ui {
  std::shared_ptr<ImGuiContext> ctx{ImGui::CreateContext(), [](ImGuiContext* c) { ImGui::DestroyContext(c); }};
  Ui() {
    ImGui::SetCurrentContext(ctx.get());
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window positions, so runs do not influence
    // one another.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Fetching the pixels builds the font atlas, which has to exist before NewFrame when no render
    // backend does it.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  // One frame with the pointer at (x, y), the button down or up.
  TouchEditResult frame(TouchEditor& e, float x, float y, bool down, float zoom = 1) {
    // ImGui keeps the current context in a global, so it is selected again in case another one was
    // made since.
    ImGui::SetCurrentContext(ctx.get());
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    const TouchEditResult r = e.show(*ctx, UiLanguage::English, 1, zoom);
    ImGui::Render();
    return r;
  }
  // A press and its release, in separate frames.
  TouchEditResult click(TouchEditor& e, float x, float y) {
    // The pointer first rests on the spot with the button up, so ImGui sees the press as a new one
    // there; the result is that of the release frame.
    frame(e, x, y, false);
    frame(e, x, y, true);
    return frame(e, x, y, false);
  }
  TouchEditResult click(TouchEditor& e, const std::array<float, 4>& r) {
    return click(e, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
  }
  // The pointer stays outside the 640 x 480 display, so these frames hover and press nothing.
  void idle(TouchEditor& e) {
    for (int i = 0; i < 3; ++i) frame(e, -100, -100, false);
  }
};

// Opens the editor on the default layout of the given side, so tests can compare against that
// default.
TouchEditor editor(TouchMoveMode mode = TouchMoveMode::FloatingStick, bool side_left = false) {
  TouchInput input;
  input.move_mode = mode;
  input.layout = default_touch_layout(side_left);
  return TouchEditor::open(input, side_left);
}

std::vector<K> kinds(const std::vector<TouchControl>& list) {
  std::vector<K> out;
  for (const auto& c : list) out.push_back(c.kind);
  return out;
}

TEST(TouchEditor, ListsTheModesControlsMoveZoneFirstHiddenOnesToo) {
  TouchEditor e = editor();
  e.layout.landscape[4].visible = false;  // FOCUS
  // Moves the first entry, the move zone, to the end of the stored list; the expected order still
  // starts with it.
  std::rotate(e.layout.landscape.begin(), e.layout.landscape.begin() + 1, e.layout.landscape.end());
  EXPECT_EQ(kinds(e.controls()), (std::vector<K>{K::Move, K::Shot, K::Bomb, K::Focus, K::Auto, K::Skip, K::Pause, K::Menu}));
  TouchEditor fixed = editor(TouchMoveMode::FixedStick);
  EXPECT_EQ(kinds(fixed.controls()),
            (std::vector<K>{K::Stick, K::Shot, K::Bomb, K::Focus, K::Auto, K::Skip, K::Pause, K::Menu}));
  // Narrower than high, so the editor switches to the portrait entries.
  fixed.set_area({0, 0, 480, 640, TOUCH_PX_PER_MM});
  EXPECT_FLOAT_EQ(fixed.controls()[0].x, 0.22f);  // the portrait list
}

TEST(TouchEditor, SelectingAndDraggingPastAnEdgeStoresWhereItShows) {
  Ui ui;
  TouchEditor e = editor();
  ui.idle(e);
  EXPECT_EQ(e.selected, TouchEditor::NONE);
  // MENU lies inside the move zone; the button takes the press.
  ui.click(e, 25.6f, 43.2f);
  EXPECT_EQ(e.selected, static_cast<std::uint8_t>(K::Menu));
  ui.frame(e, 592.756f, 360, false);
  ui.frame(e, 592.756f, 360, true);
  EXPECT_EQ(e.selected, static_cast<std::uint8_t>(K::Shot));
  // The pointer asks for a centre at x 700, outside the area. The stored value is the pushed-in
  // centre, 640 - 47.244 = 592.756, not the pointer; y is simply 300 / 480 = 0.625.
  ui.frame(e, 700, 300, true);
  ui.frame(e, 700, 300, false);
  const TouchControl& shot = e.layout.landscape[2];
  EXPECT_FLOAT_EQ(shot.x, 0.9262f);  // (640 - 47.244) / 640 in four decimals
  EXPECT_FLOAT_EQ(shot.y, 0.625f);
  EXPECT_EQ(ui.frame(e, 0, 0, false).state, TouchEditState::Open);
  // The move zone is kept whole inside the area.
  ui.frame(e, 200, 300, false);
  ui.frame(e, 200, 300, true);
  // This drags 190 px left and 170 px down. The zone is 0.6 of the width and the full height, so
  // centred at (0.3, 0.5) it already touches the left and bottom edges and cannot move.
  ui.frame(e, 10, 470, true);
  ui.frame(e, 10, 470, false);
  EXPECT_FLOAT_EQ(e.layout.landscape[0].x, 0.3f);
  EXPECT_FLOAT_EQ(e.layout.landscape[0].y, 0.5f);
}

TEST(TouchEditor, PinchStopsAtEachKindsLimits) {
  struct Case {
    TouchMoveMode mode;
    K kind;
    float zoom, w, h;
  };
  // Buttons and the stick are sized in millimetres, the move zone in fractions of the area. SHOT
  // starts at 15: three times that is 45, held at 30, and a tenth is 1.5, raised to 6. BOMB goes
  // from 11 to 16.5, inside its limits.
  const Case cases[] = {
      {TouchMoveMode::Drag, K::Shot, 3, 30, 30},          {TouchMoveMode::Drag, K::Shot, 0.1f, 6, 6},
      {TouchMoveMode::Drag, K::Bomb, 1.5f, 16.5f, 16.5f}, {TouchMoveMode::FixedStick, K::Stick, 3, 40, 40},
      {TouchMoveMode::Drag, K::Move, 3, 1, 1},            {TouchMoveMode::Drag, K::Move, 0.1f, 0.1f, 0.1f},
  };
  for (const Case& c : cases) {
    Ui ui;
    TouchEditor e = editor(c.mode);
    e.selected = static_cast<std::uint8_t>(c.kind);
    // One frame with the pointer away from everything, so the zoom alone can change the entry.
    ui.frame(e, -100, -100, false, c.zoom);
    const TouchControl* t = e.entry(c.kind);
    EXPECT_FLOAT_EQ(t->w, c.w) << int(c.kind) << " x" << c.zoom;
    EXPECT_FLOAT_EQ(t->h, c.h) << int(c.kind) << " x" << c.zoom;
  }
  // Nothing selected: a pinch changes nothing.
  Ui ui;
  TouchEditor e = editor();
  ui.frame(e, -100, -100, false, 3);
  EXPECT_TRUE(touch_layout_eq(e.layout, TouchLayout::default_layout()));
}

TEST(TouchEditor, HideResetMirrorCancelAndSave) {
  Ui ui;
  TouchEditor e = editor(TouchMoveMode::FloatingStick, true);
  // A value that is no default, so a reset or mirror reaching the portrait list would show.
  e.layout.portrait[2].x = 0.5f;  // the other orientation keeps its entries throughout
  ui.idle(e);
  ui.click(e, 640 - 592.756f, 360);  // SHOT, mirrored to the left
  ASSERT_EQ(e.selected, static_cast<std::uint8_t>(K::Shot));
  ui.idle(e);
  ui.click(e, e.placed.shown);
  EXPECT_FALSE(e.entry(K::Shot)->visible);
  EXPECT_EQ(e.controls().size(), 8u);  // still listed
  TouchInput input;
  input.layout = e.layout;
  input.game.in_play = true;
  for (const TouchRect& r : input.visible_buttons()) EXPECT_NE(r.kind, K::Shot);

  ui.click(e, e.placed.reset);
  const TouchLayout mirrored = default_touch_layout(true);
  // The expected portrait list is put on both sides, which leaves only the landscape lists to
  // compare.
  EXPECT_TRUE(touch_layout_eq({e.layout.landscape, mirrored.portrait}, mirrored));
  EXPECT_FLOAT_EQ(e.layout.portrait[2].x, 0.5f);
  ui.click(e, e.placed.mirror);
  EXPECT_TRUE(touch_layout_eq({e.layout.landscape, {}}, {TouchLayout::default_layout().landscape, {}}));

  TouchEditor cancelled = e;
  const TouchEditResult c = ui.click(cancelled, cancelled.placed.cancel);
  EXPECT_EQ(c.state, TouchEditState::Cancelled);
  EXPECT_FALSE(c.layout);

  // Saving the side's default writes the empty text.
  TouchEditor saving = editor(TouchMoveMode::FloatingStick, true);
  ui.idle(saving);
  const TouchEditResult s = ui.click(saving, saving.placed.save);
  ASSERT_EQ(s.state, TouchEditState::Saved);
  ASSERT_TRUE(s.layout);
  // The text is relative to a side's default: this layout is the left side's own, so it is empty
  // for that side but has to be written out for the other.
  EXPECT_EQ(touch_layout_text(*s.layout, true), "");
  EXPECT_NE(touch_layout_text(*s.layout, false), "");
}

TEST(TouchEditor, NormaliseRoundsAndCountsANegativeSizeAsNone) {
  TouchEditor e = editor();
  TouchControl& bomb = *e.entry(K::Bomb);
  bomb = {1.3f, -0.2f, -11, -11, 1, K::Bomb, true};
  e.normalise_entry(K::Bomb);
  EXPECT_FLOAT_EQ(bomb.x, 1);
  EXPECT_FLOAT_EQ(bomb.y, 0);
  EXPECT_FLOAT_EQ(bomb.w, -11);  // kept: drawn and hit as a point
  TouchControl& zone = *e.entry(K::Move);
  // The size is settled before the position: height -2 becomes the minimum 0.1, so y may reach at
  // most 1 - 0.05 = 0.95, and width 0.3 keeps x at 0.15 or more.
  zone = {0.123456f, 0.98765f, 0.3f, -2, 1, K::Move, true};
  e.normalise_entry(K::Move);
  EXPECT_FLOAT_EQ(zone.x, 0.15f);
  EXPECT_FLOAT_EQ(zone.h, 0.1f);
  EXPECT_FLOAT_EQ(zone.y, 0.95f);
  zone = {0.12345f, 0.5f, 0.2f, 0.2f, 1, K::Move, true};
  e.normalise_entry(K::Move);
  EXPECT_FLOAT_EQ(zone.x, 0.1235f);  // halves away from zero
}

TEST(TouchPinch, TheTwoOldestFingersDistanceRatio) {
  TouchPinch p;
  EXPECT_EQ(p.take_zoom(), 1);
  p.on_touch(1, TouchPhaseCode::Start, 100, 100);
  p.on_touch(2, TouchPhaseCode::Start, 200, 100);
  EXPECT_EQ(p.take_zoom(), 1);  // the pair's first frame
  // The distance grows from 100 to 200, so the ratio is 2. Taking it makes 200 the new reference,
  // which is why the next call gives 1.
  p.on_touch(2, TouchPhaseCode::Move, 300, 100);
  EXPECT_FLOAT_EQ(p.take_zoom(), 2);
  p.on_touch(3, TouchPhaseCode::Start, 0, 0);  // a third finger does not count
  p.on_touch(3, TouchPhaseCode::Move, 900, 900);
  EXPECT_FLOAT_EQ(p.take_zoom(), 1);
  p.on_touch(1, TouchPhaseCode::End, 0, 0);  // a new pair: 2 and 3
  // Fingers 2 at (300, 100) and 3 at (900, 900) are 600 and 800 apart, a distance of 1000; this
  // first call for the pair only records it.
  EXPECT_EQ(p.take_zoom(), 1);
  p.on_touch(3, TouchPhaseCode::Move, 300, 150);
  EXPECT_FLOAT_EQ(p.take_zoom(), 0.05f);  // 50 over 1000
}

}  // namespace
}  // namespace velk::touch_editor_tests
