// The launcher's text through a new painter: a frame laid out while the atlas
// still named the old painter's texture is drawn with the new one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/render_frame.hpp"
#include "settings/settings.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/ui_frame.hpp"
#include "headless_gfx.hpp"

namespace velk::launcher_text_gpu_tests {
namespace {

constexpr std::uint32_t W = 960, H = 720;

std::size_t bright(const render::RgbaImage& image) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
    n += image.pixels[i] > 150 && image.pixels[i + 1] > 140 && image.pixels[i + 2] > 150;
  return n;
}

TEST(LauncherTextGpu, TextIsDrawnByANewPainterForAnotherDeviceGeneration) {
  auto device = testing::headless_device();
  ASSERT_TRUE(device) << device.error().message;
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  LauncherUi ui{Launcher(s)};
  double t = 0;
  auto frame = [&](std::uint32_t generation) {
    bool repaint = false;
    (void)ui.layout({W, H, {}, 1.0f}, t, repaint);
    auto image = render::render_ui_frame_offscreen(
        **device, W, H, {0, 0, 0, 255},
        [&](render::gpu::CommandEncoder& e, const render::OverlayTarget& target) { ui.draw(e, target, generation); });
    EXPECT_TRUE(image) << (image ? "" : image.error());
    return image ? std::move(*image) : render::RgbaImage{};
  };
  render::RgbaImage settled;
  for (int i = 0; i < 6; ++i) settled = frame(0);
  const std::size_t text = bright(settled);
  ASSERT_GT(text, 500u);
  // Each new generation makes a new painter, which uploads the atlas again
  // after the frame was laid out. A recording of the old painter's last frame,
  // not yet submitted, keeps its atlas texture alive meanwhile, so the new
  // texture is another object.
  auto spare = (*device)->create_texture({"spare", {W, H}, render::gpu::Format::Rgba8Unorm,
                                          render::gpu::texture_usage::RENDER_ATTACHMENT});
  const render::OverlayTarget spare_target{**device, (*device)->queue(), spare, W, H, {0, 0, W, H},
                                           render::gpu::Format::Rgba8Unorm};
  for (std::uint32_t generation = 1; generation <= 3; ++generation) {
    auto held = (*device)->create_encoder();
    ui.draw(*held, spare_target, generation - 1);
    const render::RgbaImage again = frame(generation);
    EXPECT_EQ(bright(again), text) << "generation " << generation;
    EXPECT_TRUE(again.pixels == settled.pixels) << "generation " << generation;
  }
}

}  // namespace
}  // namespace velk::launcher_text_gpu_tests
