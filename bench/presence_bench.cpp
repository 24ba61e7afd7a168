// The Discord presence's per-redraw call on a frame where nothing changed, as
// in the middle of a run: a few comparisons, no text built, no allocation
// (counted).
#include <benchmark/benchmark.h>

#include <memory>

#include "discord/presence_text.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/counting_new.hpp"
#include "velk/testing/test_world.hpp"

namespace {

using namespace velk;

void BM_UpdateDiscordPresenceUnchanged(benchmark::State& state) {
  velk::testing::TestWorld tw = velk::testing::make_test_world();
  core::GameGlobals& g = tw->state.globals;
  g.current_scene = 2;
  g.difficulty = 3;
  g.stage_index = 3;
  g.shot_type = 1;
  auto channel = std::make_shared<PresenceChannel>();
  PresenceState presence;
  presence.sender = channel;
  update_discord_presence(presence, *tw);  // the run's first publish
  long allocated = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    const long before = velk::testing::allocations;
    update_discord_presence(presence, *tw);
    benchmark::ClobberMemory();
    allocated += velk::testing::allocations - before;
    ++frames;
  }
  if (channel->try_recv() && channel->try_recv()) state.SkipWithError("an unchanged frame queued an update");
  state.counters["allocs/frame"] = frames ? static_cast<double>(allocated) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_UpdateDiscordPresenceUnchanged)->Unit(benchmark::kNanosecond);

}  // namespace
