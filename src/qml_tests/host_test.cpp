// The markup host: the platform installed once, windows waiting in the slot
// until taken, and a window's own size against Qt's requests.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <thread>

#include "qml_fixture.hpp"

namespace velk::markupui {
namespace {

using testing::install;
using testing::new_device;
using testing::shared_device;

TEST(MarkupHost, ASecondInstallSwapsTheHandlesAndLeavesQtAlone) {
  install();
  const QCoreApplication* app = QCoreApplication::instance();
  ASSERT_NE(app, nullptr);
  auto first = MarkupHost::create_renderer();
  ASSERT_TRUE(first) << first.error();

  auto other = new_device();
  ASSERT_TRUE(other);
  ASSERT_TRUE(MarkupHost::init_platform(GpuHandles{other}));
  EXPECT_EQ(QCoreApplication::instance(), app);
  auto second = MarkupHost::create_renderer();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)->renderer().gpu().device, other) << "windows from now on use the new device";
  EXPECT_EQ((*first)->renderer().gpu().device, shared_device()) << "an existing window keeps its renderer";
  install();
  MarkupHost::take_window();
}

TEST(MarkupHost, TheSlotKeepsTheLatestWindowUntilTakenOnce) {
  install();
  EXPECT_EQ(MarkupHost::take_window(), nullptr) << "nothing created, nothing to take";
  auto a = MarkupHost::create_renderer();
  auto b = MarkupHost::create_renderer();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->use_count(), 1) << "the first window left the slot; only its creator holds it";
  EXPECT_EQ(MarkupHost::take_window(), *b);
  EXPECT_EQ(MarkupHost::take_window(), nullptr);
}

TEST(MarkupHost, ANewWindowIsOnePixelWithARedrawPendingAndLogsItsCreation) {
  install();
  ::testing::internal::CaptureStderr();
  auto w = MarkupHost::create_renderer();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ((*w)->size, (render::gpu::Extent{1, 1}));
  EXPECT_EQ((*w)->scale_factor, 0.0f);
  EXPECT_TRUE((*w)->redraw_requested);
  EXPECT_TRUE((*w)->take_redraw());
  EXPECT_FALSE((*w)->redraw_requested);
  EXPECT_NE(log.find("velk::markupui::host: markupui renderer: new "), std::string::npos) << log;
  MarkupHost::take_window();
}

TEST(MarkupHost, QtsResizeRequestsLeaveTheWindowsSizeAndTheCanvasAlone) {
  install();
  auto w = MarkupHost::create_renderer();
  ASSERT_TRUE(w);
  MarkupHost::take_window();
  MarkupWindow& window = **w;
  window.size = {64, 32};
  window.scale_factor = 2;
  window.window().resize(300, 200);
  EXPECT_EQ(window.size, (render::gpu::Extent{64, 32}));
  auto target = testing::rgba_target(*shared_device(), 64, 32);
  ASSERT_TRUE(window.render(*target));
  EXPECT_EQ(window.window().width(), 32);
  EXPECT_EQ(window.window().height(), 16);
  EXPECT_EQ(window.renderer().image().width(), 64);
  EXPECT_EQ(window.renderer().image().height(), 32);
}

TEST(MarkupHost, AWindowBeforeAnyInstallOnItsThreadFails) {
  // Each thread has its own host state: a fresh thread holds no handles.
  std::string error;
  std::thread([&] {
    auto w = MarkupHost::create_renderer();
    if (!w) error = w.error();
  }).join();
  EXPECT_EQ(error, NO_PLATFORM);
}

}  // namespace
}  // namespace velk::markupui
