// The App feeding the touch controls of a real session of the synthetic
// game folder, on the scripted window system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <variant>

#include "app/app.hpp"
#include "app/app_touch.hpp"
#include "app/cli.hpp"
#include "app/session_start.hpp"
#include "headless_gfx.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"

namespace velk::app_touch_tests {
namespace {

using testing::headless_gfx;

// Parses the arguments over the default settings. A parse error is recorded as a test failure with
// the parser's own text, and the defaults are returned so the caller can still go on.
Settings settings_of(std::vector<std::string> args) {
  auto r = build_command_line(Settings::defaults_with_sources(), args);
  EXPECT_TRUE(r) << (r ? "" : r.error().text);
  Settings s = r ? *r : Settings::defaults_with_sources();
  s.turbo = 1;  // a logic frame on every redraw
  return s;
}

// Builds a session without a window or sound device: headless graphics, a recording audio sink,
// and storage in memory holding the synthetic game archive. Null comes back when the graphics
// cannot be made, when the start reports an error, or when it is still not ready after 100 polls.
// Only the error case records a failure here, so tests assert on the session themselves.
std::unique_ptr<GameSession> start_session(const Settings& s) {
  SessionParts parts;
  auto gfx = headless_gfx();
  if (!gfx) return nullptr;
  parts.frame_sink = std::move(gfx);
  parts.audio_sink = std::make_unique<testing::RecordingAudioSink>();
  parts.host = setup_session_input(s, nullptr, TouchInput::from_settings(s));
  auto storage = std::make_shared<testing::MemoryStorage>();
  storage->files["velk.dat"] = testing::game_data_archive();
  parts.storage = storage;
  SessionStart start(s, std::move(parts));
  // The start advances by polling. The bound makes a start that never finishes end as null instead
  // of hanging the test run.
  for (int i = 0; i < 100; ++i) {
    if (auto r = start.poll()) {
      if (!*r) {
        ADD_FAILURE() << r->error();
        return nullptr;
      }
      return std::make_unique<GameSession>(std::move((*r)->world), s, PaceClock::now());
    }
  }
  return nullptr;
}

// A port menu that only hands over an editor's saved layout.
class SavingMenu final : public PortMenuSeam {
 public:
  explicit SavingMenu(std::string layout) : layout_(std::move(layout)) {}
  void push_nav(std::uint8_t) override {}
  bool editor_open() const override { return false; }
  // The exchange leaves nothing behind, so the layout is handed over once and later calls return
  // none.
  std::optional<std::string> take_finished_layout() override { return std::exchange(layout_, std::nullopt); }
  void set_notice(std::string) override {}
  void set_pad_name(std::optional<std::string>) override {}
  void set_speed_display(bool, SpeedRatio, bool) override {}
  std::optional<LoopClock::time_point> repaint_at() const override { return std::nullopt; }
  bool back() override { return true; }
  bool ui_event(const WindowEvent&) override { return false; }
  std::optional<UiAction> frame(WindowSystem&, render::Gfx&) override { return std::nullopt; }
  std::vector<std::pair<std::string, std::string>> take_changed_rows() override { return {}; }
  void persist_settings() override {}
  void set_game_facts(MenuGameFacts) override {}
  MarkupSessionBox take_markup_session() override { return {}; }
  bool overlays_need_rebuild(const Settings&) const override { return false; }

 private:
  std::optional<std::string> layout_;
};

// An App with its fake window system and one started session. The App receives ownership of the
// session, and the raw pointer here only observes it. It stays null if the start failed, so a test
// must assert on it before using world(), touch() or anything that calls them.
struct Harness {
  FakeWindowSystem loop;
  Settings settings;
  std::unique_ptr<App> app;
  GameSession* session = nullptr;
  int menus_opened = 0;
  std::optional<std::string> menu_layout;  // the fake menu's saved layout; none: no menu

