// A screen frame drawn offscreen on llvmpipe and read back.
#include <imgui.h>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "velk/render/overlay_ui.hpp"
#include "velk/render/ui_frame.hpp"

namespace velk::render {
namespace {

constexpr PageColour PAGE{16, 8, 10, 255};

std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

TEST(UiFrameGpu, OffscreenFrameReadsBackThePageAndATranslucentFill) {
  auto device = testing::shared_device();
  ASSERT_TRUE(device);
  OverlayUi ui;
  auto image = render_ui_frame_offscreen(*device, 64, 32, PAGE, [&](gpu::CommandEncoder& enc, const OverlayTarget& t) {
    render_overlay_ui(ui, enc, t, [](ImDrawList& list) {
      list.AddRectFilled(ImVec2(32, 0), ImVec2(64, 32), IM_COL32(255, 255, 255, 128));
    });
  });
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, 64u);
  ASSERT_EQ(image->height, 32u);
  EXPECT_EQ(pixel(*image, 4, 4), PAGE);
  // Half white over the page colour.
  const auto mixed = pixel(*image, 48, 16);
  EXPECT_NEAR(mixed[0], 16 + (255 - 16) * 128 / 255, 2);
  EXPECT_NEAR(mixed[1], 8 + (255 - 8) * 128 / 255, 2);
  EXPECT_NEAR(mixed[2], 10 + (255 - 10) * 128 / 255, 2);

  // A frame too large for the device is refused, not drawn.
  EXPECT_FALSE(render_ui_frame_offscreen(*device, 0, 32, PAGE, {}));
  EXPECT_FALSE(render_ui_frame_offscreen(*device, device->info().limits.max_texture_dimension_2d + 1, 1, PAGE, {}));
}

}  // namespace
}  // namespace velk::render
