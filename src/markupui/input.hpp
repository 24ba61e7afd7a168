// Pointer and touch input of the game window handed to the declarative
// menu's window: positions divided by the window's scale factor (the pixels
// per point), buttons and moves as mouse events, the wheel as wheel events,
// one followed touch through a touch screen (Qt then makes mouse events of it
// for the mouse areas), and a pointer exit that leaves nothing hovered or
// pressed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/window_system.hpp"

namespace velk::markupui {

class MarkupWindow;

// What the forwarding keeps between events.
struct PointerTracking {
  std::optional<std::uint64_t> touch;  // the touch being followed
  std::optional<std::array<float, 2>> position;  // the last position, in points
  std::uint8_t buttons = 0;  // bit 0 left, 1 middle, 2 right: held down
  bool operator==(const PointerTracking&) const = default;
};

// What kind of input a forwarded event was.
// Exit: the pointer left the window (no input kind of its own).
enum class ForwardedInput : std::uint8_t { Pointer, Touch, Exit };

// Hands one pointer, button, wheel, touch or pointer-left event to the
// window, when its scale factor is above 0; none for other events (and then
// nothing was sent). `modifiers`: bit 0 shift, 1 ctrl, 2 alt. Touches other
// than the followed one are dropped.
std::optional<ForwardedInput> forward_pointer_event(MarkupWindow& window, PointerTracking& pointer,
                                                    const WindowEvent& event, std::uint32_t modifiers);

// Lets go of what is held (a button or the followed touch, released outside
// the window so that nothing is clicked), forgets the tracking and tells the
// window that the pointer left it.
void send_pointer_exit(MarkupWindow& window, PointerTracking& pointer);

}  // namespace velk::markupui
