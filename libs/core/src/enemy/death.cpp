// How enemies leave the field: the death check run every frame, the side
// effects of a death (a child's penalty, unlinking, chain kills), item drops,
// plain removal, and the field-wide operations: cancelling every enemy,
// turning the bullets into items, clearing the field before a dialogue and
// paying the spell-card bonus.
#include <atomic>
#include <cmath>

#include "enemy_ops.hpp"
#include "velk/base/log.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::core {

namespace {

using namespace enemy_detail;

constexpr const char* LOG_TARGET = "velk_core::enemy";

// Item kinds of the shared drop table, taken in order from `drop_cursor`.
constexpr std::array<std::uint8_t, 32> DROP_TABLE = {0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0,
                                                     1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0};

constexpr std::int32_t POPUP_START = 2000;
constexpr std::int32_t POPUP_CAP = 8000;
constexpr std::uint32_t POPUP_WHITE = 0xFFFFFFFFu;
constexpr std::uint32_t POPUP_YELLOW = 0xFFFFFF00u;
constexpr std::int32_t ITEM_MODE_PLAIN = 1;
constexpr std::int32_t ITEM_MODE_CHAIN = 3;

// exchange returns the old value, so only the first capped drop logs the warning, even with
// several threads.
std::atomic<bool> g_scatter_warned{false};

// Negative counts pass through unchanged; the loops that use the result then run zero times.
std::int32_t scatter_count(std::int32_t n) {
  if (n > formats::port_choices::ENEMY_DROP_SCATTER_CAP) {
    if (!g_scatter_warned.exchange(true))
      base::log::warn(LOG_TARGET, "enemy drop of {} items capped at {}", n, formats::port_choices::ENEMY_DROP_SCATTER_CAP);
    return formats::port_choices::ENEMY_DROP_SCATTER_CAP;
  }
  return n;
}

// Score is kept in tenths of the points shown, so callers divide by 10 first.
void add_score(Player& p, std::int64_t tens) { p.run.score = base::wrapping_add(p.run.score, tens); }

void push_event(Player& p, std::uint8_t kind, std::int32_t value) {
  // The value fills the high 32 bits and the kind the low ones. Going through uint32_t keeps a
  // negative value from spilling outside its half. Kind 2 with value 5 gives 0x0000000500000002.
  p.events.push_back((std::uint64_t{static_cast<std::uint32_t>(value)} << 32) | kind);
}

// Effects are told to fade rather than removed at once, and the list is emptied so that a second
// call finds nothing to do.
void end_owned_effects(Enemy& e, WorldState& w) {
  for (std::uint64_t fi : e.owned_effects)
    if (Effect* fx = live_effect(w, static_cast<std::int64_t>(fi))) fx->fading = 1;
  e.owned_effects.clear();
}

// A bullet-cancel area at `pos` in the first inactive entry of the player's
// list, or its last entry when every one is in use.
void cancel_area(Player& p, std::array<float, 3> pos, float growth, std::int32_t frames, std::int32_t hit_value) {
  auto& areas = p.bullet_areas;
  // The last entry is the fallback, so the list must not be empty.
  std::size_t k = areas.size() - 1;
  for (std::size_t j = 0; j < areas.size(); ++j) {
    if (areas[j].active == 0) {
      k = j;
      break;
    }
  }
  DamageCircle& a = areas[k];
  // Resetting the whole entry first clears whatever an area that is being replaced left in the
  // fields not set below.
  a = DamageCircle{};
  a.pos = {pos[0], pos[1]};
  a.radius = 32.0f;
  a.radius_growth = growth;
  a.frames_left = frames;
  a.hit_value = hit_value;
  a.period = 1;
  a.active = 1;
}

// `count` star items around `at`, each at distance r * `reach` in a random direction.
void scatter_stars(EnemyServices& services, GameRng& rng, std::array<float, 3> at, std::int32_t count, float reach) {
  for (std::int32_t k = 0; k < count; ++k) {
    // Distance and angle are drawn in separate statements to fix their order; swapping them would
    // change every position that follows from the same random state.
    const float d = random_unit(rng) * reach;
    const float a = random_angle(rng);
    services.spawn_item({at[0] + std::cos(a) * d, at[1] + std::sin(a) * d, at[2]}, 7, ITEM_MODE_CHAIN);
  }
}

// The count grows with the chain size g up to a cap: types 0 to 3 reach 26 at g = 8, even types
// above 3 reach 40 at g = 4, and odd ones reach 26 at g = 10.
std::int32_t chain_items(std::uint8_t shot_type, std::int32_t g) {
  std::int64_t n;
  std::int64_t cap;
  if (shot_type <= 3) {
    n = 2 * std::int64_t{g} + 10;
    cap = 26;
  } else if ((shot_type & 1) == 0) {
    n = 6 * std::int64_t{g} + 16;
    cap = 40;
  } else {
    n = 2 * std::int64_t{g} + 6;
    cap = 26;
  }
  return static_cast<std::int32_t>(n < cap ? n : cap);
}

}  // namespace

