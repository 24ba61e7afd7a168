/*
 * Checks how a pad's axes and buttons become input bits through a PadMapping, including the
 * counter that the caller keeps between frames for the hold rule.
 */
#include <vector>

#include <gtest/gtest.h>

#include "velk/core/world/input.hpp"

namespace velk::core {
namespace {

// Starts from a zero counter on each call, so no hold carries over from one case to the next.
std::uint16_t map(const PadMapping& c, PadState p) {
  std::uint16_t counter = 0;
  return map_pad_input(c, p, counter);
}

TEST(PadMapping, AxesAgainstSignedThresholds) {
  PadMapping c;
  const struct {
    std::int32_t x, y;
    std::uint16_t want;
  } cases[] = {
      {601, 0, INPUT_RIGHT}, {600, 0, 0}, {-601, 0, INPUT_LEFT}, {-600, 0, 0},
      {0, 601, INPUT_DOWN},  {0, 600, 0}, {0, -601, INPUT_UP},    {700, -700, INPUT_RIGHT | INPUT_UP},
  };
  for (const auto& k : cases) EXPECT_EQ(map(c, {k.x, k.y, 0}), k.want) << k.x << "," << k.y;
  // The 16-bit setting is read as signed. At rest 0 lies above -5, and right is tested before
  // left.
  c.axis_threshold_x = 0xFFFB;  // -5: the positive direction wins at rest
  EXPECT_EQ(map(c, {0, 0, 0}), INPUT_RIGHT);
}

TEST(PadMapping, SlotsReadButtonsBelow32Only) {
  PadMapping c;
  // Slots 4 and 5 share button 5, so one button sets both bits; 32, 33 and 0xFFFF set none.
  c.button_slots = {31, 32, 33, 0xFFFF, 5, 5, 0xFFFF, 0xFFFF, 0xFFFF};
  EXPECT_EQ(map(c, {0, 0, 0xFFFFFFFFu}), INPUT_SHOT | INPUT_UP | INPUT_DOWN);
  EXPECT_EQ(map(c, {0, 0, 0x7FFFFFFFu}), INPUT_UP | INPUT_DOWN);
  PadMapping defaults;  // buttons 0, 1, 2, 4 and 3 in slots 0-3 and 8
  EXPECT_EQ(map(defaults, {0, 0, 1u << 3}), INPUT_SKIP);
  EXPECT_EQ(map(defaults, {0, 0, 1u << 4}), INPUT_PAUSE);
}

TEST(PadMapping, HoldRuleTurnsALongShotHoldIntoFocus) {
  PadMapping c;
  c.pad_hold = 1;
  std::uint16_t counter = 0;
  std::vector<int> focus;
  // Focus starts on the tenth held frame, and the counter stops at 20 although 22 frames pass.
  for (int frame = 1; frame <= 22; ++frame) focus.push_back((map_pad_input(c, {0, 0, 1}, counter) & INPUT_FOCUS) != 0);
  EXPECT_EQ(focus, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(counter, 20);
  EXPECT_EQ(map_pad_input(c, {}, counter) & INPUT_FOCUS, INPUT_FOCUS);  // one lingering frame
  EXPECT_EQ(counter, 10);
  EXPECT_EQ(map_pad_input(c, {}, counter) & INPUT_FOCUS, 0);
  EXPECT_EQ(counter, 0);

  for (int i = 0; i < 10; ++i) map_pad_input(c, {0, 0, 1}, counter);
  EXPECT_EQ(counter, 10);  // released after exactly ten frames: no lingering focus
  EXPECT_EQ(map_pad_input(c, {}, counter) & INPUT_FOCUS, 0);
  EXPECT_EQ(counter, 0);

  // With the rule off the counter is left untouched.
  c.pad_hold = 0;
  counter = 13;
  map_pad_input(c, {0, 0, 1}, counter);
  EXPECT_EQ(counter, 13);
}

}  // namespace
}  // namespace velk::core
