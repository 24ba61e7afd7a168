// A declarative menu that cannot be built (Qt's application was made by
// someone else): one error line, no command, and the immediate-mode menu
// from the next frame on, without a second try.
#include <gtest/gtest.h>

#include <string>

#include "portmenu/port_menu.hpp"
#include "tests/headless_gfx.hpp"
#include "velk/render/gfx.hpp"

// Qt's keyword macros come after the program's headers, which use the words.
#include <QtGui/QGuiApplication>

namespace velk {
namespace {

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(MarkupFrameFallback, ABrokenPlatformLeavesTheImmediateModeMenu) {
  int argc = 3;
  char a0[] = "test", a1[] = "-platform", a2[] = "offscreen";
  char* argv[] = {a0, a1, a2, nullptr};
  QGuiApplication app(argc, argv);
  auto gfx = testing::headless_gfx();
  if (!gfx) GTEST_SKIP() << "no EGL device";
  gfx->headless_window_frames = true;
  Settings settings = Settings::built_in();
  settings.paths.config_dir.reset();
  settings.markup_ui = true;
  auto menu = PortMenu::create(1.0, settings, std::nullopt, nullptr);
  ASSERT_TRUE(menu->draws_markup());

  FakeWindowSystem first;
  first.size = {1280, 720};
  ::testing::internal::CaptureStderr();
  const std::optional<UiAction> command = menu->frame(first, *gfx);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(command, std::nullopt);
  EXPECT_EQ(count(log, "falling back to immui"), 1u) << log;
  EXPECT_NE(log.find("markupui: The platform has already been initialized.; falling back to immui"),
            std::string::npos)
      << log;
  EXPECT_EQ(count(log, "markupui build: menu "), 1u) << "the build line also on failure\n" << log;
  EXPECT_FALSE(menu->use_markup);
  EXPECT_FALSE(gfx->last_window_frame) << "nothing is drawn by the frame that falls back";
  EXPECT_TRUE(first.redraw_requested());
  EXPECT_EQ(menu->markup_session, nullptr);

  FakeWindowSystem next;
  next.size = {1280, 720};
  ::testing::internal::CaptureStderr();
  menu->frame(next, *gfx);
  const std::string later = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(gfx->last_window_frame && *gfx->last_window_frame) << "the immediate-mode frame draws";
  EXPECT_EQ(count(later, "markupui build"), 0u) << later;
  EXPECT_EQ(count(later, "falling back"), 0u) << later;
}

}  // namespace
}  // namespace velk
