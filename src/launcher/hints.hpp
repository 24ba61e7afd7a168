// Measuring the key-hint row at the foot of the launcher's screens.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "velk/render/paint_list.hpp"

namespace velk {

// The chip size of the launcher's hint row and the gap between chips, in points.
inline constexpr float HINT_SIZE = 14.0f;
inline constexpr float HINT_GAP = 18.2f;

// How many chips of the given widths fit from the left into the width, and
// the painted width from the first chip's left edge to the last one's right
// edge. Chips that do not fit are left out from the end only.
struct HintFit {
  std::size_t count = 0;
  float width = 0.0f;
};
HintFit fit_hint_row(std::span<const float> chip_widths, float available);

// A key cap followed by its (translated) label.
struct HintChip {
  std::string key;
  std::string label;
};

// The width of a key cap of size s: room for the key text, never below 1.3 s.
float keycap_size(const render::Painter& painter, const std::string& key, float s);
float hint_chip_size(const render::Painter& painter, const std::string& key, const std::string& label, float s);
// Paints a framed key cap starting at x, centred on y; gives its width.
float paint_key_hint(render::Painter& painter, const std::string& key, float x, float y, float s);
// How far below its text line's top a chip painted by paint_hint_label
// reaches: the label with its drop shadow or the key cap centred on the line,
// whichever is lower.
float hint_chip_bottom(const render::Painter& painter, const std::string& label, float s);
// Paints one chip whose text line has its top at y; gives its width.
float paint_hint_label(render::Painter& painter, const std::string& key, const std::string& label, float x, float y,
                       float s);
// Paints the chips that fit from the left at the row's size; gives the painted width.
float paint_hint_row(render::Painter& painter, const std::vector<HintChip>& chips, float x, float y, float available);

}  // namespace velk
