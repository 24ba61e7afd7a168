// The App's port HUD feed on a real session of the synthetic game folder,
// driven on a fake clock.
#include "app/app_port_hud.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <deque>
#include <fstream>
#include <variant>

#include "app/app.hpp"
#include "app/app_touch.hpp"
#include "portmenu/port_menu.hpp"
#include "portmenu/touch_editor_seam.hpp"
#include "velk/testing/bytes.hpp"
#include "app/cli.hpp"
#include "platform/crashlog.hpp"
#include "headless_gfx.hpp"
#include "app/music_slot_sink.hpp"
#include "app/session_start.hpp"
#include "markupui/timings.hpp"
#include "velk/core/world/world.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/hitbox_pass.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"

namespace velk {
namespace {

using namespace std::chrono_literals;

// Starts a real GameSession from an in-memory archive, hands it to an App and then feeds the port
// HUD at chosen instants. Time is an argument: t0 is taken once and update(at) passes t0 + at, so
// the tests cross deadlines without sleeping. The App owns the session, and session is only a view
// of it. It stays null when any step of the start fails, so a test must assert it before touching
// anything else.
struct Feed {
  FakeWindowSystem loop;
  std::unique_ptr<App> app;
  GameSession* session = nullptr;
  PaceClock::time_point t0 = PaceClock::now();

