// The port HUD and the hitbox view in the built program, on the synthetic
// game folder under an X server of the test's own: a shot with and without
// the input display, held keys lighting it, the now-playing title, F3's ring,
// the transport buttons of a replay and a click that pauses it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "velk/render/image.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_replay.hpp"
#include "window_helpers.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using window_test::sh;
using window_test::wait_until;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

class HudWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does that by itself)";
    testing::write_game_folder(games / "g");
  }
  void TearDown() override {
    if (program_.joinable()) {
      if (display_ && window_) close();
      program_.join();
    }
    if (display_) XCloseDisplay(display_);
  }
  std::string env() const { return window_test::program_env(home.path()) + "SPDLOG_LEVEL=info "; }
  std::string log() const { return window_test::text_of(home / "out.txt"); }
  bool wait_for_log(const char* line) {
    return wait_until(window_test::log_count(home / "out.txt", line));
  }
  // Starts the program with the arguments and finds its window.
  void start(const std::string& args) {
    const std::string cmd = env() + velk::testing::program_path() + " " + args + " " + (games / "g").string() + " >" +
                            (home / "out.txt").string() + " 2>&1";
    program_ = std::thread([cmd] { std::system(cmd.c_str()); });
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    id_ = window_test::find_window();
    ASSERT_FALSE(id_.empty());
    window_ = std::stoul(id_);
    sh("xdotool windowfocus --sync " + id_ + " 2>/dev/null");
  }
  void xdo(const std::string& what) { sh("xdotool " + what + " 2>/dev/null"); }
  const std::string& id() const { return id_; }
  // The window's pixel now, as the X server holds it.
  Rgb pixel(int x, int y) {
    XImage* img = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return {};
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
  }
  // Counts the pixels of a region that match.
  int count(int x0, int y0, int w, int h, const std::function<bool(Rgb)>& match) {
    XImage* img = XGetImage(display_, window_, x0, y0, w, h, AllPlanes, ZPixmap);
    if (!img) return -1;
    int n = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        n += match({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                    static_cast<int>(p & 0xFF)})
                 ? 1
                 : 0;
      }
    }
    XDestroyImage(img);
    return n;
  }
  // The mean x of the matching pixels of a region (-1 without any).
  double mean_x(int x0, int y0, int w, int h, const std::function<bool(Rgb)>& match) {
    XImage* img = XGetImage(display_, window_, x0, y0, w, h, AllPlanes, ZPixmap);
    if (!img) return -1;
    double sum = 0;
    int n = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        if (match({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)})) {
          sum += x0 + x;
          ++n;
        }
      }
    }
    XDestroyImage(img);
    return n > 10 ? sum / n : -1;
  }
  void close() {
    window_test::send_close(display_, window_);
    window_ = 0;
  }
  // A shot run's picture.
  render::RgbaImage shot(const std::string& args) { return window_test::take_shot(home.path(), args, games / "g"); }

  TempDir home{"home"};
  TempDir games{"games"};

 private:
  std::thread program_;
  Display* display_ = nullptr;
  Window window_ = 0;
  std::string id_;
};

