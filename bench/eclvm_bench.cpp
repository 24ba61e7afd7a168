// The ECL interpreter under a full pool: 480 enemies running a typical
// script through EnemyManager::update (an eased move, register arithmetic,
// an interpolation slot, an aimed fan every 20 frames from a wait loop,
// direction sprites), the other families behind a counting stand-in. The
// allocations of the steady frame are counted and reported.
#include <benchmark/benchmark.h>

#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/eclvm/eclvm.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/enemy/enemy_task.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/counting_new.hpp"
#include "velk/testing/ecl_writer.hpp"
#include "velk/testing/enemy_world.hpp"

using velk::testing::allocations;

namespace {

using namespace velk;
using testing::EclFReg;
using testing::EclReg;

// Runs scripts through the interpreter and counts every other call.
class CountingServices : public core::EnemyServices {
 public:
  explicit CountingServices(core::WorldState& s) : s_(s) {}
  std::uint64_t calls = 0;
  // A new EclVm is built for each call and starts at the context's own instruction pointer.
  // Whatever must last from one frame to the next therefore has to live in the context, the enemy
  // or the world, not in the interpreter object.
  std::uint8_t run_script(core::EnemyManager& m, core::Enemy& e, std::uint16_t i, core::EclContext& c) override {
    core::EclVm vm{m, s_.anm, e, s_, *this, i, c.ip};
    return vm.run(c);
  }
  void fire_interval_shot(core::EnemyManager&, core::Enemy&, std::uint16_t) override { ++calls; }
  void update_bullets() override { ++calls; }
  void player_hit() override { ++calls; }
  // The & 0 throws the count away after the increment, so the call is counted and the answer is
  // still 0. in_bomb_area uses the same trick to answer false.
  std::int32_t player_graze(bool, bool, bool, float, float) override { return static_cast<std::int32_t>(++calls & 0); }
  bool in_bomb_area(float, float) override { return (++calls & 0) != 0; }
  core::ShotHit shots_hit_enemy(std::array<float, 3>, std::array<float, 2>, std::int32_t&, bool) override {
    ++calls;
    return {};
  }
  void spawn_item(std::array<float, 3>, std::int32_t, std::int32_t) override { ++calls; }
  std::optional<std::uint64_t> find_ring_slot(std::uint32_t&) override { return std::nullopt; }
  void spawn_effect(std::uint64_t, const core::EffectSpawn&) override { ++calls; }
  void sweep_bullets(std::int32_t) override { ++calls; }
  void cancel_lasers() override { ++calls; }
  void popup_small(std::int32_t, std::array<float, 3>, std::uint32_t) override { ++calls; }
  void popup_ring(std::int32_t, std::array<float, 3>, std::uint32_t, float) override { ++calls; }
  void dialogue_reset(std::int32_t) override { ++calls; }

 private:
  core::WorldState& s_;
};

// Per 20-frame cycle: 9 instructions at the loop's time and the wait.
constexpr double INSTRUCTIONS_PER_FRAME = 9.0 / 20.0;

// The script is joined from three pieces: assembled instructions, one shot instruction written
// byte by byte, and an assembled tail. Offsets inside the tail's assembler start at zero again, so
// the jump distance has to be worked out from the joined sizes.
testing::Bytes typical_script() {
  testing::Bytes shot;
  {
    testing::ByteWriter w;
    // This row is the instruction's 12-byte header and the next row its 32 bytes of operands. The
    // 44 in the header is their sum, so it must change whenever an operand is added or removed.
    w.i32(1).u16(96).u16(44).u8(0).u8(0xFF).u16(0);
    w.u16(3).u16(2).i32(3).i32(1).f32(2.0f).f32(1.0f).f32(0.2617994f).f32(0.0f).u32(0);
    shot = w.take();
  }
  testing::EclAssembler a;
  a.ins("set_dir_sprites", 0, {0, 0, 0, 0, 0, 0})
      .ins("move_to", 0, {600, 4, 192.0f, 200.0f})
      .ins("set_i", 0, {EclReg{10000}, 0})
      .ins("interpolate", 0, {EclFReg{10017}, 600, 0, 1, 0.0f, 1.0f, 0.0f, 0.0f});
  // The loop body at time 1; the jump goes back to its first instruction.
  const std::size_t loop_at = a.size();
  a.ins("add_i", 1, {EclReg{10000}, 1})
      .ins("multiply3_f", 1, {EclFReg{10016}, EclFReg{10017}, 3.0f})
      .ins("add3_f", 1, {EclFReg{10018}, EclFReg{10016}, EclFReg{10048}})
      .ins("modulo3_i", 1, {EclReg{10001}, EclReg{10000}, 7});
  testing::Bytes body = a.take();
  body.insert(body.end(), shot.begin(), shot.end());
  testing::EclAssembler tail;
  tail.ins("wait", 1, {20});
  // Taken after the wait and before the jump is appended, this is the offset at which the jump
  // itself will start. The operand is the negative distance from there to loop_at, covering the
  // four arithmetic instructions, the shot and the wait. Anything added to the loop is included by
  // itself, as long as it is appended before this line.
  const std::size_t jump_at = body.size() + tail.size();
  tail.ins("jump", 1, {1, -static_cast<std::int32_t>(jump_at - loop_at)}).end();
  testing::Bytes t = tail.take();
  body.insert(body.end(), t.begin(), t.end());
  return body;
}

// The world is declared before the services because they keep a reference to its state: members
// are built in order and destroyed in reverse, so the reference stays valid throughout. The
// pointer lets the services be created once the world exists.
struct Stage {
  testing::EnemyWorld w;
  std::unique_ptr<CountingServices> services;

