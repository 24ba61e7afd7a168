// Per-frame paths of the program that must not allocate: the host's input
// poll with keys and a bound pad, and the pacer's step. Every global
// allocation of this test program is counted.
#include <gtest/gtest.h>

#include "app/pacer.hpp"
#include "platform/host.hpp"
#include "platform/touch.hpp"
#include "settings/settings.hpp"
#include "velk/testing/counting_new.hpp"

using velk::testing::allocations;

namespace velk {
namespace {

class HeldPad final : public GamepadPoller {
 public:
  PadState poll_gamepads() override { return PadState{(1u << 0) | (1u << 14), 300, -200}; }
};

TEST(FramePaths, PollInputAndPacerStepDoNotAllocate) {
  Settings s = Settings::built_in();
  s.pads.enter = {PadButton::Start};
  auto host = setup_session_input(s, std::make_unique<HeldPad>(), nullptr);
  for (const KeyName& k : KEY_NAMES) host->keys.set_key(k.code, (k.code % 3) == 0);
  Pacer pacer(PaceClock::now(), 0);
  const auto t0 = PaceClock::now();

  const long before = allocations;
  std::uint32_t sink = 0;
  for (int i = 0; i < 1000; ++i) {
    host->injected.push(0x10);
    sink += host->poll_input().input;
    const auto d = pacer.step(t0 + std::chrono::microseconds(16'667 * i + 500));
    sink += static_cast<std::uint32_t>(d.index());
  }
  EXPECT_EQ(allocations - before, 0);
  EXPECT_NE(sink, 0u);
}

TEST(FramePaths, TouchPointsAndThePollDoNotAllocate) {
  Settings s = Settings::built_in();
  s.touch_move = 0;  // drag
  auto owned = TouchInput::from_settings(s);
  TouchInput& touch = *owned;
  auto host = setup_session_input(s, nullptr, std::move(owned));
  TouchGameState g;
  g.in_play = g.steerable = true;
  g.player = {192, 384};
  g.speeds = {4, 2.83f, 2, 1.41f};

  const long before = allocations;
  std::uint32_t sink = 0;
  for (int i = 0; i < 1000; ++i) {
    g.in_play = (i / 100) % 2 == 0;  // in and out of play, with its resets
    touch.set_game_state(g);
    if (i % 50 == 0) {
      touch.on_touch(1, TouchPhaseCode::Start, 100, 240);           // the move zone
      touch.on_touch(2, TouchPhaseCode::Start, 592.756f, 360);     // SHOT
      touch.on_touch(3, TouchPhaseCode::Start, 601.6f, 225.6f);    // BOMB
    }
    touch.on_touch(1, TouchPhaseCode::Move, 100.0f + static_cast<float>(i % 50) * 3, 240);
    sink += host->poll_input().input;
    if (i % 50 == 49) {
      for (std::uint64_t id = 1; id <= 3; ++id) touch.on_touch(id, TouchPhaseCode::End, 0, 0);
    }
  }
  EXPECT_EQ(allocations - before, 0);
  EXPECT_NE(sink, 0u);
}

}  // namespace
}  // namespace velk
