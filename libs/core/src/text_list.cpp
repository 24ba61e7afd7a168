// The World's queued text lines.
//
// Minimal until the in-game overlays land.
#include "velk/core/text_list.hpp"

#include <algorithm>

namespace velk::core {

bool TextList::push(std::vector<TextLine>& list, TextLine line) {
  // A full list refuses the line and stays unchanged.
  if (list.size() >= TEXT_LINES_MAX) return false;
  list.push_back(std::move(line));
  return true;
}

std::vector<TextLine> TextList::split_layers(std::vector<TextLine>& list, std::uint8_t layer) {
  std::vector<TextLine> taken;
  // Layer 2 takes every line, whatever its own layer.
  if (layer == 2) {
    taken.swap(list);
    return taken;
  }
  // The stable partition keeps queue order on both sides: layers 0, 1, 0 split for 1 leave both 0
  // lines in order.
  auto keep = std::stable_partition(list.begin(), list.end(), [&](const TextLine& l) { return l.layer != layer; });
  taken.assign(std::make_move_iterator(keep), std::make_move_iterator(list.end()));
  list.erase(keep, list.end());
  return taken;
}

}  // namespace velk::core
