// Measuring the key-hint row at the foot of the launcher's screens.
#pragma once

#include <cstddef>
#include <span>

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

}  // namespace velk
