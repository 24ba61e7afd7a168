// The built program in a real window under its own X server, driven as a
// user would: keys through xdotool, the close button as WM_DELETE_WINDOW.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "velk/testing/build_paths.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "window_helpers.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using ::testing::HasSubstr;

using window_test::log_count;
using window_test::program_env;
using window_test::send_close;
using window_test::start_program;
using window_test::sh;
using window_test::text_of;
using window_test::wait_until;

class ProgramWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "these tests need an X server: run them as scripts/with-xvfb.sh build/default/src/velk-program-window-tests"
           " (ctest does that by itself)";
    testing::write_game_folder(games / "g");
  }
  TempDir home{"home"};
  TempDir games{"games"};
  fs::path config() const { return home / ".config/velk"; }
  std::string env() const { return program_env(home.path()); }
};

TEST_F(ProgramWindow, AShotRunIgnoresPortCfgWritesTheFrameAndExits) {
  fs::create_directories(config());
  // port.cfg would switch the launcher on and name a folder without data.
  fs::create_directories(games / "empty");
  testing::write_file(config() / "port.cfg",
                      testing::bytes_of("launcher = on\ngame_dir = " + (games / "empty").string() + "\n"));
  std::string out = sh(window_test::shot_env(home.path()) + velk::testing::program_path() + " --shot 30 --turbo 4 " +
                       (games / "g").string() + " 2>&1; echo status $?");
  EXPECT_THAT(out, HasSubstr("status 0"));
  ASSERT_TRUE(fs::exists(window_test::shot_file(home.path()))) << out;
  const auto png = testing::read_file(window_test::shot_file(home.path()));
  ASSERT_GT(png.size(), 24u);
  // 640×480, 8-bit RGBA.
  EXPECT_EQ(png[19], 0x80);
  EXPECT_EQ(png[18], 0x02);
  EXPECT_EQ(png[23], 0xE0);
  EXPECT_EQ(png[25], 6);
  EXPECT_FALSE(fs::exists(config() / "velk.log")) << "a tool run writes no log";
  EXPECT_FALSE(fs::exists(config() / "last_error.txt"));
}

// A display presenting 20 times a second makes the pacer run three frames
// a present; the shot is still taken at the frame asked for.
TEST_F(ProgramWindow, AShotIsOfItsFrameWhileFramesRunTogether) {
  const std::string out = sh(window_test::shot_env(home.path()) + "SPDLOG_LEVEL=info " + velk::testing::program_path() +
                             " --no-launcher --present-hz 20 --shot 200 " + (games / "g").string() + " 2>&1");
  EXPECT_THAT(out, HasSubstr("run together"));
  EXPECT_THAT(out, HasSubstr("shot: frame 200 written to " + window_test::shot_file(home.path()).string()));
}

TEST_F(ProgramWindow, HotKeysAndTheCloseButton) {
  window_test::RunningProgram run = start_program(home.path(), "--no-launcher", games / "g");
  ASSERT_NE(run.display, nullptr);
  // The window, by its class.
  ASSERT_FALSE(run.id.empty());
  sh("xdotool windowfocus --sync " + run.id + " 2>/dev/null");
  const fs::path out = home / "out.txt";
  // Each step waits for what it makes happen, not for a fixed time: a loaded
  // machine may take seconds where an idle one takes milliseconds.
  const bool started = wait_until(log_count(out, "scene 0 -> 1"));
  EXPECT_TRUE(started) << "the game did not start: " << text_of(out);
  if (started) {
    sh("xdotool key --window " + run.id + " F12");
    EXPECT_TRUE(wait_until(log_count(out, "velk::app: screenshot: "))) << text_of(out);
    sh("xdotool key --window " + run.id + " F3");
    EXPECT_TRUE(wait_until(log_count(out, "hitboxes: player"))) << text_of(out);
    sh("xdotool key --window " + run.id + " F11");
    EXPECT_TRUE(wait_until([&] { return text_of(config() / "port.cfg").find("fullscreen = on") != std::string::npos; }));
  }
  send_close(run.display, run.window);
  run.thread.join();
  XCloseDisplay(run.display);

  EXPECT_EQ(text_of(home / "status"), "0\n") << text_of(home / "out.txt");
  const std::string log = text_of(home / "out.txt");
  EXPECT_THAT(log, HasSubstr("adapter: llvmpipe (LLVM "));
  EXPECT_THAT(log, HasSubstr(" bits) (Gl, Cpu)"));
  EXPECT_THAT(log, HasSubstr("hitboxes: player"));
  EXPECT_THAT(log, HasSubstr("close: score.dat saved from a World clone"));
  EXPECT_THAT(text_of(config() / "port.cfg"), HasSubstr("fullscreen = on"));
  // The screenshot: 640×480 RGB.
  fs::path shot;
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    if (entry.path().parent_path().filename() == "screenshots") shot = entry.path();
  ASSERT_FALSE(shot.empty()) << log;
  const auto png = testing::read_file(shot);
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ((png[18] << 8) | png[19], 640);
  EXPECT_EQ((png[22] << 8) | png[23], 480);
  EXPECT_EQ(png[25], 2);
}

TEST_F(ProgramWindow, PortMenuOpensChangesTheVolumeAndClosesTwice) {
  window_test::RunningProgram run = start_program(home.path(), "--no-launcher", games / "g");
  ASSERT_NE(run.display, nullptr);
  ASSERT_FALSE(run.id.empty());
  sh("xdotool windowfocus --sync " + run.id + " 2>/dev/null");
  const fs::path out = home / "out.txt";
  // Each step waits for what it makes happen (the n-th copy of a log line).
  auto key = [&](const char* name) { sh(std::string("xdotool key --window ") + run.id + " " + name); };
  EXPECT_TRUE(wait_until(log_count(out, "scene 0 -> 1", 1))) << "the game did not start: " << text_of(out);
  key("F1");
  EXPECT_TRUE(wait_until(log_count(out, "port menu: open", 1))) << text_of(out);
  // Resume, Hitboxes, Volume: two downs reach the volume, left takes 5 off.
  for (const char* name : {"Down", "Down", "Left", "F1"}) key(name);
  EXPECT_TRUE(wait_until(log_count(out, "port menu: resume", 1))) << text_of(out);
  key("F1");
  EXPECT_TRUE(wait_until(log_count(out, "port menu: open", 2))) << text_of(out);
  key("F1");
  EXPECT_TRUE(wait_until(log_count(out, "port menu: resume", 2))) << text_of(out);
  send_close(run.display, run.window);
  run.thread.join();
  XCloseDisplay(run.display);

  const std::string log = text_of(home / "out.txt");
  EXPECT_EQ(text_of(home / "status"), "0\n") << log;
  EXPECT_THAT(log, HasSubstr("port menu: open"));
  EXPECT_THAT(log, HasSubstr("markupui open: immui ctx "));
  EXPECT_THAT(log, HasSubstr("markupui open: input and pacer "));
  EXPECT_THAT(log, HasSubstr("input→present: menu-open cold ui=immui "));
  EXPECT_THAT(log, HasSubstr("origin=input"));
  EXPECT_THAT(log, HasSubstr("port menu: close key F1"));
  EXPECT_THAT(log, HasSubstr("port menu: resume"));
  EXPECT_THAT(log, HasSubstr("input→present: menu-open warm ui=immui "));
  EXPECT_THAT(text_of(config() / "port.cfg"), HasSubstr("volume_master = 95")) << log;
}

}  // namespace
}  // namespace velk