void EnemyManager::detach_effect(std::uint16_t index, WorldState& world, EnemyServices&) {
  Enemy& e = at(index);
  if (Effect* fx = live_effect(world, e.linked_effect)) fx->vm.pending_interrupt = 3;
  // After this, a second call, such as the one kill_enemy makes after process_life, no longer
  // addresses the old effect.
  e.linked_effect = -1;
}

// Handles a life below 1 in stages: bookkeeping, die for the links and chain, the death mode's own
// rules, shared sound and effects, and finally either kill_enemy or the enemy's death_sub. Modes
// other than 0 can leave the enemy alive, so each stage must cope with an enemy that carries on.
void EnemyManager::process_life(std::uint16_t index, WorldState& world, EnemyServices& services) {
  {
    const Enemy& e = at(index);
    if (e.life >= 1 || !e.alive() || (e.flags2 & (enemy_flag2::DEATH_HANDLED | enemy_flag2::CANCEL_PROOF)) != 0) return;
  }
  Enemy& e = at(index);
  // An enemy that survives its death may keep a life of 0; this flag stops the next frame from
  // handling the same death again.
  e.flags2 |= enemy_flag2::DEATH_HANDLED;
  // This must be read before timeout_time is overwritten below. A timeout of 3600 at clock 1800
  // leaves 30 seconds.
  e.seconds_left = base::wrapping_sub(e.timeout_time, e.clock.current) / 60;
  e.timeout_time = -1;
  e.life_marks = {-1, -1, -1, -1};
  for (auto& c : e.extra_contexts) c.reset();
  if (e.parent) {
    // The count has to drop before die runs, because die clears the child's parent link.
    Enemy& parent = at(*e.parent);
    parent.child_count = base::wrapping_sub(parent.child_count, 1);
  }
  die(index, true, world, services);

  Player& p = need_player(world);
  // Without a bomb running, each death moves the gauge by 200, up when focused and down otherwise.
  // For a child this comes on top of the loss already taken in die.
  if (p.bombing == 0) p.run.gauge = static_cast<std::int16_t>(clamp_gauge(std::int64_t{p.run.gauge} + (p.focused != 0 ? 200 : -200), p));

  Enemy& d = at(index);
  // The mode is kept in a local because case 3 clears the mode bits in the flags, while the last
  // step still needs to know which mode this was.
  const std::uint32_t mode = d.death_mode();
  const bool boss = (d.flags & enemy_flag::BOSS) != 0;
  auto boss_block = [&] {
    if (!boss) return;
    boss_present = 0;
    end_owned_effects(at(index), world);
  };
  // Bullets become items only when a boss dies outside a spell card.
  auto boss_sweep = [&] {
    if (boss && !spell_card) bullets_to_items(world, services);
  };
  switch (mode) {
    case 0:
    case 1:
      if (mode == 0) {
        // Mode 0 ends the enemy here, while mode 1 keeps it alive as DEFEATED, where it can
        // neither touch the player nor be shot.
        d.flags &= ~enemy_flag::ALIVE;
      } else {
        d.flags |= enemy_flag::DEFEATED;
        d.flags &= ~(enemy_flag::HURTS_PLAYER | enemy_flag::DAMAGEABLE | enemy_flag::SHOOTABLE);
      }
      add_score(p, d.score / 10);
      detach_effect(index, world, services);
      boss_block();
      drop_items(index, false, world, services);
      boss_sweep();
      // Damage may have pushed life below zero; it is brought back to exactly 0.
      at(index).life = 0;
      break;
    case 2:
      // Mode 2 pays no score and leaves the flags alone, so the enemy can still collide and be
      // shot.
      drop_items(index, false, world, services);
      boss_sweep();
      at(index).life = 0;
      break;
    case 3: {
      // Mode 3 leaves the enemy with 1 life and without DAMAGEABLE, so apply_damage returns before
      // taking any of it.
      d.life = 1;
      d.flags &= ~(enemy_flag::DAMAGEABLE | enemy_flag::DEATH_MODE_MASK | enemy_flag::FREEZE_WITH_PLAYER |
                   enemy_flag::NO_COLLISION_IN_BOMB);
      boss_present = 0;
      if (d.death_effect >= 0) {
        for (int k = 0; k < 3; ++k) {
          std::uint32_t tries = EFFECT_RING_TRIES;
          ring_effect(services, tries, static_cast<std::uint8_t>(d.death_effect), at(index).draw_pos);
        }
      }
      detach_effect(index, world, services);
      Player& pp = need_player(world);
      // Only a player in state 0 is moved to state 3 for 90 frames; any other state is left to run
      // its course.
      if (pp.state == 0) {
        pp.state = 3;
        pp.state_timer = Timer::at(90);
      }
      break;
    }
    default:
      break;
  }

  Enemy& f = at(index);
  // When a chain head dies with world effects, die plays the sounds and popups of its members, so
  // they are not repeated for a member here.
  if ((f.flags & enemy_flag::CHAIN_KILLED) == 0) {
    sound(world, static_cast<std::uint8_t>(2 + (index & 1)), f.draw_pos[0]);
    if (f.death_effect >= 0) {
      std::uint32_t tries = EFFECT_RING_TRIES;
      ring_effect(services, tries, static_cast<std::uint8_t>(f.death_effect), f.draw_pos);
      tries = EFFECT_RING_TRIES;
      ring_effect(services, tries, static_cast<std::uint8_t>(f.death_effect2 + 4), at(index).draw_pos);
    }
    const Player& pg = need_player(world);
    // The bounds are inclusive: a gauge exactly on either end of the range already earns the extra
    // item.
    if (pg.run.gauge <= pg.run.gauge_range_2.first || pg.run.gauge >= pg.run.gauge_range_2.second) services.spawn_item(at(index).draw_pos, 7, ITEM_MODE_PLAIN);
  }

  if (mode == 0) {
    // kill_enemy calls die again, but the first call has already cleared the links, so that second
    // call finds neither a parent nor a chain.
    kill_enemy(index, world, services);
  } else {
    Enemy& s = at(index);
    // A surviving enemy continues in its death_sub. Setting it to -1 afterwards keeps it from
    // being started twice.
    if (s.death_sub >= 0) {
      reset_for_new_phase(s);
      s.life_marks = {-1, -1, -1, -1};
      s.timeout_time = -1;
      start_main_sub(*this, s, s.death_sub);
      s.death_sub = -1;
    }
  }
}

