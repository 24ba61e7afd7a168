#include "platform/joystick.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(Joystick, TriggersPressPastThreeQuartersAndReleaseBelowTwoThirds) {
  TriggerLatch t;
  struct Step {
    std::int16_t left;
    bool held;
    bool pressed_now;
  };
  // 0.75 × 32767 = 24575.25: the press needs 24576; release below 0.65 (21299).
  const Step steps[] = {{24575, false, false}, {24576, true, true}, {22000, true, false},
                        {21299, true, false},  {21298, false, false}, {30000, true, true}};
  for (const Step& s : steps) {
    const auto pressed = t.update(s.left, 0);
    EXPECT_EQ(t.left, s.held) << s.left;
    EXPECT_EQ(!pressed.empty(), s.pressed_now) << s.left;
    if (!pressed.empty()) {
      EXPECT_EQ(pressed[0], 6);
    }
  }
}

TEST(Joystick, ReadingBecomesThePadStateBits) {
  PadReading r;
  r.buttons[0] = true;   // A: South
  r.buttons[4] = true;   // back: select, code 8
  r.buttons[5] = true;   // guide: no code
  r.buttons[11] = true;  // d-pad up
  r.axes[0] = 32767;     // left stick right
  r.axes[1] = 16384;     // down half way (SDL's y grows downwards, kept as is)
  r.axes[3] = -16385;    // right stick up, past half
  r.axes[4] = 16385;     // left trigger past half: LeftZ
  TriggerLatch t;
  t.right = true;
  const PadState s = pad_state_of(r, t);
  const std::uint32_t want = (1u << 0) | (1u << 8) | (1u << 12) | (1u << 18) | (1u << 16) | (1u << 7);
  EXPECT_EQ(s.buttons, want);
  EXPECT_EQ(s.x, 1000);
  EXPECT_EQ(s.y, 500);
  // Exactly half is not past it.
  PadReading half;
  half.axes[2] = 16384;
  EXPECT_EQ(pad_state_of(half, {}).buttons, 0u);
}

}  // namespace
}  // namespace velk
