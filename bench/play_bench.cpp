// A World of the play with every pool full next to the player: 1535 bullets
// turning in place with behaviour lists, 256 active lasers, 2096 items and
// all 653 effects (task kinds 6, 7 and 12 registered). Timed: one logic
// frame, the draw pass of the same frame (preparation and emission), and
// World::clone with the pools full.
#include <benchmark/benchmark.h>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/play_world.hpp"

namespace {

using namespace velk;

testing::TestWorld full_world() {
  auto t = testing::make_play_world({0, 1, false, {}});
  t->state.globals.current_scene = 2;
  testing::fill_bullet_field(*t);
  return t;
}

void steady(core::World& w) {
  w.state.replay_input_prev = w.state.replay_input;
  w.state.replay_input = 0;
}

// The field thins out as items fall away, so every 60 frames the World is
// put back to the full state (outside the timing).
void BM_PlayLogicFrame(benchmark::State& st) {
  auto t = full_world();
  core::World& w = *t;
  const core::WorldState full = w.state.clone();
  int frame = 0;
  for (auto _ : st) {
    if (++frame % 60 == 0) {
      st.PauseTiming();
      w.state = full.clone();
      st.ResumeTiming();
    }
    steady(w);
    w.update_frame();
    w.state.globals.game_frame += 1;
    benchmark::DoNotOptimize(w.state.bullets->live_count);
  }
  st.counters["bullets"] = static_cast<double>(w.state.bullets->live_count);
  st.counters["items"] = static_cast<double>(w.state.bullets->items.live_count);
}
BENCHMARK(BM_PlayLogicFrame)->Unit(benchmark::kMicrosecond);

void BM_PlayDrawPass(benchmark::State& st) {
  auto t = full_world();
  core::World& w = *t;
  steady(w);
  w.update_frame();
  for (auto _ : st) {
    w.draw_frame();
    st.counters["commands"] = static_cast<double>(w.draw_list.commands.size());
    w.draw_list.commands.clear();
  }
}
BENCHMARK(BM_PlayDrawPass)->Unit(benchmark::kMicrosecond);

void BM_PlayWorldClone(benchmark::State& st) {
  auto t = full_world();
  for (auto _ : st) {
    auto copy = t->clone();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_PlayWorldClone)->Unit(benchmark::kMicrosecond);

}  // namespace
