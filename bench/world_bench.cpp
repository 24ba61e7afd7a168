// The World's per-frame overhead: one logic frame of a World with no tasks,
// the scheduler's walk alone over a chain of entries whose code does nothing,
// and the deep copy that the saves on suspend and close make.
#include <benchmark/benchmark.h>

#include "velk/core/session/gamemgr.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/task.hpp"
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

// The scheduler's walk over the calc entries of a play session, each kind's
// code left empty: the chain runs against a dispatch that does nothing, so
// no kind's state is needed (the full play frame is in the play benchmark).
class EmptyDispatch final : public velk::core::TaskDispatch {
 public:
  velk::Expected<void, velk::core::TaskError> on_register(velk::core::TaskKey, Chain) override { return {}; }
  velk::core::TaskStatus calc(velk::core::TaskKey, std::uint8_t) override { return velk::core::TaskStatus::Next; }
  velk::core::TaskStatus draw(velk::core::TaskKey, std::uint8_t) override { return velk::core::TaskStatus::Next; }
  void emit(velk::core::TaskKey, std::uint8_t) override {}
  void on_remove(velk::core::TaskKey, Chain, std::uint8_t) override {}
  void on_restart() override {}
};

void BM_LogicFramePlayChain(benchmark::State& state) {
  velk::core::TaskChains tasks;
  EmptyDispatch code;
  const std::pair<TaskKind, std::uint16_t> entries[] = {
      {TaskKind::Supervisor, 0}, {TaskKind::Ascii, 1},         {TaskKind::GameManager, 2}, {TaskKind::ReplayManager, 6},
      {TaskKind::Stage, 8},      {TaskKind::Player, 9},        {TaskKind::EnemyManager, 11}, {TaskKind::SpellBanner, 12},
      {TaskKind::EffectManager, 13}, {TaskKind::BulletManager, 14}, {TaskKind::Hud, 15},   {TaskKind::ReplayManager, 17}};
  for (const auto& [kind, priority] : entries) (void)velk::core::register_task(tasks, code, Chain::Calc, priority, 0, kind, 0);
  for (auto _ : state) benchmark::DoNotOptimize(velk::core::run_chain(tasks, code, Chain::Calc, false));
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
