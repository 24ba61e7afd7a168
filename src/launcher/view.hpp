// The launcher as the App shows it: why it is shown, the renderer it owns, its
// repaint deadline, its input and its frame. This is the bare stand-in the
// launcher replaces: it presents the empty window, consumes nothing and never
// asks for anything.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/window_system.hpp"
#include "velk/render/gfx.hpp"
#include "ui_action.hpp"

namespace velk {

struct Settings;

// Why the launcher is shown.
enum class StartState : std::uint8_t { Home, AutoStart, Loading, Failed };

class LauncherView {
 public:
  LauncherView(std::unique_ptr<render::Gfx> gfx, StartState state, std::string failure);
  ~LauncherView();

  StartState state() const { return state_; }
  void set_state(StartState state) { state_ = state; }
  const std::string& failure() const { return failure_; }
  render::Gfx& gfx() { return *gfx_; }
  std::unique_ptr<render::Gfx> take_gfx() { return std::move(gfx_); }

  // When the launcher wants its next frame; none: only on events.
  std::optional<LoopClock::time_point> repaint_at() const { return std::nullopt; }
  // The window's fullscreen row follows the App's toggle.
  void set_fullscreen_row(bool on) { fullscreen_row_ = on; }
  bool fullscreen_row() const { return fullscreen_row_; }
  // True when the launcher consumed the event; `redraw` is set when it wants one.
  bool handle_event(const WindowEvent& event, bool& redraw);
  // One frame into the window.
  std::optional<UiAction> frame(WindowSystem& window);

 private:
  std::unique_ptr<render::Gfx> gfx_;
  StartState state_;
  std::string failure_;
  bool fullscreen_row_ = false;
};

// The launcher for a renderer, showing `state` (with the failure's text).
std::unique_ptr<LauncherView> enter_launcher(std::unique_ptr<render::Gfx> gfx, StartState state,
                                             std::string failure, const Settings& settings);

}  // namespace velk
