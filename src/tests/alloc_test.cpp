// Per-frame paths of the program that must not allocate: the host's input
// poll with keys and a bound pad, and the pacer's step. Every global
// allocation of this test program is counted.
#include <gtest/gtest.h>

#include "pacer.hpp"
#include "platform/host.hpp"
#include "settings.hpp"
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

}  // namespace
}  // namespace velk
