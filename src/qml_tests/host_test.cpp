// The markup host: the platform installed once, windows waiting in the slot
// until taken, a window's own size against Qt's requests, and the scene
// filling the target at any scale.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtQml/QQmlEngine>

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

// A square in the window's top-left corner and a band along its right edge,
// both 16 points wide, land where the scale puts them, below one pixel per
// point too (where Qt's painter would draw one pixel per point and show only
// the scene's top-left part).
TEST(MarkupHost, TheSceneFillsTheTargetAtEveryScale) {
  install();
  constexpr std::uint32_t W = 96, H = 64;
  for (const float scale : {0.5f, 0.75f, 1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    QQmlEngine engine;  // outlives the window, whose scene it made
    auto w = MarkupHost::create_renderer();
    ASSERT_TRUE(w);
    MarkupHost::take_window();
    MarkupWindow& window = **w;
    window.size = {W, H};
    window.scale_factor = scale;
    ASSERT_TRUE(testing::load_scene(engine, window, R"(import QtQuick
Item {
  width: parent ? parent.width : 0
  height: parent ? parent.height : 0
  Rectangle { width: 16; height: 16; color: "#ff0000" }
  Rectangle { x: parent.width - 16; width: 16; height: parent.height; color: "#0000ff" }
}
)"));
    auto target = testing::rgba_target(*shared_device(), W, H);
    ASSERT_TRUE(window.render(*target));
    EXPECT_DOUBLE_EQ(window.window().contentItem()->width(), W / scale);
    const auto img = testing::read_texture(*shared_device(), target);
    ASSERT_EQ(img.size(), std::size_t{W} * H * 4);
    const auto side = static_cast<std::uint32_t>(16 * scale);
    const testing::Rgba square = testing::pixel(img, W, side / 2, side / 2);
    EXPECT_EQ(square.r, 255);
    EXPECT_EQ(square.a, 255);
    EXPECT_EQ(testing::pixel(img, W, side + 2, 2).a, 0) << "the square ends at 16 points";
    const testing::Rgba band = testing::pixel(img, W, W - 1, H / 2);
    EXPECT_EQ(band.b, 255);
    EXPECT_EQ(band.a, 255);
    EXPECT_EQ(testing::pixel(img, W, W - side - 2, H / 2).a, 0) << "the band starts 16 points from the edge";
  }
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
