// The drawn port menu in the built program's real window, tried as a new user
// would (a fresh HOME): F1 shows the panel beside the game, the keys reach a
// setting that is saved on closing, and a click on the Resume card closes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "menu_model.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "window_helpers.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using window_test::find_window;
using window_test::log_count;
using window_test::program_env;
using window_test::send_close;
using window_test::sh;
using window_test::text_of;
using window_test::wait_until;

// The window's pixel as 0xRRGGBB.
unsigned long pixel(Display* d, Window w, int x, int y) {
  XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0xFFFFFFFFul;
  const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFFul;
  XDestroyImage(img);
  return p;
}

TEST(PortMenuWindow, F1ShowsThePanelKeysSaveASettingAndAClickResumes) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does)";
  testing::TempDir home{"home"}, games{"games"};
  testing::write_game_folder(games / "g");
  const std::string env = program_env(home.path()) + "SPDLOG_LEVEL=info ";
  const std::string cmd = env + VELK_BINARY + " --no-launcher " + (games / "g").string() + " >" +
                          (home / "out.txt").string() + " 2>&1; echo $? >" + (home / "status").string();
  std::thread program([cmd] { std::system(cmd.c_str()); });
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const std::string id = find_window();
  ASSERT_FALSE(id.empty());
  const Window w = std::stoul(id);
  // A wide window: the menu's panel stands right of the picture.
  sh("xdotool windowsize --sync " + id + " 1280 720 2>/dev/null");
  sh("xdotool windowfocus --sync " + id + " 2>/dev/null");
  auto key = [&](const char* k) {
    sh(std::string("xdotool key --window ") + id + " " + k);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };
  // Steps wait for what they make happen (the n-th copy of a log line): a
  // loaded machine may take seconds where an idle one takes milliseconds.
  const fs::path out = home / "out.txt";
  EXPECT_TRUE(wait_until(log_count(out, "scene 0 -> 1", 1))) << "the game did not start: " << text_of(out);
  key("F1");
  EXPECT_TRUE(wait_until(log_count(out, "port menu: open", 1))) << text_of(out);
  EXPECT_TRUE(wait_until([&] { return pixel(d, w, 1277, 3) == 0x170C0Dul; }))
      << std::hex << pixel(d, w, 1277, 3);

  // Down to Settings, open it, down to "Now playing", toggle it, back, close.
  const MenuModel model = MenuModel::create(Settings::built_in(), false);
  const std::vector<std::string_view> rows = model.open_section_keys();
  const auto at = std::find(rows.begin(), rows.end(), "now_playing");
  ASSERT_NE(at, rows.end()) << "now_playing is a row of the first section";
  for (int i = 0; i < 4; ++i) key("Down");
  key("z");
  for (auto i = rows.begin(); i != at; ++i) key("Down");
  key("z");
  key("Escape");
  key("Escape");
  EXPECT_TRUE(wait_until([&] { return text_of(home / ".config/velk/port.cfg").find("now_playing = on") != std::string::npos; }))
      << text_of(home / ".config/velk/port.cfg");

  // Open again and click the Resume card (160 to 248 points down, right of the picture).
  key("F1");
  EXPECT_TRUE(wait_until(log_count(out, "port menu: open", 2))) << text_of(out);
  // xdotool's press and release come at once, mostly before the menu's next
  // frame: the menu must draw the frame that sees the release by itself.
  sh("xdotool mousemove --window " + id + " 1130 136 2>/dev/null");
  sh("xdotool click --window " + id + " 1 2>/dev/null");
  EXPECT_TRUE(wait_until(log_count(out, "port menu: resume", 2))) << "the click on Resume did not close the menu";
  const std::string before_close = text_of(home / "out.txt");
  send_close(d, w);
  program.join();
  XCloseDisplay(d);
  EXPECT_EQ(text_of(home / "status"), "0\n") << text_of(home / "out.txt");
  const std::size_t resumes = window_test::count_of(before_close, "port menu: resume");
  EXPECT_EQ(resumes, 2u) << "Escape closed the menu, then the click on Resume\n" << before_close;
}

}  // namespace
}  // namespace velk
