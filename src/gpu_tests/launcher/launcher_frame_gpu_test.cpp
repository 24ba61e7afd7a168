// The launcher's home screen drawn by llvmpipe into the renderer's headless
// window target, through the view's own frame: its text and rows, and the
// same picture again once the device has been lost and made anew.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_dialogs.hpp"
#include "headless_gfx.hpp"
#include "launcher/view.hpp"
#include "platform/window_system.hpp"
#include "settings/settings.hpp"
#include "velk/render/gfx.hpp"

namespace velk {
namespace {

struct LauncherOnGpu {
  FakeWindowSystem window;
  std::unique_ptr<LauncherView> view;

  LauncherOnGpu(std::uint32_t w, std::uint32_t h) {
    auto gfx = testing::headless_gfx();
    if (!gfx) return;
    gfx->headless_window_frames = true;
    window.size = {w, h};
    Settings settings = Settings::built_in();
    settings.paths.config_dir.reset();
    view = std::make_unique<LauncherView>(std::move(gfx), StartState::Home, "", settings,
                                          std::make_unique<testing::FakeDialogs>());
  }
  render::Gfx& gfx() { return view->gfx(); }
  // One frame; its picture.
  render::RgbaImage frame() {
    gfx().last_window_frame.reset();
    view->frame(window);
    EXPECT_TRUE(gfx().last_window_frame && *gfx().last_window_frame);
    if (!gfx().last_window_frame || !*gfx().last_window_frame) return {};
    return **gfx().last_window_frame;
  }
  // Frames until two in a row agree (the glyphs asked for are baked, the
  // title picture's placeholder is in); the last one's picture.
  render::RgbaImage settle();
};

// Pixels unlike the page's colour (the top-left corner): text, rows, frames.
std::size_t ink(const render::RgbaImage& img) {
  if (img.pixels.size() < 4) return 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(img.pixels[i + c]) - int(img.pixels[c])) > 24) {
        ++n;
        break;
      }
    }
  }
  return n;
}

// Pixels that differ by more than a rounding step.
std::size_t differing(const render::RgbaImage& a, const render::RgbaImage& b) {
  if (a.pixels.size() != b.pixels.size()) return a.pixels.size() + b.pixels.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < a.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > 2) {
        ++n;
        break;
      }
    }
  }
  return n;
}

render::RgbaImage LauncherOnGpu::settle() {
  render::RgbaImage img = frame();
  for (int i = 0; i < 8; ++i) {
    render::RgbaImage next = frame();
    const bool same = differing(img, next) == 0;
    img = std::move(next);
    if (same) break;
  }
  return img;
}

TEST(LauncherFrameGpu, TheHomeScreenIsDrawnAgainAfterADeviceLoss) {
  LauncherOnGpu f(1280, 960);
  if (!f.view) GTEST_SKIP() << "no EGL device";
  const render::RgbaImage before = f.settle();
  ASSERT_EQ(before.width, 1280u);
  // The caption, the Play button, the game-folder row and the tab bar.
  const std::size_t drawn = ink(before);
  ASSERT_GT(drawn, 5000u);

  // The frame after the loss is laid out before the new device's painter is
  // made: it must still be drawn whole, text included.
  const std::uint32_t generation = f.gfx().device_generation();
  f.gfx().force_loss_frame = f.gfx().frame_count() + 1;
  (void)f.frame();  // the device is lost after this one presents
  const render::RgbaImage after = f.frame();
  ASSERT_NE(f.gfx().device_generation(), generation);
  EXPECT_EQ(ink(after), drawn);
  EXPECT_EQ(differing(before, after), 0u);
}

}  // namespace
}  // namespace velk
