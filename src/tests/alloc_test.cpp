// Per-frame paths of the program that must not allocate: the host's input
// poll with keys and a bound pad, and the pacer's step. Every global
// allocation of this test program is counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "pacer.hpp"
#include "platform/host.hpp"
#include "settings.hpp"

namespace {
thread_local long allocations = 0;
}

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(n == 0 ? 1 : n);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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
