// The launcher as the App shows it: the launcher's immediate-mode UI, the
// renderer it owns while shown, its repaint deadline, the key presses it
// collects from the window's events, and its frame into the window.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "launcher/render_frame.hpp"
#include "platform/dialogs.hpp"
#include "launcher/target.hpp"
#include "platform/window_system.hpp"
#include "velk/render/gfx.hpp"
#include "settings/ui_action.hpp"

namespace velk {

struct Settings;
class JoystickWorker;
class LauncherPad;

// The key of a window key event (by the system's scancode), if the launcher reads it.
std::optional<imui::Key> launcher_key_of_scancode(std::uint16_t scancode);

// The launcher action as the App's action code.
std::optional<UiAction> ui_action_of(LauncherAction action, const Launcher& launcher);

class LauncherView {
 public:
  // dialogs: the folder and path pickers (the desktop's when none is given).
  LauncherView(std::unique_ptr<render::Gfx> gfx, StartState state, std::string failure, const Settings& settings,
               std::unique_ptr<NativeDialogs> dialogs = nullptr);
  ~LauncherView();

  StartState state() const { return ui_->launcher.start_state; }
  void set_state(StartState state) { ui_->launcher.start_state = state; }
  const std::string& failure() const { return ui_->launcher.failure; }
  Launcher& launcher() { return ui_->launcher; }
  LauncherUi& ui() { return *ui_; }
  render::Gfx& gfx() { return *gfx_; }
  std::unique_ptr<render::Gfx> take_gfx() { return std::move(gfx_); }

  // When the launcher wants its next frame; none: only on events. A worker's
  // repaint request makes it due at once.
  std::optional<LoopClock::time_point> repaint_at() const;
  // The fullscreen row shows the window's state (marked changed when it
  // differs from the value loaded).
  void set_fullscreen_row(bool on);
  bool fullscreen_row() const;
  // True when the launcher consumed the event; `redraw` is set when it wants one.
  bool handle_event(const WindowEvent& event, bool& redraw);
  // One frame into the window; with `draw` false it is laid out only.
  std::optional<UiAction> frame(WindowSystem& window, bool draw = true);
  // Whether the last frame's texts asked for glyphs or sizes the fonts do not
  // hold yet: they are baked before the next frame, so a screen drawn once
  // (the start screen while the game loads) is laid out until none is left.
  bool fonts_pending() const;
  // Starts the launcher's own gamepad worker on the loop's controllers, in
  // place of any earlier one; the gamepad section polls it.
  void start_gamepad(WindowSystem& loop);

 private:
  std::unique_ptr<render::Gfx> gfx_;
  std::unique_ptr<JoystickWorker> pad_worker_;  // outlives ui_, whose launcher polls it through pad_
  std::unique_ptr<LauncherPad> pad_;
  std::unique_ptr<LauncherUi> ui_;
  std::unique_ptr<NativeDialogs> dialogs_;
  std::unique_ptr<SavesActions> saves_;  // over ui_'s launcher and dialogs_
  std::optional<LoopClock::time_point> repaint_at_;
  // Workers ask for a frame through this: a flag and the window's wake.
  struct WorkerRepaint {
    std::atomic<bool> wanted{false};
    std::atomic<WindowSystem*> window{nullptr};
    void request();
  };
  std::shared_ptr<WorkerRepaint> worker_repaint_ = std::make_shared<WorkerRepaint>();
  platform::ImguiInput feed_{1.0};  // the window's pointer, wheel, text and keys for the toolkit
  bool shift_ = false, ctrl_ = false, alt_ = false;
  std::optional<std::array<float, 2>> pointer_at_;  // the pointer's last reported place, pixels
  LoopClock::time_point started_ = LoopClock::now();
};

// The launcher for a renderer, showing `state` (with the failure's text),
// with its gamepad worker on the loop.
std::unique_ptr<LauncherView> enter_launcher(std::unique_ptr<render::Gfx> gfx, StartState state,
                                             std::string failure, const Settings& settings, WindowSystem& loop);

}  // namespace velk
