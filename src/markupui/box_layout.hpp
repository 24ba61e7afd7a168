// The menu's box layout: a row or a column of cells, each with a minimum, a
// preferred and a maximum length and a stretch factor, laid out over a length
// with padding and spacing. The markup calls it through the layout singleton;
// the solver itself knows nothing of the toolkit.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace velk::markupui {

struct BoxCell {
  float minimum = 0;
  float preferred = 0;
  float maximum = std::numeric_limits<float>::infinity();
  float stretch = 1;
  // An absent part (a conditional element that is not shown) takes no cell
  // and no spacing.
  bool present = true;
};

enum class BoxAlign : std::uint8_t { Stretch, Start, End, Center, SpaceBetween };

struct BoxParams {
  float length = 0;  // the row's width or the column's height
  float spacing = 0;  // between two present cells; may be negative
  float padding_start = 0;
  float padding_end = 0;
  BoxAlign align = BoxAlign::Stretch;
};

struct BoxSlot {
  float position = 0;
  float size = 0;
  bool operator==(const BoxSlot&) const = default;
};

// One slot per cell, in the cells' order; an absent cell gets position 0 and
// size 0. A minimum beats a smaller maximum and the preferred length is held
// between the two. With `Stretch` the room beyond the preferred lengths goes
// to the cells by their stretch, never past a maximum; in every alignment a
// shortfall shrinks the cells toward their minimums by their stretch. Cells
// that cannot shrink further overflow past the end, starting at the padding.
std::vector<BoxSlot> solve_box(std::span<const BoxCell> cells, const BoxParams& params);

}  // namespace velk::markupui

namespace velk::markupui {

// Offers the solver to the markup under the globals' module as the singleton
// `BoxLayout`: solve(length, cells, spacing, padding_start, padding_end,
// align) with cells [{minimum, preferred, maximum, stretch, present}] (a
// missing field takes the cell's default) and align "stretch", "start",
// "end", "center" or "space-between"; answers [{position, size}] (the Qt
// build only).
void register_box_layout(const char* uri);

}  // namespace velk::markupui
