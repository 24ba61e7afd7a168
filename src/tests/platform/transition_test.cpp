/*
 * Checks the log line that tells how long a screen change took from input, or from its mark, to
 * the presented frame. A test notes an input, marks a transition, moves a fake clock and then
 * compares the exact text from transition_presented(). The clock and the pending transition are
 * shared by the whole module, so each test first creates a FixedClock, which resets them before
 * and after.
 */
#include "platform/transition.hpp"

#include <gtest/gtest.h>

namespace velk::transition {
namespace {

using std::chrono::milliseconds;

struct FixedClock {
  Clock::time_point t{std::chrono::seconds(1000)};
  // The installed clock reads t through this, so the object must stay in place while it is
  // installed; the destructor removes the clock before t goes away.
  FixedClock() {
    transition_reset();
    set_clock([this] { return t; });
  }
  ~FixedClock() {
    set_clock({});
    transition_reset();
  }
};

TEST(TransitionLog, InputWithinTwoSecondsTimesFromTheInput) {
  FixedClock c;
  EXPECT_EQ(transition_presented(), std::nullopt);

  note_input();
  // Exactly 2000 ms still counts as recent, so the 5 ms are added to it: 2005.0. One millisecond
  // more, below, and the timing starts at the mark.
  c.t += milliseconds(2000);
  transition_mark("menu-resume", UI_IMMUI);
  c.t += milliseconds(5);
  EXPECT_EQ(transition_presented(), "input→present: menu-resume ui=immui 2005.0 ms origin=input");

  note_input();
  c.t += milliseconds(2001);
  transition_mark("menu-resume", UI_MARKUP);
  c.t += milliseconds(16) + std::chrono::microseconds(700);
  EXPECT_EQ(transition_presented(), "input→present: menu-resume ui=markup 16.7 ms origin=no-input");
  EXPECT_FALSE(transition_snapshot().last_input.has_value());
}

TEST(TransitionLog, RelabelKeepsTheStartAndOpeningsGoColdThenWarm) {
  FixedClock c;
  mark_menu_open(UI_IMMUI);
  EXPECT_EQ(transition_snapshot().pending->label, "menu-open cold");
  // The second mark replaces label and UI but not the start: 3 + 4 = 7.0 ms.
  c.t += milliseconds(3);
  transition_mark("card>settings", UI_MARKUP);
  c.t += milliseconds(4);
  EXPECT_EQ(transition_presented(), "input→present: card>settings ui=markup 7.0 ms origin=no-input");

  // A fresh input restarts the timing even while one is pending.
  transition_mark("tab", UI_MARKUP);
  c.t += milliseconds(10);
  note_input();
  c.t += milliseconds(1);
  mark_menu_open(UI_IMMUI);
  EXPECT_EQ(transition_presented(), "input→present: menu-open warm ui=immui 1.0 ms origin=input");
  // An input noted after the mark's instant still counts as recent.
  note_input();
  // The start lies 50 ms before the input, yet the input wins, so the time is 0.0 and neither 50
  // nor negative.
  transition_start("late", UI_IMMUI, c.t - milliseconds(50));
  EXPECT_EQ(transition_presented(), "input→present: late ui=immui 0.0 ms origin=input");
}

}  // namespace
}  // namespace velk::transition
