// The window icon: the images of an ICO container whose entries hold PNG
// pictures, square ones only, one per size, smallest first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velk {

struct IconImage {
  std::uint32_t size = 0;
  std::vector<std::uint8_t> rgba;  // size × size × 4, rows top down
};

// Entries that leave the container, do not decode or are not square are
// skipped (a decoding failure with a warning).
std::vector<IconImage> icon_images(std::span<const std::uint8_t> ico);

// The program's own icon, compiled in.
std::span<const std::uint8_t> builtin_icon();

}  // namespace velk
