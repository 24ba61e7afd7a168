// The on-screen touch controls of both screen orientations, and their one-line
// text form in the `touch_layout` setting, so that a layout edited on the
// device survives in port.cfg and can be given on the command line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/expected.hpp"

namespace velk {

enum class TouchControlKind : std::uint8_t { Move, Stick, Shot, Bomb, Focus, Pause, Skip, Auto, Menu };
// The names used in the setting text, by kind.
extern const std::array<std::string_view, 9> TOUCH_CONTROL_NAMES;

// One control. x and y are its centre as fractions of the touch area; w and h
// are fractions of the area for the move zone and millimetres for the others.
struct TouchControl {
  float x = 0, y = 0, w = 0, h = 0;
  float opacity = 1;
  TouchControlKind kind = TouchControlKind::Move;
  bool visible = true;
};

struct TouchLayout {
  std::vector<TouchControl> landscape;
  std::vector<TouchControl> portrait;

  // The built-in layout with the action buttons on the right: nine controls per
  // orientation in the order move, stick, shot, bomb, focus, auto, skip, pause, menu.
  static TouchLayout default_layout();
};

// The default layout, mirrored for the left-hand side when `mirror` is set.
TouchLayout default_touch_layout(bool mirror);
// x becomes 1 - x, rounded to a multiple of 1/10000, in both lists.
void mirror_touch_layout(TouchLayout& layout);
// The same for one orientation's list.
void mirror_touch_list(std::vector<TouchControl>& list);

// Same lengths and pairwise equal controls (floats compared as floats).
bool touch_layout_eq(const TouchLayout& a, const TouchLayout& b);

// Parses "L:name,x,y,w,h,opacity,visible;…|P:…". The empty text is the default
// (mirrored when `mirror`); kinds missing from an orientation are filled in from
// the default, in its order.
Expected<TouchLayout, std::string> parse_touch_layout(std::string_view text, bool mirror);

// The canonical text: empty when the layout equals the default of the given
// side, else "L:{}|P:{}" with shortest round-trip numbers and true / false.
std::string touch_layout_text(const TouchLayout& layout, bool side_left);

// 160 dots per inch at a window scale factor of 1.
inline constexpr float TOUCH_PX_PER_MM = 6.2992125f;

// Where the controls may sit: the window minus its safe-area insets, in
// window pixels, and the screen density.
struct TouchArea {
  float x = 0, y = 0;
  float w = 640, h = 480;
  float px_per_mm = TOUCH_PX_PER_MM;
  // A square area counts as landscape.
  bool landscape() const { return w >= h; }
};

// A control placed in the area: centre and half extents in window pixels.
struct TouchRect {
  float cx = 0, cy = 0;
  float hw = 0, hh = 0;
  float opacity = 1;
  TouchControlKind kind = TouchControlKind::Move;
  bool operator==(const TouchRect&) const = default;
};

// A round control keeps inside the area (centred when it is larger than the
// area); the move zone is cut to the area. A negative size counts as 0.
TouchRect touch_button_rect(const TouchArea& area, const TouchControl& control);

}  // namespace velk
