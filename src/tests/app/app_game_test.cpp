// The App in its game and menu modes, driven event by event on the scripted
// window system: a test World drawn by a headless renderer, the session's
// native host, and a pad on SDL's virtual game controller.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "launcher/virtual_pad.hpp"
#include "platform/host.hpp"
#include "platform/joystick.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/test_world.hpp"

namespace velk {
namespace {

using namespace std::chrono_literals;
using testing::PadEvents;
using testing::VirtualPad;

// Never answers: the App keeps its renderer task pending while the tests hand
// it a session directly.
struct NeverTask final : AppTask {
  std::optional<UserEvent> poll() override { return std::nullopt; }
};

// Records what the App asks of the port menu.
struct FakeMenu final : PortMenuSeam {
  std::vector<std::uint8_t>* navs;
  explicit FakeMenu(std::vector<std::uint8_t>* n) : navs(n) {}
  void push_nav(std::uint8_t c) override { navs->push_back(c); }
  bool editor_open() const override { return false; }
  std::optional<std::string> take_finished_layout() override { return std::nullopt; }
  void set_notice(std::string) override {}
  void set_pad_name(std::optional<std::string>) override {}
  void set_speed_display(bool, SpeedRatio, bool) override {}
  void set_game_facts(MenuGameFacts) override {}
  std::optional<LoopClock::time_point> repaint_at() const override { return std::nullopt; }
  bool back() override { return true; }
  bool ui_event(const WindowEvent&) override { return false; }
  std::optional<UiAction> frame(WindowSystem&, render::Gfx&) override { return std::nullopt; }
  std::vector<std::pair<std::string, std::string>> take_changed_rows() override { return {}; }
  void persist_settings() override {}
  MarkupSessionBox take_markup_session() override { return {}; }
  bool overlays_need_rebuild(const Settings&) const override { return false; }
};

// The host's clock reads this instant, so tests can hold time still.
std::chrono::steady_clock::time_point g_now{};
std::chrono::steady_clock::time_point held_now() { return g_now; }

struct GameHarness {
  FakeWindowSystem loop;
  testing::TempDir saves{"saves"};
  std::vector<std::uint8_t> navs;
  // Makes the port menu instead of a FakeMenu when set.
  std::function<std::unique_ptr<PortMenuSeam>()> make_menu;
  std::unique_ptr<App> app;
  NativeHost* host = nullptr;