// A child is cut out of its chain, an enemy without links needs nothing, and a chain head releases
// all its members. With world_effects false only the links change: no score items, popups, sounds
// or gauge loss.
void EnemyManager::die(std::uint16_t index, bool world_effects, WorldState& world, EnemyServices& services) {
  Enemy& e = at(index);
  if (world_effects && e.parent) {
    Player& p = need_player(world);
    // The gauge moves a twelfth of the way to zero from either side: 6000 becomes 5500 and -6000
    // becomes -5500.
    if (p.bombing == 0) p.run.gauge = static_cast<std::int16_t>(clamp_gauge(std::int64_t{p.run.gauge} - p.run.gauge / 12, p));
    p.shot_timer = Timer::at(30);
    p.focus_timer = Timer::at(0);
    need_bullets(world).items.star_gauge_lock = 50;
    e.refresh_draw_pos();
    services.popup_ring(1, e.draw_pos, 0xFFFFFFFFu, 1.0f);
    services.spawn_item(e.draw_pos, 7, ITEM_MODE_PLAIN);
    Enemy& d = at(index);
    // drop_items acts on kinds from 0 up and on -1, so -2 means no item. This runs before
    // process_life reaches its own drop_items call.
    d.drop_item = -2;
    d.drop_points = 0;
    d.drop_extra = 0;
  }
  Enemy& u = at(index);
  if (u.parent) {
    // Both neighbours are copied before the links are cleared, then joined to each other, so A-B-C
    // becomes A-C and the rest of the chain lives on.
    const auto prev = u.prev;
    const auto next = u.next;
    u.prev.reset();
    u.next.reset();
    u.parent.reset();
    if (prev) at(*prev).next = next;
    if (next) at(*next).prev = prev;
    return;
  }
  if (!u.next) return;

  // A chain head takes its whole chain down with it.
  std::int32_t g = 0;
  {
    // Only living members count towards g. The step limit ends the walk even if the links were to
    // form a loop.
    std::optional<std::uint16_t> c = u.next;
    for (std::size_t steps = 0; c && steps < ENEMY_CHAIN_STEPS; ++steps) {
      const Enemy& m = at(*c);
      if (m.alive()) ++g;
      c = m.next;
    }
  }
  std::uint32_t colour = 0xFFFFFF80u;
  if (g < 2) colour = 0xFFFFFFFFu;
  else if (g < 6) colour = 0xFFFFFFD0u;
  else if (g < 10) colour = 0xFFFFFFB0u;

  std::array<std::uint16_t, ENEMY_CHAIN_STEPS> members{};
  std::size_t count = 0;
  const std::array<float, 3> head_pos = u.pos;
  {
    std::optional<std::uint16_t> c = u.next;
    while (c && count < ENEMY_CHAIN_STEPS) {
      Enemy& m = at(*c);
      members[count++] = *c;
      // The next index has to be read before the link is cleared, or the walk would end at the
      // first member. The saved indices in members replace the links from here on.
      c = m.next;
      m.next.reset();
      // Without a parent the member can no longer look up its position, so the head's last one
      // becomes its fixed origin.
      if ((m.flags & enemy_flag::FOLLOWS_PARENT) != 0) m.origin = head_pos;
      m.flags |= enemy_flag::CHAIN_KILLED;
      m.parent.reset();
      m.prev.reset();
    }
  }
  at(index).next.reset();
  if (!world_effects) return;

  Player& p = need_player(world);
  const bool head_boss = (at(index).flags & enemy_flag::BOSS) != 0;
  const bool any_boss = boss_slots[0].present != 0 || boss_slots[1].present != 0 || boss_slots[2].present != 0 ||
                        boss_slots[3].present != 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint16_t mi = members[k];
    // n is taken before g shrinks, and while bombing g keeps shrinking from member to member.
    // Starting at 9 with shot type 0, the members get 26, 16 and 12 stars, and the popups show 3,
    // 1 and 0.
    const std::int32_t n = chain_items(p.shot_type, g);
    if (p.bombing != 0) g /= 3;
    const std::array<float, 3> at_pos = at(mi).draw_pos;
    services.popup_ring(g, at_pos, colour, 1.0f);
    cancel_area(p, at_pos, 2.0f, 8, head_boss ? 7 : 9);
    scatter_stars(services, world.rng, at_pos, n, 2.0f * static_cast<float>(n));
    // With a boss present and no spell card running, members leave no item of kind 8.
    if (!(any_boss && !spell_card)) {
      at(mi).drop_item = 8;
      drop_items(mi, true, world, services);
    }
    sound(world, static_cast<std::uint8_t>(2 + (k & 1)), at(mi).draw_pos[0]);
  }
  // Members that skipped drop_items above still hold their own drops, so all are cleared here and
  // none pays when its own death is processed.
  for (std::size_t k = 0; k < count; ++k) {
    Enemy& m = at(members[k]);
    m.drop_item = -2;
    m.drop_points = 0;
    m.drop_extra = 0;
  }
  Enemy& h = at(index);
  services.popup_ring(h.child_count, h.draw_pos, 0xFFF0F00Fu, 2.0f);
  // The count is doubled in 64 bits and clamped to 0 and INT32_MAX before narrowing; scatter_count
  // then applies the drop cap. Five children give 10 stars within 128 of the head.
  const std::int64_t stars = 2 * std::int64_t{h.child_count};
  scatter_stars(services, world.rng, h.draw_pos,
                scatter_count(static_cast<std::int32_t>(stars < 0 ? 0 : (stars > INT32_MAX ? INT32_MAX : stars))), 128.0f);
  cancel_area(p, at(index).draw_pos, 1.0f, 16, 7);
  // Taking down the head lifts the lock of 50 that a child's death sets.
  need_bullets(world).items.star_gauge_lock = 0;
}

