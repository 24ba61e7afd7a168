// The enemy manager with a full pool: 480 enemies on screen, each with a
// 16-entry trail of afterimages and two extra sprites, their scripts stubbed.
// One logic frame of the manager, then each draw pass (preparation and
// emission). The allocations of the steady frame are counted and reported.
#include <benchmark/benchmark.h>

#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/enemy/enemy_task.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/counting_new.hpp"
#include "velk/testing/ecl_writer.hpp"
#include "velk/testing/enemy_world.hpp"

using velk::testing::allocations;

namespace {

using namespace velk;

// The other families answer nothing: the frame's cost is the enemy side's.
class QuietServices : public core::EnemyServices {
 public:
  // It returns without touching the context, so the sub in the script file is never executed and
  // enemies move only by the fields set in FullPool.
  std::uint8_t run_script(core::EnemyManager&, core::Enemy&, std::uint16_t, core::EclContext&) override { return 0; }
  void fire_interval_shot(core::EnemyManager&, core::Enemy&, std::uint16_t) override {}
  void update_bullets() override {}
  void player_hit() override {}
  std::int32_t player_graze(bool, bool, bool, float, float) override { return 0; }
  bool in_bomb_area(float, float) override { return false; }
  core::ShotHit shots_hit_enemy(std::array<float, 3>, std::array<float, 2>, std::int32_t&, bool) override { return {}; }
  void spawn_item(std::array<float, 3>, std::int32_t, std::int32_t) override {}
  std::optional<std::uint64_t> find_ring_slot(std::uint32_t&) override { return std::nullopt; }
  void spawn_effect(std::uint64_t, const core::EffectSpawn&) override {}
  void sweep_bullets(std::int32_t) override {}
  void cancel_lasers() override {}
  void popup_small(std::int32_t, std::array<float, 3>, std::uint32_t) override {}
  void popup_ring(std::int32_t, std::array<float, 3>, std::uint32_t, float) override {}
  void dialogue_reset(std::int32_t) override {}
};

// Builds the crowded world that both benchmarks measure. The services hold no state and need
// nothing from the world, so unlike the world they can be a plain member with no setup.
struct FullPool {
  testing::EnemyWorld w;
  QuietServices services;

  FullPool() : w(make()) {
    core::World& world = *w.t;
    core::EnemyManager& m = *world.state.enemies;
    for (std::size_t i = 0; i < core::ENEMY_POOL_SIZE; ++i) {
      core::Enemy& e = m.at(i);
      // This replaces the whole enemy, so the sprites, flags and motion below have to be set
      // afterwards or they would be lost.
      e = *m.template_enemy;
      e.index = static_cast<std::uint16_t>(i);
      e.set_main_sprite(world.state.anm, world.state.rng, 0);
      // The arguments after the generator are the sprite file's slot, 7, and the script in it, 0.
      // The main sprite above is chosen by script alone.
      for (core::AnmVm& x : e.vm_extra) x.set_script(world.state.anm, world.state.rng, 7, 0);
      e.vm_extra[1].layer = 1;
      e.dir_scripts[1] = -1;
      // No enemy should run out of life during a long run, or the later frames would be cheaper
      // than the first.
      e.life = 1 << 30;
      e.pos = {32.0f + static_cast<float>((i * 37) % 320), 32.0f + static_cast<float>((i * 53) % 384), 0.0f};
      e.flags |= enemy_flag_orbit();
      // Copied only once pos has its final value; taken earlier, it would hold the template's
      // place and all the enemies would share one start.
      e.move_start = e.pos;
      e.orbit_radius = 8.0f;
      e.orbit_angular_velocity = 0.05f;
      e.trail_flags = core::trail_flag::NARROW | core::trail_flag::FADE;
      e.trail_len = 16;
      e.trail_step = 2;
      // The 480 enemies fall evenly into four layers of 120.
      e.layer = static_cast<std::uint8_t>(i % 4);
    }
    // Fill the trails and the spare boxes before anything is measured.
    for (int k = 0; k < 20; ++k) m.update(world.state, services);
  }

  // The 3 is shifted into the motion field and ORed into the template's flags by the caller. An OR
  // can only set bits: it forces the field's low two bits to one but would not clear a higher bit
  // already set there.
  static std::uint32_t enemy_flag_orbit() { return (3u << core::enemy_flag::MOTION_SHIFT) | core::enemy_flag::KEEP_OFFSCREEN; }

  static testing::EnemyWorld make() {
    testing::EclSpec spec;
    // A single sub holding nothing but its end is enough here, as QuietServices never runs it.
    spec.subs.push_back(testing::EclAssembler().end().take());
    auto f = formats::parse_ecl_file(testing::write_ecl(spec));
    return testing::make_enemy_world(std::make_shared<const formats::EclFile>(std::move(*f)));
  }
};

void BM_EnemyUpdateFullPool(benchmark::State& state) {
  FullPool p;
  core::World& world = *p.w.t;
  core::EnemyManager& m = *world.state.enemies;
  // The warm-up in FullPool's constructor has already grown the trails, so what is counted from
  // here on belongs to the measured updates.
  const long before = allocations;
  for (auto _ : state) {
    m.update(world.state, p.services);
    benchmark::DoNotOptimize(m.layers[0].data());
  }
  state.counters["allocations_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations - before) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(core::ENEMY_POOL_SIZE));
}
BENCHMARK(BM_EnemyUpdateFullPool)->Unit(benchmark::kMicrosecond);

void BM_EnemyDrawPass(benchmark::State& state) {
  FullPool p;
  core::World& world = *p.w.t;
  const auto pass = static_cast<std::uint8_t>(state.range(0));
  const core::TaskKey key{core::TaskKind::EnemyManager, 0};
  output::DrawList list;
  // The list is still empty at this point, so its growth during the first iterations is counted
  // too. Clearing normally keeps the storage, and the average then shrinks as iterations add up:
  // 10 allocations over 1,000 frames show as 0.01.
  const long before = allocations;
  for (auto _ : state) {
    list.commands.clear();
    // Preparation has to come before emission within the same pass, and both are timed together.
    // No update runs between iterations, so the enemies do not move and each iteration draws the
    // same scene.
    core::prepare_enemy_draw(world, pass);
    core::emit_frame(world, key, pass, list);
    benchmark::DoNotOptimize(list.commands.data());
  }
  state.counters["allocations_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations - before) / static_cast<double>(state.iterations()));
}
// The argument is the draw pass, so passes 0 and 1 are reported as separate results.
BENCHMARK(BM_EnemyDrawPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
