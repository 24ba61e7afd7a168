// The declarative port menu in the built program's real window, tried as a
// new user would (a fresh HOME, the declarative UI asked for by the
// environment): F1 builds and draws it, the keys change a quick setting that
// is saved on closing, the close reports the session's timings, and a second
// opening reuses what the first built.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "velk/testing/game_folder.hpp"
#include "window_helpers.hpp"

namespace velk {
namespace {

using window_test::log_count;
using window_test::sh;
using window_test::text_of;
using window_test::wait_until;

TEST(MarkupMenuWindow, F1BuildsTheMenuOnceAndTheKeysSaveAQuickSetting) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does)";
  testing::TempDir home{"home"}, games{"games"};
  testing::write_game_folder(games / "g");
  window_test::RunningProgram run = window_test::start_program(home.path(), "--no-launcher", games / "g",
                                                               "VELK_MARKUP_UI=true");
  ASSERT_NE(run.display, nullptr);
  ASSERT_FALSE(run.id.empty());
  sh("xdotool windowfocus --sync " + run.id + " 2>/dev/null");
  window_test::pointer_off_window();
  // Each key waits for the picture it makes, then the step for what it makes happen.
  auto key = [&](const char* k) { EXPECT_TRUE(window_test::press_and_see(run, k)) << k << " changed nothing"; };
  const std::filesystem::path out = home / "out.txt";
  EXPECT_TRUE(wait_until(log_count(out, "scene 0 -> 1", 1))) << "the game did not start: " << text_of(out);
  key("F1");
  EXPECT_TRUE(wait_until(log_count(out, "markupui render: ", 1))) << text_of(out);
  EXPECT_TRUE(wait_until(log_count(out, "markupui build: menu ", 1))) << text_of(out);
  EXPECT_TRUE(wait_until(log_count(out, "markupui open: first pass ", 1))) << text_of(out);

  // Down to the master volume, one step down, close.
  key("Down");
  key("Down");
  key("Left");
  key("F1");
  EXPECT_TRUE(wait_until([&] {
    return text_of(home / ".config/velk/port.cfg").find("volume_master = 95") != std::string::npos;
  })) << text_of(home / ".config/velk/port.cfg") << text_of(out);
  for (const char* line : {"markupui session: render ", "markupui session: pass ", "markupui session: present ",
                           "markupui session: frame ", "markupui session: gpu"})
    EXPECT_TRUE(wait_until(log_count(out, line, 1))) << line << "\n" << text_of(out);

  key("F1");
  EXPECT_TRUE(wait_until(log_count(out, "markupui open: first pass ", 2))) << text_of(out);
  key("F1");
  EXPECT_TRUE(wait_until(log_count(out, "port menu: resume", 2))) << text_of(out);
  window_test::send_close(run.display, run.window);
  run.thread.join();
  XCloseDisplay(run.display);
  const std::string log = text_of(out);
  EXPECT_EQ(text_of(home / "status"), "0\n") << log;
  EXPECT_EQ(window_test::count_of(log, "markupui build: menu "), 1u) << "the second opening is warm\n" << log;
  EXPECT_EQ(window_test::count_of(log, "falling back"), 0u) << log;
}

// The program in a folder of its own (a second link to the same file): its
// declarative UI module missing, or one of another build in its place. F1
// logs why and shows the built-in menu, which F1 closes again.
TEST(MarkupMenuWindow, AModuleMissingOrOfAnotherBuildLeavesTheBuiltInMenu) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does)";
  const struct {
    const char* module;  // copied beside the program as its module; null: none
    const char* reason;
  } cases[] = {
      {nullptr, "velk-markupui.so does not load: "},
      {VELK_MARKUP_STUB_MODULE, "velk-markupui.so was built from other sources than the program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    testing::TempDir home{"home"}, games{"games"}, bin{"bin"};
    testing::write_game_folder(games / "g");
    const std::filesystem::path program = bin / "velk";
    std::filesystem::create_hard_link(velk::testing::program_path(), program);
    if (c.module) std::filesystem::copy_file(c.module, bin / "velk-markupui.so");
    window_test::RunningProgram run = window_test::start_program(home.path(), "--no-launcher", games / "g",
                                                                 "VELK_MARKUP_UI=true", program);
    ASSERT_NE(run.display, nullptr);
    ASSERT_FALSE(run.id.empty());
    sh("xdotool windowfocus --sync " + run.id + " 2>/dev/null");
    window_test::pointer_off_window();
    const std::filesystem::path out = home / "out.txt";
    EXPECT_TRUE(wait_until(log_count(out, "scene 0 -> 1", 1))) << "the game did not start: " << text_of(out);
    EXPECT_TRUE(window_test::press_and_see(run, "F1")) << "no menu drawn\n" << text_of(out);
    EXPECT_TRUE(wait_until(log_count(out, "falling back to immui", 1))) << text_of(out);
    EXPECT_TRUE(window_test::press_and_see(run, "F1")) << text_of(out);
    EXPECT_TRUE(wait_until(log_count(out, "port menu: resume", 1))) << text_of(out);
    window_test::send_close(run.display, run.window);
    run.thread.join();
    XCloseDisplay(run.display);
    const std::string log = text_of(out);
    EXPECT_EQ(text_of(home / "status"), "0\n") << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    EXPECT_EQ(window_test::count_of(log, "falling back to immui"), 1u) << "one try only\n" << log;
  }
}

}  // namespace
}  // namespace velk
