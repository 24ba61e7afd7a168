// Texture primitives: creation at a scale, CPU resampling, region copies and
// the box-filtered draw.
#include "velk/render/texture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "velk/base/cast.hpp"

namespace velk::render {

using namespace gpu;

// The size is given unscaled and s multiplies it: w 100, h 50 and s 2 allocate 200 by 100 texels,
// while the returned width and height stay 100 and 50. Given pixels must already be at the
// multiplied size, in rows without padding.
GpuTexture create_gpu_texture(const GfxPipelines& p, Device& device, std::uint32_t w, std::uint32_t h,
                              std::uint32_t s, std::optional<std::span<const std::uint8_t>> pixels, Format format) {
  const std::uint32_t pw = w * s;
  const std::uint32_t ph = h * s;
  GpuTexture t;
  t.texture = device.create_texture({"slot", {pw, ph}, format,
                                     texture_usage::COPY_SRC | texture_usage::COPY_DST | texture_usage::SAMPLED |
                                         texture_usage::RENDER_ATTACHMENT});
  const std::uint32_t row = pw * bytes_per_texel(format);
  if (pixels) {
    device.queue().write_texture(*t.texture, {0, 0}, {pw, ph}, *pixels, row);
  } else {
    // Without pixels the texture is filled with explicit zeros; the size_t factor keeps the byte
    // count from wrapping at 32 bits.
    const std::vector<std::uint8_t> zero(std::size_t{row} * ph, 0);
    device.queue().write_texture(*t.texture, {0, 0}, {pw, ph}, zero, row);
  }
  // The one texture is bound with two samplers, so a draw selects its filtering by picking a group
  // instead of creating one.
  t.bind_group = device.create_bind_group(p.texture_layout, {{t.texture, p.quad_sampler, nullptr}});
  t.nearest_group = device.create_bind_group(p.texture_layout, {{t.texture, p.quad_nearest_sampler, nullptr}});
  t.width = w;
  t.height = h;
  t.scale = s;
  return t;
}

// Converts an image held at scale a to scale b by averaging an n by n grid of point samples for
// each output texel. w and h are unscaled, so pixels should hold w * a by h * a texels of four
// bytes.
std::vector<std::uint8_t> rescale_rgba(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                       std::uint32_t a, std::uint32_t b) {
  if (a == b) return {pixels.begin(), pixels.end()};
  const std::size_t ow = std::size_t{w} * b, oh = std::size_t{h} * b;
  const std::size_t sw = std::size_t{w} * a, sh = std::size_t{h} * a;
  std::vector<std::uint8_t> out(ow * oh * 4, 0);
  // Returning here keeps sw - 1 and sh - 1 from wrapping around and r from being a division by
  // zero.
  if (sw == 0 || sh == 0 || b == 0) return out;
  const float r = static_cast<float>(a) / static_cast<float>(b);
  // From scale 3 to 2, r is 1.5 and n is 2: output column 0 samples source positions 0.375 and
  // 1.125, which are columns 0 and 1. When enlarging, r is below 1 and n is 1, so source texels
  // are repeated, not blended.
  const std::uint32_t n = std::max<std::uint32_t>(base::saturating_cast<std::uint32_t>(std::ceil(r)), 1);
  const std::uint32_t nn = n * n;
  for (std::size_t y = 0; y < oh; ++y) {
    for (std::size_t x = 0; x < ow; ++x) {
      std::uint32_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t j = 0; j < n; ++j) {
        const float fy = ((static_cast<float>(j) + 0.5f) / static_cast<float>(n) + static_cast<float>(y)) * r;
        // The clamp keeps a float product that rounds up to the edge inside the last row.
        const std::size_t row = std::min<std::size_t>(base::saturating_cast<std::size_t>(std::floor(fy)), sh - 1);
        for (std::uint32_t i = 0; i < n; ++i) {
          const float fx = ((static_cast<float>(i) + 0.5f) / static_cast<float>(n) + static_cast<float>(x)) * r;
          const std::size_t col =
              std::min<std::size_t>(base::saturating_cast<std::size_t>(std::floor(fx)), sw - 1);
          const std::size_t at = (row * sw + col) * 4;
          // Input shorter than the stated size reads as zero bytes instead of past its end.
          for (int c = 0; c < 4; ++c) sum[c] += at + c < pixels.size() ? pixels[at + c] : 0;
        }
      }
      std::uint8_t* o = &out[(y * ow + x) * 4];
      // Adding half the divisor rounds to nearest: a sum of 10 over 4 samples gives 12 / 4 = 3.
      for (int c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>((sum[c] + nn / 2) / nn);
    }
  }
  return out;
}

void draw_box_filtered(GfxPipelines& p, Device& device, CommandEncoder& encoder,
                       const std::shared_ptr<BindGroup>& source_group, PixelRect dst,
                       const std::shared_ptr<Texture>& target, PixelRect src) {
  if (dst.width == 0 || dst.height == 0) return;
  auto pipeline = box_filter_pipeline(p, device, target->format());
  const float d[4] = {static_cast<float>(dst.x), static_cast<float>(dst.y), static_cast<float>(dst.width),
                      static_cast<float>(dst.height)};
  const float s[4] = {static_cast<float>(src.x), static_cast<float>(src.y), static_cast<float>(src.width),
                      static_cast<float>(src.height)};
  // The axis that shrinks more sets n for both: 400 by 100 drawn into 100 by 100 has ratios 4 and
  // 1, so n is 4.
  const float ratio = std::max(s[2] / d[2], s[3] / d[3]);
  const float n = std::max(std::ceil(ratio), 1.0f);
  const float record[12] = {d[0], d[1], d[2], d[3], s[0], s[1], s[2], s[3], n, 0, 0, 0};
  auto uniform = device.create_buffer({"box filter", sizeof record, buffer_usage::UNIFORM | buffer_usage::COPY_DST});
  device.queue().write_buffer(*uniform, 0, {reinterpret_cast<const std::uint8_t*>(record), sizeof record});
  auto group = device.create_bind_group(p.uniform_layout, {{nullptr, nullptr, uniform}});
  // Load keeps what the target already holds outside dst, and the viewport below confines the draw
  // to dst.
  auto pass = encoder.begin_render_pass({{target, LoadOp::Load, StoreOp::Store, {0, 0, 0, 0}}, std::nullopt});
  pass->set_viewport({d[0], d[1], d[2], d[3], 0, 1});
  pass->set_pipeline(pipeline);
  pass->set_bind_group(0, source_group);
  pass->set_bind_group(1, group);
  pass->draw(3);
  pass->end();
}

// Positions and sizes are unscaled and are multiplied by each texture's own scale. An index out of
// range or a texture that is not live makes the call do nothing.
void copy_texture_region(GfxPipelines& p, Device& device, std::vector<GpuTexture>& textures,
                         CommandEncoder& encoder, std::uint32_t src, std::uint32_t sx, std::uint32_t sy,
                         std::uint32_t dst, std::uint32_t dx, std::uint32_t dy, std::uint32_t w, std::uint32_t h) {
  if (src >= textures.size() || dst >= textures.size() || !textures[src].live() || !textures[dst].live()) return;
  const GpuTexture& from = textures[src];
  const GpuTexture& to = textures[dst];
  const std::uint32_t e = from.scale, f = to.scale;
  if (e == f) {
    const Origin so{sx * e, sy * e}, d{dx * e, dy * e};
    const Extent size{w * e, h * e};
    if (src != dst) {
      encoder.copy_texture_to_texture(from.texture, so, to.texture, d, size);
      return;
    }
    // Within one texture the two regions may overlap, so the texels go through a scratch texture
    // of exactly the region's size.
    auto scratch = device.create_texture({"self-copy scratch", size, from.texture->format(),
                                          texture_usage::COPY_SRC | texture_usage::COPY_DST});
    encoder.copy_texture_to_texture(from.texture, so, scratch, {0, 0}, size);
    encoder.copy_texture_to_texture(scratch, {0, 0}, to.texture, d, size);
    return;
  }
  // Differing scales need resampling: from scale 2 to 3, a width of 10 reads 20 texels and writes
  // 30.
  auto group = device.create_bind_group(p.texture_layout, {{from.texture, p.nearest_sampler, nullptr}});
  draw_box_filtered(p, device, encoder, group, {dx * f, dy * f, w * f, h * f}, to.texture,
                    {sx * e, sy * e, w * e, h * e});
}

}  // namespace velk::render
