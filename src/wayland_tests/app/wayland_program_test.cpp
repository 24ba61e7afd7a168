// The built program in a window on a headless sway of the test's own, driven
// as a user would: keys through a virtual keyboard, sway's own commands for
// resizing, fullscreen and the close request, grim for what the screen shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "velk/testing/build_paths.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "wayland_helpers.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using ::testing::HasSubstr;
using namespace wayland_test;

constexpr const char* ICON_NOT_OFFERED =
    "velk::icon: window icon: no xdg-toplevel-icon-v1, the compositor takes it from velk.desktop";

class WaylandProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    expect_compositor();
    testing::write_game_folder(games / "g");
  }
  TempDir home{"home"};
  TempDir games{"games"};
  fs::path out() const { return home / "out.txt"; }
  std::string log() const { return text_of(out()); }
  fs::path config() const { return home / ".config/velk"; }
  // The window's close, then the program's end: exit status 0.
  void close_and_join(RunningProgram& run) {
    close_window();
    run.thread.join();
    EXPECT_EQ(text_of(home / "status"), "0\n") << log();
  }
};

// A tool run's shot, then the same run under an X server of its own: the
// same bytes.
TEST_F(WaylandProgram, AShotIsByteIdenticalToTheX11RunsAndTheIconIsNotOffered) {
  const std::string args = " --no-launcher --shot 120 " + (games / "g").string();
  const fs::path wayland_shot = home / "wayland.png", x11_shot = home / "x11.png";
  const std::string wayland_out = sh(program_env(home.path()) + "SPDLOG_LEVEL=info VELK_SHOT_FILE=" +
                                     wayland_shot.string() + " " + velk::testing::program_path() + args +
                                     " 2>&1; echo status $?");
  EXPECT_THAT(wayland_out, HasSubstr("status 0"));
  EXPECT_THAT(wayland_out, HasSubstr(ICON_NOT_OFFERED));
  EXPECT_THAT(wayland_out, HasSubstr("(Gl, Cpu)"));
  const std::string x11_out =
      sh(std::string(velk::testing::source_dir()) + "/scripts/with-xvfb.sh bash -c 'env -i HOME=" + home.path().string() +
         " DISPLAY=$DISPLAY LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy VELK_SHOT_FILE=" + x11_shot.string() + " " +
         velk::testing::program_path() + args + "' 2>&1; echo status $?");
  EXPECT_THAT(x11_out, HasSubstr("status 0"));
  ASSERT_TRUE(fs::exists(wayland_shot)) << wayland_out;
  ASSERT_TRUE(fs::exists(x11_shot)) << x11_out;
  EXPECT_EQ(testing::read_file(wayland_shot), testing::read_file(x11_shot));
}

TEST_F(WaylandProgram, StartUpKeysResizeFullscreenAndTheCloseButton) {
  RunningProgram run = start_program(home.path(), "--no-launcher", games / "g");
  ASSERT_TRUE(run.window) << log();
  EXPECT_TRUE(wait_until(log_count(out(), "scene 0 -> 1"))) << "the game did not start: " << log();
  EXPECT_TRUE(key_until("F12", log_count(out(), "velk::app: screenshot: "))) << log();
  EXPECT_TRUE(key_until("F3", log_count(out(), "hitboxes: player"))) << log();
  // Wider than 4:3: the picture is letterboxed between black bars.
  window_command("resize set 800 480");
  std::optional<WindowRect> rect;
  EXPECT_TRUE(wait_until([&] { return (rect = window_rect()) && rect->width == 800; }));
  render::RgbaImage shown;
  const auto bars_and_picture = [&] {
    shown = capture(*rect, home / "capture.png");
    if (shown.width != 800 || shown.height != 480) return false;
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      const std::size_t i = (std::size_t{y} * shown.width + x) * 4;
      return shown.pixels[i] | shown.pixels[i + 1] | shown.pixels[i + 2];
    };
    // 640×480 at x = 80.
    return at(40, 240) == 0 && at(760, 240) == 0 && at(79, 100) == 0 && lit(shown) > 640 * 480 / 2;
  };
  EXPECT_TRUE(wait_until(bars_and_picture)) << shown.width << "×" << shown.height << " " << lit(shown);
  EXPECT_TRUE(key_until("F11", [&] { return text_of(config() / "port.cfg").find("fullscreen = on") != std::string::npos; }));
  EXPECT_TRUE(wait_until([&] { return (rect = window_rect()) && rect->fullscreen && rect->width == 1920; }));
  close_and_join(run);
  EXPECT_THAT(log(), HasSubstr("adapter: llvmpipe (LLVM "));
  EXPECT_THAT(log(), HasSubstr(ICON_NOT_OFFERED));
  EXPECT_THAT(log(), HasSubstr("close: score.dat saved from a World clone"));
}

// A window on a workspace that is not shown gets no frames from the
// compositor: the game goes on, and the close ends the program.
TEST_F(WaylandProgram, AHiddenWindowKeepsRunningAndCloses) {
  RunningProgram run = start_program(home.path(), "--no-launcher", games / "g");
  ASSERT_TRUE(run.window) << log();
  window_command("move to workspace 2");
  EXPECT_TRUE(wait_until(log_count(out(), "scene 0 -> 1"))) << log();
  close_window();
  if (!wait_until([&] { return fs::exists(home / "status"); })) {
    ADD_FAILURE() << "the program did not end\n" << log();
    run.thread.detach();  // ends with the compositor
    return;
  }
  run.thread.join();
  EXPECT_EQ(text_of(home / "status"), "0\n") << log();
}

