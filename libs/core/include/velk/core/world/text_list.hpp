// The frame's queued text lines (menu items, dialogue, HUD numbers), drawn by
// the text renderer; at most 256 a frame. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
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
  // Appends a line as it is unless 256 are queued; false when it was dropped.
  static bool push(std::vector<TextLine>& list, TextLine line);
  // Appends the UTF-8 `text` at (x, y) in `colour` (its lowest and third
  // bytes swapped), scale 1, size 13, layer 1, unless 256 are queued.
  static bool push(std::vector<TextLine>& list, std::string_view text, std::uint32_t colour, float x, float y);
  // Moves the lines of `layer` (every line for layer 2) into `out`, which is
  // emptied first, keeping their order; the rest stay in `list` in order.
  // Storage of both lists is reused.
  static void split_layers(std::vector<TextLine>& out, std::vector<TextLine>& list, std::uint8_t layer);
  static std::vector<TextLine> split_layers(std::vector<TextLine>& list, std::uint8_t layer);
};

// Appends game bytes as text: each byte becomes the code point of its value.
void append_byte_text(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

// The colour with its lowest and third bytes exchanged.
constexpr std::uint32_t swap_red_blue(std::uint32_t c) {
  return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

}  // namespace velk::core
