// The GPU side of a texture slot and the four primitives every texture
// operation rests on: making a slot's texture at a scale, resampling RGBA
// pixels between scales on the CPU, copying a rectangle between slots, and
// drawing one texture's rectangle into another's through the box filter.
//
// Sizes: a texture has a base size in 640×480 units and a scale (1, 2 or 3);
// its texels are base size × scale.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velk/render/gpu/device.hpp"
#include "velk/render/pipelines.hpp"

namespace velk::render {

struct GpuTexture {
  std::shared_ptr<gpu::Texture> texture;  // none: a free slot
  std::shared_ptr<gpu::BindGroup> bind_group;
  std::shared_ptr<gpu::BindGroup> nearest_group;  // the same texture with the nearest quad sampler
  std::shared_ptr<const std::string> name;
  std::uint32_t name_width = 0;
  std::uint32_t name_height = 0;
  std::uint32_t width = 0;  // base size
  std::uint32_t height = 0;
  std::uint32_t scale = 1;

  bool live() const { return texture != nullptr; }
};

// Makes the texture of (w·s) × (h·s) texels, fills it with the pixels (zero
// when none) and binds it with the quad sampler and the nearest quad sampler. Pixels shorter than the
// texture are a broken invariant.
GpuTexture create_gpu_texture(const GfxPipelines& p, gpu::Device& device, std::uint32_t w, std::uint32_t h,
                              std::uint32_t s, std::optional<std::span<const std::uint8_t>> pixels,
                              gpu::Format format);

// Pixels of (w·from) × (h·from) texels resampled to (w·to) × (h·to): each
// output texel is the rounded mean of n × n samples, n = max(ceil(from/to), 1).
// Equal scales answer the pixels unchanged; texels beyond a short buffer read
// as zero.
std::vector<std::uint8_t> rescale_rgba(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                       std::uint32_t from, std::uint32_t to);

// Draws the source rectangle (source texels) into the target rectangle
// (target texels) of the target texture, keeping the rest of the target: each
// target texel is the mean of n × n source texels, n big enough to reach
// every source texel under it.
void draw_box_filtered(GfxPipelines& p, gpu::Device& device, gpu::CommandEncoder& encoder,
                       const std::shared_ptr<gpu::BindGroup>& source_group, gpu::PixelRect dst,
                       const std::shared_ptr<gpu::Texture>& target, gpu::PixelRect src);

// Copies w × h base units from slot src at (sx, sy) to slot dst at (dx, dy):
// a texel copy at equal scales (through a scratch texture within one slot),
// a box-filtered draw otherwise. Missing or free slots copy nothing.
void copy_texture_region(GfxPipelines& p, gpu::Device& device, std::vector<GpuTexture>& textures,
                         gpu::CommandEncoder& encoder, std::uint32_t src, std::uint32_t sx, std::uint32_t sy,
                         std::uint32_t dst, std::uint32_t dx, std::uint32_t dy, std::uint32_t w, std::uint32_t h);

}  // namespace velk::render
