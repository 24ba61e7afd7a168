// Texture primitives on the GPU: creation, the box filter and region copies.
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "velk/render/texture.hpp"

namespace velk::render {
namespace {

using testing::read_texture;
using testing::shared_device;

struct Primitives : ::testing::Test {
  void SetUp() override {
    device = shared_device();
    ASSERT_TRUE(device);
    pipelines = create_pipelines(*device, gpu::Format::Rgba8Unorm);
  }
  // Slot pixels whose red channel numbers the texel (x + 16 × y), green 0.
  static std::vector<std::uint8_t> numbered(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) px.insert(px.end(), {std::uint8_t(x + 16 * y), 0, 0, 255});
    return px;
  }
  std::shared_ptr<gpu::Device> device;
  GfxPipelines pipelines;
};

TEST_F(Primitives, TextureWithoutPixelsIsTransparentBlack) {
  auto t = create_gpu_texture(pipelines, *device, 3, 2, 2, std::nullopt, gpu::Format::Rgba8Unorm);
  EXPECT_EQ(t.texture->size(), (gpu::Extent{6, 4}));
  auto img = read_texture(*device, t.texture);
  EXPECT_EQ(img, std::vector<std::uint8_t>(6 * 4 * 4, 0));
}

TEST_F(Primitives, BoxFilterAveragesWhenReducingAndCopiesAtOneToOne) {
  // A 4×4 source of four flat 2×2 blocks (40, 80, 120, 160) reduced into 2×2.
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const std::uint8_t v = static_cast<std::uint8_t>(40 * (1 + (x / 2) + 2 * (y / 2)));
      px.insert(px.end(), {v, v, v, 255});
    }
  // Make one texel of the first block different, so the mean shows: (40·3 + 0) / 4 = 30.
  px[0] = 0;
  auto src = create_gpu_texture(pipelines, *device, 4, 4, 1, px, gpu::Format::Rgba8Unorm);
  auto dst = create_gpu_texture(pipelines, *device, 2, 2, 1, std::nullopt, gpu::Format::Rgba8Unorm);
  auto group = device->create_bind_group(pipelines.texture_layout, {{src.texture, pipelines.nearest_sampler, nullptr}});
  auto enc = device->create_encoder();
  draw_box_filtered(pipelines, *device, *enc, group, {0, 0, 2, 2}, dst.texture, {0, 0, 4, 4});
  device->queue().submit(enc->finish());
  auto img = read_texture(*device, dst.texture);
  EXPECT_EQ(img[0], 30);
  EXPECT_EQ(img[1], 40);
  EXPECT_EQ(img[4], 80);
  EXPECT_EQ(img[8], 120);
  EXPECT_EQ(img[12], 160);

  // n = 1 with equal sizes copies texels into the target rectangle only.
  auto big = create_gpu_texture(pipelines, *device, 6, 6, 1, std::nullopt, gpu::Format::Rgba8Unorm);
  enc = device->create_encoder();
  draw_box_filtered(pipelines, *device, *enc, group, {1, 2, 4, 4}, big.texture, {0, 0, 4, 4});
  device->queue().submit(enc->finish());
  img = read_texture(*device, big.texture);
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 5 && y >= 2 && y < 6;
      const std::uint8_t want = inside ? px[((y - 2) * 4 + (x - 1)) * 4] : 0;
      EXPECT_EQ(img[(y * 6 + x) * 4], want) << x << "," << y;
    }
}

TEST_F(Primitives, CopyWithinOneSlotReadsASnapshotOfTheSource) {
  std::vector<GpuTexture> slots;
  slots.push_back(create_gpu_texture(pipelines, *device, 8, 1, 1, numbered(8, 1), gpu::Format::Rgba8Unorm));
  // Overlapping: columns 0..4 onto 2..6; a texel-by-texel copy would smear.
  auto enc = device->create_encoder();
  copy_texture_region(pipelines, *device, slots, *enc, 0, 0, 0, 0, 2, 0, 5, 1);
  device->queue().submit(enc->finish());
  auto img = read_texture(*device, slots[0].texture);
  const std::uint8_t want[8] = {0, 1, 0, 1, 2, 3, 4, 7};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(img[x * 4], want[x]) << x;
}

TEST_F(Primitives, CopyBetweenScalesEnlargesThroughTheBoxFilter) {
  std::vector<GpuTexture> slots;
  slots.push_back(create_gpu_texture(pipelines, *device, 2, 2, 1, numbered(2, 2), gpu::Format::Rgba8Unorm));
  slots.push_back(create_gpu_texture(pipelines, *device, 2, 2, 2, std::nullopt, gpu::Format::Rgba8Unorm));
  slots.push_back(GpuTexture{});  // a free slot: copies into or out of it do nothing
  auto enc = device->create_encoder();
  copy_texture_region(pipelines, *device, slots, *enc, 0, 0, 0, 1, 0, 0, 2, 2);
  copy_texture_region(pipelines, *device, slots, *enc, 2, 0, 0, 1, 0, 0, 2, 2);
  copy_texture_region(pipelines, *device, slots, *enc, 0, 0, 0, 9, 0, 0, 2, 2);
  device->queue().submit(enc->finish());
  auto img = read_texture(*device, slots[1].texture);
  // Each source texel becomes a 2×2 block of the same value.
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(img[(y * 4 + x) * 4], (x / 2) + 16 * (y / 2)) << x << "," << y;
}

}  // namespace
}  // namespace velk::render