  explicit Feed(std::vector<std::string> args, AppServices services = {},
                std::optional<std::filesystem::path> config = std::nullopt) {
    // A bad argument list is recorded as a failure, but the constructor goes on with the defaults,
    // so r is not dereferenced without a value.
    auto r = build_command_line(Settings::defaults_with_sources(), args);
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    Settings s = r ? *r : Settings::defaults_with_sources();
    s.turbo = 1;
    // Set after the parse, so with no folder passed the session has no config folder at all, and a
    // test that reads port.cfg has to pass its own.
    s.paths.config_dir = config;
    SessionParts parts;
    auto gfx = testing::headless_gfx();
    // Leaving here keeps session null, and the test then stops at its ASSERT_TRUE(f.session).
    if (!gfx) return;
    parts.frame_sink = std::move(gfx);
    parts.audio_sink = std::make_unique<testing::RecordingAudioSink>();
    parts.host = setup_session_input(s, nullptr, TouchInput::from_settings(s));
    auto storage = std::make_shared<testing::MemoryStorage>();
    storage->files["velk.dat"] = testing::game_data_archive();
    parts.storage = storage;
    SessionStart start(s, std::move(parts));
    std::unique_ptr<GameSession> made;
    // The start works in steps, and an empty poll means it is not done yet. The bound of 100 polls
    // turns a start that never finishes into a null session instead of a hang.
    for (int i = 0; i < 100 && !made; ++i) {
      if (auto p = start.poll()) {
        // Two layers are unpacked here: the optional says whether the start has ended, the value
        // inside it whether it ended well.
        if (!*p) {
          ADD_FAILURE() << p->error();
          return;
        }
        made = std::make_unique<GameSession>(std::move((*p)->world), s, PaceClock::now());
      }
    }
    if (!made) return;
    // The raw pointer is taken before made is moved into the event. Moving a unique_ptr leaves the
    // object where it is, so session stays valid for as long as the App keeps the session.
    session = made.get();
    app = std::make_unique<App>(nullptr, s, false, std::move(services));
    app->user_event(loop, UserEvent{SessionReady{std::move(made)}});
    // The notice queue is reached through free functions and not through the App, so whatever was
    // queued before this point would otherwise show up in this test's HUD.
    while (pop_notice()) {
    }
  }
  // Returns whether the HUD state was replaced, which NothingIsReplacedWhileNothingChanged relies
  // on.
  bool update(std::chrono::milliseconds at) { return app->update_port_hud(*session, loop, t0 + at); }
  const PortHudState& hud() { return installed_port_hud(*session)->state; }
  // The state changes only in an update, so the caption is read after feeding the same instant.
  std::optional<std::string> caption(std::chrono::milliseconds at) {
    update(at);
    return hud().caption;
  }
};

TEST(PortHudFeed, TheHudPassGoesInAtSessionReadyAlways) {
  Feed f({"--stage", "1"});
  ASSERT_TRUE(f.session);
  // No update has run yet, so finding the pass here shows that SessionReady installs it and not
  // the first feed.
  PortHudPass* pass = installed_port_hud(*f.session);
  ASSERT_NE(pass, nullptr);
  EXPECT_EQ(pass->language, UiLanguage::English);
  EXPECT_EQ(pass->ui.fonts, 0);
  // now_playing on brings the program's fonts along.
  Feed on({"--stage", "1", "--now-playing", "on"});
  ASSERT_TRUE(on.session);
  EXPECT_EQ(installed_port_hud(*on.session)->ui.fonts, 1);
}

TEST(PortHudFeed, ReplayCaptionsByRateAndPause) {
  Feed f({"--stage", "1"});
  ASSERT_TRUE(f.session);
  GameSession& s = *f.session;
  // The captions below are those of a replay. The practice test leaves this flag alone and gets
  // its caption from practice_level.
  s.replay_seen = true;
  // A replay started at ½× shows its rate for 1.5 s.
  s.transport.rate_index = 1;
  s.transport.caption_until = f.t0 + 1500ms;
  EXPECT_EQ(f.caption(1000ms), "½×");
  // The deadline itself is outside the span: at exactly 1500 ms the caption is already gone.
  EXPECT_EQ(f.caption(1500ms), std::nullopt);
  // F5 pauses: "Paused" until resumed, then the rate for 1.5 s.
  f.app->replay_transport_key(s, 0, f.t0 + 2000ms);
  // 9000 ms is far past 2000 + 1500, so the pause caption does not run out as the rate caption
  // does.
  EXPECT_EQ(f.caption(9000ms), "Paused");
  EXPECT_TRUE(f.hud().paused);
  f.app->replay_transport_key(s, 0, f.t0 + 10000ms);
  // Resuming at 10000 ms sets a new deadline of 11500 ms: 11000 still shows the rate, 11600 does
  // not. The rate chosen before the pause is kept.
  EXPECT_EQ(f.caption(11000ms), "½×");
  EXPECT_FALSE(f.hud().paused);
  EXPECT_EQ(f.caption(11600ms), std::nullopt);
  // Paused with no caption instant at all still says so.
  s.transport.caption_until.reset();
  s.transport.paused = true;
  EXPECT_EQ(f.caption(12000ms), "Paused");
}

TEST(PortHudFeed, PracticeSlowMotionCaption) {
  Feed f({"--stage", "1"});
  ASSERT_TRUE(f.session);
  GameSession& s = *f.session;
  s.transport.practice_level = 1;  // 3:4
  s.transport.caption_until = f.t0 + 1500ms;
  EXPECT_EQ(f.caption(100ms), "¾×");
  EXPECT_EQ(f.caption(1600ms), std::nullopt);
  s.transport.practice_level = 0;
  // The deadline of 5000 ms is still ahead at 1700 ms, so the missing caption comes from level 0,
  // the normal speed, and not from the time.
  s.transport.caption_until = f.t0 + 5000ms;
  EXPECT_EQ(f.caption(1700ms), std::nullopt);
}

TEST(PortHudFeed, NowPlayingForFourSecondsAndGoneWhenSwitchedOff) {
  Feed f({"--stage", "1", "--now-playing", "on"});
  ASSERT_TRUE(f.session);
  GameSession& s = *f.session;
  // The program's session start shares the slot with its sound output; here the test reports.
  if (!s.now_playing) s.now_playing = std::make_shared<NowPlayingSlot>();
  // Maps track names to titles. velk_99 is left out on purpose for the untitled case below.
  s.music_titles = {{"velk_01", "Lantern Night"}, {"velk_02", "Moth Dance"}};
  s.now_playing->report("velk_01");
  // The update at 0 ms is the first to see the report, so the title's four seconds run from 0 to
  // 4000 ms, with the end excluded.
  f.update(0ms);
  EXPECT_EQ(f.hud().now_playing, "Now playing: Lantern Night");
  f.update(3900ms);
  EXPECT_EQ(f.hud().now_playing, "Now playing: Lantern Night");
  f.update(4000ms);
  EXPECT_EQ(f.hud().now_playing, std::nullopt);
  // A track without a title shows nothing.
  s.now_playing->report("velk_99");
  f.update(5000ms);
  EXPECT_EQ(f.hud().now_playing, std::nullopt);
  // Switching the setting off hides a shown title at once.
  s.now_playing->report("velk_02");
  f.update(6000ms);
  EXPECT_EQ(f.hud().now_playing, "Now playing: Moth Dance");
  s.settings.now_playing = false;
  // The title was first shown at 6000 ms and would have lasted until 10000 ms, so only the setting
  // can have hidden it at 6100 ms.
  f.update(6100ms);
  EXPECT_EQ(f.hud().now_playing, std::nullopt);
  // Off, a new track is not even looked up.
  s.now_playing->report("velk_01");
  // This update sees the report of velk_01 while the setting is off.
  f.update(6200ms);
  s.settings.now_playing = true;
  f.update(6300ms);
  // Two things must hold at 6300 ms: Moth Dance does not come back although its four seconds are
  // not over, and the track reported while off is not announced late.
  EXPECT_EQ(f.hud().now_playing, std::nullopt);
}

TEST(PortHudFeed, QueuedNoticesShowOneAfterAnotherFiveSecondsEach) {
  Feed f({"--stage", "1"});
  ASSERT_TRUE(f.session);
  push_notice("score.dat", "disk full");
  push_notice("replay/a.rpy", "permission denied");
  // Both notices are waiting, but only the first is taken. Its five seconds start at this update,
  // not at the push.
  f.update(0ms);
  EXPECT_EQ(f.hud().notice, "Could not save score.dat: disk full");
  f.update(4999ms);
  EXPECT_EQ(f.hud().notice, "Could not save score.dat: disk full");
  // The second notice starts when the first ends, so its own span is 5000 to 10000 ms.
  f.update(5000ms);
  EXPECT_EQ(f.hud().notice, "Could not save replay/a.rpy: permission denied");
  f.update(10000ms);
  EXPECT_EQ(f.hud().notice, std::nullopt);
  // A notice of the App's own (a screenshot) shows the same way.
  f.session->notice = SessionNotice{"Screenshot saved", f.t0 + 12000ms};
  f.update(11000ms);
  EXPECT_EQ(f.hud().notice, "Screenshot saved");
}

TEST(PortHudFeed, InputDisplayWordByScene) {
  Feed f({"--stage", "1", "--input-display", "bottom-right"});
  ASSERT_TRUE(f.session);
  core::WorldState& w = f.session->world->state;
  w.input = 0x0011;
  // Wider than 16 bits, to show that the HUD word keeps only the low half: 0x10082 becomes 0x0082.
  w.replay_input = 0x10082;
  w.globals.current_scene = core::SCENE_GAME;
  f.update(0ms);
  // The corner is a number in the HUD state, and bottom-right is 3.
  EXPECT_EQ(f.hud().input_corner, 3);
  EXPECT_EQ(f.hud().input_word, 0x0082);
  EXPECT_FLOAT_EQ(f.hud().input_opacity, f.session->settings.input_display_opacity);
  // Outside the game scene the word comes from the live input, so the same world now gives 0x0011.
  w.globals.current_scene = 1;
  f.update(0ms);
  EXPECT_EQ(f.hud().input_word, 0x0011);
}

TEST(PortHudFeed, TransportLayoutByScaleAndInsetsAndItsHitTest) {
  Feed f({"--stage", "1", "--touch", "on"});
  ASSERT_TRUE(f.session);
  GameSession& s = *f.session;
  f.update(0ms);
  EXPECT_EQ(f.hud().buttons[0].id, NO_TRANSPORT);  // no replay
  // The hit test has to agree with the drawn row: no buttons, no hits.
  EXPECT_EQ(transport_hit_test(s, 100, 30), std::nullopt);

  s.replay_seen = true;
  // At scale 2 a button is 88 wide and a gap 16, so the row takes 4 * 88 + 3 * 16 = 400. Centred
  // in 1280 it starts at (1280 - 400) / 2 = 440, and each next button is 104 further. The top is 8
  // * 2 = 16.
  f.loop.size = {1280, 960};
  f.loop.scale = 2;
  s.gfx().insets = {0, 0, 0, 0};
  f.update(0ms);
  const float xs[] = {440, 544, 648, 752};
  // The ids follow the order on screen from left to right, which is not their numeric order.
  const std::uint8_t ids[] = {2, 0, 1, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.hud().buttons[i], (TransportButton{ids[i], xs[i], 16, 88, 88})) << i;
  }
  struct Hit {
    float x, y;
    std::optional<std::uint8_t> id;
  };
  // Left and top edges belong to a button, right and bottom edges do not: the first one covers x
  // from 440 up to but not including 528, and y from 16 up to 104. The last one ends at 752 + 88 =
  // 840 in the same way.
  const Hit hits[] = {
      {440, 16, 2},           {527.9f, 103.9f, 2}, {528, 50, std::nullopt},  // the gap
      {544, 50, 0},           {600, 50, 0},        {440, 104, std::nullopt},  // below the row
      {439.9f, 50, std::nullopt}, {839.9f, 50, 3}, {840, 50, std::nullopt},
  };
  for (const Hit& h : hits) EXPECT_EQ(transport_hit_test(s, h.x, h.y), h.id) << h.x << "," << h.y;