  explicit Harness(std::vector<std::string> args, std::optional<std::filesystem::path> config = std::nullopt)
      : settings(settings_of(std::move(args))) {
    // Set after parsing but before the App is built from these settings, because the App needs the
    // folder to know where port.cfg goes.
    settings.paths.config_dir = config;
    AppServices services;
    // The callback captures this harness by address, so the harness must stay where it was built.
    // It reads menu_layout when a menu is opened, which lets a test choose the layout after
    // construction.
    services.open_port_menu = [this](WindowSystem&, GameSession&) -> std::unique_ptr<PortMenuSeam> {
      ++menus_opened;
      if (!menu_layout) return nullptr;  // counted, never shown
      return std::make_unique<SavingMenu>(*menu_layout);
    };
    app = std::make_unique<App>(nullptr, settings, false, services);
    auto s = start_session(settings);
    if (!s) return;
    // Taken before the move below, which leaves the local pointer empty.
    session = s.get();
    app->user_event(loop, UserEvent{SessionReady{std::move(s)}});
  }
  core::World& world() { return *session->world; }
  TouchInput& touch() { return *session_touch(*session); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) app->window_event(loop, RedrawRequested{});
  }
  // Runs until the player is steerable in play (at most 600 frames).
  bool reach_play() {
    for (int i = 0; i < 600; ++i) {
      frames(1);
      // Both flags are needed: a stage can be in play while the player cannot be steered yet, and
      // a finger would then move nothing.
      if (touch().game.in_play && touch().game.steerable) return true;
    }
    return false;
  }
  // The fixed default id makes successive Started, Moved and Ended calls describe one and the same
  // finger.
  void finger(TouchPhase phase, float x, float y, std::uint64_t id = 7) {
    app->window_event(loop, TouchEvent{phase, id, x, y});
  }
};

TEST(AppTouch, AFingerMovesThePlayerInEveryMode) {
  for (const char* mode : {"drag", "stick", "fixed"}) {
    Harness h({"--stage", "1", "--touch", "on", "--touch-move", mode});
    ASSERT_TRUE(h.session);
    ASSERT_NE(installed_touch_pass(*h.session), nullptr);
    ASSERT_TRUE(h.reach_play()) << mode;
    // Read only once the player is steerable, so movement before that point does not count towards
    // the distance checked below.
    const float x0 = h.world().state.player->pos[0];
    // Start inside the move zone (or on the fixed stick) and go right.
    const TouchPos at = std::string(mode) == "fixed" ? TouchPos{75.6f, 336} : TouchPos{100, 240};
    h.finger(TouchPhase::Started, at.x, at.y);
    for (int i = 1; i <= 20; ++i) {
      // The finger slides 6 units per step for ten steps and then holds still for ten more frames.
      // From x = 100 it is at 118 on step 3 and stays at 160 from step 10 on.
      h.finger(TouchPhase::Moved, at.x + 6.0f * static_cast<float>(std::min(i, 10)), at.y);
      h.frames(1);
    }
    h.finger(TouchPhase::Ended, 0, 0);
    EXPECT_GT(h.world().state.player->pos[0], x0 + 20) << mode;
    // The overlay shows what the touch input sees.
    EXPECT_FALSE(installed_touch_pass(*h.session)->view.controls.empty());
  }
}

// Auto-fire is off so that the shot bit can come from nothing but the tap.
TEST(AppTouch, AShotTapReachesTheGameAndMenuOpensThePortMenu) {
  Harness h({"--stage", "1", "--touch", "on", "--touch-autofire", "off"});
  ASSERT_TRUE(h.session);
  ASSERT_TRUE(h.reach_play());
  h.frames(5);
  const std::uint16_t before = h.session->native_host()->last_touch_bits;
  EXPECT_EQ(before, 0);
  // The finger goes down and up before a frame runs. The press must therefore be kept until the
  // next frame, show there as bit 0 in both the host's touch bits and the world's input, and be
  // gone one frame later.
  h.finger(TouchPhase::Started, 592.756f, 360);
  h.finger(TouchPhase::Ended, 592.756f, 360);
  h.frames(1);
  EXPECT_EQ(h.session->native_host()->last_touch_bits & 1, 1);
  EXPECT_EQ(h.world().state.input & 1, 1);
  h.frames(1);
  EXPECT_EQ(h.session->native_host()->last_touch_bits, 0);

  h.finger(TouchPhase::Started, 25.6f, 43.2f);  // MENU
  h.finger(TouchPhase::Ended, 25.6f, 43.2f);
  h.frames(1);
  // menu_layout is unset here, so the callback counts the request and returns no menu.
  EXPECT_EQ(h.menus_opened, 1);
}

TEST(AppTouch, WithoutTouchOnNoPassAndNoFeed) {
  Harness h({"--stage", "1", "--touch", "off"});
  ASSERT_TRUE(h.session);
  // Slot 0 is the overlay slot in which the touch pass would sit.
  EXPECT_EQ(h.session->gfx().overlays[0], nullptr);
  h.frames(3);
  h.finger(TouchPhase::Started, 592.756f, 360);
  EXPECT_EQ(h.touch().point_count(), 0u);
}

TEST(AppTouch, AStashedPassStillTracksTheGameStateAndATouchRestoresIt) {
  Harness h({"--stage", "1", "--touch", "on"});
  ASSERT_TRUE(h.session);
  ASSERT_TRUE(h.reach_play());
  // What a gamepad press does: the pass is kept aside.
  h.session->stashed_touch_overlay = std::move(h.session->gfx().overlays[0]);
  // Leaving play while stashed must reach the touch input, or auto-fire
  // would keep shooting in the menus.
  h.world().state.globals.pause_menu = 2;
  // One frame is enough to carry the changed game state to the touch input, even though no pass is
  // installed in the overlay slot.
  h.frames(1);
  EXPECT_FALSE(h.touch().game.in_play);
  // Spoils the area on purpose, so the width of 640 after the next frame can only come from that
  // frame's own update.
  h.touch().set_area(1, 1, {0, 0, 0, 0}, 1, 0);
  h.frames(1);
  EXPECT_EQ(h.touch().area.w, 640);  // the area follows too
  // One touch does two things: it moves the pass from the stash back to its slot, and it still
  // counts as a finger on the controls.
  h.finger(TouchPhase::Started, 592.756f, 360);
  EXPECT_NE(installed_touch_pass(*h.session), nullptr);
  EXPECT_FALSE(h.session->stashed_touch_overlay);
  EXPECT_EQ(h.touch().point_count(), 1u);
}

TEST(AppTouch, FocusLossSuspendsTheTouchInput) {
  Harness h({"--stage", "1", "--touch", "on"});
  ASSERT_TRUE(h.session);
  h.finger(TouchPhase::Started, 592.756f, 360);
  ASSERT_EQ(h.touch().point_count(), 1u);
  // Losing focus must also drop the finger that is down, since its release may never be delivered
  // to this window.
  h.app->window_event(h.loop, FocusChanged{false});
  EXPECT_TRUE(h.touch().suspended);
  EXPECT_EQ(h.touch().point_count(), 0u);
  h.app->window_event(h.loop, FocusChanged{true});
  EXPECT_FALSE(h.touch().suspended);
  EXPECT_FALSE(h.session->native_host()->touch_blocked);
}

TEST(AppTouch, TheMouseIsAFingerOnlyWithTouchMouse) {
  for (const bool on : {false, true}) {
    Harness h({"--stage", "1", "--touch", "on", "--touch-mouse", on ? "on" : "off"});
    ASSERT_TRUE(h.session);
    // The button event carries no position, so the pointer is moved over the control first.
    h.app->window_event(h.loop, PointerMoved{592.756f, 360});
    h.app->window_event(h.loop, MouseButton{1, true});
    EXPECT_EQ(h.touch().point_count(), on ? 1u : 0u) << on;
  }
}

TEST(AppTouch, AnEditorSaveTakesEffectAtOnceAndIsWrittenToPortCfg) {
  testing::TempDir dir;
  Harness h({"--stage", "1", "--touch", "on"}, dir.path());
  ASSERT_TRUE(h.session);
  TouchLayout layout = TouchLayout::default_layout();
  // A single changed value, in the third control, makes the saved layout easy to tell from the
  // default one.
  layout.landscape[2].x = 0.5f;
  // Must be set before F1 is pressed, because the menu copies the text when it is opened.
  h.menu_layout = touch_layout_text(layout, false);
  h.app->window_event(h.loop, KeyEvent{scancode::F1, true, false});
  ASSERT_TRUE(std::holds_alternative<MenuMode>(h.app->mode()));
  EXPECT_TRUE(h.touch().suspended);  // no touches reach the game under the menu
  // The redraw is what lets the App collect the finished layout from the menu. The new value then
  // has to appear in three places: the live touch input, the App's settings and the session's
  // settings.
  h.app->window_event(h.loop, RedrawRequested{});
  EXPECT_FLOAT_EQ(h.touch().layout.landscape[2].x, 0.5f);
  EXPECT_FLOAT_EQ(h.app->settings().touch_layout.landscape[2].x, 0.5f);
  EXPECT_FLOAT_EQ(h.session->settings.touch_layout.landscape[2].x, 0.5f);
  // Read while the App is still alive, which shows that the save does not wait for shutdown.
  std::ifstream in(dir / "port.cfg");
  const std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The controls are written in index order, move, stick, shot, so the changed x of index 2 is the
  // 0.5 right after "shot".
  EXPECT_NE(cfg.find("touch_layout = L:move,0.3,0.5,0.6,1,1,true;stick,0.1,0.7,24,24,1,true;shot,0.5,0.75"),
            std::string::npos)
      << cfg;

  // Closing the menu resumes the touch input; a new UI language makes a new pass.
  h.session->settings.language = 2;
  h.app->window_event(h.loop, KeyEvent{scancode::F1, true, false});
  ASSERT_TRUE(std::holds_alternative<GameMode>(h.app->mode()));
  EXPECT_FALSE(h.touch().suspended);
  ASSERT_NE(installed_touch_pass(*h.session), nullptr);
  EXPECT_EQ(installed_touch_pass(*h.session)->language, UiLanguage::Russian);

  // The default layout is stored as the empty text.
  h.app->apply_saved_touch_layout(*h.session, TouchLayout::default_layout());
  std::ifstream again(dir / "port.cfg");
  const std::string cfg2((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  // The line break is part of the search text. Without it the check would also match a line that
  // still holds a layout.
  EXPECT_NE(cfg2.find("touch_layout = \n"), std::string::npos) << cfg2;
}

}  // namespace
}  // namespace velk::app_touch_tests