// The built-in menu and the declarative one: F1 opens, F1 resumes.
TEST_F(WaylandProgram, ThePortMenuOpensAndResumesInBothFrontEnds) {
  for (const char* front_end : {"VELK_MARKUP_UI=false", "VELK_MARKUP_UI=true"}) {
    SCOPED_TRACE(front_end);
    fs::remove(out());
    RunningProgram run = start_program(home.path(), "--no-launcher", games / "g", front_end);
    ASSERT_TRUE(run.window) << log();
    EXPECT_TRUE(wait_until(log_count(out(), "scene 0 -> 1"))) << log();
    EXPECT_TRUE(key_until("F1", log_count(out(), "port menu: open"))) << log();
    // The menu's first picture is on the screen: it takes keys.
    EXPECT_TRUE(wait_until(log_count(out(), "input→present: menu-open cold "))) << log();
    EXPECT_TRUE(key_until("F1", log_count(out(), "port menu: resume"))) << log();
    close_and_join(run);
    if (std::string(front_end).ends_with("true")) {
      EXPECT_THAT(log(), HasSubstr("markupui build: menu "));
      EXPECT_EQ(count_of(log(), "falling back"), 0u) << log();
    } else {
      EXPECT_THAT(log(), HasSubstr("input→present: menu-open cold ui=immui "));
    }
  }
}

// The launcher's first frame reaches the screen, and keys alone start the game.
TEST_F(WaylandProgram, TheLauncherShowsItsFirstFrameAndKeysStartTheGame) {
  RunningProgram run = start_program(home.path(), "", games / "g");
  ASSERT_TRUE(run.window) << log();
  std::optional<WindowRect> rect = window_rect();
  ASSERT_TRUE(rect);
  render::RgbaImage shown;
  EXPECT_TRUE(wait_until([&] { return lit(shown = capture(*rect, home / "capture.png")) > 1600; }))
      << lit(shown) << "\n" << log();
  EXPECT_EQ(log().find("scene 0 -> 1"), std::string::npos) << "the launcher starts nothing by itself\n" << log();
  // Play has the focus: Z plays.
  EXPECT_TRUE(key_until("z", log_count(out(), "scene 0 -> 1"))) << log();
  close_and_join(run);
}

// At output scale 2 the window's buffers are twice its size in points: the
// window-sized screenshot has the buffer's size, and a window wider than 4:3
// shows the picture letterboxed at twice the pixels.
TEST_F(WaylandProgram, AtOutputScaleTwoTheBuffersAreTwiceThePointsAndThePictureIsLetterboxed) {
  sh("swaymsg output HEADLESS-1 scale 2 >/dev/null 2>&1");
  fs::create_directories(config());
  testing::write_file(config() / "port.cfg", testing::bytes_of("screenshot_size = window\n"));
  RunningProgram run = start_program(home.path(), "--no-launcher", games / "g");
  ASSERT_TRUE(run.window) << log();
  std::optional<WindowRect> rect = window_rect();
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->width, 640);
  EXPECT_EQ(rect->height, 480);
  EXPECT_TRUE(wait_until(log_count(out(), "scene 0 -> 1"))) << log();
  const auto screenshot_size = [&] {
    fs::path newest;
    if (fs::exists(config() / "screenshots"))
      for (const auto& e : fs::directory_iterator(config() / "screenshots"))
        if (newest.empty() || e.path() > newest) newest = e.path();
    if (newest.empty()) return std::pair<std::uint32_t, std::uint32_t>{0, 0};
    const auto png = testing::read_file(newest);
    if (png.size() < 24) return std::pair<std::uint32_t, std::uint32_t>{0, 0};
    return std::pair<std::uint32_t, std::uint32_t>{(png[18] << 8) | png[19], (png[22] << 8) | png[23]};
  };
  EXPECT_TRUE(key_until("F12", log_count(out(), "velk::app: screenshot: "))) << log();
  EXPECT_TRUE(wait_until([&] { return screenshot_size() == std::pair<std::uint32_t, std::uint32_t>{1280, 960}; }))
      << screenshot_size().first << "×" << screenshot_size().second;
  window_command("resize set 800 480");
  EXPECT_TRUE(wait_until([&] { return (rect = window_rect()) && rect->width == 800; }));
  render::RgbaImage shown;
  const auto letterboxed = [&] {
    shown = capture(*rect, home / "capture.png");
    if (shown.width != 1600 || shown.height != 960) return false;
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      const std::size_t i = (std::size_t{y} * shown.width + x) * 4;
      return shown.pixels[i] | shown.pixels[i + 1] | shown.pixels[i + 2];
    };
    // 1280×960 at x = 160.
    return at(80, 480) == 0 && at(159, 100) == 0 && at(1520, 480) == 0 && lit(shown) > 1280 * 960 / 2;
  };
  EXPECT_TRUE(wait_until(letterboxed)) << shown.width << "×" << shown.height << " " << lit(shown);
  close_and_join(run);
}

}  // namespace
}  // namespace velk
