// The synthetic game folder as a person sees it in the built program: one
// scripted practice run of stage 1 (invulnerable, the shot tapped), shot at
// the title, the stage with its bullets, its conversation, the spell card and
// the result screen, each checked for what a person would look at. The five
// shots are five runs of the program, taken side by side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <string>

#include "velk/render/image.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_front_end.hpp"
#include "window_helpers.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// From the title down to "Practice Start", through its choices, then the
// shot tapped every 31 frames (a held key pages no conversation), the last
// tap held on from before the result screen opens: a press there would
// leave it for the title.
std::string practice_run() {
  std::string s = "200:0,1:32,10:0,1:32,10:0,1:32,10:0,";
  for (int i = 0; i < 6; ++i) s += "1:1,40:0,";
  for (int i = 0; i < 53; ++i) s += "30:1,1:0,";
  return s + "100000:1\n";
}

class DemoFolderWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does that by itself)";
    testing::write_game_folder(games / "g");
    testing::write_file(home / "input.txt", testing::bytes_of(practice_run()));
  }

  // The frame the program shows at logic frame `frame` of the scripted run
  // (or of a plain start), drawn at eight frames a draw without waiting for
  // the display. The conversation and the result screen show the same pixels
  // at that frame as at the game's own pace; the stage's sprites animate by
  // the frames drawn, so their shots keep eight frames a draw. Each shot is a
  // run of its own in a HOME of its own, started at once: the picture comes
  // with get().
  std::future<render::RgbaImage> shot(std::uint64_t frame, bool scripted) {
    std::string args = "--no-launcher --turbo 8 --shot " + std::to_string(frame);
    if (scripted) args += " --unlock --invuln --input " + (home / "input.txt").string();
    const fs::path run_home = home / ("shot-" + std::to_string(frame));
    fs::create_directories(run_home);
    return std::async(std::launch::async, [this, run_home, args] { return window_test::take_shot(run_home, args, games / "g"); });
  }

  TempDir home{"home"};
  TempDir games{"games"};
};

// The pixels of a box that match.
int count(const render::RgbaImage& img, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& match) {
  if (img.width != 640 || img.height != 480) return -1;
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 4;
      n += match({img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]}) ? 1 : 0;
    }
  }
  return n;
}

bool near(Rgb p, Rgb want, int by) {
  return std::abs(p.r - want.r) <= by && std::abs(p.g - want.g) <= by && std::abs(p.b - want.b) <= by;
}
bool white(Rgb p) { return p.r > 215 && p.g > 215 && p.b > 215; }

TEST_F(DemoFolderWindow, EachScreenShowsWhatAPersonLooksFor) {
  auto title = shot(120, false), stage = shot(660, true), conversation = shot(730, true), spell = shot(1250, true),
       result = shot(2220, true);
  {
    SCOPED_TRACE("title");
    const auto img = title.get();
    // The name in cream capitals across the top, the first entry in yellow.
    EXPECT_GT(count(img, 100, 70, 540, 150, [](Rgb p) { return near(p, {255, 235, 190}, 30); }), 800);
    EXPECT_GT(count(img, 405, 240, 460, 258, [](Rgb p) { return p.r > 200 && p.g > 190 && p.b < 200; }), 20);
  }
  {
    SCOPED_TRACE("stage with bullets");
    const auto img = stage.get();
    // The HUD's score digits read white over the dark panel; round bullets
    // are red in the play area, the power items the enemies dropped are
    // darker red boxes with their letter; the ship is light blue.
    EXPECT_GT(count(img, 488, 38, 624, 72, white), 60);
    EXPECT_GT(count(img, 32, 16, 416, 464, [](Rgb p) { return near(p, {255, 60, 60}, 25); }), 30);
    EXPECT_GT(count(img, 32, 16, 416, 464, [](Rgb p) { return near(p, {220, 50, 50}, 12); }), 30);
    EXPECT_GT(count(img, 32, 16, 416, 464, [](Rgb p) { return near(p, {120, 200, 255}, 25); }), 5);
  }
  {
    SCOPED_TRACE("conversation");
    const auto img = conversation.get();
    // The first speaker's line is light text in the dialogue box's first
    // band; the faces look on from above the box.
    const int x0 = static_cast<int>(testing::DIALOGUE_LINE_X - testing::DIALOGUE_LINE_WIDTH / 2);
    const int y0 = static_cast<int>(testing::DIALOGUE_LINE_Y) - 8;
    EXPECT_GT(count(img, x0, y0, x0 + static_cast<int>(testing::DIALOGUE_LINE_WIDTH), y0 + 16,
                    [](Rgb p) { return p.r > 150 && p.g > 150 && p.b > 150; }), 40);
    EXPECT_GT(count(img, 32, 16, 416, 384, [](Rgb p) { return near(p, {255, 224, 200}, 12); }), 500);
  }
  {
    SCOPED_TRACE("spell card");
    const auto img = spell.get();
    // The card's name reads in light text under the boss's gauge, and its
    // green oval bullets fill the play area; the card's night-violet field
    // has replaced the green ground, and the boss's portrait looks in.
    EXPECT_GT(count(img, 32, 28, 416, 44, [](Rgb p) { return p.r > 150 && p.g > 150 && p.b > 150; }), 60);
    EXPECT_GT(count(img, 32, 16, 416, 464, [](Rgb p) { return p.g > 200 && p.r < 150 && p.b < 150; }), 200);
    EXPECT_GT(count(img, 32, 16, 416, 464, [](Rgb p) { return p.b > 65 && p.b > p.r + 20 && p.r > p.g + 15; }), 60000);
    EXPECT_LT(count(img, 32, 16, 416, 464, [](Rgb p) { return p.g > p.r + 30 && p.g > p.b + 30 && p.g < 200; }), 2000);
    EXPECT_GT(count(img, 32, 16, 416, 464, [](Rgb p) { return near(p, {255, 224, 200}, 12); }), 500);
  }
  {
    SCOPED_TRACE("result");
    const auto img = result.get();
    // A run with cheats saves no replay: the screen says so in white under
    // the grey rows of the replay slots, the first slot's row lit red.
    EXPECT_GT(count(img, 192, 364, 448, 381, white), 60);
    EXPECT_GT(count(img, 96, 110, 560, 340, [](Rgb p) { return near(p, {128, 128, 128}, 30); }), 400);
    EXPECT_GT(count(img, 96, 96, 560, 124, [](Rgb p) { return p.r > 200 && p.g < 160 && p.b < 160; }), 30);
  }
}

}  // namespace
}  // namespace velk
