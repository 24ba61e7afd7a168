// The ANM viewer (task kind 3): a developer tool that plays the animations of
// one ANM file in place of the game.
#pragma once

#include <cstdint>

namespace velk::core {

struct AnmViewer {
  std::uint32_t frame = 0;
};

}  // namespace velk::core