// Spawns the main item and its effect bursts, then scatters the extra and point items. A kind from
// 0 up is dropped as it is, -1 draws from the shared table, and lower values drop nothing.
void EnemyManager::drop_items(std::uint16_t index, bool no_bomb, WorldState& world, EnemyServices& services) {
  Enemy& e = at(index);
  const Player& p = need_player(world);
  const std::int32_t bomb = no_bomb ? 0 : e.hit_by_bomb;
  int effects = 0;
  if (e.drop_item >= 0) {
    services.spawn_item(e.draw_pos, e.drop_item, bomb);
    effects = 3;
  } else if (e.drop_item == -1) {
    // Every third such death drops an item, and only those advance the table. With both counters
    // at 0, the first, fourth and seventh deaths drop kinds 0, 0 and 1.
    if (kill_count % 3 == 0) {
      services.spawn_item(e.draw_pos, DROP_TABLE[drop_cursor % 32], bomb);
      drop_cursor = static_cast<std::uint16_t>((drop_cursor + 1) % 32);
      effects = 6;
    }
    kill_count = static_cast<std::uint16_t>(kill_count + 1);
  }
  std::uint32_t tries = EFFECT_RING_TRIES;
  for (int k = 0; k < effects; ++k)
    ring_effect(services, tries, static_cast<std::uint8_t>(at(index).death_effect2 + 4), at(index).draw_pos);

  Enemy& d = at(index);
  const std::array<float, 3> base_pos = d.draw_pos;
  auto scatter = [&](std::int32_t n, std::int32_t kind) {
    for (std::int32_t k = 0; k < scatter_count(n); ++k) {
      const float r1 = random_unit(world.rng);
      const float r2 = random_unit(world.rng);
      // Each random value is scaled to a square of 128 centred on the enemy: 0.75 lands 32 to the
      // right or below, 0.25 the same distance the other way.
      services.spawn_item({base_pos[0] + r1 * 128.0f - 64.0f, base_pos[1] + r2 * 128.0f - 64.0f, base_pos[2]}, kind, 0);
    }
  };
  const std::int32_t extra = d.drop_extra;
  const std::int32_t points = d.drop_points;
  // At a power of 128 or more, the extra items switch from kind 0 to kind 1.
  scatter(extra, p.run.power >= 128.0f ? 1 : 0);
  scatter(points, 1);
  // An enemy that outlives this death would otherwise scatter the same items again at its next
  // one.
  at(index).drop_extra = 0;
  at(index).drop_points = 0;
}

