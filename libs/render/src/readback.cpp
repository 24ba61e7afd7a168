// Row unpacking of read-back copies and the snapshot's finishing step.
#include "velk/render/readback.hpp"

#include <algorithm>
#include <cstring>

namespace velk::render {

RgbaImage unpack_rows(std::span<const std::uint8_t> padded, std::uint32_t width, std::uint32_t height,
                      std::uint32_t pitch, bool swap_red_blue) {
  const std::size_t row = std::size_t{width} * 4;
  if (pitch == row && padded.size() >= row * height) {
    // Unpadded rows: the image is the bytes as they are, copied once.
    RgbaImage out{width, height, std::vector<std::uint8_t>(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(row * height))};
    if (swap_red_blue) {
      for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4) std::swap(out.pixels[i], out.pixels[i + 2]);
    }
    return out;
  }
  RgbaImage out = transparent_image(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t from = std::size_t{y} * pitch;
    if (from >= padded.size()) break;
    const std::size_t n = std::min(row, padded.size() - from);
    std::memcpy(out.pixels.data() + y * row, padded.data() + from, n);
  }
  if (swap_red_blue) {
    for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4) std::swap(out.pixels[i], out.pixels[i + 2]);
  }
  return out;
}

RgbaImage PendingSnapshot::take() {
  if (!status || status->load() != 1 || !buffer) return {};
  RgbaImage img = unpack_rows(buffer->mapped(), width, height, pitch, swap_red_blue);
  buffer->unmap();
  return img;
}

}  // namespace velk::render
