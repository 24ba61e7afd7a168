// Helpers the enemy manager's files share: the World parts a step must find,
// sound pans, the generator's fractions and the spark-ring effects.
#pragma once

#include <array>
#include <cstdint>

#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/enemy/enemy_services.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/rng.hpp"
#include "velk/core/world/world_state.hpp"

namespace velk::core::enemy_detail {

// GameGlobals::flags: the World is frozen (enemies neither move nor animate).
inline constexpr std::uint32_t FLAG_FROZEN_WORLD = 0x400;

// The effect at `index` while it is alive; none for an index outside the pool.
inline Effect* live_effect(WorldState& w, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= w.effects.effects.size()) return nullptr;
  Effect& fx = w.effects.effects[static_cast<std::size_t>(index)];
  return fx.alive != 0 ? &fx : nullptr;
}

inline constexpr float PI_F = 3.1415927f;

inline Player& need_player(WorldState& w) {
  if (!w.player) base::panic("no player in this Sys");
  return *w.player;
}

inline BulletManager& need_bullets(WorldState& w) {
  if (!w.bullets) base::panic("no bullet manager in this Sys");
  return *w.bullets;
}

// A dialogue runs while the box is there, holds a script and is inside an entry.
inline bool dialogue_running(const WorldState& w) {
  return w.dialogue_box && w.dialogue_box->script && w.dialogue_box->entry >= 0;
}

// A sound panned by a play-area x.
inline void sound(WorldState& w, std::uint8_t id, float x) { play_se(w.se_queue, id, core::pan_of(x)); }

// A random fraction: two draws, the first the high half, times 2^-32.
inline float random_unit(GameRng& rng) { return static_cast<float>(rng.next_u32()) * 2.3283064e-10f; }
// A random angle: (r * 2^-31 - 1) * pi.
inline float random_angle(GameRng& rng) {
  return (static_cast<float>(rng.next_u32()) * 4.656613e-10f - 1.0f) * PI_F;
}

// Spawns one effect in the next free spark-ring slot; `tries` is the budget
// the whole group shares.
inline void ring_effect(EnemyServices& services, std::uint32_t& tries, std::uint8_t kind, std::array<float, 3> pos,
                        std::uint32_t colour = 0xFFFFFFFFu, std::uint8_t flag = 0) {
  auto slot = services.find_ring_slot(tries);
  if (!slot) return;
  EffectSpawn s;
  s.pos = pos;
  s.colour = colour;
  s.kind = kind;
  s.flag = flag;
  services.spawn_effect(*slot, s);
}

// Resets the parts of an enemy that a phase change or a death sub restarts:
// no extra contexts, the shooter back to the template's, rank tuning cleared.
inline void reset_for_new_phase(Enemy& e) {
  e.last_depth = 0;
  for (auto& c : e.extra_contexts) c.reset();
  e.shooter = Enemy::template_shooter();
  e.shot_interval = 0;
  e.rank_speed = {-0.5f, 0.5f};
  e.rank_ways = {0, 0};
  e.rank_layers = {0, 0};
}

// Starts `sub` in the enemy's main context when the script has it.
inline void start_main_sub(const EnemyManager& m, Enemy& e, std::int32_t sub) {
  if (auto off = m.script.sub_offset(sub)) e.ecl.start_sub(sub, *off);
}

inline std::int32_t clamp_gauge(std::int64_t v, const Player& p) {
  if (p.run.gauge_range.first > p.run.gauge_range.second) base::panic("assertion failed: min <= max (player gauge bounds)");
  if (v < p.run.gauge_range.first) v = p.run.gauge_range.first;
  if (v > p.run.gauge_range.second) v = p.run.gauge_range.second;
  return static_cast<std::int32_t>(v);
}

}  // namespace velk::core::enemy_detail
