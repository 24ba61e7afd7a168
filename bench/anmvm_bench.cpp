// One logic frame of sprite scripts: AnmVm::run over 5,000 VMs running a
// typical bullet-and-effect script (interpolations, spin, a fade, waits and
// a loop jump), as a busy frame of the game runs them.
#include <benchmark/benchmark.h>

#include <vector>

#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/rng.hpp"
#include "velk/testing/anm_writer.hpp"

namespace {

using velk::testing::AnmAssembler;
using velk::testing::AnmVar;

velk::testing::Bytes typical_script() {
  AnmAssembler a;
  a.op(3, 0, {0});                                      // 0   sprite
  a.op(16, 0, {1});                                     // 12  additive blend
  a.op(13, 0, {0.0f, 0.0f, 0.05f});                     // 24  spin
  a.op(59, 0, {AnmVar{10000}, 64});                     // 44  a random offset
  a.op(32, 0, {30, 4, 100.0f, AnmVar{10000, true}, 0.0f});  // 60  ease out
  a.op(36, 0, {20, 1, 1.5f, 1.5f});                     // 88  grow
  a.op(34, 0, {40, 0, 0});                              // 112 fade out
  a.op(79, 0, {10});                                    // 132 wait
  a.op(33, 0, {10, 2, 255, 64, 64});                    // 144 tint
  a.op(39, 0, {AnmVar{10001}, 1});                      // 168 count
  a.op(79, 0, {20});                                    // 184 wait
  a.op(4, 0, {60, 0});                                  // 196 and again
  return a.take();
}

void BM_AnmVmRunFrame(benchmark::State& state) {
  velk::output::DrawList draw_list;
  velk::core::AnmManager manager;
  velk::core::GameRng rng;
  velk::testing::AnmEntrySpec e;
  e.name = "bench.png";
  e.sprites = {{0, 0, 0, 16, 16}};
  e.scripts = {{0, typical_script()}};
  const auto file = velk::testing::write_anm({e});
  if (!manager.load_bytes(draw_list, nullptr, 6, "bench.anm", file)) {
    state.SkipWithError("load failed");
    return;
  }
  std::vector<velk::core::AnmVm> vms(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < vms.size(); ++i) {
    vms[i].set_script(manager, rng, 6, 0);
    // Spread the VMs over the script so every frame sees every phase.
    for (std::size_t k = 0; k < i % 61; ++k) vms[i].run(manager, rng);
  }
  for (auto _ : state) {
    for (velk::core::AnmVm& vm : vms) benchmark::DoNotOptimize(vm.run(manager, rng));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnmVmRunFrame)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
