// The declarative frame's pass records on an injected clock: which passes
// write the pass line, which gaps count as frames.
#include <gtest/gtest.h>

#include "markupui/timings.hpp"
#include "portmenu/markup_frame.hpp"

namespace velk::portmenu {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Each gap runs from the previous pass's start to this one's: 16, 30, 254 and 1000 ms for the
// cases after the first, then 13 ms for the last call. The rows are not independent, so reordering
// them changes the gaps.
TEST(MarkupPass, SlowPassesAndLongGapsWriteTheLineAndFrameGapsAreKept) {
  // The counts checked at the end cover this test only if the timings start out empty and no
  // earlier pass start is remembered.
  markupui::UiTimings::report();
  markupui::previous_pass_start().reset();
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  struct Case {
    milliseconds start;  // since t0
    milliseconds took;
    bool line;
    const char* why;
  };
  const Case cases[] = {
      {milliseconds(0), milliseconds(13), true, "a 13 ms pass"},
      {milliseconds(16), milliseconds(5), false, "5 ms after a 16 ms gap"},
      {milliseconds(46), milliseconds(5), true, "5 ms after a 30 ms gap"},
      {milliseconds(300), milliseconds(5), true, "a gap beyond the frame list but in the line's bounds"},
      {milliseconds(1300), milliseconds(5), false, "a gap of 1 s is an idle menu"},
  };
  for (const Case& c : cases) {
    // The pass line prints these two values. They are not set again before the "settings" call,
    // whose line still shows 700 and 300.
    markupui::last_present_us() = 700;
    markupui::last_render_us() = 300;
    ::testing::internal::CaptureStderr();
    record_markup_pass("card", t0 + c.start, t0 + c.start + c.took);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("markupui pass: card took ") != std::string::npos, c.line) << c.why << "\n" << log;
  }
  ::testing::internal::CaptureStderr();
  // Starts 13 ms after the case at 1300 ms and lasts 12.5 ms, enough for a line where 5 ms passes
  // were not.
  record_markup_pass("settings", t0 + milliseconds(1313), t0 + milliseconds(1313) + microseconds(12'500));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("markupui pass: settings took 12500 us (present 700 us, render 300 us), gap 13000 us"),
            std::string::npos)
      << log;
  {
    auto t = markupui::ui_timings();
    // All six passes are recorded, with or without a line; the 254 and 1000 ms gaps are absent
    // from the frame list.
    EXPECT_EQ(t->pass.size(), 6u);
    EXPECT_EQ(t->frame, (std::vector<std::uint32_t>{16'000, 30'000, 13'000})) << "the first pass has no gap";
  }
  EXPECT_EQ(record_markup_present(t0, t0 + microseconds(1234)), 1234u);
  // A negative span becomes 0 instead of wrapping to a huge unsigned number, and it is still
  // recorded.
  EXPECT_EQ(record_markup_present(t0, t0 - microseconds(5)), 0u) << "a clock that reads earlier";
  EXPECT_EQ(markupui::ui_timings()->present, (std::vector<std::uint32_t>{1234, 0}));
  markupui::previous_pass_start().reset();
  ::testing::internal::CaptureStderr();
  markupui::UiTimings::report();
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace velk::portmenu
