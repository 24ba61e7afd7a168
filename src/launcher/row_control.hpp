// The value half of a settings row: chips or a stepper for choices, a slider
// with step arrows for numbers. The caller paints the row's background,
// focus and label, hands the right-hand rectangle to `settings_row` and
// applies the edit it returns. The launcher's Settings tab, its list pages
// and the port menu's pages share these controls; none of them reads keys.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_store.hpp"
#include "velk/render/paint_list.hpp"

namespace velk {

using render::GalleyRef;
using render::Painter;
using render::PointRect;
using render::Rgba;

// The sizes of one row's control, in points.
struct RowMetrics {
  float label_size = 19.5f;      // chip and stepper text; base unit of the arrows
  float value_size = 15.6f;      // slider value text
  float value_indent = 0;        // offset of chips and stepper inside the rectangle
  float track_width = 0;         // preferred slider track width
  float min_value_width = 70;    // least room for a slider's value text
  float chip_pad = 21.45f;       // touch: extra chip width; pointer: gap between chips
  float step_width = 0;          // touch step button width, least touch chip width
  float step_height = 48;        // touch step button height, least touch line height
  bool touch = false;            // finger layout: filled step buttons, taller lines
  bool align_end = false;        // the control sits at the rectangle's right end
  std::uint8_t single_line_chips = 0;  // 1: chips that would wrap become a stepper
};

// The launcher's settings rows: 19.5, 15.6, 0, the track width, 70, 21.45, 0, 48.
RowMetrics launcher_row_metrics(float track_width);

namespace row_colour {
inline constexpr Rgba TEXT_BRIGHT{252, 252, 252, 255};
inline constexpr Rgba TEXT_NORMAL{196, 188, 203, 255};
inline constexpr Rgba TEXT_DIM{108, 100, 116, 255};
inline constexpr Rgba TEXT_QUIET{154, 147, 166, 255};
inline constexpr Rgba BUTTON{34, 18, 20, 255};
inline constexpr Rgba BUTTON_PRESSED{58, 34, 38, 255};
inline constexpr Rgba TRACK{74, 58, 63, 255};
inline constexpr Rgba TRACK_FILL{150, 108, 168, 255};
inline constexpr Rgba KNOB_RING{0, 0, 0, 255};
inline constexpr Rgba KNOB_FOCUSED{202, 194, 209, 255};
inline constexpr Rgba KNOB{140, 134, 152, 255};
}  // namespace row_colour

// Where each chip of a choice row goes: line, x from the rectangle's left edge, width.
struct ChipLayout {
  struct Chip {
    GalleyRef text;
    std::uint32_t line = 0;
    float x = 0, width = 0;
  };
  std::vector<Chip> chips;
  std::uint32_t lines = 0;  // 0 without labels
};

// The height of one line of chips, of the stepper and of the slider.
float row_line_height(const RowMetrics& m);

ChipLayout layout_chips(const Painter& painter, std::span<const std::string> labels, const RowMetrics& m,
                        float width);

// Whether a choice control shows the stepper: more than five labels, or
// single-line chips that would wrap at the width.
bool choices_use_stepper(const Painter& painter, const RowControl::Choices& c, const RowMetrics& m, float width);

// The height the control needs at the width.
float row_control_size(const Painter& painter, const RowControl& control, const RowMetrics& m, float width);

// Draws and handles the control in `rect` (screen points, in the current
// toolkit window) for this frame. `id` is the row's stable widget id; the
// arrows, chips and the track get child ids of it.
RowAction settings_row(Painter& painter, std::uint32_t id, PointRect rect, const RowControl& control, bool focused,
                       const RowMetrics& m);

// The child id of a row id for a text and a number.
std::uint32_t row_id_hash(std::uint32_t row_id, std::string_view text, std::int32_t n);

// The chevron "›" in the serif family at the size, its right edge at x and centred on y.
void paint_chevron(Painter& painter, Rgba colour, float right_x, float centre_y, float size);

// Track, filled part and knob of a slider along the centre line; the
// fraction is drawn clamped to 0..1.
void paint_slider_bar(Painter& painter, bool focused, float left, float right, float centre_y, float fraction);

// The track's input this frame: the fraction of the pointer's x across the
// track when it was clicked or dragged, clamped to 0..1.
std::optional<float> slider_drag_value(std::uint32_t row_id, PointRect track);

// The touch style stored for the current toolkit frame.
bool pointer_is_touch();

// The current press's first clear movement: 0 undecided (or no press), 1
// sideways, 2 vertical. The decision holds for the rest of the press.
std::uint8_t horizontal_drag_intent();

// A slider's value and unit texts, painted right-aligned at `right_x`.
struct SliderText {
  const RowControl::Slider& slider;
  float value_size = 15.6f;
  float centre_y = 0;
  bool focused = false;
};
void paint_value_with_unit(Painter& painter, const SliderText& text, float right_x);

}  // namespace velk
