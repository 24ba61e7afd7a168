/*
 * Runs timers through counting down and stalling and compares the exact whole and fractional parts
 * left behind, then checks that angles wrap from both sides.
 */
#include "velk/core/world/timer.hpp"

#include <gtest/gtest.h>

namespace velk::core {
namespace {

TEST(Timer, CountDownAtFullAndSlowSpeedWithTheStepFlag) {
  struct Case {
    float speed;
    bool step;
    int frames;
    Timer want;
  };
  // Half speed takes 10 to 9.5, kept as 9 plus 0.5; the step flag lowers both whole values by one
  // more per call, giving 9 and 8.
  const Case cases[] = {
      {1.0f, false, 3, {8, 0.0f, 7}},
      {1.0f, true, 2, {7, 0.0f, 6}},  // each frame one extra step back
      {0.5f, false, 1, {10, 0.5f, 9}},
      {0.5f, false, 2, {9, 0.0f, 9}},
      {0.5f, true, 1, {9, 0.5f, 8}},
  };
  for (const Case& c : cases) {
    Timer t = timer_at(10);
    for (int i = 0; i < c.frames; ++i) timer_count_down(t, c.speed, c.step);
    EXPECT_EQ(t, c.want) << c.speed << " " << c.step << " " << c.frames;
  }
}

TEST(Timer, StallHoldsTheClockUnlessTheStepFlagStepsItBack) {
  Timer t{4, 0.0f, 5};
  timer_stall(t, 1.0f, false);
  EXPECT_EQ(t, (Timer{4, 0.0f, 5}));
  timer_stall(t, 1.0f, true);
  EXPECT_EQ(t, (Timer{3, 0.0f, 4}));

  Timer s{5, 0.25f, 5};
  // Four half-speed stalls would add up to two whole frames if the clock still ran.
  for (int i = 0; i < 4; ++i) timer_stall(s, 0.5f, false);
  EXPECT_EQ(s.current, 5);
  EXPECT_FLOAT_EQ(s.frame_fraction, 0.25f);
}

TEST(Timer, WrapAngleIsTheVmAngleRule) {
  EXPECT_FLOAT_EQ(wrap_angle(4.0f), 4.0f - 6.2831855f);
  EXPECT_FLOAT_EQ(wrap_angle(-4.0f), -4.0f + 6.2831855f);
  EXPECT_FLOAT_EQ(wrap_angle(1.0f), 1.0f);
}

}  // namespace
}  // namespace velk::core
