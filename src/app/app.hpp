// The App: the one object the event loop drives. It owns the settings, the
// window, at most one background task (making the window's renderer, starting
// a game session) and one mode: starting, the launcher, the launcher showing
// a start failure, a running game, or the game held under the port menu.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "game_session.hpp"
#include "platform/folder_source.hpp"
#include "platform/window_system.hpp"
#include "portmenu/port_menu_seam.hpp"
#include "screenshot.hpp"
#include "settings/settings.hpp"
#include "settings/ui_action.hpp"

namespace velk {

namespace render {
class Gfx;
}
class LauncherView;
class TouchInput;

struct StartingMode {};
struct LauncherMode {
  std::unique_ptr<LauncherView> view;
};
struct GameMode {
  std::unique_ptr<GameSession> session;
};
struct MenuMode {
  std::unique_ptr<GameSession> session;
  std::unique_ptr<PortMenuSeam> menu;
};
struct StartErrorMode {
  std::unique_ptr<LauncherView> view;
};
using AppMode = std::variant<LauncherMode, StartingMode, GameMode, MenuMode, StartErrorMode>;

// What the App needs made for it; the program's are on SDL, EGL and the game
// session start, the tests' are fakes.
struct AppServices {
  // The task that makes the window's renderer.
  std::function<std::unique_ptr<AppTask>(WindowSystem&, bool vsync)> renderer_task;
  // The task that starts a game session over the renderer.
  std::function<std::unique_ptr<AppTask>(WindowSystem&, Settings, std::shared_ptr<FolderSource>,
                                         std::unique_ptr<render::Gfx>)>
      session_task;
  // Starts baking the port menu's fonts for a session whose first frame is
  // presented; none when the menu bakes no fonts ahead.
  std::function<render::UiFontsAhead(WindowSystem&, GameSession&)> bake_menu_fonts;
  // Opens the port menu over a session; none while the menu does not exist.
  std::function<std::unique_ptr<PortMenuSeam>(WindowSystem&, GameSession&)> open_port_menu;
  // Shows the blocking error box of a start without a renderer.
  std::function<void(const std::string& title, const std::string& text)> message_box;
};

class App final : public LoopHandler {
 public:
  App(std::shared_ptr<FolderSource> source, Settings settings, bool use_launcher, AppServices services);
  ~App() override;

  void resumed(WindowSystem& loop) override;
  void suspended(WindowSystem& loop) override;
  void window_event(WindowSystem& loop, const WindowEvent& event) override;
  void about_to_wait(WindowSystem& loop) override;

  // The status the process ends with once the loop is over.
  int exit_status() const { return exit_status_; }
  // A tool run's shot, still being written when the loop ended, with the
  // frame it shows: the caller waits for it once the window is gone.
  struct ToolShot {
    std::unique_ptr<PendingToolShot> write;
    std::uint64_t frame = 0;
  };
  std::optional<ToolShot> take_tool_shot() { return std::exchange(tool_shot_, std::nullopt); }
  const AppMode& mode() const { return mode_; }
  bool fullscreen() const { return fullscreen_; }
  std::optional<std::optional<double>> display_hz() const { return display_hz_; }
  const Settings& settings() const { return settings_; }

  // --- the parts the tests drive directly
  void user_event(WindowSystem& loop, UserEvent event);
  void poll_tasks(WindowSystem& loop);
  void set_fullscreen(WindowSystem& loop, bool on);
  void apply_ui_action(WindowSystem& loop, const UiAction& action);
  void replay_transport_key(GameSession& session, std::uint8_t action, PaceClock::time_point now);
  void sync_transport(GameSession& session, PaceClock::time_point now);
  // One step of the quit-to-title driver, before a logic frame.
  static void quit_driver_step(GameSession& session);
  // Recomputes what the port HUD shows; true when the pass's state changed
  // (it is replaced item by item). The port HUD's own file.
  bool update_port_hud(GameSession& session, WindowSystem& window, PaceClock::time_point now);
  // A layout saved in the editor: into the App's and the session's settings
  // and the touch input at once, and into "port.cfg".
  void apply_saved_touch_layout(GameSession& session, const TouchLayout& layout);

