// One headless GL ES device on Mesa's software rasteriser, shared by the GPU tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "velk/render/gpu/gles.hpp"

namespace velk::render::testing {

inline std::shared_ptr<gpu::Device> shared_device() {
  static std::shared_ptr<gpu::Device> device = [] {
    // Pictures must not depend on whichever GPU the machine has.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto d = gpu::create_gles_headless_device();
    if (!d) {
      ADD_FAILURE() << "no headless GL ES device: " << d.error().message;
      return std::shared_ptr<gpu::Device>();
    }
    return *d;
  }();
  return device;
}

// Reads a whole RGBA texture back, rows top-down, tightly packed.
inline std::vector<std::uint8_t> read_texture(gpu::Device& device, const std::shared_ptr<gpu::Texture>& tex) {
  const auto size = tex->size();
  const std::uint32_t pitch = (size.width * 4 + 255) / 256 * 256;
  auto buffer = device.create_buffer(
      {"read", std::uint64_t{pitch} * size.height, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST});
  auto enc = device.create_encoder();
  enc->copy_texture_to_buffer(tex, {0, 0}, size, buffer, 0, pitch);
  device.queue().submit(enc->finish());
  bool ok = false;
  buffer->map_read([&](bool r) { ok = r; });
  device.poll(true);
  std::vector<std::uint8_t> out;
  if (!ok) return out;
  auto bytes = buffer->mapped();
  for (std::uint32_t y = 0; y < size.height; ++y) {
    out.insert(out.end(), bytes.begin() + std::size_t{y} * pitch,
               bytes.begin() + std::size_t{y} * pitch + std::size_t{size.width} * 4);
  }
  buffer->unmap();
  return out;
}

}  // namespace velk::render::testing
