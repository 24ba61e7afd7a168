// The menu's globals in a process where the declarative UI's platform was
// never installed: the window adapter cannot be made, each request fails
// with the host's text, and a failed request leaves nothing behind (a later
// request tries again instead of panicking or answering a stale window).
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtQml/QQmlEngine>

#include "markupui/host.hpp"
#include "markupui/qt_globals.hpp"

namespace velk::markupui {
namespace {

TEST(QtMenuGlobalsWithoutPlatform, TheWindowAdapterFailsEveryTimeAndNothingIsKept) {
  // The process must never have had a platform (ctest runs each test alone).
  if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1) GTEST_SKIP() << "needs a process of its own";
  // An engine needs an application; one without a GUI is no platform.
  int argc = 1;
  char a0[] = "test";
  char* argv[] = {a0, nullptr};
  QCoreApplication app(argc, argv);
  QQmlEngine engine;
  QtMenuGlobals globals(engine);
  globals.set_window_scale(2);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto w = globals.window();
    ASSERT_FALSE(w) << attempt;
    EXPECT_EQ(w.error(), NO_PLATFORM) << attempt;
  }
  EXPECT_EQ(globals.window_scale(), 2) << "the globals still hold what was written";
}

}  // namespace
}  // namespace velk::markupui
