#include <gtest/gtest.h>

#include <cmath>

#include "launcher/frame.hpp"
#include "launcher/pad_bindings.hpp"
#include "ui_harness.hpp"
#include "virtual_pad.hpp"

namespace velk::pad_bindings_tests {
namespace {

using namespace std::chrono_literals;
using render::PointRect;
using testing::UiHarness;

const FrameGeometry TALL{1600, 12000, {}, 1};

struct FakePad : LauncherPad {
  std::uint32_t bits = 0;
  std::optional<std::string> name;
  std::uint32_t poll_buttons() override { return bits; }
  std::optional<std::string> pad_name() override { return name; }
};

struct Clock {
  std::chrono::steady_clock::time_point t{std::chrono::hours(1)};
};

Launcher fresh(FakePad* pad, Clock* clock) {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  Launcher l(s);
  l.gamepad = pad;
  if (clock) l.clock = [clock] { return clock->t; };
  return l;
}

// The second painted "Retry (R)" is the pad row's label (the first, the keyboard row's).
std::optional<PointRect> pad_row(const UiHarness& h, std::string_view label) {
  std::vector<PointRect> seen;
  for (const render::Shape& s : h.ui.last_shapes)
    if (s.kind == render::Shape::Kind::Text && s.galley && s.galley->text == label &&
        (seen.empty() || std::fabs(seen.back().y0 - s.rect.y0) > 3))
      seen.push_back(s.rect);
  if (seen.size() < 2) return std::nullopt;
  return seen[1];
}

TEST(PadBindings, CountdownCodesAndTexts) {
  const std::pair<std::chrono::milliseconds, std::uint32_t> countdown[] = {
      {0ms, 10}, {900ms, 10}, {1000ms, 10}, {3500ms, 7}, {9000ms, 2}, {9999ms, 1}, {10000ms, 1}, {60000ms, 1}};
  for (const auto& [elapsed, shown] : countdown) EXPECT_EQ(pad_countdown(elapsed), shown) << elapsed.count();
  // Select (8) and the d-pad (12-15) are never bound; the lowest bindable bit wins.
  EXPECT_EQ(lowest_bindable((1u << 8) | (1u << 12) | (1u << 15)), std::nullopt);
  EXPECT_EQ(lowest_bindable((1u << 8) | (1u << 3) | (1u << 1)), 1);
  EXPECT_EQ(lowest_bindable(1u << 21), 21);
  const std::uint8_t codes[] = {0, 8, 17};
  EXPECT_EQ(pad_buttons_text(codes), "South,RightZ");
  EXPECT_EQ(pad_buttons_text({}), "none");
  EXPECT_EQ(pad_codes("South,RightStickLeft"), (std::vector<std::uint8_t>{0, 20}));
  EXPECT_TRUE(pad_codes("Bogus").empty());
  EXPECT_EQ(pad_row_label(UiLanguage::English, *find_entry("pad_retry")), "Retry (R)");
}

TEST(PadBindings, CaptureTakesTheFirstNewButton) {
  FakePad pad;
  pad.name = "Test Pad";
  Clock clock;
  UiHarness h(fresh(&pad, &clock), TALL);
  Launcher& l = h.launcher();
  EXPECT_TRUE(h.painted("Gamepad: Test Pad"));
  EXPECT_TRUE(h.painted("Mapping: the game's own pad config (velk.cfg)"));
  // Looked up in each frame: a conflict line above it moves the row down.
  auto retry = [&] { return pad_row(h, "Retry (R)").value_or(PointRect{}); };
  // South held while "+" is clicked is taken as already seen.
  pad.bits = 1u << 0;
  h.click_on(h.beside(retry(), "+"));
  ASSERT_TRUE(l.pad_capture);
  EXPECT_EQ(l.pad_capture->key, "pad_retry");
  h.frame();
  EXPECT_TRUE(h.beside(retry(), "press a button on the pad\u2026 10 s"));
  EXPECT_EQ(l.rows.row("pad_retry")->value.text, "none");
  // Select and the d-pad do nothing; then East and North together bind the lower code.
  pad.bits = (1u << 0) | (1u << 8) | (1u << 13);
  h.frame();
  EXPECT_TRUE(l.pad_capture);
  pad.bits = (1u << 0) | (1u << 3) | (1u << 1);
  h.frame();
  EXPECT_FALSE(l.pad_capture);
  EXPECT_EQ(l.rows.row("pad_retry")->value.text, "East");
  h.frame();
  EXPECT_TRUE(h.painted("Mapping: the rows below (velk.cfg's pad buttons are ignored)"));

  // The countdown, then the time-out ten seconds after the start.
  pad.bits = 0;
  h.click_on(h.beside(retry(), "+"));
  ASSERT_TRUE(l.pad_capture);
  clock.t += 3500ms;
  h.frame();
  EXPECT_TRUE(h.beside(retry(), "press a button on the pad\u2026 7 s"));
  clock.t += 6500ms;
  h.frame();
  EXPECT_FALSE(l.pad_capture);
  h.frame();
  EXPECT_TRUE(h.beside(retry(), "+"));

  // A keyboard capture ends when a pad capture starts; Defaults ends it and restores the rows.
  h.click_on(h.beside(retry(), "+"));
  l.key_capture = "key_shot";
  h.click_on(h.beside(retry(), "+"));
  EXPECT_TRUE(l.pad_capture);
  EXPECT_FALSE(l.key_capture);
  h.click_on(h.where("Defaults (velk.cfg)"));
  EXPECT_FALSE(l.pad_capture);
  EXPECT_EQ(l.rows.row("pad_retry")->value.text, "none");
  h.frame();
  EXPECT_TRUE(h.painted("Mapping: the game's own pad config (velk.cfg)"));
}

TEST(PadBindings, NoPadStillTimesOut) {
  Clock clock;
  UiHarness h(fresh(nullptr, &clock), TALL);
  Launcher& l = h.launcher();
  EXPECT_TRUE(h.painted("No gamepad connected"));
  l.pad_capture = Launcher::PadCapture{"pad_enter", clock.t};
  h.frame();
  EXPECT_TRUE(l.pad_capture);
  clock.t += 10s;
  h.frame();
  EXPECT_FALSE(l.pad_capture);
}

TEST(PadBindings, SdlsVirtualControllerIsNamedAndBinds) {
  testing::VirtualPad vpad;
  ASSERT_NE(vpad.joystick, nullptr);
  testing::PadEvents events;
  // A worker opens the pads already attached; their added event opens none twice.
  JoystickWorker worker(events.loop);
  const auto name = connected_pad_name(worker);
  events.send({ControllerEvent::Kind::Added, vpad.index});
  worker.drain();
  EXPECT_EQ(connected_pad_name(worker), name);
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->empty());

  JoystickPad pad(worker);
  Clock clock;
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  Launcher seed(s);
  seed.gamepad = &pad;
  seed.clock = [&clock] { return clock.t; };
  UiHarness h(std::move(seed), TALL);
  EXPECT_TRUE(h.painted("Gamepad: " + *name));
  const auto enter = pad_row(h, "Enter");
  ASSERT_TRUE(enter);
  h.click_on(h.beside(*enter, "+"));
  SDL_JoystickSetVirtualButton(vpad.joystick, SDL_CONTROLLER_BUTTON_Y, 1);
  SDL_JoystickUpdate();
  h.frame();
  EXPECT_EQ(h.launcher().rows.row("pad_enter")->value.text, "North");
  events.send({ControllerEvent::Kind::Removed, vpad.instance()});
  worker.drain();
  // Without a connected pad the worker still names the first pad it opened.
  EXPECT_EQ(connected_pad_name(worker), name);
}

}  // namespace
}  // namespace velk::pad_bindings_tests
