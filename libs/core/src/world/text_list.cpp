// The World's queued text lines.
#include "velk/core/world/text_list.hpp"

#include "text_pool.hpp"

namespace velk::core {

// False means the list was full and the line was dropped.
bool TextList::push(std::vector<TextLine>& list, TextLine line) {
  if (list.size() >= TEXT_LINES_MAX) return false;
  list.push_back(std::move(line));
  return true;
}

bool TextList::push(std::vector<TextLine>& list, std::string_view text, std::uint32_t colour, float x, float y) {
  if (list.size() >= TEXT_LINES_MAX) return false;
  TextLine& line = list.emplace_back();
  line.text.assign(text.begin(), text.end());
  line.x = x;
  line.y = y;
  line.colour = swap_red_blue(colour);
  line.layer = 1;
  return true;
}

// Moves one layer's lines to out, in order. Layer 2 takes all that is left, whatever its layer, so
// it must be asked for last.
void TextList::split_layers(std::vector<TextLine>& out, std::vector<TextLine>& list, std::uint8_t layer) {
  out.clear();
  if (layer == 2) {
    out.swap(list);
    return;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].layer == layer) {
      out.push_back(std::move(list[i]));
    } else {
      // Closes the gaps in order and avoids moving a line onto itself. Taking layer 0 from layers
      // 1, 0, 1 moves the third line to slot 1 and leaves two.
      if (kept != i) list[kept] = std::move(list[i]);
      ++kept;
    }
  }
  list.resize(kept);
}

std::vector<TextLine> TextList::split_layers(std::vector<TextLine>& list, std::uint8_t layer) {
  std::vector<TextLine> taken;
  split_layers(taken, list, layer);
  return taken;
}

// Reads each byte as the code point of the same number and writes it as UTF-8: 0xE9 becomes 0xC3
// 0xA9.
void append_byte_text(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(b);
    } else {
      out.push_back(static_cast<std::uint8_t>(0xC0 | (b >> 6)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (b & 0x3F)));
    }
  }
}

}  // namespace velk::core

namespace velk::core::text_pool {
namespace {

constexpr std::size_t POOL_MAX = 2 * TEXT_LINES_MAX;

// Reserved to its cap once per thread, so give_back never makes the pool itself grow.
std::vector<std::vector<std::uint8_t>>& pool() {
  thread_local std::vector<std::vector<std::uint8_t>> spare = [] {
    std::vector<std::vector<std::uint8_t>> v;
    v.reserve(POOL_MAX);
    return v;
  }();
  return spare;
}

}  // namespace

std::vector<std::uint8_t> take() {
  auto& p = pool();
  if (p.empty()) return {};
  std::vector<std::uint8_t> v = std::move(p.back());
  p.pop_back();
  v.clear();
  return v;
}

void give_back(std::vector<TextLine>& lines) {
  auto& p = pool();
  for (TextLine& l : lines) {
    // Buffers beyond the cap are freed by the clear below; those without capacity would save no
    // allocation.
    if (p.size() >= POOL_MAX || l.text.capacity() == 0) continue;
    l.text.clear();
    p.push_back(std::move(l.text));
  }
  lines.clear();
}

}  // namespace velk::core::text_pool
