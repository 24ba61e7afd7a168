// The drawn port menu in the built program's real window, tried as a new user
// would (a fresh HOME): F1 shows the panel beside the game, the keys reach a
// setting that is saved on closing, a click on the Resume card closes, and the
// touch layout editor's buttons clicked in the window save a layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "portmenu/menu_model.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "window_helpers.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using window_test::log_count;
using window_test::send_close;
using window_test::start_program;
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
  window_test::RunningProgram run = start_program(home.path(), "--no-launcher", games / "g");
  ASSERT_NE(run.display, nullptr);
  ASSERT_FALSE(run.id.empty());
  // A wide window: the menu's panel stands right of the picture.
  sh("xdotool windowsize --sync " + run.id + " 1280 720 2>/dev/null");
  sh("xdotool windowfocus --sync " + run.id + " 2>/dev/null");
  window_test::pointer_off_window();
  // Each key waits for the picture it makes; steps wait for what they make
  // happen (the n-th copy of a log line): a loaded machine may take seconds
  // where an idle one takes milliseconds.
  auto key = [&](const char* k) { EXPECT_TRUE(window_test::press_and_see(run, k)) << k << " changed nothing"; };
  const fs::path out = home / "out.txt";
  EXPECT_TRUE(wait_until(log_count(out, "scene 0 -> 1", 1))) << "the game did not start: " << text_of(out);
  key("F1");
  EXPECT_TRUE(wait_until(log_count(out, "port menu: open", 1))) << text_of(out);
  EXPECT_TRUE(wait_until([&] { return pixel(run.display, run.window, 1277, 3) == 0x170C0Dul; }))
      << std::hex << pixel(run.display, run.window, 1277, 3);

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
      << text_of(home / ".config/velk/port.cfg") << text_of(out);

  // Open again and click the Resume card (160 to 248 points down, right of the picture).
  key("F1");
  EXPECT_TRUE(wait_until(log_count(out, "port menu: open", 2))) << text_of(out);
  // xdotool's press and release come at once, mostly before the menu's next
  // frame: the menu must draw the frame that sees the release by itself.
  sh("xdotool mousemove --window " + run.id + " 1130 136 2>/dev/null");
  sh("xdotool click --window " + run.id + " 1 2>/dev/null");
  EXPECT_TRUE(wait_until(log_count(out, "port menu: resume", 2))) << "the click on Resume did not close the menu";
  const std::string before_close = text_of(home / "out.txt");
  send_close(run.display, run.window);
  run.thread.join();
  XCloseDisplay(run.display);
  EXPECT_EQ(text_of(home / "status"), "0\n") << text_of(home / "out.txt");
  const std::size_t resumes = window_test::count_of(before_close, "port menu: resume");
  EXPECT_EQ(resumes, 2u) << "Escape closed the menu, then the click on Resume\n" << before_close;
}

// The window's pixels as 0xRRGGBB, row by row (empty when it cannot be read).
std::vector<std::uint32_t> grab(Display* d, Window w, int width, int height) {
  XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!img) return {};
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint32_t>(XGetPixel(img, x, y) & 0xFFFFFFul);
  XDestroyImage(img);
  return out;
}

// The editor's buttons at the foot of its window (Reset, Mirror, Cancel,
// Save), found by the toolkit's button colour over the window's dark body:
// the first row, from the top, that crosses four runs of it. Each is the
// button's middle in window pixels.
std::vector<std::pair<int, int>> editor_buttons(const std::vector<std::uint32_t>& picture, int width, int height) {
  auto button = [&](int x, int y) {
    const std::uint32_t p = picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
    return std::abs(r - 40) <= 6 && std::abs(g - 67) <= 6 && std::abs(b - 108) <= 6;
  };
  if (picture.empty()) return {};
  for (int y = 0; y < height / 2; ++y) {
    std::vector<std::pair<int, int>> runs;  // first and last x
    for (int x = width / 4; x < 3 * width / 4; ++x) {
      if (!button(x, y)) continue;
      if (!runs.empty() && runs.back().second == x - 1) runs.back().second = x;
      else runs.emplace_back(x, x);
    }
    std::erase_if(runs, [](const auto& r) { return r.second - r.first < 20; });
    if (runs.size() != 4) continue;
    std::vector<std::pair<int, int>> middles;
    for (const auto& [x0, x1] : runs) {
      int y1 = y;
      while (y1 + 1 < height && button(x0 + 2, y1 + 1)) ++y1;
      middles.emplace_back((x0 + x1) / 2, (y + y1) / 2);
    }
    return middles;
  }
  return {};
}

