// Values the toolkit keeps per context outside its own windows: the touch
// style of the current frame (set once per frame by the screen, read by the
// row controls, which do not know the screen) and the drag decision of the
// slider tracks, which lives for one press.
#pragma once

#include <cstdint>
#include <optional>

struct ImGuiContext;

namespace velk::imui {

// Stores the touch style for the current context's current frame.
void set_frame_touch_style(bool touch);
// The touch style stored in this frame of the current context; false when none.
bool frame_touch_style();

// The first clear movement of one press: 0 undecided, 1 sideways, 2 vertical.
struct DragIntent {
  float origin_x = 0, origin_y = 0;
  std::uint8_t decision = 0;
};
std::optional<DragIntent> stored_drag_intent();
void store_drag_intent(std::optional<DragIntent> intent);

// The launcher style's least height of an interactive widget (points) in the
// current context; the strips of the settings page set it to 0 around their
// bodies so that a line allocates no height of its own.
void set_min_interact_height(float points);
float min_interact_height();

// Drops what is kept for a context that is about to be destroyed.
void forget_context(const ImGuiContext* context);

}  // namespace velk::imui
