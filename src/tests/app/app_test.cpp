// The App's modes on the scripted window system, with fake tasks.
#include "app/app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "headless_gfx.hpp"
#include "log_capture.hpp"
#include "launcher/view.hpp"
#include "platform/host.hpp"
#include "platform/transition.hpp"
#include "portmenu/port_menu.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/test_world.hpp"

namespace velk {
namespace {

// Answers nothing for `delay` polls, then its event once.
class ScriptedTask final : public AppTask {
 public:
  ScriptedTask(std::function<UserEvent()> make, int delay) : make_(std::move(make)), delay_(delay) {}
  std::optional<UserEvent> poll() override {
    // The count is tested before it is lowered: with a delay of 1 the first poll answers nothing
    // and the second gives the event.
    if (delay_-- > 0) return std::nullopt;
    // The event is built only now, so a renderer in it does not exist before the task is done.
    return make_();
  }

 private:
  std::function<UserEvent()> make_;
  int delay_;
};

using testing::headless_gfx;

// Stands in for everything the App starts in the background. The fake services record the settings
// of each session start and each message box, and answer with renderer_result and session_result,
// which a test replaces before the App runs. The lambdas hold this, so the harness must outlive
// the App. By default the renderer succeeds and the session fails without handing a renderer back.
struct AppHarness {
  FakeWindowSystem loop;
  Settings settings;
  int renderer_polls = 0;
  std::vector<Settings> session_starts;
  std::vector<std::string> boxes;
  std::function<UserEvent()> renderer_result = [] { return UserEvent{RendererReady{headless_gfx()}}; };
  std::function<UserEvent()> session_result = [] { return UserEvent{StartFailed{"no data", nullptr}}; };

