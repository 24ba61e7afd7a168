// The launcher in the built program, in a real window under an X server of the
// test's own, used with the keyboard alone as a new user would.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "window_helpers.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using window_test::Picture;
using window_test::picture;
using window_test::send_close;
using window_test::start_program;
using window_test::sh;
using window_test::text_of;
using window_test::wait_until;

// The picture once it has stayed the same for 300 ms (the launcher draws only
// on events, once its title picture has loaded).
Picture settled_picture(Display* d, Window w) {
  Picture last = picture(d, w);
  auto since = std::chrono::steady_clock::now();
  const auto end = since + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Picture now = picture(d, w);
    if (now.sum != last.sum) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(300)) {
      break;
    }
  }
  return last;
}

class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does that by itself)";
    testing::write_game_folder(games / "g");
  }
  TempDir home{"home"};
  TempDir games{"games"};
  std::string log() const { return text_of(home / "out.txt"); }
};

// The window opens where the X server keeps its pointer (the screen's
// centre), so the pointer rests over the launcher's page without moving: the
// launcher stays with the keys, Down and Up come back to Play and Z plays.
TEST_F(LauncherWindow, KeysAloneReachPlayAndStartTheGameWithThePointerRestingOverThePage) {
  window_test::RunningProgram run = start_program(home.path(), "", games / "g");
  ASSERT_NE(run.display, nullptr);
  ASSERT_FALSE(run.id.empty());
  sh("xdotool windowfocus --sync " + run.id + " 2>/dev/null");
  // The launcher's first frame is on the screen: its targets are known.
  const bool painted = wait_until([&] { return picture(run.display, run.window).lit > 1600; });
  EXPECT_TRUE(painted) << log();
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(run.display, run.window, &root, &child, &rx, &ry, &wx, &wy, &mask);
  XWindowAttributes a{};
  XGetWindowAttributes(run.display, run.window, &a);
  const bool pointer_inside = wx >= 0 && wy >= 0 && wx < a.width && wy < a.height;
  // Each arrow moves the focus, which repaints the page: the next key waits
  // for that picture, as a player's next key comes frames later.
  for (const char* key : {"Down", "Up"}) {
    const std::uint64_t before = settled_picture(run.display, run.window).sum;
    sh(std::string("xdotool key --window ") + run.id + " " + key);
    EXPECT_TRUE(wait_until([&] { return picture(run.display, run.window).sum != before; })) << key << "\n" << log();
  }
  sh("xdotool key --window " + run.id + " z");
  const bool started = wait_until([&] { return log().find("scene 0 -> 1") != std::string::npos; });
  EXPECT_TRUE(started) << "pointer inside the window: " << pointer_inside << "\n" << log();
  send_close(run.display, run.window);
  run.thread.join();
  XCloseDisplay(run.display);
  EXPECT_EQ(text_of(home / "status"), "0\n") << log();
}

// "launcher = off" in port.cfg with a crash report of the last run waiting:
// the launcher comes up and stays on its home screen with the report (the
// game does not start by itself, which would delete the report unseen).
TEST_F(LauncherWindow, ACrashReportKeepsTheLauncherUpWithTheLauncherSwitchedOff) {
  const fs::path config = home / ".config/velk";
  fs::create_directories(config);
  testing::write_file(config / "port.cfg", testing::bytes_of("launcher = off\n"));
  testing::write_file(config / "last_error.txt", testing::bytes_of("velk 0.1.0\npanicked at an earlier run\n"));
  window_test::RunningProgram run = start_program(home.path(), "", games / "g");
  ASSERT_NE(run.display, nullptr);
  ASSERT_FALSE(run.id.empty());
  const bool painted = wait_until([&] { return picture(run.display, run.window).lit > 1600; });
  EXPECT_TRUE(painted) << log();
  // Well past the half second after which an auto-start would have begun.
  settled_picture(run.display, run.window);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(log().find("scene 0 -> 1"), std::string::npos) << log();
  EXPECT_TRUE(fs::exists(config / "last_error.txt"));
  send_close(run.display, run.window);
  run.thread.join();
  XCloseDisplay(run.display);
  EXPECT_EQ(text_of(home / "status"), "0\n") << log();
  EXPECT_TRUE(fs::exists(config / "last_error.txt")) << "the report waits until it is dismissed";
}

}  // namespace
}  // namespace velk
