// The grid both binding sections (keyboard and gamepad) lay out: per action a
// label column, then a wrapping line of removable chips, "none" for an empty
// list, the section's own add or capture controls, and the row's notes (the
// actions it shares a code with, the row's value error).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "i18n/i18n.hpp"
#include "launcher/strip_widgets.hpp"

namespace velk {

struct Entry;
struct SettingsRow;

// A control's id from its seed text, its row's setting name and an index.
std::uint32_t binding_id(std::string_view seed, std::string_view key, int n);

// The entry's translated text of one field ("label", "summary").
std::string entry_text(UiLanguage lang, const Entry& entry, std::string_view field, std::string_view fallback);

// Stores a new binding text into the row, keeping the rest of its value.
void store_binding_text(SettingsRow& row, std::string text);

// The widest of the labels: the label column's width.
float label_column_width(const Painter& painter, std::span<const std::string> labels);

// Paints a row's label at the cursor (the entry's summary shown on hover),
// then moves the cursor to the row's controls, `column_x` right of `x0`, and
// opens their group. Gives the label's bottom, for end_binding_row.
float begin_binding_row(Painter& painter, const std::string& label, UiLanguage lang, const Entry& entry, float x0,
                        float column_x);
// Closes the controls' group and moves the cursor below the taller of label
// and controls, `gap_y` further down, at `x0`.
void end_binding_row(float x0, float label_bottom, float gap_y);

// One chip of a bound code: its text (with the "×" that removes it) and the
// hover naming the code.
struct BindingChip {
  std::string text;
  std::string_view hover;
};

// The row's chips on the line, or "none" when the row binds nothing. Gives the
// index of the chip clicked this frame.
std::optional<std::size_t> binding_chips(Painter& painter, FlowLine& line, std::span<const BindingChip> chips,
                                         std::string_view seed, std::string_view key, UiLanguage lang,
                                         const Entry& entry);

// The row's notes below its controls: the actions sharing a code with it, and
// the row's value error.
void binding_row_notes(Painter& painter, const std::string& conflicts, const SettingsRow& row, UiLanguage lang);

// The section's closing hint, wrapped from `x0` to `right`.
void binding_hint(Painter& painter, const std::string& text, float x0, float right);

}  // namespace velk
