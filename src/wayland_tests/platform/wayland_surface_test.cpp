// The renderer presenting into the window system's own Wayland window, read
// back from the compositor: the picture right side up, and the same picture
// after a forced device loss has rebuilt the device and the surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/app.hpp"
#include "platform/window_system.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/surface.hpp"
#include "velk/testing/bytes.hpp"
#include "wayland_helpers.hpp"

namespace velk {
namespace {

using namespace wayland_test;

std::shared_ptr<const std::vector<std::uint8_t>> flat(std::uint32_t w, std::uint32_t h, output::Rgba8 c) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {c.r, c.g, c.b, c.a});
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
}

TEST(WaylandSurface, AFrameShowsRightSideUpAndAForcedDeviceLossBringsItBack) {
  expect_compositor();
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  std::string error;
  std::unique_ptr<WindowSystem> loop = make_sdl_window_system(&error);
  ASSERT_NE(loop, nullptr) << error;
  ASSERT_TRUE(loop->create_window({"velk", {640, 480}, false}));
  const NativeWindowHandles h = loop->native_handles();
  ASSERT_NE(h.wayland_display, nullptr);
  EXPECT_EQ(h.x11_window, 0u);
  EXPECT_EQ(loop->scale_factor(), 1.0);
  auto instance = render::gpu::create_gles_wayland_instance(h.wayland_display);
  ASSERT_TRUE(instance) << instance.error().message;
  auto made = render::Gfx::create_for_window(std::move(*instance), native_window_target(*loop), false);
  ASSERT_TRUE(made) << made.error();
  std::unique_ptr<render::Gfx> gfx = std::move(*made);

  // A red top half from a texture of its own and a blue bottom half.
  output::DrawList list;
  std::optional<output::TextureId> tex;
  const auto draw = [&] {
    if (!tex) tex = list.register_rgba(4, 4, output::SlotKind::AnmTexture, nullptr, flat(4, 4, {255, 0, 0, 255}));
    list.push(output::TexRect{*tex, 0, 0, 640, 240, 0, 0, 1, 1, {255, 255, 255, 255}, 0});
    list.push(output::TexRect{0, 0, 240, 640, 240, 0, 0, 1, 1, {0, 0, 255, 255}, 0});
    list.push(output::Present{});
    gfx->submit(list);
  };
  const testing::TempDir dir{"capture"};
  render::RgbaImage shown;
  const auto red_over_blue = [&] {
    const std::optional<WindowRect> rect = window_rect();
    if (!rect) return false;
    shown = capture(*rect, dir / "capture.png");
    if (shown.width != 640 || shown.height != 480) return false;
    const auto rgb = [&](std::uint32_t x, std::uint32_t y) {
      const std::size_t i = (std::size_t{y} * shown.width + x) * 4;
      return std::uint32_t{shown.pixels[i]} << 16 | std::uint32_t{shown.pixels[i + 1]} << 8 | shown.pixels[i + 2];
    };
    return rgb(320, 20) == 0xFF0000u && rgb(320, 460) == 0x0000FFu;
  };
  draw();
  EXPECT_TRUE(wait_until(red_over_blue)) << shown.width << "×" << shown.height;

  gfx->force_loss_frame = gfx->frame_count() + 1;
  draw();  // presented, then the device is destroyed
  EXPECT_TRUE(gfx->lost());
  draw();  // rebuilt first, with a new surface on the same window
  EXPECT_FALSE(gfx->lost());
  EXPECT_EQ(gfx->device_generation(), 1u);
  EXPECT_TRUE(wait_until(red_over_blue));
  gfx.reset();
}

}  // namespace
}  // namespace velk