  // Insets move the row into the safe area: centred in what is left, 8 below its top.
  f.loop.scale = 1;
  // Left 100, top 20, right 40, bottom 0 leave an area of 1280 - 140 = 1140 by 960 - 20 = 940. The
  // row is 4 * 44 + 3 * 8 = 200 wide at scale 1, so it starts at 100 + 470 = 570, with its top at
  // 20 + 8 = 28.
  s.gfx().insets = {100, 20, 40, 0};
  f.update(0ms);
  EXPECT_EQ(f.hud().buttons[0], (TransportButton{2, 100 + (1140 - 200) / 2.0f, 28, 44, 44}));
  EXPECT_EQ(f.hud().area, (std::array<float, 4>{100, 20, 1140, 940}));

  // A stashed touch overlay (a gamepad in use) hides the buttons.
  s.stashed_touch_overlay = std::move(s.gfx().overlays[0]);
  f.update(0ms);
  EXPECT_EQ(f.hud().buttons[0].id, NO_TRANSPORT);
}

TEST(PortHudFeed, NothingIsReplacedWhileNothingChanged) {
  Feed f({"--stage", "1", "--input-display", "top-left"});
  ASSERT_TRUE(f.session);
  f.session->replay_seen = true;
  // A paused replay has a caption that does not depend on the time, so the passing of 5000 ms
  // below is no change.
  f.session->transport.paused = true;
  EXPECT_TRUE(f.update(0ms));
  EXPECT_FALSE(f.update(16ms));
  EXPECT_FALSE(f.update(5000ms));
  f.session->world->state.input = 0x0001;
  // The input word is part of the compared state, so one changed bit is enough, and the following
  // update is quiet again.
  EXPECT_TRUE(f.update(5016ms));
  EXPECT_FALSE(f.update(5032ms));
  // Without a HUD pass there is nothing to replace.
  f.session->gfx().overlays[1].reset();
  f.session->world->state.input = 0;
  EXPECT_FALSE(f.update(5048ms));
}

TEST(PortHudFeed, TheHitboxPassIsFilledBeforeTheDrawAndF3CyclesItsMode) {
  Feed f({"--stage", "1", "--hitboxes", "all"});
  ASSERT_TRUE(f.session);
  // Slot 2 holds the hitbox pass. It is there from the start because the session was opened with
  // hitboxes on.
  auto* pass = render::overlay_cast<render::HitboxPass>(*f.session->gfx().overlays[2]);
  ASSERT_NE(pass, nullptr);
  // Each redraw can run a game frame. The loop waits for the script to bring the player in, and
  // the bound makes a player that never comes fail the assertion below instead of hanging.
  for (int i = 0; i < 300 && !f.session->world->state.player; ++i) f.app->window_event(f.loop, RedrawRequested{});
  f.app->window_event(f.loop, RedrawRequested{});
  ASSERT_TRUE(f.session->world->state.player);
  ASSERT_GE(pass->shapes.size(), 3u);
  // The player's shape is added last, so in the draw order it lies over the others.
  EXPECT_EQ(pass->shapes.back().kind, render::hitbox_kind::PLAYER);
  // F3: all → off, keeping the same pass and its storage; then off → player.
  const std::size_t cap = pass->shapes.capacity();
  // No redraw follows this key press, so the shapes must be emptied by the mode change itself.
  f.app->window_event(f.loop, KeyEvent{scancode::F3, true, false});
  EXPECT_EQ(render::overlay_cast<render::HitboxPass>(*f.session->gfx().overlays[2]), pass);
  EXPECT_EQ(pass->mode, 0);
  EXPECT_TRUE(pass->shapes.empty());
  f.app->window_event(f.loop, KeyEvent{scancode::F3, true, false});
  f.app->window_event(f.loop, RedrawRequested{});
  EXPECT_EQ(pass->mode, 1);
  EXPECT_EQ(pass->shapes.size(), 2u);
  // Clearing a vector keeps its capacity, so an unchanged capacity shows that the storage was
  // reused through off and on.
  EXPECT_EQ(pass->shapes.capacity(), cap);
}

// While the game is paused the re-presents fill the hitbox pass as game frames
// do, so F3 in a pause shows the new mode at once.
TEST(PortHudFeed, APausedGameKeepsItsHitboxesAndF3ShowsTheNewModeAtOnce) {
  Feed f({"--stage", "1", "--hitboxes", "player"});
  ASSERT_TRUE(f.session);
  auto* pass = render::overlay_cast<render::HitboxPass>(*f.session->gfx().overlays[2]);
  ASSERT_NE(pass, nullptr);
  for (int i = 0; i < 300 && !f.session->world->state.player; ++i) f.app->window_event(f.loop, RedrawRequested{});
  f.app->window_event(f.loop, RedrawRequested{});
  ASSERT_EQ(pass->shapes.size(), 2u);
  f.session->pacer.paused = true;
  // Taken before the key press, to prove later that the new shapes came without advancing the
  // game.
  const std::uint64_t frame = f.session->world->state.frame;
  f.app->window_event(f.loop, KeyEvent{scancode::F3, true, false});  // player -> all
  // The shapes of the old mode go at once, and the redraw request is what brings the new ones
  // while no game frame is coming.
  EXPECT_TRUE(pass->shapes.empty());
  EXPECT_TRUE(f.session->redraw_needed);
  // The paused pacer's next step is due: it answers idle.
  f.session->pacer.next_due = 0;
  f.app->window_event(f.loop, RedrawRequested{});
  EXPECT_EQ(f.session->world->state.frame, frame);  // no game frame ran
  EXPECT_EQ(pass->mode, 2);
  EXPECT_GE(pass->shapes.size(), 2u);
  EXPECT_EQ(pass->shapes.back().kind, render::hitbox_kind::PLAYER);
}

// The program's port menu, as the program opens it over a session.
AppServices real_menu(PortMenu** opened) {
  AppServices services;
  // The lambda keeps a copy of the pointer to the caller's variable, so that variable must outlive
  // the App. What is stored there is not owned and dangles once the App drops the menu.
  services.open_port_menu = [opened](WindowSystem& l, GameSession& s) -> std::unique_ptr<PortMenuSeam> {
    // The memory of the last menu is moved out of the session here, so the session has none while
    // the menu is open.
    auto menu = PortMenu::create(l.scale_factor(), s.settings, menu_touch_layout(s), std::move(s.port_menu_memory));
    offer_touch_editor(*menu, s);
    *opened = menu.get();
    return menu;
  };
  return services;
}

// Answers Saved with a fixed layout on its first frame, so the path from the editor's save to the
// session and port.cfg runs without any touches.
class SavingEditor final : public MenuTouchEditor {
 public:
  explicit SavingEditor(TouchLayout layout) : layout_(std::move(layout)) {}
  TouchEditResult show(ImGuiContext&, UiLanguage, float) override { return {TouchEditState::Saved, layout_}; }
  void on_touch(std::uint64_t, TouchPhaseCode, float, float) override {}
  void set_area(const TouchArea&) override {}