  // A running game: the window made, then a session with a World that calls
  // `calc` every logic frame (none: an empty calc chain).
  explicit GameHarness(Settings settings = {}, std::unique_ptr<GamepadPoller> pad = nullptr,
                       std::function<core::TaskStatus()> calc = nullptr) {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    settings.paths.config_dir.reset();
    settings.save_dir = saves.path().string();
    settings.turbo = 1;  // a logic frame at every redraw, whatever the clock says
    AppServices s;
    s.renderer_task = [](WindowSystem&, bool) { return std::unique_ptr<AppTask>(); };
    s.session_task = [](WindowSystem&, Settings, std::shared_ptr<FolderSource>, std::unique_ptr<render::Gfx>) {
      return std::make_unique<NeverTask>();
    };
    s.open_port_menu = [this](WindowSystem&, GameSession&) -> std::unique_ptr<PortMenuSeam> {
      if (make_menu) return make_menu();
      return std::make_unique<FakeMenu>(&navs);
    };
    app = std::make_unique<App>(std::make_shared<FolderSource>("/nonexistent"), settings, false, s);
    app->resumed(loop);

    auto tw = testing::make_test_world();
    auto device = render::gpu::create_gles_headless_device();
    if (!device) ADD_FAILURE() << device.error().message;
    tw.world->frame_sink = std::make_unique<render::Gfx>(*device, render::gpu::Format::Rgba8Unorm);
    auto native = setup_session_input(settings, std::move(pad), nullptr);
    host = native.get();
    tw.world->host = std::move(native);
    tw.world->state.globals.current_scene = core::SCENE_GAME;
    if (calc) {
      core::KindCode code;
      code.on_register = [](core::World&, core::TaskKey, core::Chain) -> Expected<void, core::TaskError> { return {}; };
      code.calc = [calc](core::World&, core::TaskKey, std::uint8_t) { return calc(); };
      code.draw = [](core::World&, core::TaskKey, std::uint8_t) { return core::TaskStatus::Next; };
      code.on_remove = [](core::World&, core::TaskKey, core::Chain, std::uint8_t) {};
      tw.world->task_code[core::TaskKind::Stage] = code;
      EXPECT_TRUE(tw.world->register_task(core::Chain::Calc, 1, 0, core::TaskKind::Stage));
    }
    auto session = std::make_unique<GameSession>(std::move(tw.world), settings, PaceClock::now());
    app->user_event(loop, UserEvent{SessionReady{std::move(session)}});
  }
  GameSession& session() {
    if (auto* g = std::get_if<GameMode>(&app->mode())) return *g->session;
    return *std::get<MenuMode>(app->mode()).session;
  }
  void key(std::uint16_t code, bool pressed, bool repeat = false) {
    app->window_event(loop, KeyEvent{code, pressed, repeat});
  }
  void redraw() { app->window_event(loop, RedrawRequested{}); }
};

TEST(AppGame, UpdateFrameResultsContinueQuitOrResetToTheTitle) {
  struct Case {
    const char* name;
    core::TaskStatus status;
    bool exits;
    int exit_status;
  };
  // The test World has no title screen to go back to: its reset fails.
  const Case cases[] = {{"continue", core::TaskStatus::Next, false, 0},
                        {"quit: the last save, then the loop ends", core::TaskStatus::Quit, true, 0},
                        {"a failed reset ends the run with status 1", core::TaskStatus::ResetToTitle, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameHarness h({}, nullptr, [&] { return c.status; });
    const std::uint32_t frame = h.session().world->state.frame;
    h.redraw();
    EXPECT_GT(h.session().world->state.frame, frame);
    // A failed reset ends the session between frames, as a failed start
    // ends: on this direct start with the message and status 1.
    h.app->about_to_wait(h.loop);
    EXPECT_EQ(h.loop.exiting(), c.exits);
    EXPECT_EQ(h.app->exit_status(), c.exit_status);
    EXPECT_EQ(std::holds_alternative<StartingMode>(h.app->mode()), c.exit_status == 1);
  }
}

// The audio output and the port menu's painter are made only once the
// session's first frame is presented, off the way to that frame.
TEST(AppGame, TheAudioOutputAndTheMenusPainterWaitForTheFirstPresentedFrame) {
  GameHarness h;
  auto* audio = dynamic_cast<testing::RecordingAudioSink*>(h.session().world->audio_sink.get());
  ASSERT_NE(audio, nullptr);
  EXPECT_FALSE(audio->started);
  EXPECT_FALSE(h.session().menu_painter.has_value());
  h.redraw();
  EXPECT_TRUE(audio->started);
  EXPECT_TRUE(h.session().menu_painter.has_value());
}

TEST(AppGame, RepeatsReachOnlyTheKeysThatStepAndFocusLossReleasesHeldInput) {
  GameHarness h;
  const std::uint16_t up = 82;  // the default Up key
  h.key(up, true);
  ASSERT_NE(h.host->keys.bits(), 0) << "a held game key";
  h.key(up, false);
  h.key(up, true, true);  // a late repeat never presses the key again
  EXPECT_EQ(h.host->keys.bits(), 0);
  h.key(up, true);

  // F5 toggles the replay transport's pause once per press; F6 steps on every repeat.
  h.session().replay_seen = true;
  h.key(scancode::F5, true);
  h.key(scancode::F5, true, true);
  EXPECT_TRUE(h.session().transport.paused);
  h.session().pacer.step_once = false;
  h.key(scancode::F6, true, true);
  EXPECT_TRUE(h.session().pacer.step_once);
  // F3 cycles the hitboxes once per press.
  h.key(scancode::F3, true);
  h.key(scancode::F3, true, true);
  EXPECT_EQ(h.session().settings.hitboxes, 1);

  // Losing focus during a stage drops every held input and opens the menu;
  // input reaches the game again once the menu closes.
  h.host->injected.push(input_bits::PAUSE);
  h.app->window_event(h.loop, FocusChanged{false});
  EXPECT_EQ(h.host->keys.bits(), 0);
  EXPECT_EQ(h.host->injected.waiting(), 0u);
  EXPECT_TRUE(h.host->keyboard_ignored);
  EXPECT_TRUE(h.host->touch_blocked);
  ASSERT_TRUE(std::holds_alternative<MenuMode>(h.app->mode()));
  h.app->window_event(h.loop, FocusChanged{true});
  h.key(scancode::F1, true);
  ASSERT_TRUE(std::holds_alternative<GameMode>(h.app->mode()));
  EXPECT_FALSE(h.host->keyboard_ignored);
  EXPECT_FALSE(h.host->touch_blocked);
  h.key(up, true);
  EXPECT_NE(h.host->keys.bits(), 0);

  // Out of a stage (or without pause_unfocused) focus comes and goes in game mode.
  h.session().world->state.globals.current_scene = 1;
  h.app->window_event(h.loop, FocusChanged{false});
  EXPECT_EQ(h.host->keys.bits(), 0);
  ASSERT_TRUE(std::holds_alternative<GameMode>(h.app->mode()));
  h.app->window_event(h.loop, FocusChanged{true});
  EXPECT_FALSE(h.host->keyboard_ignored);
}

TEST(AppGame, ReplayTransportStepsThroughTheRatesAndTheGameClockNeverJumps) {
  GameHarness h;
  GameSession& s = h.session();
  s.replay_seen = true;
  h.host->now = &held_now;
  g_now = std::chrono::steady_clock::time_point{} + 10s;
  h.host->clock.start = std::chrono::steady_clock::time_point{};
  struct Step {
    std::uint8_t action;  // 0 pause, 1 step, 2 slower, 3 faster
    std::uint8_t rate;
    bool paused;
    bool frame_clock;
    SpeedRatio speed;
  };
  const Step steps[] = {
      {3, 4, false, true, {2, 1}},  {3, 5, false, true, {4, 1}},  {3, 6, false, true, {8, 1}},
      {3, 6, false, true, {8, 1}},  {2, 5, false, true, {4, 1}},  {2, 4, false, true, {2, 1}},
      {2, 3, false, false, {1, 1}}, {0, 3, true, true, {1, 1}},   {1, 3, true, true, {1, 1}},
      {0, 3, false, false, {1, 1}}, {2, 2, false, true, {3, 4}},  {2, 1, false, true, {1, 2}},
      {2, 0, false, true, {1, 4}},  {2, 0, false, true, {1, 4}},  {3, 1, false, true, {1, 2}},
  };
  std::int64_t last = h.host->game_clock_ms();
  for (const Step& st : steps) {
    SCOPED_TRACE(::testing::Message() << "action " << int(st.action) << " to rate " << int(st.rate));
    g_now += 100ms;
    const std::int64_t before = h.host->game_clock_ms();
    EXPECT_GE(before, last);
    h.app->replay_transport_key(s, st.action, PaceClock::now());
    EXPECT_EQ(s.transport.rate_index, st.rate);
    EXPECT_EQ(s.transport.paused, st.paused);
    EXPECT_EQ(s.pacer.paused, st.paused);
    EXPECT_EQ((SpeedRatio{s.pacer.speed_num, s.pacer.speed_den}), st.speed);
    EXPECT_EQ(h.host->clock.frame_mode, st.frame_clock);
    // Switching between real time and counted frames keeps the reading.
    EXPECT_EQ(h.host->game_clock_ms(), before);
    if (st.frame_clock) {
      for (int i = 0; i < 60; ++i) h.host->clock.count_frame();
      EXPECT_EQ(h.host->game_clock_ms(), before + 1000);
    }
    last = h.host->game_clock_ms();
  }
  // Outside a replay the keys do nothing.
  s.replay_seen = false;
  h.app->replay_transport_key(s, 3, PaceClock::now());
  EXPECT_EQ(s.transport.rate_index, 1);
}

// The PNG's width and height from its header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::filesystem::path& p) {
  const auto b = testing::read_file(p);
  if (b.size() < 24) return {};
  auto be = [&](std::size_t i) {
    return (std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) | (std::uint32_t{b[i + 2]} << 8) | b[i + 3];
  };
  return {be(16), be(20)};
}

TEST(AppGame, F12SavesTheGamePictureOrTheWindowSizeAsTheSettingSays) {
  for (std::uint8_t choice : {0, 1}) {
    SCOPED_TRACE(int(choice));
    Settings settings;
    settings.screenshot_size = choice;
    GameHarness h(settings);
    h.session().gfx().render_scale = 2;
    h.loop.size = {1000, 600};
    h.redraw();  // one drawn frame at 2×
    h.key(scancode::F12, true);
    h.key(scancode::F12, true, true);  // a repeat takes no second picture
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(h.saves.path()))
      if (e.is_regular_file()) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    const Size want = choice == 0 ? Size(640, 480) : Size(1000, 600);
    EXPECT_EQ(png_size(files[0]), want);
    ASSERT_TRUE(h.session().notice);
    EXPECT_FALSE(h.session().pending_screenshot);
  }
}

TEST(Joystick, TheWorkerReadsSdlsVirtualController) {
  VirtualPad pad;
  ASSERT_NE(pad.joystick, nullptr);
  PadEvents events;
  JoystickWorker worker(events.loop);
  EXPECT_TRUE(worker.connected());  // a pad attached before the worker starts is opened at once
  EXPECT_EQ(worker.poll_gamepads().buttons, 0u);
  events.send({ControllerEvent::Kind::Added, pad.index});
  events.send({ControllerEvent::Kind::Added, pad.index});  // the same pad again: opened once
  worker.drain();
  ASSERT_TRUE(worker.connected());
  EXPECT_TRUE(worker.connected_pad_name());

  SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualAxis(pad.joystick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  SDL_JoystickSetVirtualAxis(pad.joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  SDL_JoystickUpdate();
  const PadState s = worker.poll_gamepads();
  EXPECT_EQ(s.buttons, (1u << 0) | (1u << 14) | (1u << 7) | (1u << 17));
  EXPECT_EQ(s.x, -1000);
  EXPECT_EQ(s.y, 0);
  EXPECT_EQ(worker.take_pressed(), std::vector<std::uint8_t>{7}) << "the trigger's press is queued";
  EXPECT_TRUE(worker.take_active());

  events.send({ControllerEvent::Kind::Removed, pad.instance()});
  worker.drain();
  EXPECT_FALSE(worker.connected());
  EXPECT_EQ(worker.poll_gamepads().buttons, 0u);
}

TEST(AppGame, TheMenuWakesEvery50msForAPadAndItsButtonsNavigateAndClose) {
  VirtualPad pad;
  ASSERT_NE(pad.joystick, nullptr);
  PadEvents events;
  auto worker = std::make_unique<JoystickWorker>(events.loop);
  JoystickWorker* w = worker.get();
  GameHarness h({}, std::move(worker));
  events.send({ControllerEvent::Kind::Added, pad.index});
  w->drain();
  ASSERT_TRUE(w->connected());

  h.key(scancode::F1, true);
  ASSERT_TRUE(std::holds_alternative<MenuMode>(h.app->mode()));
  h.loop.clock = LoopClock::time_point{} + 1s;
  h.app->about_to_wait(h.loop);
  EXPECT_EQ(h.loop.control_flow(), ControlFlow::WaitUntil);
  EXPECT_EQ(h.loop.wait_until(), h.loop.clock + 50ms);

  // A (South) activates; the d-pad moves; back (select) closes the menu.
  events.send({ControllerEvent::Kind::Button, pad.instance(), SDL_CONTROLLER_BUTTON_A, true});
  events.send({ControllerEvent::Kind::Button, pad.instance(), SDL_CONTROLLER_BUTTON_DPAD_DOWN, true});
  events.send({ControllerEvent::Kind::Button, pad.instance(), SDL_CONTROLLER_BUTTON_DPAD_DOWN, false});
  h.app->about_to_wait(h.loop);
  EXPECT_EQ(h.navs, (std::vector<std::uint8_t>{menu_nav::ACTIVATE, menu_nav::DOWN}));
  EXPECT_TRUE(h.loop.redraw_requested());
  events.send({ControllerEvent::Kind::Button, pad.instance(), SDL_CONTROLLER_BUTTON_BACK, true});
  h.app->about_to_wait(h.loop);
  EXPECT_TRUE(std::holds_alternative<GameMode>(h.app->mode()));
}

// Keys that reach the menu before a back or close key are carried out before
// it, however late the menu's next frame comes.
TEST(AppGame, QueuedMenuKeysRunBeforeABackOrCloseKey) {
  // Queues keys until a frame runs them; notes frames and back steps in order.
  struct QueueMenu final : PortMenuSeam {
    std::vector<std::string>* log;
    std::vector<std::uint8_t> queue;
    explicit QueueMenu(std::vector<std::string>* l) : log(l) {}
    void push_nav(std::uint8_t c) override { queue.push_back(c); }
    bool has_queued_keys() const override { return !queue.empty(); }
    bool editor_open() const override { return false; }
    std::optional<std::string> take_finished_layout() override { return std::nullopt; }
    void set_notice(std::string) override {}
    void set_pad_name(std::optional<std::string>) override {}
    void set_speed_display(bool, SpeedRatio, bool) override {}
    void set_game_facts(MenuGameFacts) override {}
    std::optional<LoopClock::time_point> repaint_at() const override { return std::nullopt; }
    bool back() override {
      log->push_back("back");
      return false;  // a page closes; the menu stays
    }
    bool ui_event(const WindowEvent&) override { return false; }
    std::optional<UiAction> frame(WindowSystem&, render::Gfx&) override {
      if (!queue.empty()) log->push_back("keys " + std::to_string(queue.size()));
      queue.clear();
      return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> take_changed_rows() override { return {}; }
    void persist_settings() override {}
    MarkupSessionBox take_markup_session() override { return {}; }
    bool overlays_need_rebuild(const Settings&) const override { return false; }
  };
  GameHarness h;
  std::vector<std::string> log;
  h.make_menu = [&] { return std::make_unique<QueueMenu>(&log); };
  const std::uint16_t down = 81, z = 29, escape = 41;
  h.key(scancode::F1, true);
  ASSERT_TRUE(std::holds_alternative<MenuMode>(h.app->mode()));
  for (std::uint16_t k : {down, down, z, escape}) h.key(k, true);
  EXPECT_EQ(log, (std::vector<std::string>{"keys 3", "back"}));
  h.key(down, true);
  h.key(scancode::F1, true);  // the close key
  EXPECT_EQ(log, (std::vector<std::string>{"keys 3", "back", "keys 1"}));
  EXPECT_TRUE(std::holds_alternative<GameMode>(h.app->mode()));
}

}  // namespace
}  // namespace velk
