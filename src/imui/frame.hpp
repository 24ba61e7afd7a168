// The immediate-mode screens' per-frame state outside the toolkit: the key
// presses of the frame (the input feed's list, which a screen consumes as it
// handles them), the pointer's kind of input, the page scroll request and the
// repaint request.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velk::imui {

// The keys the launcher and the menus react to.
enum class Key : std::uint8_t { Down, Up, Left, Right, Z, Enter, Q, E, Escape, Other };

struct KeyPress {
  Key key = Key::Other;
  bool ctrl = false, alt = false, shift = false;
  bool consumed = false;

  bool plain() const { return !ctrl && !alt && !shift; }
};

struct FrameInput {
  std::vector<KeyPress> presses;  // in arrival order
  bool text_editing = false;      // a toolkit widget holds the keyboard focus
  bool touch = false;             // a touch is in progress or a touch event arrived
  bool pointer = false;           // the pointer moved or a pointer button was pressed

  // Whether an unconsumed press of the key arrived (with any modifiers).
  bool pressed_any(Key key) const;
  // Takes one unconsumed press of the key with no modifier held; true when there was one.
  bool consume(Key key);
  // Marks every press of the key as consumed.
  void consume_all(Key key);
};

// 1 touch; the default kind when the pointer moved or was pressed; 2 no new input.
std::uint8_t input_kind_of_frame(const FrameInput& input, std::uint8_t default_kind);

struct FrameState {
  bool touch_style = false;             // the row widgets draw for fingers
  std::optional<float> page_scroll;     // points; + shows what lies below
  bool repaint = false;                 // the screen wants another frame
  std::optional<float> repaint_after;   // seconds: another frame by then at the latest
};

// Records the touch style of this frame, also in the current toolkit
// context's temporary data, where the row controls read it.
void apply_input_kind_style(FrameState& frame, bool touch);

// Stores the page scroll for the page's next frame (a later request replaces it).
inline void request_page_scroll(FrameState& frame, float points) { frame.page_scroll = points; }

// Takes the pending page scroll and gives the delta to add to the page's
// scroll position (its negation: +94 moves the content up); 0 when none.
float restore_page_scroll(FrameState& frame);

}  // namespace velk::imui
