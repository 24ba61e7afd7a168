// The World's per-frame overhead: one logic frame of a World with no tasks,
// one with a chain of entries whose code does nothing (the scheduler's walk
// alone), and the deep copy that the saves on suspend and close make.
#include <benchmark/benchmark.h>

#include "velk/core/session/gamemgr.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/test_world.hpp"

namespace {

using velk::core::Chain;
using velk::core::TaskKind;

void BM_LogicFrameEmptyWorld(benchmark::State& state) {
  auto t = velk::testing::make_test_world();
  for (auto _ : state) benchmark::DoNotOptimize(t->update_frame());
}
BENCHMARK(BM_LogicFrameEmptyWorld);

// The calc entries of a play session, each kind's code left empty.
void BM_LogicFramePlayChain(benchmark::State& state) {
  auto t = velk::testing::make_test_world();
  // The replay manager's entries need its state; with no stage running it records nothing.
  t->state.game_manager.emplace().replay.emplace().playing = velk::core::REPLAY_RECORDING;
  const std::pair<TaskKind, std::uint16_t> entries[] = {
      {TaskKind::Supervisor, 0}, {TaskKind::Ascii, 1},         {TaskKind::GameManager, 2}, {TaskKind::ReplayManager, 6},
      {TaskKind::Stage, 8},      {TaskKind::Player, 9},        {TaskKind::EnemyManager, 11}, {TaskKind::SpellBanner, 12},
      {TaskKind::EffectManager, 13}, {TaskKind::BulletManager, 14}, {TaskKind::Hud, 15},   {TaskKind::ReplayManager, 17}};
  for (const auto& [kind, priority] : entries) (void)t->register_task(Chain::Calc, priority, 0, kind);
  for (auto _ : state) benchmark::DoNotOptimize(t->update_frame());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(entries)));
}
BENCHMARK(BM_LogicFramePlayChain);

void BM_WorldClone(benchmark::State& state) {
  auto t = velk::testing::make_test_world();
  (void)velk::core::Supervisor::start(*t);
  for (auto _ : state) {
    velk::core::WorldState copy = t->clone();
    benchmark::DoNotOptimize(copy.frame);
  }
}
BENCHMARK(BM_WorldClone);

}  // namespace
