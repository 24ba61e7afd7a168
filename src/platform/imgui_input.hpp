// The immediate-mode toolkit's input for the game window: window events in
// window pixels turned into the toolkit's keys, typed text, pointer, wheel and
// touch input in points (pixels divided by the window's scale factor), plus
// the frame's key presses for the screens' own navigation. One finger at a
// time acts as the pointer and marks the frame as touch input. The launcher
// and the port menu each keep one for their context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <imgui.h>

#include "imui/frame.hpp"
#include "platform/window_system.hpp"

namespace velk::platform {

// The screens' key for a key position (SDL scancode); Other for the rest.
imui::Key screen_key_of_scancode(std::uint16_t scancode);

class ImguiInput {
 public:
  explicit ImguiInput(double scale_factor);

  double scale_factor() const { return scale_; }
  void set_scale_factor(double scale);

  // Feeds one window event into a context's input (its ImGuiIO, reached
  // without making the context current). True when the toolkit
  // should draw a new frame because of it.
  bool on_event(ImGuiIO& io, const WindowEvent& event);

  // Before the toolkit's frame: display size in points, the time step since
  // the last frame (1/60 s for the first), releases held back from the last
  // frame. Answers the frame's key presses and pointer kinds and starts a new
  // collection.
  imui::FrameInput begin_frame(ImGuiIO& io, WindowSize window, double now_seconds);

  // Puts the pointer at a window pixel without counting it as pointer input
  // in this frame (a report of where the pointer rests); false while a
  // finger acts as the pointer.
  bool place_pointer(ImGuiIO& io, float x, float y);

  // Lifts every held key and button (the window lost the focus).
  void release_all(ImGuiIO& io);

  // Input is held back for frames still to come (a release after a press no
  // frame saw yet, or a lifted finger's pointer about to leave): the caller
  // draws another frame even when nothing else changes, else a quick click
  // stays pressed until the next event.
  bool wants_next_frame() const;

  // The pointer is a finger (the last pointer input was a touch).
  bool pointer_is_touch() const { return touch_pointer_; }

 private:
  void set_pointer(ImGuiIO& io, float x, float y);
  void set_button(ImGuiIO& io, int button, bool down);

  double scale_ = 1.0;
  ModifiersChanged modifiers_{};
  imui::FrameInput pending_{};
  std::optional<std::uint64_t> finger_;  // the touch acting as the pointer
  bool touch_pointer_ = false;
  std::uint8_t lift_frames_ = 0;         // frames until the pointer leaves after a finger ended
  // A button pressed and released before any frame saw it: the release waits one frame.
  bool pressed_unseen_[3] = {};
  bool release_waiting_[3] = {};
  std::optional<double> last_time_;
};

// The system clipboard for the context's text fields (SDL's).
void install_system_clipboard(ImGuiIO& io);
// Shows the toolkit's wanted mouse cursor shape on the window (SDL's cursors).
void apply_mouse_cursor(ImGuiMouseCursor cursor);

}  // namespace velk::platform