// Ends an enemy quietly: links, owned effects and linked effect are released first, and ALIVE is
// cleared last. No score or items are given here.
void EnemyManager::kill_enemy(std::uint16_t index, WorldState& world, EnemyServices& services) {
  die(index, false, world, services);
  Enemy& e = at(index);
  end_owned_effects(e, world);
  detach_effect(index, world, services);
  at(index).flags &= ~enemy_flag::ALIVE;
}

void EnemyManager::remove_enemy(std::uint16_t index, WorldState& world, EnemyServices& services) {
  Enemy& e = at(index);
  if ((e.flags & enemy_flag::BOSS) != 0 && e.boss_slot >= 0 && e.boss_slot < 4) {
    const auto k = static_cast<std::size_t>(e.boss_slot);
    AsciiLayer& a = world.ascii_layer;
    if (k < a.marker_vms.size()) {
      // A boss in slots 0 to 3 also has a marker on the ASCII layer, which is set to state 2 and
      // moved far off the screen.
      a.marker_states[k] = 2;
      a.marker_vms[k].position = {-999.0f, -999.0f, 0.0f};
    }
  }
  // The lock is an index, so it is dropped here before it can name an enemy that has gone.
  if (world.player && world.player->locked_enemy && *world.player->locked_enemy == index) world.player->locked_enemy.reset();
  kill_enemy(index, world, services);
  for (BossSlot& s : boss_slots) {
    if (s.present != 0 && s.index == index) {
      s = BossSlot{};
      boss_present = 0;
    }
  }
}

