// The window system: the one window and the event loop around it. The App is
// the loop's handler; the loop hands it one resume at the start, and then,
// over and over: one redraw event when a redraw was asked for, the idle call,
// a wait as the control flow says, and the batch of events that came. From inside a callback the App
// sets the control flow (wait for the next event, poll again at once, or wait
// until an instant) or asks the loop to exit. `wake` may be called from any
// thread: it ends the loop's current wait with an empty batch.
//
// SdlWindowSystem runs on SDL2 (Wayland when a Wayland display is named,
// else X11); FakeWindowSystem replays scripted events for the App's tests.
// Sizes and positions are in pixels of the window's buffer; the scale factor
// is pixels per logical point (1 on X11).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/icon.hpp"
#include "platform/wayland_icon.hpp"
#include "settings/bindings.hpp"

namespace velk {

using LoopClock = std::chrono::steady_clock;

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

// Key events carry the key position (an SDL scancode, the landed key code
// space; codes above 255 are folded to 0 and still delivered for F-keys
// through `named`).
enum class NamedKey : std::uint8_t { Unnamed, BrowserBack, GoBack };

struct KeyEvent {
  std::uint16_t scancode = 0;
  bool pressed = false;
  bool repeat = false;
  NamedKey named = NamedKey::Unnamed;
};
struct ModifiersChanged {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};
struct Resized {
  WindowSize size;
};
struct ScaleFactorChanged {
  double scale = 1.0;
};
struct Moved {};
struct FocusChanged {
  bool focused = false;
};
struct CloseRequested {};
struct RedrawRequested {};
struct OccludedChanged {
  bool occluded = false;
};
struct PointerMoved {
  float x = 0, y = 0;
};
struct MouseButton {
  std::uint8_t button = 0;  // 1 left, 2 middle, 3 right
  bool pressed = false;
};
enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };
struct TouchEvent {
  TouchPhase phase = TouchPhase::Started;
  std::uint64_t id = 0;
  float x = 0, y = 0;
};
// Text typed while the toolkit takes text, UTF-8.
struct TextInput {
  std::string text;
};
// Wheel steps: positive y scrolls up, positive x right.
struct MouseWheel {
  float x = 0, y = 0;
};
// The pointer went out of the window.
struct PointerLeft {};
using WindowEvent = std::variant<KeyEvent, ModifiersChanged, Resized, ScaleFactorChanged, Moved, FocusChanged,
                                 CloseRequested, RedrawRequested, OccludedChanged, PointerMoved, MouseButton,
                                 TouchEvent, TextInput, MouseWheel, PointerLeft>;

// A game controller was added or removed, or changed a button or an axis; the
// loop queues these for the gamepad drain and never hands them to the App.
struct ControllerEvent {
  enum class Kind : std::uint8_t { Added, Removed, Button, Axis } kind = Kind::Added;
  std::int32_t device = 0;  // the device index when added, else the instance id
  std::uint8_t index = 0;   // button or axis number
  bool pressed = false;
  std::int16_t value = 0;
};

enum class ControlFlow : std::uint8_t { Wait, Poll, WaitUntil };

class WindowSystem;

// The App's side of the loop.
class LoopHandler {
 public:
  virtual ~LoopHandler() = default;
  virtual void resumed(WindowSystem& loop) = 0;
  virtual void suspended(WindowSystem& loop) = 0;
  virtual void window_event(WindowSystem& loop, const WindowEvent& event) = 0;
  virtual void about_to_wait(WindowSystem& loop) = 0;
};

// The native handles of the window that its GPU surface needs: the Xlib
// display and window on X11; the wl_display, the window's wl_surface and its
// xdg_toplevel on Wayland. The other system's handles stay empty.
struct NativeWindowHandles {
  void* x11_display = nullptr;
  unsigned long x11_window = 0;
  void* wayland_display = nullptr;
  void* wayland_surface = nullptr;
  void* wayland_toplevel = nullptr;
};


// One raw event of the system before the loop sorts it.
struct SystemEvent {
  enum class Kind : std::uint8_t { Window, Suspend, Resume, Wake, Quit, Controller } kind = Kind::Window;
  WindowEvent window;
  ControllerEvent controller;
};