TEST_F(HudWindow, TheInputDisplayChangesTheShotOnlyInsideItsBox) {
  const render::RgbaImage plain = shot("--stage 1 --shot 40 --turbo 4");
  const render::RgbaImage shown = shot("--stage 1 --shot 40 --turbo 4 --input-display top-left");
  ASSERT_EQ(plain.width, 640u);
  ASSERT_EQ(shown.pixels.size(), plain.pixels.size());
  // A 480 high window: u = 15, the box from (7.5, 7.5) to (151.5, 58.5).
  int inside = 0, outside = 0;
  for (std::uint32_t y = 0; y < 480; ++y) {
    for (std::uint32_t x = 0; x < 640; ++x) {
      const std::size_t i = (std::size_t{y} * 640 + x) * 4;
      const bool same = std::equal(&plain.pixels[i], &plain.pixels[i] + 3, &shown.pixels[i]);
      const bool in_box = x >= 7 && x <= 152 && y >= 7 && y <= 59;
      if (!same) ++(in_box ? inside : outside);
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 3000);
}

// The title menu starts the title track: its music-room title shows in the
// top-left corner and nowhere else. The title shows for four seconds of wall
// time from the drawn frame of the track's start (logic frame 13), its text
// from the next: the shot is of that frame, one logic frame a draw, since a
// loaded machine may take seconds over a few drawn frames.
TEST_F(HudWindow, NowPlayingShowsTheTitleTracksNameInTheCorner) {
  const render::RgbaImage plain = shot("--shot 14 --turbo 1");
  const render::RgbaImage shown = shot("--shot 14 --turbo 1 --now-playing on");
  ASSERT_EQ(plain.width, 640u);
  ASSERT_EQ(shown.pixels.size(), plain.pixels.size());
  int inside = 0, outside = 0, right = 0;
  for (std::uint32_t y = 0; y < 480; ++y) {
    for (std::uint32_t x = 0; x < 640; ++x) {
      const std::size_t i = (std::size_t{y} * 640 + x) * 4;
      if (std::equal(&plain.pixels[i], &plain.pixels[i] + 3, &shown.pixels[i])) continue;
      if (x >= 320 || y >= 60) {
        ++outside;
      } else {
        ++inside;
        right = std::max(right, static_cast<int>(x));
      }
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 2000);
  // "Now playing: No.1  Lantern Vigil" is wider than a box of half its length.
  EXPECT_GT(right, 160);
}

TEST_F(HudWindow, HeldShotAndRightLightTheirCellAndArrow) {
  start("--no-launcher --stage 1 --input-display top-left");
  ASSERT_TRUE(wait_for_log("stage 0 start")) << log();
  xdo("keydown --window " + id() + " z Right");
  auto pink = [](Rgb c) { return c.r > 150 && c.r > c.g + 50; };
  // The SHOT cell's left part and the right arrow, beside the labels.
  const bool lit = wait_until([&] { return pink(pixel(67, 22)) && pink(pixel(44, 33)); });
  const Rgb bomb = pixel(132, 22), left = pixel(22, 33);
  xdo("keyup --window " + id() + " z Right");
  EXPECT_TRUE(lit) << log();
  EXPECT_FALSE(pink(bomb));
  EXPECT_FALSE(pink(left));
}

TEST_F(HudWindow, F3ShowsTheHitBoxRingAtThePlayerThenEveryShape) {
  start("--no-launcher --stage 1");
  ASSERT_TRUE(wait_for_log("stage 0 start")) << log();
  auto ring_red = [](Rgb c) { return c.r > 200 && c.g < 90 && c.b < 90; };
  // The player starts at (192, 384) in the play area: (224, 400) on screen.
  const int before = count(174, 330, 100, 120, ring_red);
  xdo("key --window " + id() + " F3");
  ASSERT_TRUE(wait_for_log("hitboxes: player")) << log();
  EXPECT_TRUE(wait_until([&] { return count(174, 330, 100, 120, ring_red) > before + 20; })) << before;
  xdo("key --window " + id() + " F3");
  EXPECT_TRUE(wait_for_log("hitboxes: all")) << log();
}

TEST_F(HudWindow, AReplayWithTouchShowsTheTransportAndAClickOnTheSecondButtonPauses) {
  // A demo is not a replay the player watches: the file of demo 0 is.
  const fs::path file = home / "watch.rpy";
  testing::write_file(file, testing::demo_replay_files()[0].bytes);
  start("--no-launcher --replay " + file.string() + " --touch on --touch-mouse on");
  ASSERT_TRUE(wait_for_log("stage 0 start")) << log();
  // A 640 wide window at scale 1: the row of four 44-pixel buttons from x = 220,
  // 8 below the top; the icons are light grey.
  auto icon = [](Rgb c) { return c.r > 200 && std::abs(c.r - c.g) < 12 && std::abs(c.g - c.b) < 12; };
  EXPECT_TRUE(wait_until([&] { return count(220, 8, 200, 44, icon) > 200; })) << log();
  EXPECT_LT(count(220, 60, 200, 44, icon), 50);
  xdo("mousemove --window " + id() + " 294 30");
  xdo("click --window " + id() + " 1");
  EXPECT_TRUE(wait_for_log("replay transport: Paused")) << log();
}

TEST_F(HudWindow, AMouseDragOnTheTouchControlsMovesThePlayer) {
  // The hitbox ring shows where the player is.
  start("--no-launcher --stage 1 --touch on --touch-mouse on --hitboxes player");
  ASSERT_TRUE(wait_for_log("stage 0 start")) << log();
  auto ring_red = [](Rgb c) { return c.r > 200 && c.g < 90 && c.b < 90; };
  // The ring's place in the play area (32, 16) to (416, 464) on screen.
  double x0 = -1;
  ASSERT_TRUE(wait_until([&] { return (x0 = mean_x(32, 16, 384, 448, ring_red)) > 0; })) << log();
  // In the move zone (the left of the window), pressed and pulled to the right.
  xdo("mousemove --window " + id() + " 150 300");
  xdo("mousedown --window " + id() + " 1");
  xdo("mousemove --window " + id() + " 190 300");
  const bool moved = wait_until([&] { return mean_x(32, 16, 384, 448, ring_red) > x0 + 20; });
  xdo("mouseup --window " + id() + " 1");
  EXPECT_TRUE(moved) << log();
}

}  // namespace
}  // namespace velk
