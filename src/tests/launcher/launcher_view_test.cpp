#include "launcher/view.hpp"

#include <gtest/gtest.h>

#include "headless_gfx.hpp"
#include "launcher/pad_bindings.hpp"
#include "settings/settings.hpp"
#include "virtual_pad.hpp"

namespace velk {
namespace {

// The pointer's place as the toolkit holds it, in points.
ImVec2 toolkit_pointer(LauncherView& view) { return view.ui().io().MousePos; }

// The window system reports where the pointer rests when the window appears
// under it or gains the focus; only a change of place is pointer input, which
// switches the launcher away from the keys. The toolkit still learns the place
// (the hover, where the keys start once the pointer does move).
TEST(LauncherView, OnlyAPointerThatChangesPlaceIsPointerInput) {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  LauncherView view(nullptr, StartState::Home, {}, s);
  bool redraw = false;
  view.handle_event(PointerMoved{320, 240}, redraw);
  EXPECT_FALSE(view.ui().input.pointer) << "the first report only places the pointer";
  EXPECT_TRUE(redraw);
  EXPECT_FLOAT_EQ(toolkit_pointer(view).x, 320.0f);
  view.handle_event(FocusChanged{true}, redraw);
  view.handle_event(PointerMoved{320, 240}, redraw);
  EXPECT_FALSE(view.ui().input.pointer) << "the same place again";
  view.handle_event(PointerMoved{322, 240}, redraw);
  EXPECT_TRUE(view.ui().input.pointer);
  EXPECT_FLOAT_EQ(toolkit_pointer(view).x, 322.0f);

  // A button is pointer input wherever the pointer is.
  LauncherView other(nullptr, StartState::Home, {}, s);
  other.handle_event(MouseButton{1, true}, redraw);
  EXPECT_TRUE(other.ui().input.pointer);
}

// The start screen shown while the game loads is laid out until its fonts
// hold its texts' glyphs (the caption's "·" is not among the fonts' first
// ones), and the program allows it three layouts for that.
TEST(LauncherView, TheStartScreensFontsHoldItsTextsWithinThreeLayouts) {
  auto gfx = testing::headless_gfx();
  if (!gfx) GTEST_SKIP() << "needs EGL (llvmpipe)";
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  LauncherView view(std::move(gfx), StartState::Loading, {}, s);
  FakeWindowSystem loop;
  loop.create_window(WindowOptions{});
  view.frame(loop, false);
  EXPECT_TRUE(view.fonts_pending()) << "the first layout asks for glyphs";
  int layouts = 1;
  while (view.fonts_pending() && layouts < 3) {
    view.frame(loop, false);
    ++layouts;
  }
  EXPECT_FALSE(view.fonts_pending()) << layouts << " layouts";
}

// The launcher polls a gamepad worker of its own. Its pads arrive as added
// events that a worker takes once; the game's worker, started after the
// launcher's took them, still finds the pad attached.
TEST(LauncherView, TheLaunchersPadWorkerAndTheGamesAfterItBothSeeTheAttachedPad) {
  testing::VirtualPad vpad;
  ASSERT_NE(vpad.joystick, nullptr);
  testing::PadEvents events;
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  auto view = enter_launcher(nullptr, StartState::Home, {}, s, events.loop);
  ASSERT_NE(view->launcher().gamepad, nullptr);
  events.send({ControllerEvent::Kind::Added, vpad.index});
  const auto name = view->launcher().gamepad->pad_name();
  ASSERT_TRUE(name);
  view->launcher().gamepad->poll_buttons();  // the section's poll takes the added event
  view.reset();

  JoystickWorker game(events.loop);
  game.drain();
  EXPECT_TRUE(game.connected());
  EXPECT_EQ(connected_pad_name(game), name);
}

}  // namespace
}  // namespace velk