std::int32_t EnemyManager::cancel_all(WorldState& world, EnemyServices& services) {
  std::int32_t v = POPUP_START;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < enemies.size(); ++i) {
    Enemy& e = *enemies[i];
    if (!e.alive() || (e.flags & enemy_flag::BOSS) != 0 || (e.flags2 & enemy_flag2::CANCEL_PROOF) != 0) continue;
    // This only sets life to 0; the death itself is left for process_life, which picks up a life
    // below 1.
    e.life = 0;
    if ((e.flags & enemy_flag::GRAZABLE) != 0) {
      e.refresh_draw_pos();
      auto leave = [&](std::array<float, 3> pt) {
        services.spawn_item(pt, 6, ITEM_MODE_PLAIN);
        services.popup_small(v, pt, v < POPUP_CAP ? POPUP_WHITE : POPUP_YELLOW);
        total += v;
        // The value carries on from one enemy to the next: 2000, 2030, 2060 and so on up to 8000,
        // where the popup turns yellow.
        v = v + 30 < POPUP_CAP ? v + 30 : POPUP_CAP;
      };
      leave(e.draw_pos);
      if (e.trail_flags != 0) {
        // Every sixth trail point leaves an item, from at most 96 points. A length of 20 uses
        // points 0, 6, 12 and 18.
        const std::int32_t n = std::min<std::int32_t>(std::max<std::int32_t>(e.trail_len, 0), 96);
        for (std::int32_t k = 0; k < n; k += 6) leave(e.trail[static_cast<std::size_t>(k)].pos);
      }
    }
    if (e.parent) {
      // A cancelled child loses its parent here, so process_life later treats it as an enemy on
      // its own, without the penalty die gives for a child.
      const auto prev = e.prev;
      const auto next = e.next;
      e.prev.reset();
      e.next.reset();
      e.parent.reset();
      if (prev) at(*prev).next = next;
      if (next) at(*next).prev = prev;
    }
    Enemy& s = *enemies[i];
    if (s.death_sub >= 0) {
      start_main_sub(*this, s, s.death_sub);
      s.death_sub = -1;
    }
  }
  // The score receives a tenth, but the full sum is returned so that bullets_to_items can add it
  // to its event.
  const std::int32_t result = total > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(total);
  add_score(need_player(world), result / 10);
  return result;
}

