// Reading a whole RGBA texture back from the GPU, for the tests and tools that
// look at what was drawn: copied into a mappable buffer with rows padded to
// 256 bytes, then unpadded into rows top-down, tightly packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "velk/render/gpu/device.hpp"

namespace velk::testing {

// The texture's pixels; blocks until the GPU is done. None when the buffer
// could not be mapped.
inline std::optional<std::vector<std::uint8_t>> try_read_texture(render::gpu::Device& device,
                                                                 const std::shared_ptr<render::gpu::Texture>& tex) {
  namespace bu = render::gpu::buffer_usage;
  const render::gpu::Extent size = tex->size();
  const std::uint32_t pitch = (size.width * 4 + 255) / 256 * 256;
  auto buffer = device.create_buffer({"read-back", std::uint64_t{pitch} * size.height, bu::MAP_READ | bu::COPY_DST});
  auto enc = device.create_encoder();
  enc->copy_texture_to_buffer(tex, {0, 0}, size, buffer, 0, pitch);
  device.queue().submit(enc->finish());
  bool mapped = false;
  buffer->map_read([&](bool ok) { mapped = ok; });
  device.poll(true);
  if (!mapped) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{size.width} * size.height * 4);
  const auto bytes = buffer->mapped();
  for (std::uint32_t y = 0; y < size.height; ++y) {
    const auto row = bytes.subspan(std::size_t{y} * pitch, std::size_t{size.width} * 4);
    out.insert(out.end(), row.begin(), row.end());
  }
  buffer->unmap();
  return out;
}

// The same, empty when it could not be read (a test's comparison then fails).
inline std::vector<std::uint8_t> read_texture(render::gpu::Device& device,
                                              const std::shared_ptr<render::gpu::Texture>& tex) {
  return try_read_texture(device, tex).value_or(std::vector<std::uint8_t>{});
}

}  // namespace velk::testing
