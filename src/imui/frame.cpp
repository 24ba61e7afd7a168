/*
 * Lets a screen query and claim key presses, classifies the frame's input, and hands the touch
 * style and page scroll on through FrameState.
 */
#include "imui/frame.hpp"

#include "imui/temp_data.hpp"

namespace velk::imui {

bool FrameInput::pressed_any(Key key) const {
  for (const KeyPress& p : presses)
    if (p.key == key && !p.consumed) return true;
  return false;
}

// Takes the earliest match, so two presses of Down need two calls. Ctrl+Z is passed over here but
// still shows in pressed_any.
bool FrameInput::consume(Key key) {
  for (KeyPress& p : presses)
    if (p.key == key && !p.consumed && p.plain()) {
      p.consumed = true;
      return true;
    }
  return false;
}

void FrameInput::consume_all(Key key) {
  for (KeyPress& p : presses)
    if (p.key == key) p.consumed = true;
}

std::uint8_t input_kind_of_frame(const FrameInput& input, std::uint8_t default_kind) {
  if (input.touch) return 1;
  if (input.pointer) return default_kind;
  return 2;
}

void apply_input_kind_style(FrameState& frame, bool touch) {
  frame.touch_style = touch;
  set_frame_touch_style(touch);
}

float restore_page_scroll(FrameState& frame) {
  if (!frame.page_scroll) return 0.0f;
  const float delta = -*frame.page_scroll;
  // Cleared so that one request scrolls only once.
  frame.page_scroll.reset();
  return delta;
}

}  // namespace velk::imui