void EnemyManager::bullets_to_items(WorldState& world, EnemyServices& services) {
  BulletManager& bm = need_bullets(world);
  Player& p = need_player(world);
  std::int32_t v = POPUP_START;
  std::int64_t sum = 0;
  for (Bullet& b : bm.bullets.taken()) {
    if (b.state == 0) continue;
    b.state = 5;
    const std::array<float, 3> pos = b.pos;
    // Inside a bomb area the item kind comes from the player's area_hit_value, elsewhere it is 6.
    const std::int32_t kind = services.in_bomb_area(pos[0], pos[1]) ? p.area_hit_value : 6;
    services.spawn_item(pos, kind, ITEM_MODE_PLAIN);
    services.popup_small(v, pos, v < POPUP_CAP ? POPUP_WHITE : POPUP_YELLOW);
    sum += v;
    // Limiting before adding keeps the value at or below 8000: 7990 becomes 7980 + 20.
    v = (v < 7980 ? v : 7980) + 20;
  }
  services.cancel_lasers();
  need_bullets(world).cancel_window = 10;
  const std::int32_t total = cancel_all(world, services);
  Player& pp = need_player(world);
  // cancel_all has already paid for its own total, so only the bullets' sum is added here. Three
  // bullets make 2000 + 2020 + 2040 = 6060, which adds 606. The event below reports both together.
  add_score(pp, sum / 10);
  const std::int64_t all = sum + total;
  if (all != 0) push_event(pp, 0, static_cast<std::int32_t>(all > INT32_MAX ? INT32_MAX : all));
}

void EnemyManager::clear_field(WorldState& world, EnemyServices& services) {
  need_player(world);
  need_bullets(world);
  services.sweep_bullets(1);
  cancel_all(world, services);
  for (Item& it : need_bullets(world).items.items.taken()) {
    // Items already in state 1 keep their velocity; the others are switched to it, the state
    // collide undoes when the player is hit.
    if (it.alive == 0 || it.state == 1) continue;
    it.state = 1;
    it.velocity = {0.0f, -0.5f, 0.0f};
  }
}

void EnemyManager::award_spell_bonus(bool from_effect, WorldState& world, EnemyServices&) {
  if (pending_bonus == 0) return;
  // Clearing the mark before paying means a second call returns without paying again.
  pending_bonus = 0;
  if (from_effect) {
    if (Effect* fx = live_effect(world, 641)) fx->alive = 0;
  }
  Player& p = need_player(world);
  push_event(p, 2, pending_bonus_value);
  add_score(p, pending_bonus_value / 10);
  const std::int32_t a = pending_bonus_rate;
  if (a > 0) {
    const std::int64_t stars = std::int64_t{p.run.stage_stars} + a;
    if (stars < 0) {
      p.run.stage_stars = 0;
    } else {
      p.run.stage_stars = static_cast<std::int32_t>(stars > INT32_MAX ? INT32_MAX : stars);
      add_run_stars(p.run, a);
      p.run.star_tally = base::wrapping_add(p.run.star_tally, a);
      // The parity of the tally carries the odd star over. From an even tally, 5 stars count as 3,
      // and the next 5 count as 2, so ten stars add 30 + 20 to point_value.
      const std::int64_t half = (std::int64_t{a} + (p.run.star_tally & 1)) / 2;
      p.run.point_value = base::wrapping_add(p.run.point_value, static_cast<std::int32_t>(half * 10));
      // The results are dropped, but the draws still advance the shared generator, so removing
      // them would change every later random result.
      for (int k = 0; k < 4; ++k) world.rng.next_u16();
    }
    // When the call comes from the effect, the rate is also added in full: 5 stars bring another
    // 50.
    if (from_effect) p.run.point_value = base::wrapping_add(p.run.point_value, base::wrapping_mul(a, 10));
  }
}

}  // namespace velk::core
