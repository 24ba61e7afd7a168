/*
 * Copies chosen World state into flat records and appends them to the trace, if the globals hold
 * one. snapshot only reads; write_trace_record adds the scene, menu and input fields and clears
 * the posted flags of the menu and result events, so a posting appears in one record.
 */
#include "velk/core/world/trace.hpp"

#include <algorithm>
#include <bit>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {
namespace {

// Keeps the exact bits instead of converting the number: 1.0f is stored as 0x3F800000.
constexpr std::uint64_t f32_field(float v) { return std::bit_cast<std::uint32_t>(v); }
// Sign-extended, so a real -1 looks the same as NONE_FIELD.
constexpr std::uint64_t i32_field(std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }
constexpr std::uint64_t NONE_FIELD = ~std::uint64_t{0};  // -1

}  // namespace

TraceRecord TraceRecord::snapshot(const World& world) {
  const WorldState& s = world.state;
  const GameGlobals& g = s.globals;
  TraceRecord r;
  r.game_frame = g.game_frame;
  r.demo_frames = i32_field(g.demo_frames);
  r.replay_input = static_cast<std::uint16_t>(s.replay_input);
  r.rng_state = s.rng.state;
  r.rng_draws = s.rng.draws;
  // Without both of these, the fields below keep the defaults of TraceRecord.
  if (s.player && s.game_manager) {
    const Player& p = *s.player;
    r.player_x = f32_field(p.pos[0]);
    r.player_y = f32_field(p.pos[1]);
    r.player_state = p.state;
    r.score = p.run.score;
    r.graze = i32_field(p.graze_count);
    r.point_items = i32_field(p.run.point_items);
    r.lives = f32_field(p.run.lives);
    r.bombs = f32_field(p.run.bombs);
    r.power = f32_field(p.run.power);
    r.player_gauge = i32_field(p.run.gauge);
    r.time_points = i32_field(p.run.stage_stars);
    if (s.bullets) r.bullet_count = s.bullets->live_count;
    if (s.enemies) {
      const EnemyManager& e = *s.enemies;
      r.enemy_count = static_cast<std::uint64_t>(
          std::count_if(e.enemies.begin(), e.enemies.end(), [](const Box<Enemy>& x) { return x && x->alive(); }));
      r.boss_active = e.spell_card ? 1 : 0;
      // Bit k stands for slot k: slots 0 and 2 present add 1 + 4 = 5.
      for (std::size_t k = 0; k < e.boss_slots.size(); ++k)
        r.boss_slots += std::uint64_t{e.boss_slots[k].present != 0} << k;
    }
  }
  r.shot_value = i32_field(static_cast<std::int32_t>(g.shot_params.value));
  r.mode_flags = g.flags;
  return r;
}

void write_trace_record(World& world, TraceOrigin origin) {
  GameGlobals& g = world.state.globals;
  // Returns before the events are touched, so without a trace they stay posted.
  if (!g.trace) return;
  Trace& trace = *g.trace;

  TraceRecord r = TraceRecord::snapshot(world);
  // Copied before the flag is cleared, because the copy's posted decides below between values and
  // NONE_FIELD.
  const MenuEvent menu = g.menu_event;
  g.menu_event.posted = false;
  const ResultEvent result = g.trace_result_state;
  g.trace_result_state.posted = false;
  const bool demo = g.current_scene == SCENE_GAME && (g.flags & FLAG_DEMO) != 0;
  if (!demo) r.demo_frames = 0;
  const std::uint64_t calc_number = trace.calc_count + 1;

  // Grows by doubling from 4, so the capacity goes 4, 8, 16 and appends rarely reallocate.
  if (trace.records.size() == trace.records.capacity()) {
    trace.records.reserve(std::max<std::size_t>(4, trace.records.capacity() * 2));
  }
  r.origin = origin == TraceOrigin::Frame ? NONE_FIELD : 0;
  r.calc_number = calc_number;
  r.scene = i32_field(g.current_scene);
  r.menu_mode = menu.posted ? i32_field(menu.mode) : NONE_FIELD;
  r.menu_cursor = menu.posted ? i32_field(menu.cursor) : NONE_FIELD;
  r.event_value = result.posted ? i32_field(result.value) : NONE_FIELD;
  r.pause_menu = g.pause_menu ? 1 : 0;
  r.input = world.state.input;
  r.stage_index = g.stage_index;
  r.stage_hold = g.stage_hold ? 1 : 0;
  r.demo_index = demo ? g.demo_index : NONE_FIELD;
  trace.records.push_back(r);
  // Frame records carry calc_count + 1 without storing it. From 7, a Restart record is numbered 8
  // and stores 8, so a record after it gets 9.
  if (origin == TraceOrigin::Restart) trace.calc_count = calc_number;
}

}  // namespace velk::core
