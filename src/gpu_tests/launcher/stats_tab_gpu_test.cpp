// The Stats tab drawn by the launcher's painter on the software GL driver.
#include <gtest/gtest.h>

#include <fstream>

#include "app/screenshot.hpp"
#include "launcher/render_frame.hpp"
#include "launcher/stats_tab.hpp"
#include "settings/settings.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/ui_frame.hpp"
#include "velk/testing/bytes.hpp"
#include "headless_gfx.hpp"

namespace velk {
namespace {

// Writes a short stats log into a temporary save folder, points the launcher at it with the Stats
// tab active, and draws four frames offscreen. The log must come back as one run in the tab's
// summary, and the last picture must hold enough bright pixels to count as text before it is
// encoded as a PNG.
TEST(StatsTabGpu, AFrameOfTheTabRendersIntoAPng) {
  auto device = testing::headless_device();
  ASSERT_TRUE(device) << device.error().message;
  testing::TempDir save;
  {
    // The inner scope closes the stream, so the lines are on disk before the launcher looks for
    // them.
    std::ofstream out(save / "stats.jsonl");
    out << stats_event_line(stats::Start{PlayMode::Story, 0, 1, 0}, 1) << "\n"
        << stats_event_line(stats::Death{0}, 2) << "\n"
        << stats_event_line(stats::End{123'450, 7384, 0, RunEndReason::Quit}, 3) << "\n";
  }
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  s.set_by_key(SettingSource::CommandLine, "save_dir", save.path().string());
  Launcher l(s);
  StatsTab tab;
  // The test keeps the tab itself, so it can read stats_view after the UI has drawn; tab is
  // declared before ui and so outlives it.
  l.stats_tab = &tab;
  l.active_tab = 2;
  LauncherUi ui(std::move(l));
  const std::uint32_t w = 960, h = 720;
  const FrameGeometry geometry{w, h, {}, 1.0f};
  std::optional<render::RgbaImage> image;
  // Each frame replaces the one before, so only the fourth is examined.
  for (int i = 0; i < 4; ++i) {
    bool repaint = false;
    (void)ui.layout(geometry, i / 60.0, repaint);
    auto frame = render::render_ui_frame_offscreen(**device, w, h, {0, 0, 0, 255},
                                                   [&](render::gpu::CommandEncoder& e, const render::OverlayTarget& t) {
                                                     ui.draw(e, t, 0);
                                                   });
    ASSERT_TRUE(frame) << frame.error();
    image = std::move(*frame);
  }
  ASSERT_TRUE(tab.stats_view);
  // Start, death and end lines together make one run, not three.
  EXPECT_EQ(tab.stats_view->summary.runs, 1u);
  // The page's lower half holds text: bright pixels over the page colour.
  std::size_t bright = 0;
  for (std::uint32_t y = h / 2; y < h; ++y)
    for (std::uint32_t x = w / 2; x < w; ++x) {
      const std::uint8_t* p = &image->pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      // The comparison adds 1 or 0 per pixel, scanned over the lower right quarter.
      bright += p[0] > 150 && p[1] > 140 && p[2] > 150;
    }
  EXPECT_GT(bright, 50u);
  auto png = encode_png(image->pixels, image->width, image->height, PngColor::Rgb);
  ASSERT_TRUE(png) << png.error();
  // The temporary stream closes at the end of this statement, so the size read next covers all the
  // bytes.
  std::ofstream(save / "stats.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  EXPECT_GT(std::filesystem::file_size(save / "stats.png"), 1000u);
}

}  // namespace
}  // namespace velk
