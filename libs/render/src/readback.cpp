// Row unpacking of read-back copies and the snapshot's finishing step.
#include "velk/render/readback.hpp"

#include <algorithm>
#include <cstring>

namespace velk::render {

RgbaImage unpack_rows(std::span<const std::uint8_t> padded, std::uint32_t width, std::uint32_t height,
                      std::uint32_t pitch, bool swap_red_blue) {
  // The image starts empty and is moved or elided on return; a caller that unpacks repeatedly can
  // keep its pixel storage by calling unpack_rows_into itself.
  RgbaImage out;
  unpack_rows_into(padded, width, height, pitch, swap_red_blue, out);
  return out;
}

void unpack_rows_into(std::span<const std::uint8_t> padded, std::uint32_t width, std::uint32_t height,
                      std::uint32_t pitch, bool swap, RgbaImage& out) {
  const std::size_t row = std::size_t{width} * 4;
  const std::size_t total = row * height;
  out.width = width;
  out.height = height;
  if (pitch == row && padded.size() >= total) {
    // Unpadded rows: the bytes as they are, copied once over the old storage.
    out.pixels.assign(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(total));
  } else {
    // Bytes the source cannot supply are zeroed, because reused storage may still hold an earlier
    // picture. With width 2, pitch 12 and 16 source bytes, row 1 starts at byte 12, so 4 bytes are
    // copied and 4 cleared.
    out.pixels.resize(total);
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::size_t from = std::size_t{y} * pitch;
      const std::size_t n = from < padded.size() ? std::min(row, padded.size() - from) : 0;
      std::uint8_t* to = out.pixels.data() + std::size_t{y} * row;
      if (n > 0) std::memcpy(to, padded.data() + from, n);
      std::memset(to + n, 0, row - n);
    }
  }
  if (swap) swap_red_blue(out.pixels);
}

void swap_red_blue(std::span<std::uint8_t> pixels) {
  // A trailing group of fewer than four bytes is left alone: 7 bytes swap one pixel.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

RgbaImage PendingSnapshot::take() {
  if (!status || status->load() != 1 || !buffer) return {};
  RgbaImage img = unpack_rows(buffer->mapped(), width, height, pitch, swap_red_blue);
  // Unmapping comes after the copy, since the mapped bytes must not be read once it is done.
  buffer->unmap();
  return img;
}

}  // namespace velk::render