  Stage() : w(make()) {
    core::World& world = *w.t;
    services = std::make_unique<CountingServices>(world.state);
    core::EnemyManager& m = *world.state.enemies;
    for (std::size_t i = 0; i < core::ENEMY_POOL_SIZE; ++i) {
      core::Enemy& e = m.at(i);
      // The template overwrites the whole enemy, its index included, so every field set below must
      // come after this copy.
      e = *m.template_enemy;
      e.index = static_cast<std::uint16_t>(i);
      // The huge life keeps the pool full however many iterations the benchmark asks for.
      e.life = 1 << 30;
      e.radius_sq = 0.0f;
      // The multipliers scatter the enemies over x from 32 to 351 and y from 32 to 415. Enemy 10
      // lands at 32 + 370 % 320 = 82 and 32 + 530 % 384 = 178.
      e.pos = {32.0f + static_cast<float>((i * 37) % 320), 32.0f + static_cast<float>((i * 53) % 384), 0.0f};
      e.flags |= core::enemy_flag::KEEP_OFFSCREEN;
      e.ecl.start_sub(0, *m.script.sub_offset(0));
      // Reserving the full depth now keeps later growth of the call stack out of the allocation
      // count.
      e.ecl.call_stack.reserve(core::ECL_CALL_STACK_SIZE);
    }
    // Forty frames cover two of the 20-frame waits, so the one-time instructions before the loop
    // and the first shots are over before timing begins.
    for (int k = 0; k < 40; ++k) m.update(world.state, *services);
  }

  // It is static because it runs in the initializer of w, before any member exists.
  static testing::EnemyWorld make() {
    testing::EclSpec spec;
    spec.subs.push_back(typical_script());
    auto f = formats::parse_ecl_file(testing::write_ecl(spec));
    return testing::make_enemy_world(std::make_shared<const formats::EclFile>(std::move(*f)));
  }
};

void BM_EclFullPool(benchmark::State& state) {
  Stage p;
  core::World& world = *p.w.t;
  core::EnemyManager& m = *world.state.enemies;
  // Read after Stage is built, so the allocations of setup and warm-up are left out.
  const long before = allocations;
  for (auto _ : state) {
    m.update(world.state, *p.services);
    benchmark::DoNotOptimize(m.layers[0].data());
  }
  state.counters["allocations_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations - before) / static_cast<double>(state.iterations()));
  // kIsRate divides the total by the elapsed time and kInvert turns the result over, giving time
  // per instruction. The interpreter reports no count of its own; the total rests on
  // INSTRUCTIONS_PER_FRAME.
  state.counters["seconds_per_instruction"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * core::ENEMY_POOL_SIZE * INSTRUCTIONS_PER_FRAME,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(core::ENEMY_POOL_SIZE));
}
BENCHMARK(BM_EclFullPool)->Unit(benchmark::kMicrosecond);

}  // namespace
