// Emission's hot paths: a frame of 5,000 sprite VMs through the quad path,
// and 600 projected stage quads replayed from the stage's records, each into
// a draw list whose command storage is kept from frame to frame.
#include <benchmark/benchmark.h>

#include "velk/core/emit/emit.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/anm_writer.hpp"
#include "velk/testing/test_world.hpp"

namespace {

using namespace velk;
using core::AnmVm;

testing::AnmEntrySpec bench_sheet() {
  testing::AnmEntrySpec e;
  e.name = "bench.png";
  for (std::uint32_t i = 0; i < 16; ++i) e.sprites.push_back({i, 16.0f * float(i % 16), 0, 16, 16});
  return e;
}

AnmVm sprite_vm(const core::AnmManager& m, std::uint16_t slot, std::uint16_t sprite, float x, float y) {
  AnmVm v;
  v.flags = core::anm_flag::VISIBLE | core::anm_flag::ENABLED;
  v.color = 0xFFFFFFFF;
  v.has_sprite = 1;
  v.slot = slot;
  v.sprite = sprite;
  v.scale = {1, 1};
  const auto& s = m.slots[slot]->sprites[sprite];
  v.sprite_size = {s.width, s.height};
  v.position = {x, y, 0};
  return v;
}

void BM_EmitVmQuads5000(benchmark::State& state) {
  output::DrawList list;
  core::AnmManager manager;
  (void)manager.load_bytes(list, nullptr, 0, "bench.anm", testing::write_anm({bench_sheet()}));
  std::vector<AnmVm> vms;
  for (int i = 0; i < 5000; ++i) {
    AnmVm vm = sprite_vm(manager, 0, static_cast<std::uint16_t>(i % 16), float(32 + (i * 7) % 384), float(16 + (i * 13) % 448));
    vm.rotation[2] = (i % 3) ? 0.0f : 0.01f * float(i % 628);
    vms.push_back(vm);
  }
  for (auto _ : state) {
    list.commands.clear();
    for (const AnmVm& vm : vms) core::emit_vm_quad(manager, list, vm, 2, {0, 0}, 0.05f);
    benchmark::DoNotOptimize(list.commands.data());
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_EmitVmQuads5000)->Unit(benchmark::kMicrosecond);

void BM_EmitStageQuads600(benchmark::State& state) {
  auto t = testing::make_test_world();
  core::World& w = *t;
  (void)w.state.anm.load_bytes(w.draw_list, nullptr, 4, "bench.anm", testing::write_anm({bench_sheet()}));
  core::Stage& stage = w.state.stage.emplace();
  // A camera looking down the z axis with a perspective divide by z.
  const core::Mat4 projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
  stage.quad_cameras[0].view_projection = projection;
  stage.quad_cameras[0].fog_near = 100;
  stage.quad_cameras[0].fog_far = 400;
  // Runs of one sprite hit the sprite cache.
  for (std::uint16_t k = 0; k < 4; ++k) stage.quad_vms.push_back(sprite_vm(w.state.anm, 4, k, 0, 0));
  for (int i = 0; i < 600; ++i) {
    const core::stage_draw::StageQuad q{static_cast<std::uint32_t>((i / 8) % 4), 0,
                                        {float(i % 20) * 10 - 100, float(i / 20) * 10 - 150, 200 + float(i % 7)}};
    stage.draw_records[0].push_back({q});
  }
  output::DrawList list;
  for (auto _ : state) {
    list.commands.clear();
    core::emit_frame(w, {core::TaskKind::Stage, 0}, 0, list);
    benchmark::DoNotOptimize(list.commands.data());
  }
  state.SetItemsProcessed(state.iterations() * 600);
}
BENCHMARK(BM_EmitStageQuads600)->Unit(benchmark::kMicrosecond);

}  // namespace