  AppServices services() {
    AppServices s;
    // The result function is copied when the App asks for the task, so a later change of
    // renderer_result does not reach a task already made.
    s.renderer_task = [this](WindowSystem&, bool) { return std::make_unique<ScriptedTask>(renderer_result, 1); };
    // The renderer passed in ends with this call. A failure that is to keep the window going
    // therefore has to bring a renderer of its own in its event.
    s.session_task = [this](WindowSystem&, Settings st, std::shared_ptr<FolderSource>, std::unique_ptr<render::Gfx>) {
      session_starts.push_back(st);
      return std::make_unique<ScriptedTask>(session_result, 2);
    };
    s.message_box = [this](const std::string& title, const std::string& text) { boxes.push_back(title + "|" + text); };
    return s;
  }
};

// Where a failed start ends depends on two things: whether this is a tool run, and whether a
// renderer is left to draw the failure page. Only with a renderer does the App stay open, and then
// its status remains 0.
TEST(App, DirectStartFailuresEndByTheirPath) {
  struct Case {
    const char* name;
    bool tool_run;
    bool renderer_fails;
    bool with_renderer;
    int status;
    std::size_t boxes;
    bool start_error_mode;
  };
  const Case cases[] = {
      {"tool run: status 1, no box", true, false, false, 1, 0, false},
      {"no renderer: the box, status 1", false, false, false, 1, 1, false},
      {"renderer creation failed: the box", false, true, false, 1, 1, false},
      {"with a renderer: the failure page", false, false, true, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    // Asking for a shot is what makes this a tool run, and a tool run must not stop at a message
    // box.
    if (c.tool_run) h.settings.shot = 5;
    h.settings.paths.config_dir.reset();
    if (c.renderer_fails) h.renderer_result = [] { return UserEvent{StartFailed{"no GPU", nullptr}}; };
    // The failure hands a renderer back, so the App can show its own page instead of a box.
    if (c.with_renderer) h.session_result = [] { return UserEvent{StartFailed{"no data", headless_gfx()}}; };
    App app(std::make_shared<FolderSource>("/nonexistent"), h.settings, false, h.services());
    h.loop.run(app);
    EXPECT_EQ(app.exit_status(), c.status);
    EXPECT_EQ(h.boxes.size(), c.boxes);
    if (c.boxes == 1) {
      EXPECT_NE(h.boxes[0].find("velk|The game could not start:\n"), std::string::npos);
    }
    EXPECT_EQ(std::holds_alternative<StartErrorMode>(app.mode()), c.start_error_mode);
    // A failed renderer ends the start before any session task is asked for. In the other cases
    // there is exactly one start and no second try.
    EXPECT_EQ(h.session_starts.size(), c.renderer_fails ? 0u : 1u);
  }
}

TEST(App, WindowFollowsTheScaleAndF11OrAltEnterToggleOncePerPress) {
  AppHarness h;
  h.settings.scale = 2;
  h.settings.paths.config_dir.reset();
  h.session_result = [] { return UserEvent{StartFailed{"no data", headless_gfx()}}; };
  // Starting mode (the renderer is still being made), then the failure page.
  h.loop.push(KeyEvent{scancode::F11, true, false});
  h.loop.push(KeyEvent{scancode::F11, true, true});  // a repeat: swallowed
  h.loop.push(KeyEvent{scancode::F11, false, false});
  // Splits the input into two batches, so the App handles the first press while still starting and
  // the rest later.
  h.loop.push_batch_end();
  h.loop.push(ModifiersChanged{false, true, false});
  h.loop.push(KeyEvent{scancode::ENTER, true, false});  // Alt+Enter
  h.loop.push(ModifiersChanged{false, false, false});
  h.loop.push(KeyEvent{scancode::ENTER, true, false});  // plain Enter is no hot key
  App app(std::make_shared<FolderSource>("/nonexistent"), h.settings, false, h.services());
  h.loop.run(app);
  ASSERT_TRUE(h.loop.window_options());
  // The base size is 640 by 480, and scale 2 doubles it.
  EXPECT_EQ(h.loop.window_options()->size, (WindowSize{1280, 960}));
  EXPECT_EQ(h.loop.window_options()->title, "velk");
  EXPECT_EQ(h.loop.icon_width, 256u) << "the largest image of the built-in icon";
  EXPECT_FALSE(h.loop.fullscreen) << "toggled twice";
  // The App's own flag must agree with the window's. F11 turned fullscreen on and Alt+Enter turned
  // it off, while the repeat, the release and the plain Enter changed nothing.
  EXPECT_FALSE(app.fullscreen());
  ASSERT_TRUE(std::holds_alternative<StartErrorMode>(app.mode()));
  // The page's settings row follows the toggles too, although the first one came before the page
  // existed.
  EXPECT_FALSE(std::get<StartErrorMode>(app.mode()).view->fullscreen_row());
}

// Only a Wayland window asks the compositor for its icon, with every image
// of the built-in icon; a failure is a warning and the start goes on.
TEST(App, OnWaylandTheIconGoesToTheCompositorAndAFailureIsAWarning) {
  int not_null = 0;
  for (const bool wayland : {false, true}) {
    SCOPED_TRACE(wayland);
    AppHarness h;
    h.settings.paths.config_dir.reset();
    // Only the pointer being set matters here, so the address of a local is enough.
    if (wayland) h.loop.handles.wayland_display = &not_null;
    // The error is prepared in both runs. No warning in the first run therefore shows that the
    // compositor was not asked at all.
    h.loop.wayland_icon = {WaylandIconOutcome::Kind::Error, "the connection failed"};
    testing::LogCapture log;
    App app(std::make_shared<FolderSource>("/nonexistent"), h.settings, false, h.services());
    h.loop.run(app);
    const bool warned = std::find(log.lines.begin(), log.lines.end(),
                                  "warn velk::icon: window icon: the connection failed") != log.lines.end();
    EXPECT_EQ(warned, wayland);
    const std::vector<std::uint32_t> all_sizes{16, 24, 32, 48, 64, 128, 256};
    EXPECT_EQ(h.loop.wayland_icon_sizes, wayland ? all_sizes : std::vector<std::uint32_t>());
    // The ordinary window icon is set in both cases. The request to the compositor comes on top of
    // it.
    EXPECT_EQ(h.loop.icon_width, 256u);
  }
}

// "launcher = off" from port.cfg with a game folder: the launcher's frame
// arms the timer, the loop sleeps until it, Play starts the session. A crash
// report of the last run keeps the launcher on its home screen instead, and
// the report stays for it to show.
TEST(App, LauncherOffAutoStartsHalfASecondAfterTheFirstFrameUnlessAReportWaits) {
  for (const bool report : {false, true}) {
    SCOPED_TRACE(report ? "a crash report waits" : "nothing waits");
    AppHarness h;
    testing::TempDir dir{"autostart"};
    std::filesystem::create_directories(dir.path() / "game");
    // The folder only has to look like a game folder, because the fake session task does not open
    // the archive.
    testing::write_file(dir.path() / "game/velk.dat", testing::bytes_of("x"));
    h.settings = Settings::defaults_with_sources();
    h.settings.paths.config_dir = dir.path() / "cfg";
    std::filesystem::create_directories(dir.path() / "cfg");
    if (report) testing::write_file(dir.path() / "cfg/last_error.txt", testing::bytes_of("panicked at x\n"));
    // Set with port.cfg as its source, as if read from the file.
    ASSERT_TRUE(h.settings.set_by_key(SettingSource::PortCfg, "launcher", "off"));
    ASSERT_TRUE(h.settings.set_by_key(SettingSource::PortCfg, "game_dir", (dir.path() / "game").string()));
    // The source is null, so the folder can only come from the game_dir setting. The flag after
    // the settings opens the launcher first.
    App app(nullptr, h.settings, true, h.services());
    h.loop.run(app);
    bool waited = false;
    // A wait with a value is a sleep until a deadline, one without waits for events alone. The
    // timer must be armed only when no report is waiting.
    for (const auto& w : h.loop.waits) waited |= w.has_value();
    EXPECT_EQ(waited, !report);
    // With a report the launcher must not start anything on its own.
    ASSERT_EQ(h.session_starts.size(), report ? 0u : 1u);
    if (report) {
      ASSERT_TRUE(std::holds_alternative<LauncherMode>(app.mode()));
      EXPECT_EQ(std::get<LauncherMode>(app.mode()).view->state(), StartState::Home);
      EXPECT_TRUE(std::get<LauncherMode>(app.mode()).view->launcher().last_error_text);
      // Showing the report does not use it up. It is Play that removes the file, as
      // PlaySavesTheChangedRowsAndStartsTheEditedFolder checks.
      EXPECT_TRUE(std::filesystem::exists(dir.path() / "cfg/last_error.txt"));
    }
  }
}

TEST(App, DismissingTheFailureShowsTheLauncherHome) {
  AppHarness h;
  h.settings.paths.config_dir.reset();
  h.session_result = [] { return UserEvent{StartFailed{"broken", headless_gfx()}}; };
  App app(std::make_shared<FolderSource>("/nonexistent"), h.settings, false, h.services());
  h.loop.run(app);
  ASSERT_TRUE(std::holds_alternative<StartErrorMode>(app.mode()));
  // The page shows the message of the StartFailed event unchanged.
  EXPECT_EQ(std::get<StartErrorMode>(app.mode()).view->failure(), "broken");
  // The actions are given to the App directly, without finding and clicking the page's buttons.
  app.apply_ui_action(h.loop, UiAction{UiAction::Dismiss});
  ASSERT_TRUE(std::holds_alternative<LauncherMode>(app.mode()));
  EXPECT_EQ(std::get<LauncherMode>(app.mode()).view->state(), StartState::Home);
  app.apply_ui_action(h.loop, UiAction{UiAction::Exit});
  EXPECT_TRUE(h.loop.exiting());
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

TEST(App, SafeAreaIsTheMarginTimesTheScaleFactorAndFollowsItsChanges) {
  AppHarness h;
  h.settings.paths.config_dir.reset();
  // 10 * 1.25 = 12.5, chosen to fall exactly between two whole pixels.
  h.settings.screen_margin = 10;
  h.loop.scale = 1.25;
  h.session_result = [] { return UserEvent{StartFailed{"broken", headless_gfx()}}; };
  App app(std::make_shared<FolderSource>("/nonexistent"), h.settings, false, h.services());
  h.loop.run(app);
  auto& view = *std::get<StartErrorMode>(app.mode()).view;
  // 12.5 rounds half away from zero.
  EXPECT_EQ(view.gfx().insets, (std::array<std::uint32_t, 4>{13, 13, 13, 13}));
  h.loop.scale = 2;
  // The event forces a new check, so the insets become 10 * 2 = 20 at once.
  app.window_event(h.loop, ScaleFactorChanged{2});
  EXPECT_EQ(view.gfx().insets, (std::array<std::uint32_t, 4>{20, 20, 20, 20}));
  // An unforced check within the second changes nothing.
  h.loop.scale = 3;
  app.window_event(h.loop, RedrawRequested{});
  EXPECT_EQ(view.gfx().insets[0], 20u);
}

TEST(App, PortMenuHoldsTheGameAndGivesItBackWithTheEditedRowsSaved) {
  AppHarness h;
  testing::TempDir dir{"appmenu"};
  h.settings = Settings::defaults_with_sources();
  h.settings.paths.config_dir = dir.path() / "cfg";
  auto gfx = headless_gfx();
  ASSERT_TRUE(gfx) << "needs EGL (llvmpipe)";
  testing::TestWorld tw = testing::make_test_world();
  // The audio sink, the host and the session are all handed on below. The raw pointers taken
  // beforehand let the test look at them, and they hold as long as the App keeps the session.
  testing::RecordingAudioSink* audio = tw.audio;
  tw.world->frame_sink = std::move(gfx);
  // The host is made without a gamepad source or touch input, so only the keyboard can reach the
  // game here.
  std::unique_ptr<NativeHost> native = setup_session_input(h.settings, nullptr, nullptr);
  NativeHost* host = native.get();
  tw.world->host = std::move(native);
  tw.world->state.globals.current_scene = core::SCENE_GAME;
  auto session = std::make_unique<GameSession>(std::move(tw.world), h.settings, PaceClock::now());
  GameSession* game = session.get();

  AppServices services = h.services();
  services.open_port_menu = [](WindowSystem& l, GameSession& s) -> std::unique_ptr<PortMenuSeam> {
    return PortMenu::create(l.scale_factor(), s.settings, std::nullopt, std::move(s.port_menu_memory));
  };
  App app(std::make_shared<FolderSource>("/nonexistent"), h.settings, false, std::move(services));
  // The loop is not run in this test, so the window is made by hand before the session is handed
  // over.
  h.loop.create_window(WindowOptions{});
  app.user_event(h.loop, SessionReady{std::move(session)});
  ASSERT_TRUE(std::holds_alternative<GameMode>(app.mode()));
  // Two keys are marked as held, to show that opening the menu releases them. Otherwise the game
  // would go on acting on keys let go under the menu.
  host->keys.held = 0b101;

  // Sends presses only, without releases. The menu steps once for each press that is not a repeat.
  const auto key = [&](std::uint16_t sc) { app.window_event(h.loop, KeyEvent{sc, true, false}); };
  key(scancode::F1);
  ASSERT_TRUE(std::holds_alternative<MenuMode>(app.mode()));
  EXPECT_TRUE(game->pacer.stopped);
  EXPECT_TRUE(host->keyboard_ignored);
  EXPECT_TRUE(host->touch_blocked);
  EXPECT_EQ(host->keys.held, 0u) << "keys held while the menu opens are not held when the game resumes";
  ASSERT_FALSE(audio->holds.empty());
  EXPECT_EQ(audio->holds.back(), 1) << "the sound is held under the menu";

  key(81);  // down to Hitboxes, down to Volume, left: 95
  key(81);
  key(80);
  // The keys only move the menu's own copy of the row. It is this frame that passes the new volume
  // to the App and to the session.
  app.window_event(h.loop, RedrawRequested{});
  // One step to the left is 5 of 100, so the volume goes from 1.0 to 0.95.
  EXPECT_FLOAT_EQ(app.settings().volume_master, 0.95f);
  EXPECT_FLOAT_EQ(game->settings.volume_master, 0.95f);
  key(scancode::F1);
  ASSERT_TRUE(std::holds_alternative<GameMode>(app.mode()));
  EXPECT_FALSE(game->pacer.stopped);
  EXPECT_FALSE(host->keyboard_ignored);
  EXPECT_FALSE(host->touch_blocked);
  // The hold is released on closing, after everything that blocked the input and the pacer has
  // been undone.
  EXPECT_EQ(audio->holds.back(), 0);
  // The file keeps the volume in percent, so 0.95 is written as 95.
  const auto cfg = testing::read_file(dir / "cfg/port.cfg");
  EXPECT_NE(std::string(cfg.begin(), cfg.end()).find("volume_master = 95"), std::string::npos);

  // Retry: down to it, ask, act. The game's own retry is then driven.
  key(scancode::F1);
  // Five steps down reach the Retry row. The menu was opened anew, so the count starts from the
  // row it opens on.
  for (int i = 0; i < 5; ++i) key(81);
  // The first press only asks. The step down moves to the answer that confirms, and the second
  // press gives it.
  key(29);
  key(81);
  key(29);
  // The choice is carried out by the next frame, which also closes the menu.
  app.window_event(h.loop, RedrawRequested{});
  ASSERT_TRUE(std::holds_alternative<GameMode>(app.mode()));
  EXPECT_EQ(game->quit.kind, QuitRequest::Kind::Retry);
  EXPECT_NE(game->quit.state, 2) << "the retry is under way";
}

// With the declarative UI asked for, the menu draws with it, the transition
// lines of its opening and its resume name that UI, and the closed menu's
// session stays with the game session for the next opening.
TEST(App, TheMenusTransitionLinesNameTheUiItDraws) {
  AppHarness h;
  testing::TempDir dir{"appmenuui"};
  h.settings = Settings::defaults_with_sources();
  h.settings.paths.config_dir = dir.path() / "cfg";
  // Set before the session is made, since the menu is created from the session's own settings.
  h.settings.markup_ui = true;
  auto gfx = headless_gfx();
  ASSERT_TRUE(gfx) << "needs EGL (llvmpipe)";
  testing::TestWorld tw = testing::make_test_world();
  tw.world->frame_sink = std::move(gfx);
  tw.world->host = setup_session_input(h.settings, nullptr, nullptr);
  tw.world->state.globals.current_scene = core::SCENE_GAME;
  auto session = std::make_unique<GameSession>(std::move(tw.world), h.settings, PaceClock::now());
  AppServices services = h.services();
  services.open_port_menu = [](WindowSystem& l, GameSession& s) -> std::unique_ptr<PortMenuSeam> {
    return PortMenu::create(l.scale_factor(), s.settings, std::nullopt, std::move(s.port_menu_memory));
  };
  App app(std::make_shared<FolderSource>("/nonexistent"), h.settings, false, std::move(services));
  h.loop.create_window(WindowOptions{});
  app.user_event(h.loop, SessionReady{std::move(session)});
  // Handing over the session may leave a transition behind. After the reset, the pending one can
  // only come from the F1 below.
  transition::transition_reset();
  app.window_event(h.loop, KeyEvent{scancode::F1, true, false});
  ASSERT_TRUE(std::holds_alternative<MenuMode>(app.mode()));
  ASSERT_TRUE(transition::transition_snapshot().pending);
  EXPECT_EQ(transition::transition_snapshot().pending->ui, transition::UI_MARKUP);
  // One frame is drawn in the menu before it is closed, so the resume follows a menu that was
  // really shown.
  app.window_event(h.loop, RedrawRequested{});
  app.window_event(h.loop, KeyEvent{scancode::F1, true, false});
  ASSERT_TRUE(std::holds_alternative<GameMode>(app.mode()));
  ASSERT_TRUE(transition::transition_snapshot().pending);
  // The opening's transition has been replaced by the one of the resume, which has its own label.
  EXPECT_EQ(transition::transition_snapshot().pending->label, "menu-resume");
  EXPECT_EQ(transition::transition_snapshot().pending->ui, transition::UI_MARKUP);
  const auto* game = std::get_if<GameMode>(&app.mode());
  // Opening moved the memory out of the session, so finding it here shows that closing put it
  // back.
  EXPECT_TRUE(game && game->session->port_menu_memory) << "the session is kept for the next opening";
  // The record is shared by the whole process, so it is cleared for the tests that follow.
  transition::transition_reset();
}

}  // namespace
}  // namespace velk

#include <fstream>
#include <sstream>

#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk {
namespace {

// Play from the launcher: the changed rows reach port.cfg, the crash report is
// removed, vsync and the window size follow, and an edited game folder is
// the one that starts (even over the App's own source).
TEST(App, PlaySavesTheChangedRowsAndStartsTheEditedFolder) {
  // Two complete game folders, so that the folder started tells which of the two was chosen.
  testing::TempDir config, game, other;
  testing::write_game_folder(game.path());
  testing::write_game_folder(other.path());
  std::ofstream(config / "last_error.txt") << "boom\n";
  AppHarness h;
  h.settings.paths.config_dir = config.path();
  h.settings.game_dir = game.path().string();
  std::vector<std::string> started;
  AppServices services = h.services();
  services.session_task = [&](WindowSystem&, Settings st, std::shared_ptr<FolderSource> src,
                              std::unique_ptr<render::Gfx> gfx) {
    h.session_starts.push_back(st);
    // The source may be null, and an empty text is recorded then, so the comparison at the end
    // fails instead of the test crashing.
    started.push_back(src ? src->folder().string() : std::string());
    // Runs inside Play: the edited vsync must already be on the renderer when the session task
    // receives it.
    EXPECT_FALSE(gfx->surface_config().vsync);
    return std::make_unique<ScriptedTask>(h.session_result, 2);
  };
  App app(std::make_shared<FolderSource>(game.path()), h.settings, true, std::move(services));
  // The loop returns with the launcher still open, because nothing here starts the game by itself.
  // The rows can then be edited between events.
  h.loop.run(app);
  ASSERT_TRUE(std::holds_alternative<LauncherMode>(app.mode()));
  Launcher& l = std::get<LauncherMode>(app.mode()).view->launcher();
  EXPECT_EQ(l.last_error_text, "boom\n");
  // Steps the row down by one, which turns vsync off.
  SettingsStore::set(*l.rows.row("vsync"), -1, false);
  // The row's kind decides how the text is read, so the value is parsed with the kind of the row's
  // own entry.
  l.rows.row("scale")->set_value(Value::parse(l.rows.row("scale")->entry->kind, "2"));
  // The App was built with a source for the first folder. This edit must win over it.
  l.rows.row("game_dir")->set_value(Value::parse(l.rows.row("game_dir")->entry->kind, other.path().string()));
  app.apply_ui_action(h.loop, UiAction{UiAction::Play});

  EXPECT_FALSE(std::filesystem::exists(config / "last_error.txt"));
  std::ifstream in(config / "port.cfg");
  std::stringstream cfg;
  cfg << in.rdbuf();
  EXPECT_NE(cfg.str().find("vsync"), std::string::npos) << cfg.str();
  EXPECT_NE(cfg.str().find("scale"), std::string::npos) << cfg.str();
  // fullscreen was not touched, so it must not be written. A written default would stay fixed in
  // the user's file.
  EXPECT_EQ(cfg.str().find("fullscreen"), std::string::npos) << "only the changed rows";
  ASSERT_TRUE(h.loop.requested_size);
  // 640 * 2 = 1280: the window is asked to follow the edited scale before the game appears.
  EXPECT_EQ(h.loop.requested_size->width, 1280u);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], other.path().string());
  EXPECT_FALSE(app.settings().vsync);
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

// A key binding captured through the App's key routing (Escape binds like
// any key), a pad capture cancelled by Escape, then Play: port.cfg holds the
// captured keys.
TEST(App, ACapturedKeyReachesPortCfgAtPlay) {
  testing::TempDir config, game;
  testing::write_game_folder(game.path());
  AppHarness h;
  h.settings.paths.config_dir = config.path();
  h.settings.game_dir = game.path().string();
  App app(std::make_shared<FolderSource>(game.path()), h.settings, true, h.services());
  h.loop.run(app);
  ASSERT_TRUE(std::holds_alternative<LauncherMode>(app.mode()));
  Launcher& l = std::get<LauncherMode>(app.mode()).view->launcher();
  // Puts the launcher into capture for this row, as pressing its button would. The next key with a
  // name is taken as a binding.
  l.key_capture = "key_bomb";
  h.loop.push(KeyEvent{scancode::F5, true, false});  // no name: the capture goes on
  h.loop.push(KeyEvent{scancode::ESCAPE, true, false});
  // The same loop is run again with the newly pushed events. The App and its launcher are kept
  // from the first run, so l stays valid.
  h.loop.run(app);
  EXPECT_FALSE(l.key_capture);
  // The captured key is added to the row's list after the KeyX it already had, and does not
  // replace it.
  EXPECT_EQ(l.rows.row("key_bomb")->value.text, "KeyX,Escape");
  ASSERT_TRUE(std::holds_alternative<LauncherMode>(app.mode())) << "Escape was bound, not a quit";
  // A pad capture waits for a pad button, so here Escape has no binding to make and ends the
  // capture instead.
  l.pad_capture = Launcher::PadCapture{"pad_enter", std::chrono::steady_clock::now()};
  h.loop.push(KeyEvent{scancode::ESCAPE, true, false});
  h.loop.run(app);
  EXPECT_FALSE(l.pad_capture);
  ASSERT_TRUE(std::holds_alternative<LauncherMode>(app.mode())) << "Escape cancelled the pad capture only";
  // Nothing has been written so far. The captured keys live in the launcher's rows until Play
  // saves them.
  app.apply_ui_action(h.loop, UiAction{UiAction::Play});
  const auto bytes = testing::read_file(config / "port.cfg");
  const std::string cfg(bytes.begin(), bytes.end());
  EXPECT_NE(cfg.find("key_bomb = KeyX,Escape"), std::string::npos) << cfg;
}

}  // namespace
}  // namespace velk