// With touch controls the layout item opens the editor; its Mirror and Save
// buttons, clicked in the window, save the mirrored layout in port.cfg.
TEST(PortMenuWindow, TheTouchLayoutEditorsButtonsSaveTheLayoutToPortCfg) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does)";
  testing::TempDir home{"home"}, games{"games"};
  testing::write_game_folder(games / "g");
  const fs::path out = home / "out.txt", port_cfg = home / ".config/velk/port.cfg";
  window_test::RunningProgram run = start_program(home.path(), "--no-launcher --touch on", games / "g");
  ASSERT_NE(run.display, nullptr);
  ASSERT_FALSE(run.id.empty());
  constexpr int W = 1280, H = 720;
  sh("xdotool windowsize --sync " + run.id + " " + std::to_string(W) + " " + std::to_string(H) + " 2>/dev/null");
  sh("xdotool windowfocus --sync " + run.id + " 2>/dev/null");
  auto xdo = [&](const std::string& what) { sh("xdotool " + what + " 2>/dev/null"); };
  window_test::pointer_off_window();
  EXPECT_TRUE(wait_until(log_count(out, "scene 0 -> 1"))) << "the game did not start: " << text_of(out);
  xdo("key --window " + run.id + " F1");
  EXPECT_TRUE(wait_until(log_count(out, "port menu: open"))) << text_of(out);

  // The layout item in the key order of the wide page this window has, before a run (no Retry or Quit).
  MenuModel model = MenuModel::create(Settings::built_in(), true);
  model.wide = true;
  model.touch_layout_offered = true;
  const std::vector<QuickItem> items = quick_item_ids(model);
  const auto layout_item = std::find(items.begin(), items.end(), QuickItem::EditTouchLayout);
  ASSERT_NE(layout_item, items.end());
  for (auto i = items.begin(); i != layout_item; ++i) xdo("key --window " + run.id + " Down");
  xdo("key --window " + run.id + " z");
  ASSERT_TRUE(wait_until(log_count(out, "port menu: touch layout editor open"))) << text_of(out);

  std::vector<std::pair<int, int>> buttons;
  ASSERT_TRUE(wait_until([&] { return (buttons = editor_buttons(grab(run.display, run.window, W, H), W, H)).size() == 4; }))
      << "no row of four buttons in the editor";
  // Mirror moves the controls (all in the window's lower half, below the
  // editor); Save waits for that frame, else both clicks would reach one frame.
  const std::vector<std::uint32_t> before = grab(run.display, run.window, W, H);
  auto lower_half_changed = [&] {
    const std::vector<std::uint32_t> now = grab(run.display, run.window, W, H);
    if (now.size() != before.size()) return false;
    std::size_t changed = 0;
    for (std::size_t i = before.size() / 2; i < before.size(); ++i) changed += now[i] != before[i] ? 1 : 0;
    return changed > 2000;
  };
  const auto [mirror_x, mirror_y] = buttons[1];
  xdo("mousemove --window " + run.id + " " + std::to_string(mirror_x) + " " + std::to_string(mirror_y));
  xdo("click --window " + run.id + " 1");
  EXPECT_TRUE(wait_until(lower_half_changed)) << "Mirror did not move the controls";
  const auto [save_x, save_y] = buttons[3];
  xdo("mousemove --window " + run.id + " " + std::to_string(save_x) + " " + std::to_string(save_y));
  xdo("click --window " + run.id + " 1");
  EXPECT_TRUE(wait_until(log_count(out, "touch layout saved: "))) << text_of(out);
  EXPECT_TRUE(wait_until([&] { return text_of(port_cfg).find("touch_layout = ") != std::string::npos; }))
      << text_of(port_cfg);
  send_close(run.display, run.window);
  run.thread.join();
  XCloseDisplay(run.display);

  EXPECT_EQ(text_of(home / "status"), "0\n") << text_of(out);
  // The mirrored layout differs from the default, so the saved text is not empty,
  // and port.cfg holds the text the log names.
  const std::string log = text_of(out), cfg = text_of(port_cfg);
  const std::size_t at = log.find("touch layout saved: ");
  ASSERT_NE(at, std::string::npos);
  const std::size_t from = at + std::string_view("touch layout saved: ").size();
  const std::string saved = log.substr(from, log.find('\n', from) - from);
  EXPECT_FALSE(saved.empty());
  EXPECT_THAT(cfg, HasSubstr(saved)) << cfg;
}

}  // namespace
}  // namespace velk