 private:
  TouchLayout layout_;
};

TEST(PortMenuHookup, TheMenuOffersTheEditorOverTheTouchControlsAndItsSaveReachesPortCfg) {
  testing::TempDir dir;
  PortMenu* menu = nullptr;
  // The folder is passed as the config folder because the save below has to land in a port.cfg. It
  // is declared before the Feed and so outlives it.
  Feed f({"--stage", "1", "--touch", "on"}, real_menu(&menu), dir.path());
  ASSERT_TRUE(f.session);
  f.app->window_event(f.loop, KeyEvent{scancode::F1, true, false});
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->touch_layout_copy);
  ASSERT_TRUE(menu->make_touch_editor);
  // The real editor starts from the session's layout.
  auto real = menu->make_touch_editor();
  auto* pinched = dynamic_cast<PinchedTouchEditor*>(real.get());
  ASSERT_NE(pinched, nullptr);
  // Compared as text, the form in which a layout is written to the settings.
  EXPECT_EQ(touch_layout_text(pinched->editor.layout, false),
            touch_layout_text(session_touch(*f.session)->layout, false));

  TouchLayout layout = default_touch_layout(false);
  // One moved control marks the layout, so it can be recognised in the session after the save.
  layout.landscape[2].x = 0.5f;
  // Replaces the real factory. The layout is captured by copy, and every editor made gets its own.
  menu->make_touch_editor = [layout] { return std::make_unique<SavingEditor>(layout); };
  ASSERT_TRUE(menu->open_touch_editor());
  // The menu's frame shows the editor, which saves at once; the App takes the layout.
  f.app->window_event(f.loop, RedrawRequested{});
  EXPECT_FALSE(menu->editor_open());
  EXPECT_FLOAT_EQ(session_touch(*f.session)->layout.landscape[2].x, 0.5f);
  std::ifstream in(dir.path() / "port.cfg");
  const std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(cfg.find("touch_layout = L:"), std::string::npos) << cfg;
  // Without touch controls the menu has no layout to offer.
  PortMenu* plain = nullptr;
  Feed g({"--stage", "1", "--touch", "off"}, real_menu(&plain));
  ASSERT_TRUE(g.session);
  g.app->window_event(g.loop, KeyEvent{scancode::F1, true, false});
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->touch_layout_copy);
}

