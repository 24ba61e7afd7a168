// The wrapper of the Settings tab's sections that are not plain setting rows
// (the binding sections, the translations and update sections, the status
// lines): an indented vertical block that adds no height of its own.
#pragma once

#include <functional>

namespace velk {

// Zeroes the least widget height, opens a line with a gap of the indent
// (snapped to 1/32 point) and runs the body in a vertical block on it, with
// the least widget height restored and the block at least the content width.
void section_strip(float indent, float saved_interact_height, float content_width, const std::function<void()>& body);

// Restores the least widget height and makes the block at least the content width.
void section_body_begin(float saved_interact_height, float content_width);

}  // namespace velk
