// The World's side of the enemy seam: each operation goes to the family that
// owns it. The interpreter, the bullet manager's frame, sweeps and lasers and
// the dialogue box answer when the World holds them.
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/eclvm/eclvm.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/enemy/enemy_task.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {

// Carries the enemy code's requests over to the World's script interpreter, bullets, player,
// effects, score popups and dialogue box. Calls that need the player or the bullet manager test
// for it first and do nothing, or return an empty result, when it is absent. The effect ring works
// in two steps: find_ring_slot picks a free slot and spawn_effect fills it.
std::uint8_t WorldEnemyServices::run_script(EnemyManager& manager, Enemy& enemy, std::uint16_t index,
                                            EclContext& context) {
  EclVm vm{manager, world_.state.anm, enemy, world_.state, *this, index, context.ip};
  return vm.run(context);
}

void WorldEnemyServices::fire_interval_shot(EnemyManager& manager, Enemy& enemy, std::uint16_t index) {
  ecl_fire_interval_shot(manager, enemy, index, world_.state, *this);
}

void WorldEnemyServices::update_bullets() {
  WorldState& s = world_.state;
  if (!s.bullets) return;
  // The manager is taken out of the World while it updates and has to be put back afterwards. In
  // between, calls here that look for s.bullets take their empty path.
  std::unique_ptr<BulletManager> m = s.bullets.take();
  PlayerContext ctx = PlayerContext::of(s);
  m->update(s.player.get(), ctx, &s.gauge_display);
  s.bullets.put(std::move(m));
}

void WorldEnemyServices::player_hit() {
  WorldState& s = world_.state;
  if (!s.player) return;
  PlayerContext ctx = PlayerContext::of(s);
  s.player->hit(ctx);
}

std::int32_t WorldEnemyServices::player_graze(bool from_laser, bool may_drop, bool full_count, float x, float y) {
  WorldState& s = world_.state;
  if (!s.player) return 0;
  PlayerContext ctx = PlayerContext::of(s);
  return s.player->graze(from_laser, may_drop, full_count, ctx, x, y);
}

bool WorldEnemyServices::in_bomb_area(float x, float y) {
  return world_.state.player ? world_.state.player->in_bomb_area(x, y) : false;
}

ShotHit WorldEnemyServices::shots_hit_enemy(std::array<float, 3> pos, std::array<float, 2> size,
                                            std::int32_t& star_charge, bool) {
  WorldState& s = world_.state;
  if (!s.player) return {};
  // Filled in by the hit test and returned beside the damage.
  bool bombed = false;
  // The bullet manager matters here only for its item list, so shots still do damage without one.
  // The last parameter is unnamed because it is not used.
  const std::int32_t d = PlayerShots::hit_enemy(*s.player, s.anm, s.bullets ? &s.bullets->items : nullptr, pos, size,
                                                star_charge, bombed, s.effects, s.rng);
  return {d, bombed};
}

void WorldEnemyServices::spawn_item(std::array<float, 3> pos, std::int32_t kind, std::int32_t mode) {
  WorldState& s = world_.state;
  if (!s.bullets || !s.player) return;
  // The kind and mode are narrowed to one byte, so values outside 0 to 255 would wrap.
  core::spawn_item(s.bullets->items, s.anm, s.rng, s.player->state, pos, static_cast<std::uint8_t>(kind),
                   s.player->run.power, static_cast<std::uint8_t>(mode));
}

// Takes the next free slot round the ring. The caller's budget is counted down in place, so
// several searches can share it, and nullopt means it ran out.
std::optional<std::uint64_t> WorldEnemyServices::find_ring_slot(std::uint32_t& tries_left) {
  EffectManager& m = world_.state.effects;
  while (tries_left > 0) {
    --tries_left;
    const std::uint64_t slot = m.ring_cursor % EFFECT_RING;
    // Moved on before the test, so the next search starts after this slot whether or not it was
    // free; from the last slot it wraps to 0. The slot is not reserved until spawn_effect fills
    // it.
    m.ring_cursor = (slot + 1) % EFFECT_RING;
    if (m.effects[slot].alive == 0) return slot;
  }
  return std::nullopt;
}

void WorldEnemyServices::spawn_effect(std::uint64_t slot, const EffectSpawn& spawn) {
  WorldState& s = world_.state;
  core::spawn_effect(s.effects, s.anm, s.rng, static_cast<std::size_t>(slot), spawn);
}

void WorldEnemyServices::sweep_bullets(std::int32_t mode) {
  WorldState& s = world_.state;
  // The player is needed as well, since the sweep works on it directly.
  if (!s.bullets || !s.player) return;
  s.bullets->sweep(s.anm, s.rng, *s.player, mode);
}

void WorldEnemyServices::cancel_lasers() {
  WorldState& s = world_.state;
  if (!s.bullets || !s.player) return;
  s.bullets->cancel_lasers(s.anm, s.rng, s.player->state, 1, true, s.player->run.power, true);
}

void WorldEnemyServices::popup_small(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour) {
  world_.state.ascii_layer.popup_small(value, colour, pos[0], pos[1]);
}

void WorldEnemyServices::popup_ring(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour, float scale) {
  world_.state.ascii_layer.popup_ring(value, colour, pos[0], pos[1], scale);
}

void WorldEnemyServices::dialogue_reset(std::int32_t entry) {
  if (world_.state.dialogue_box) world_.state.dialogue_box->reset(entry);
}

}  // namespace velk::core