TEST(PortMenuHookup, ClosingAMenuThatChangedTheLanguageMakesANewHudPass) {
  PortMenu* menu = nullptr;
  Feed f({"--stage", "1", "--language", "en"}, real_menu(&menu));
  ASSERT_TRUE(f.session);
  PortHudPass* before = installed_port_hud(*f.session);
  f.app->window_event(f.loop, KeyEvent{scancode::F1, true, false});
  ASSERT_TRUE(std::holds_alternative<MenuMode>(f.app->mode()));
  // An unchanged close must keep the very same pass, which the pointer comparison below proves.
  f.app->window_event(f.loop, KeyEvent{scancode::F1, true, false});  // closed unchanged
  EXPECT_EQ(installed_port_hud(*f.session), before);
  f.app->window_event(f.loop, KeyEvent{scancode::F1, true, false});
  // Changed directly on the session while the menu is open, and the close picks it up. 0 selects
  // Japanese.
  f.session->settings.language = 0;
  f.app->window_event(f.loop, KeyEvent{scancode::F1, true, false});
  ASSERT_TRUE(std::holds_alternative<GameMode>(f.app->mode()));
  PortHudPass* after = installed_port_hud(*f.session);
  ASSERT_NE(after, nullptr);
  // A new pass may be given the old one's address, so the language and the font count are what
  // tells them apart.
  EXPECT_EQ(after->language, UiLanguage::Japanese);
  EXPECT_EQ(after->ui.fonts, 1);
}

