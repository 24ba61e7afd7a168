// The Replays tab and its two dialogs drawn by the software renderer, each
// written as a PNG beside the test for a look.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/screenshot.hpp"
#include "launcher/render_frame.hpp"
#include "launcher/replays_tab.hpp"
#include "velk/base/file.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/ui_frame.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/output_file.hpp"
#include "velk/testing/save_replays.hpp"
#include "headless_gfx.hpp"

namespace velk::replays_tab_picture_tests {
namespace {

// Renders one launcher window in three states, the plain list, a pending delete and the video
// dialog, and compares the middles of the pictures, so a dialog that never appears fails the test.
// Pictures holds the device, the UI and a simulated clock that every frame moves on. The test
// switches states by writing to the tab's fields between pictures, and the delete question has to
// be gone before the video dialog is set.
constexpr std::uint32_t W = 1280, H = 960;

struct Pictures {
  std::shared_ptr<render::gpu::Device> device;
  std::unique_ptr<LauncherUi> ui;
  double t = 0;

  render::RgbaImage frame() {
    bool repaint = false;
    ui->layout({W, H, {}, 1.0f}, t, repaint);
    // Layout sees a steady 60 frames a second, however long the rendering or the sleeps take.
    t += 1.0 / 60.0;
    auto image = render::render_ui_frame_offscreen(*device, W, H, {0, 0, 0, 255},
                                                   [&](render::gpu::CommandEncoder& e, const render::OverlayTarget& tg) {
                                                     ui->draw(e, tg, 0);
                                                   });
    EXPECT_TRUE(image) << (image ? "" : image.error());
    return image ? std::move(*image) : render::RgbaImage{};
  }
  // A few frames, so that new glyphs are baked and a new window has settled.
  render::RgbaImage settled() {
    // Gives up silently after 400 rounds, at least 800 ms of sleeping, so a title picture still
    // waiting by then does not fail here.
    for (int i = 0; i < 400; ++i) {
      frame();
      if (ui->launcher.title_picture.state() != TitlePicture::State::Waiting && !ui->ui.fonts->needs_rebuild()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    frame();
    return frame();
  }
};

void write_png(const render::RgbaImage& image, const char* name) {
  auto png = encode_png(image.pixels, image.width, image.height, PngColor::Rgb);
  // A failed ASSERT leaves only this function; the test itself carries on.
  ASSERT_TRUE(png);
  ASSERT_TRUE(base::write_file_synced(testing::output_file(name), std::span<const std::uint8_t>(*png)));
}

// How many pixels of the centre quarter differ between the two pictures.
std::size_t centre_changes(const render::RgbaImage& a, const render::RgbaImage& b) {
  std::size_t n = 0;
  // Rows 240 to 719 and columns 320 to 959, 307200 pixels in all; alpha is not compared.
  for (std::uint32_t y = H / 4; y < 3 * H / 4; ++y)
    for (std::uint32_t x = W / 4; x < 3 * W / 4; ++x) {
      const std::size_t i = (std::size_t{y} * W + x) * 4;
      if (a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] || a.pixels[i + 2] != b.pixels[i + 2]) ++n;
    }
  return n;
}

TEST(ReplaysTabPicture, TheListTheDeleteConfirmationAndTheVideoDialog) {
  auto device = testing::headless_device();
  ASSERT_TRUE(device) << device.error().message;
  testing::TempDir game, saves;
  testing::write_game_folder(game.path(), {.pack = true});
  testing::write_save_replays(saves / "replay");
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  s.set_by_key(SettingSource::CommandLine, "game_dir", game.path().string());
  s.set_by_key(SettingSource::CommandLine, "save_dir", saves.path().string());
  Launcher l(s);
  l.active_tab = 1;
  Pictures p{*device, std::make_unique<LauncherUi>(std::move(l))};
  // Refers into the UI that p owns, so what is written here shows in the next frame.
  ReplaysTab& tab = *p.ui->replays();

  const render::RgbaImage list = p.settled();
  ASSERT_EQ(list.pixels.size(), std::size_t{W} * H * 4);
  write_png(list, "replays-tab.png");

  tab.pending_delete = saves / "replay" / "vlk_01.rpy";
  const render::RgbaImage confirm = p.settled();
  write_png(confirm, "replays-delete.png");
  EXPECT_GT(centre_changes(list, confirm), 10000u);

  // The key press is handled in the single frame that follows, which must clear pending_delete.
  p.ui->input.presses.push_back(imui::KeyPress{imui::Key::Escape});
  p.frame();
  ASSERT_FALSE(tab.pending_delete);
  tab.video.dialog = VideoDialogState{saves / "replay" / "vlk_01.rpy", 2, true, false};
  const render::RgbaImage video = p.settled();
  write_png(video, "replays-video.png");
  EXPECT_GT(centre_changes(list, video), 10000u);
  // A lower bound than against the list, as both pictures have a dialog over the centre.
  EXPECT_GT(centre_changes(confirm, video), 1000u);
}

}  // namespace
}  // namespace velk::replays_tab_picture_tests
