// The session host's input poll with every key of the map bound, some held,
// a pad with bound actions and an injected word waiting.
#include <benchmark/benchmark.h>

#include "platform/host.hpp"
#include "settings/settings.hpp"

namespace {

class HeldPad final : public velk::GamepadPoller {
 public:
  velk::PadState poll_gamepads() override { return velk::PadState{(1u << 1) | (1u << 13), 500, 0}; }
};

void BM_PollInput(benchmark::State& state) {
  velk::Settings s = velk::Settings::built_in();
  s.pads.retry = {velk::PadButton::RightStickLeft, velk::PadButton::Start};
  auto host = velk::setup_session_input(s, std::make_unique<HeldPad>(), nullptr);
  for (const velk::KeyName& k : velk::KEY_NAMES) host->keys.set_key(k.code, (k.code & 1) != 0);
  for (auto _ : state) {
    host->injected.push(0x20);
    benchmark::DoNotOptimize(host->poll_input());
  }
}
BENCHMARK(BM_PollInput);

}  // namespace
