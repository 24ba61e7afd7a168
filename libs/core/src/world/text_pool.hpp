// Spare text storage of the frame's text lines. The lines of a frame are
// dropped when the next frame's lines are sorted into the draw layers; their
// byte buffers come back here and the next lines are written into them, so a
// running game writes its HUD and panel texts without allocating. The pool is
// per thread and only ever holds empty buffers, so what a World draws does
// not depend on it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "velk/core/world/text_list.hpp"

namespace velk::core::text_pool {

// An empty buffer, with capacity when one was given back.
std::vector<std::uint8_t> take();
// Keeps the texts of the lines (at most a few hundred buffers) and empties the list.
void give_back(std::vector<TextLine>& lines);

// A line of `text` in a buffer from the pool.
inline std::vector<std::uint8_t> text_of(std::string_view text) {
  std::vector<std::uint8_t> v = take();
  v.assign(text.begin(), text.end());
  return v;
}

}  // namespace velk::core::text_pool
