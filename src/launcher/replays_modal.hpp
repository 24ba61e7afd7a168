// The small widgets of the Replays tab and its two dialogs: a text button, a
// click area, a row of choice chips, and a modal window over the launcher
// with its line of buttons.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/frame.hpp"
#include "velk/render/paint_list.hpp"

namespace velk {

struct ClickResult {
  bool clicked = false, hovered = false;
};
// A click area with a fixed id over the rectangle in the current toolkit window.
ClickResult click_area(std::uint32_t id, render::PointRect rect);

struct TextButton {
  bool clicked = false, hovered = false;
  float width = 0;
};
// A text vertically centred on cy, starting at x, that reacts inside its text
// rectangle grown by grow_x and grow_y; painted in `colour`, or #FCFCFC
// while hovered (enabled only).
TextButton text_button(render::Painter& painter, std::uint32_t id, const std::string& text, render::TextStyle style,
                       float x, float cy, float grow_x, float grow_y, render::Rgba colour, bool enabled);

// A row of choice chips in the rectangle (the settings rows' control without
// a label); the chosen index when the user picked another.
std::optional<std::size_t> chip_row(render::Painter& painter, std::uint32_t id, render::PointRect rect,
                                    const std::vector<std::string>& labels, std::size_t current, bool focused,
                                    float text_size);

// The list row's chevron "›", its right edge at x, centred on y.
void paint_replay_chevron(render::Painter& painter, render::Rgba colour, float right_x, float centre_y, float size);
// The export's progress bar along the centre line, filled to the fraction.
void paint_progress_bar(render::Painter& painter, float left, float right, float centre_y, float fraction);

// A modal window centred over the launcher, width × height points.
struct ModalWindow {
  bool shown = false;
  render::PointRect rect;
  bool topmost = false;          // no other modal window lies over it
  bool clicked_outside = false;  // a primary press outside the window this frame
};
ModalWindow begin_modal(LauncherFrame& frame, const char* id, float width, float height);
// Ends a shown modal; `close` closes it for good (the state that opens it is gone).
void end_modal(LauncherFrame& frame, bool close);

// A line of serif buttons 24 points apart at (x, y), each in its colour; the
// keys move `choice` with Left and Right and press it with Z or Enter. Gives
// the button pressed this frame.
struct ModalButtons {
  std::optional<std::size_t> index;
};
ModalButtons modal_buttons(LauncherFrame& frame, const ModalWindow& modal, std::size_t& choice,
                           const std::vector<std::string>& labels, const std::vector<render::Rgba>& colours, float x,
                           float y, bool keys = true);

}  // namespace velk