struct WindowOptions {
  std::string title = "velk";
  WindowSize size{640, 480};
  bool fullscreen = false;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Runs the loop until `exit` (or the system's quit); returns false when the
  // system failed while waiting.
  bool run(LoopHandler& handler);

  void set_control_flow(ControlFlow flow, LoopClock::time_point until = {});
  ControlFlow control_flow() const { return flow_; }
  LoopClock::time_point wait_until() const { return until_; }
  void exit() { exit_ = true; }
  bool exiting() const { return exit_; }
  // Delivered as one RedrawRequested after the current batch.
  void request_redraw() { redraw_ = true; }
  bool redraw_requested() const { return redraw_; }
  // Thread-safe: ends the current wait.
  virtual void wake() = 0;

  // Controller events gathered since the last take (the gamepad drain).
  std::vector<ControllerEvent> take_controller_events();

  // --- the window
  virtual bool create_window(const WindowOptions& options) = 0;
  virtual bool has_window() const = 0;
  virtual WindowSize inner_size() const = 0;
  virtual double scale_factor() const = 0;
  // Desktop fullscreen on or off; false when the system refused.
  virtual bool set_fullscreen(bool on) = 0;
  // The display's refresh rate in whole Hz; none when unknown.
  virtual std::optional<double> refresh_rate() const = 0;
  // Asks for the window's inner size in logical pixels (the system may refuse).
  virtual void request_inner_size(std::uint32_t width, std::uint32_t height) = 0;
  // RGBA rows top-down.
  virtual void set_icon(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) = 0;
  virtual NativeWindowHandles native_handles() const = 0;
  // Wayland only: every icon image through the compositor's toplevel-icon
  // manager, where it offers one (the window system keeps the icon's buffers
  // while the window lives).
  virtual WaylandIconOutcome set_wayland_icon(std::span<const IconImage> images) = 0;

  virtual LoopClock::time_point now() const { return LoopClock::now(); }

 protected:
  // The next raw event: waits for one without a deadline when `block` is set
  // and `deadline` is none, until the deadline when one is given, or answers
  // at once when `block` is clear. None when nothing came.
  virtual std::optional<SystemEvent> next_event(bool block, std::optional<LoopClock::time_point> deadline) = 0;

 private:
  void deliver(LoopHandler& handler, const SystemEvent& event);

  ControlFlow flow_ = ControlFlow::Wait;
  LoopClock::time_point until_{};
  bool exit_ = false;
  bool redraw_ = false;
  std::vector<ControllerEvent> controller_events_;
};

// A scripted loop for tests: each `push` adds one raw event; a batch is
// everything pushed before the loop asks for the next wait. Waiting with
// nothing scripted ends the run (as a quit), and so do 100,000 empty polls in
// a row (a test whose task never finishes). `now` is a fake clock that a
// wait-until moves to its deadline when no event is scripted before it.
class FakeWindowSystem final : public WindowSystem {
 public:
  void push(WindowEvent event);
  void push_system(SystemEvent event);
  // Every scripted event after this is delivered in a new batch.
  void push_batch_end();

  void wake() override;
  std::size_t wakes() const { return wakes_.load(); }

  bool create_window(const WindowOptions& options) override;
  bool has_window() const override { return window_.has_value(); }
  WindowSize inner_size() const override { return size; }
  double scale_factor() const override { return scale; }
  bool set_fullscreen(bool on) override {
    fullscreen = on;
    return true;
  }
  std::optional<double> refresh_rate() const override { return hz; }
  void request_inner_size(std::uint32_t width, std::uint32_t height) override { requested_size = WindowSize{width, height}; }
  void set_icon(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) override;
  NativeWindowHandles native_handles() const override { return handles; }
  WaylandIconOutcome set_wayland_icon(std::span<const IconImage> images) override {
    wayland_icon_sizes.clear();
    for (const IconImage& img : images) wayland_icon_sizes.push_back(img.size);
    return wayland_icon;
  }
  LoopClock::time_point now() const override { return clock; }

  // What the fake's window holds; tests set and read them.
  WindowSize size{640, 480};
  std::optional<WindowSize> requested_size;
  double scale = 1.0;
  bool fullscreen = false;
  std::optional<double> hz;
  std::optional<WindowOptions> window_options() const { return window_; }
  std::uint32_t icon_width = 0, icon_height = 0;
  NativeWindowHandles handles;
  WaylandIconOutcome wayland_icon;
  std::vector<std::uint32_t> wayland_icon_sizes;  // the images the last set_wayland_icon was given
  LoopClock::time_point clock{};
  // The waits the loop asked for, in order: none for an unbounded wait.
  std::vector<std::optional<LoopClock::time_point>> waits;

 protected:
  std::optional<SystemEvent> next_event(bool block, std::optional<LoopClock::time_point> deadline) override;

 private:
  struct Scripted {
    bool batch_end = false;
    SystemEvent event;
  };
  std::mutex mutex_;
  std::deque<Scripted> script_;
  std::atomic<std::size_t> wakes_{0};
  std::optional<WindowOptions> window_;
  std::size_t empty_polls_ = 0;
};

// The SDL2 window system; none when SDL's video cannot start (no display).
std::unique_ptr<WindowSystem> make_sdl_window_system(std::string* error);

}  // namespace velk