TEST(PortMenuHookup, ClosingTheMenuLogsItsTimingsOnceBeforeTheResume) {
  PortMenu* menu = nullptr;
  Feed f({"--stage", "1"}, real_menu(&menu));
  ASSERT_TRUE(f.session);
  f.app->window_event(f.loop, KeyEvent{scancode::F1, true, false});
  ASSERT_TRUE(std::holds_alternative<MenuMode>(f.app->mode()));
  {
    auto t = markupui::ui_timings();
    // Two samples give n=2, and the lower one, 700, is reported as p50. No gpu sample is set, and
    // its line is still expected, with n=0.
    t->pass = {700, 900};
    t->render = {300};
  }
  // Given a value so that the check for it being cleared at the close means something.
  markupui::previous_pass_start() = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  f.app->window_event(f.loop, KeyEvent{scancode::F1, true, false});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(std::holds_alternative<GameMode>(f.app->mode()));
  // The space at the end of the searched text keeps a longer number that starts with 700 from
  // matching.
  const std::size_t pass = log.find("markupui session: pass n=2 p50=700 ");
  const std::size_t gpu = log.find("markupui session: gpu n=0");
  const std::size_t resume = log.find("port menu: resume");
  ASSERT_NE(pass, std::string::npos) << log;
  ASSERT_NE(gpu, std::string::npos) << log;
  EXPECT_LT(gpu, resume) << log;
  EXPECT_FALSE(markupui::previous_pass_start()) << "the next opening measures its first frame afresh";
  // The samples are dropped with the log, so the next opening does not count them a second time.
  EXPECT_TRUE(markupui::ui_timings()->pass.empty());
}

}  // namespace
}  // namespace velk