 private:
  void switch_mode(WindowSystem& loop, std::unique_ptr<render::Gfx> gfx, Settings settings);
  // Saves the launcher's changed rows, applies vsync and window size, chooses
  // the game folder and starts the session.
  void play(WindowSystem& loop);
  void probe_display_rate(WindowSystem& loop);
  // The insets the renderer keeps clear, at most once a second unless forced.
  void update_safe_area(WindowSystem& loop, bool force);
  void apply_audio_rule();
  void set_insets(WindowSystem& loop, render::Gfx& gfx, const Settings& settings);
  void game_event(WindowSystem& loop, GameSession& session, const WindowEvent& event);
  // One redraw of the running game; its steps below, in the order it runs them.
  void game_frame(WindowSystem& loop, GameSession& session);
  // A finished screenshot's notice.
  void show_screenshot_notice(GameSession& session, PaceClock::time_point now);
  void after_first_frame(WindowSystem& loop, GameSession& session);
  // The replay transport's speed at a replay's start and end, practice slow
  // motion off once practice is left; whether a replay plays.
  bool follow_transport(GameSession& session, PaceClock::time_point now);
  // The pacer's idle answer: the last frame presented again when the port HUD
  // changed or a redraw is due.
  void idle_present(WindowSystem& loop, GameSession& session, PaceClock::time_point now);
  // The pacer's steps of logic frames, the draw tasks advancing between them;
  // false when a frame ended the loop or reset the game to the title.
  bool run_logic_steps(WindowSystem& loop, GameSession& session, const PaceRun& run, TouchInput* touch,
                       std::optional<std::uint64_t> shot, bool playing);
  // One logic frame: quit driver, touch state, update, statistics, outcome;
  // false when the outcome ended the loop or reset the game to the title.
  bool logic_frame(WindowSystem& loop, GameSession& session, TouchInput* touch);
  // The overlays' state (touch view, port HUD, hitboxes) and the draw chain.
  void draw_game_frame(WindowSystem& loop, GameSession& session, TouchInput* touch, WindowSize size,
                       PaceClock::time_point now);
  // The gamepad's events, its menu button and the touch menu request.
  void drain_gamepad_and_menu(WindowSystem& loop, GameSession& session);
  void close_requested(WindowSystem& loop, GameSession& session);
  void request_screenshot(WindowSystem& loop, GameSession& session);
  std::optional<std::string> screenshot(GameSession& session);
  void toggle_hitboxes(GameSession& session);
  void back(WindowSystem& loop);
  void open_port_menu(WindowSystem& loop);
  void resume_from_port_menu(WindowSystem& loop);
  // One frame of the open port menu, with the edits it makes carried into the settings.
  void menu_frame(WindowSystem& loop, MenuMode& mode);
  GameSession* shown_session();
  // Ends the running session whose game cannot go on (`session_failure_`) as
  // a failed start ends: the crash log, then the launcher's failure screen,
  // or on a direct start the message and exit status 1.
  void end_failed_session(WindowSystem& loop);

  Settings settings_;
  std::shared_ptr<FolderSource> source_;
  bool use_launcher_;
  AppServices services_;
  AppMode mode_;  // StartingMode from the constructor (app.cpp)
  std::unique_ptr<AppTask> pending_;
  bool window_made_ = false;
  std::optional<std::optional<double>> display_hz_;  // outer none: never probed
  std::optional<PaceClock::time_point> auto_start_at_;
  std::optional<PaceClock::time_point> safe_area_checked_at_;
  std::uint32_t suspend_count_ = 0;
  std::uint32_t renderer_generation_ = 0;
  bool focused_ = true;
  bool alt_held_ = false;
  bool shift_held_ = false;
  bool fullscreen_;
  bool suspended_ = false;
  bool replay_paused_ = false;
  int exit_status_ = 0;
  // The game of the running session cannot go on (its reset to the title
  // failed): the message, until the loop is between frames to end it.
  std::optional<std::string> session_failure_;
  std::optional<ToolShot> tool_shot_;
};

// Waits for a tool run's shot: logs where it went, or stops the program
// through the fatal-error path when it could not be written.
void finish_tool_shot(App::ToolShot& shot);

// What the port menu is told of the paused game: whether retry and quit can
// be driven now, the cheats in effect, the stage, the speed, saving off.
MenuGameFacts menu_game_facts(GameSession& session);

// The window a renderer presents into: its native handles on the loop's
// display system and its inner size in pixels (each at least 1).
render::WindowTarget native_window_target(WindowSystem& loop);

// A session-start failure while a tool runs ends the process at once.
inline constexpr int START_FAILED_STATUS = 1;

// The SDL scancodes of the App's own keys.
namespace scancode {
inline constexpr std::uint16_t ENTER = 40, ESCAPE = 41, F1 = 58, F3 = 60, F5 = 62, F6 = 63, F7 = 64, F8 = 65,
                               F11 = 68, F12 = 69, KP_ENTER = 88, AC_BACK = 270, LSHIFT = 225, RSHIFT = 229;
}

// Runs the program's App on SDL until the loop ends; answers the exit status.
int run_app(std::shared_ptr<FolderSource> source, Settings settings, bool use_launcher);

}  // namespace velk
