// The process's handlers of Xlib's errors, under an X server of the test's
// own: a request the server refuses is logged and the process goes on; a lost
// connection ends it with a clear line. (A folder of its own: a case file
// batched after one that includes Xlib would see Xlib's macros, Always among
// them, in the log's header.)
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/window_system.hpp"
#include "platform/x11_errors.hpp"
#include "tests/log_capture.hpp"

#include <X11/Xlib.h>
// Xlib's macros Bool and None would rename names of a header that a case
// file compiled after this one includes.
#undef Bool
#undef None

namespace velk {
namespace {

std::size_t lines_with(const testing::LogCapture& log, const std::string& a, const std::string& b = "") {
  std::size_t n = 0;
  for (const std::string& line : log.lines) {
    if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) ++n;
  }
  return n;
}

// Waits, wait after wait, until a second has passed.
class WaitASecond final : public LoopHandler {
 public:
  void resumed(WindowSystem&) override {}
  void suspended(WindowSystem&) override {}
  void window_event(WindowSystem&, const WindowEvent&) override {}
  void about_to_wait(WindowSystem& loop) override {
    if (LoopClock::now() >= end_) {
      loop.exit();
      return;
    }
    loop.set_control_flow(ControlFlow::WaitUntil, end_);
  }

 private:
  LoopClock::time_point end_ = LoopClock::now() + std::chrono::seconds(1);
};

// An event pushed while the loop waits makes SDL send a wake-up event to its
// window over a second connection of its own. At the end of a run the close
// event does, and the window is destroyed over the first connection right
// after: a busy server may take the destroy first and refuse the wake-up,
// which the second connection reads when SDL closes it, and Xlib's own
// handler then ended a run that had gone well with status 1. Here the window
// has gone before the wake-ups (another client destroys it), so that every
// one of them is refused.
TEST(X11Errors, AWakeSentToAWindowThatIsGoneIsLoggedAndTheProgramGoesOn) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does that by itself)";
  testing::LogCapture log;
  std::string error;
  auto loop = make_sdl_window_system(&error);
  ASSERT_TRUE(loop) << error;
  ASSERT_TRUE(loop->create_window({}));
  const unsigned long window = loop->native_handles().x11_window;
  ASSERT_NE(window, 0u);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, window);
  XSync(other, False);
  XCloseDisplay(other);

  std::atomic<bool> done{false};
  std::thread waker([&] {
    while (!done.load()) {
      loop->wake();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  WaitASecond handler;
  EXPECT_TRUE(loop->run(handler));
  done.store(true);
  waker.join();
  // The connection that sent the refused event reads the server's answer at
  // its next request at the latest, which its closing makes.
  loop.reset();
  EXPECT_GE(x11_protocol_errors_seen(), 1u);
  EXPECT_GE(lines_with(log, "BadWindow", fmt::format("X_SendEvent (request 25), resource 0x{:x}", window)), 1u);
}

// Refused requests of several kinds each give one warning that names the
// error and the request; a run that keeps making them logs the first 100 and
// one line that says the rest are not logged.
TEST(X11Errors, RefusedRequestsAreLoggedByNameUpToACap) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does that by itself)";
  install_x11_error_handlers();
  testing::LogCapture log;
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // An id of this client's that names nothing yet.
  const unsigned long nothing = XAllocID(d);
  struct Case {
    const char* what;
    void (*make)(Display*, unsigned long);
    const char* error;
    const char* request;
  };
  const Case cases[] = {
      {"event to no window",
       [](Display* dd, unsigned long id) {
         XEvent e{};
         e.xclient.type = ClientMessage;
         e.xclient.window = id;
         e.xclient.format = 8;
         XSendEvent(dd, id, False, NoEventMask, &e);
       },
       "BadWindow", "X_SendEvent (request 25)"},
      {"map of no window", [](Display* dd, unsigned long id) { XMapWindow(dd, id); }, "BadWindow",
       "X_MapWindow (request 8)"},
      {"free of no pixmap", [](Display* dd, unsigned long id) { XFreePixmap(dd, id); }, "BadPixmap",
       "X_FreePixmap (request 54)"},
  };
  for (const Case& c : cases) {
    const std::size_t before = log.lines.size();
    c.make(d, nothing);
    XSync(d, False);
    EXPECT_EQ(log.lines.size(), before + 1) << c.what;
    EXPECT_EQ(lines_with(log, c.error, fmt::format("{}, resource 0x{:x}", c.request, nothing)), 1u) << c.what;
  }
  for (int i = 0; i < 150; ++i) XMapWindow(d, nothing);
  XSync(d, False);
  // The connection still answers.
  XWindowAttributes a{};
  EXPECT_NE(XGetWindowAttributes(d, DefaultRootWindow(d), &a), 0);
  XCloseDisplay(d);
  EXPECT_EQ(x11_protocol_errors_seen(), 153u);
  EXPECT_EQ(lines_with(log, "the X server refused a request"), 100u);
  EXPECT_EQ(lines_with(log, "further requests the X server refuses are not logged"), 1u);
}

// SDL's connection is cut under the running window system: the next look for
// events ends the program with status 1 and a line that says why.
TEST(X11ErrorsDeathTest, ALostConnectionEndsTheProgramWithALine) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does that by itself)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string error;
        auto loop = make_sdl_window_system(&error);
        if (!loop || !loop->create_window({})) std::_Exit(3);
        auto* display = static_cast<Display*>(loop->native_handles().x11_display);
        shutdown(ConnectionNumber(display), SHUT_RDWR);
        WaitASecond handler;
        loop->run(handler);
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(1), "lost the connection to the X server");
}

}  // namespace
}  // namespace velk
