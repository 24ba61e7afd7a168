// The few widgets the Settings tab's sections place in the toolkit's layout
// (at the cursor, advancing it), painted through the launcher's painter:
// framed text buttons, a line of items that wraps at a width, and the hover
// text shown over the page at the end of the frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velk/render/paint_list.hpp"

namespace velk {

using render::GalleyRef;
using render::Painter;
using render::PointRect;
using render::Rgba;
using render::TextStyle;

inline constexpr TextStyle STRIP_TEXT{render::TextFont::Proportional, 14.0f};
inline constexpr TextStyle STRIP_SMALL{render::TextFont::Proportional, 13.0f};
inline constexpr Rgba STRIP_WEAK{140, 134, 152, 255};
inline constexpr Rgba STRIP_WARNING{232, 207, 180, 255};
inline constexpr Rgba STRIP_ERROR{236, 192, 195, 255};
inline constexpr Rgba STRIP_PROMPT{202, 194, 209, 255};
// A button inside a disabled block: a flatter frame and dimmed text.
inline constexpr Rgba STRIP_BUTTON_DISABLED{26, 15, 17, 255};
inline constexpr Rgba STRIP_TEXT_DISABLED{108, 100, 116, 255};

struct StripButton {
  bool clicked = false;
  bool hovered = false;
  PointRect rect;
};

// The size a button of the text takes: padded text, at least the least widget height tall.
float strip_button_width(const Painter& painter, const std::string& text);
// The height of a strip button: padded text, at least the least widget height.
float strip_button_height(const Painter& painter);
// A framed button at the cursor; `hover` is shown while the pointer is over it.
// Inside the toolkit's disabled block it is painted dimmed and takes no press.
StripButton strip_button(Painter& painter, std::uint32_t id, const std::string& text, std::string_view hover = {});

// A line of items left to right that starts a new line when the next item
// would pass `right`. Call `next` with the item's width before placing it.
class FlowLine {
 public:
  explicit FlowLine(float right) : right_(right) {}
  void next(float width);

 private:
  float right_;
  bool any_ = false;
};

// The hover text of this frame, painted by the page at its end.
void set_hover_text(std::string text);
std::optional<std::string> take_hover_text();
// Paints a hover text in a small box beside the pointer.
void paint_hover_text(Painter& painter, const std::string& text);

}  // namespace velk
