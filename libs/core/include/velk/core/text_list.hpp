// The frame's queued text lines (menu items, dialogue, HUD numbers), drawn by
// the text renderer; at most 256 a frame.
#pragma once

#include <cstdint>
#include <vector>

namespace velk::core {

inline constexpr std::size_t TEXT_LINES_MAX = 256;

struct TextLine {
  std::vector<std::uint8_t> text;
  float x = 0;
  float y = 0;
  std::uint32_t colour = 0;  // red in the low byte
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  float size = 13.0f;
  std::uint8_t layer = 0;
  std::uint8_t zero = 0;
  std::uint8_t banner = 0;
};

// The World's queued text lines.
struct TextList {
  // Appends a line unless 256 are queued; false when it was dropped.
  static bool push(std::vector<TextLine>& list, TextLine line);
  // Takes the lines of a layer out of the list (every line with layer 2).
  static std::vector<TextLine> split_layers(std::vector<TextLine>& list, std::uint8_t layer);
};

}  // namespace velk::core
