// A QGuiApplication the host did not make: the install fails, and keeps
// failing with the same text while the handles are still swapped.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <cstdlib>

#include "markupui/host.hpp"
#include "velk/render/gpu/gles.hpp"

namespace velk::markupui {
namespace {

TEST(MarkupHostForeignApp, EveryInstallAnswersThatThePlatformIsTaken) {
  int argc = 3;
  char a0[] = "test", a1[] = "-platform", a2[] = "offscreen";
  char* argv[] = {a0, a1, a2, nullptr};
  QGuiApplication app(argc, argv);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto a = render::gpu::create_gles_headless_device();
  auto b = render::gpu::create_gles_headless_device();
  ASSERT_TRUE(a && b);

  auto first = MarkupHost::init_platform(GpuHandles{*a});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), PLATFORM_TAKEN);
  auto second = MarkupHost::init_platform(GpuHandles{*b});
  ASSERT_FALSE(second) << "a failed install is not reported as success later";
  EXPECT_EQ(second.error(), PLATFORM_TAKEN);
  EXPECT_EQ(QGuiApplication::instance(), &app);

  auto w = MarkupHost::create_renderer();
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ((*w)->renderer().gpu().device, *b) << "the second call still stored its handles";
  w->reset();
  MarkupHost::take_window();
}

}  // namespace
}  // namespace velk::markupui
