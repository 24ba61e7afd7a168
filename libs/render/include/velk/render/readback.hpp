// Pictures read back from the GPU: the padded row layout of a copy into a
// buffer, and the asynchronous snapshot that the application finishes on a
// later frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "velk/render/gpu/device.hpp"
#include "velk/render/image.hpp"

namespace velk::render {

// Bytes per row of a texture copied into a buffer: width × 4 rounded up to a
// multiple of 256.
constexpr std::uint32_t row_pitch(std::uint32_t width) { return (width + 63) / 64 * 256; }

// Cuts a padded copy into width × 4 bytes per row, top row first, exchanging
// bytes 0 and 2 of every pixel when the source was BGRA. Rows missing from the
// copy read as zero.
RgbaImage unpack_rows(std::span<const std::uint8_t> padded, std::uint32_t width, std::uint32_t height,
                      std::uint32_t pitch, bool swap_red_blue);
// The same into an image that is reused: its storage is kept when it is large
// enough, so a caller reading every frame back allocates only when the size
// grows. Every byte of the result is written (nothing of the old picture stays).
void unpack_rows_into(std::span<const std::uint8_t> padded, std::uint32_t width, std::uint32_t height,
                      std::uint32_t pitch, bool swap_red_blue, RgbaImage& out);
// Exchanges bytes 0 and 2 of every whole pixel (BGRA to RGBA and back).
void swap_red_blue(std::span<std::uint8_t> pixels);

// A screenshot copy on its way back: `status` is 0 while the buffer's mapping
// is pending, 1 once it is mapped, 2 when mapping failed. The device's poll
// (run by every frame path) moves it on.
struct PendingSnapshot {
  std::shared_ptr<gpu::Buffer> buffer;  // labelled "snapshot", pitch × height bytes
  std::uint64_t size = 0;
  std::shared_ptr<std::atomic<std::uint8_t>> status;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pitch = 0;
  bool swap_red_blue = false;

  // The picture once status is 1 (and the mapping released); empty otherwise.
  RgbaImage take();
};

}  // namespace velk::render
