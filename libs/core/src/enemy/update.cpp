// One frame of the enemy manager: the player's inputs, the timelines, then
// every live enemy in pool order (scripts, motion, trail, off-screen removal,
// life marks and time-outs, sprites, collisions, death, hit flash, boss
// gauge, clocks and the draw lists), and what the frame publishes to the
// player, the bullet manager and the effect manager.
#include <algorithm>

#include "enemy_ops.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/world/rank.hpp"
#include "velk/core/world/timer.hpp"

namespace velk::core {

namespace {

using namespace enemy_detail;

// Advances the enemy pool by one frame and hands the results to the player, bullets and effects.
// The player's one-shot requests and the spell card checks come first, so they are handled even
// when the frozen-world test then ends the call. The timelines run next and may spawn, after which
// the walk goes through the pool by index. Enemies are fetched again by index after calls that run
// other code on the manager, and a phase change sends the same enemy through its script and motion
// again. The frame clock steps last, so the rank rise and the timelines work from the value left
// by the previous frame.
constexpr std::uint32_t FLAG_FROZEN_WORLD = 0x400;
constexpr std::uint32_t FLAG_SHOTS_HIT_BOSS = 0x2000;

// Effects are linked by plain index, so the index may be negative, out of range or point at an
// entry that has since ended; these cases give null.
Effect* live_effect(WorldState& w, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= w.effects.effects.size()) return nullptr;
  Effect& fx = w.effects.effects[static_cast<std::size_t>(index)];
  return fx.alive != 0 ? &fx : nullptr;
}

// A held clock: the step flag steps it back one frame, then this frame's
// normal step is taken back, so that the clock step at the end of the frame
// leaves it where it was.
void hold_clock(Timer& t, float gs, bool step_flag) {
  if (step_flag) {
    timer_step_back(t);
    t.frame_fraction = 0.0f;
  }
  // Takes back gs ahead of the clock step that adds gs: a clock at 100 with gs 1 goes to 99 here
  // and returns to 100 at the end of the frame.
  timer_count_down(t, gs, false);
}

// The position is the sprite's centre and the edges are inclusive. With a half width of 16, x =
// -16 still counts as inside (-16 + 16 = 0) and x = -17 does not.
bool inside_play_area(const std::array<float, 3>& p, float hw, float hh) {
  return p[0] - hw <= 384.0f && p[0] + hw >= 0.0f && p[1] + hh >= 0.0f && p[1] - hh <= 448.0f;
}

// std::clamp needs its low bound not above its high one, so the two corners are sorted per axis
// first and may be stored in either order. The z coordinate is left alone.
void clamp_to_bounds(Enemy& e) {
  e.pos[0] = std::clamp(e.pos[0], std::min(e.move_bounds[0], e.move_bounds[2]), std::max(e.move_bounds[0], e.move_bounds[2]));
  e.pos[1] = std::clamp(e.pos[1], std::min(e.move_bounds[1], e.move_bounds[3]), std::max(e.move_bounds[1], e.move_bounds[3]));
}

// Rates from 0 to 3 how close the enemy is to its next life mark. The distance is taken to each
// mark that is set and the highest level wins: with no card, life 1700 and a mark at 1000, the
// distance 700 lies between 500 and 1500 and gives 2.
std::uint32_t danger_of(const Enemy& e, bool card) {
  const std::array<std::int32_t, 3> th = card ? std::array<std::int32_t, 3>{120, 200, 300}
                                              : std::array<std::int32_t, 3>{500, 1500, 2200};
  auto level = [&](std::int64_t d, const std::array<std::int32_t, 3>& t) -> std::uint32_t {
    if (d < t[0]) return 3;
    if (d < t[1]) return 2;
    if (d < t[2]) return 1;
    return 0;
  };
  std::uint32_t best = 0;
  bool any = false;
  for (std::int32_t mark : e.life_marks) {
    if (mark < 0) continue;
    any = true;
    best = std::max(best, level(std::int64_t{e.life} - mark, th));
  }
  if (any) return best;
  // With no mark set, a boss is rated by its whole life against wider thresholds; other enemies
  // get 3 when nearly dead and 0 otherwise.
  if ((e.flags & enemy_flag::BOSS) != 0)
    return level(e.life, card ? std::array<std::int32_t, 3>{120, 300, 400} : std::array<std::int32_t, 3>{600, 1600, 2400});
  return e.life < (card ? 10 : 50) ? 3 : 0;
}

}  // namespace

void EnemyManager::update(WorldState& world, EnemyServices& services) {
  Player& p = need_player(world);
  const float gs = world.anm.speed;
  const bool step_flag = world.anm.clock_reset != 0;
  const bool dialogue = dialogue_running(world);

  // 1. The player's inputs.
  player_pos = p.pos;
  player_phase = p.focus_settled;
  const std::uint8_t requests = p.player_flags;
  // Cleared as soon as they are read, so a request is served once.
  p.player_flags = 0;
  // A copy, so that changes to boss_slots made while a boss dies cannot alter which slots this
  // loop visits.
  const std::array<BossSlot, BOSS_SLOT_COUNT> slots = boss_slots;
  if ((requests & 2) != 0) {
    for (const BossSlot& s : slots) {
      if (s.present == 0) continue;
      Enemy& b = at(s.index);
      if ((requests & 1) != 0) b.flags &= ~enemy_flag::SHOOTABLE;
      die(s.index, false, world, services);
      Enemy& d = at(s.index);
      // Zero life makes the walk below settle the death. Dropping FREEZE_WITH_PLAYER matters
      // because a bombing player would otherwise send this boss past process_life to the flash
      // step.
      d.life = 0;
      d.flags &= ~enemy_flag::FREEZE_WITH_PLAYER;
    }
  } else if ((requests & 1) != 0) {
    for (const BossSlot& s : slots)
      if (s.present != 0) at(s.index).flags &= ~enemy_flag::SHOOTABLE;
  }
  if (spell_card) {
    // A bomb count that differs from the one taken with the card voids the capture and the bonus;
    // the bombed test keeps this to one time per card. A death, tested below, voids the capture
    // but leaves the bonus.
    if (static_cast<std::uint32_t>(p.bombs_count) != spell_card->bomb_snapshot && spell_card->bombed == 0) {
      spell_card->bombed = 1;
      spell_card->possible = 0;
      spell_card->bonus = 0;
    }
    if (static_cast<std::uint32_t>(p.death_count) != spell_card->death_snapshot) spell_card->possible = 0;
  }
  if (!dialogue) {
    p.frames_played = base::wrapping_add(p.frames_played, 1);
    // The first 16 frames are left out of both the counted frames and the unfocused ones, so the
    // two stay comparable.
    if (frame.current >= 16) {
      p.frames_counted = base::wrapping_add(p.frames_counted, 1);
      if (p.focused == 0) p.frames_unfocused = base::wrapping_add(p.frames_unfocused, 1);
    }
  }

  // 2.
  if ((world.globals.flags & FLAG_FROZEN_WORLD) != 0) return;

  // 3. The test mode where every shot hits the boss: the damage is only looked at.
  if ((world.globals.flags & FLAG_SHOTS_HIT_BOSS) != 0 && boss_slots[0].present != 0) {
    p.spell_active = spell_card ? 1 : 0;
    Enemy& b = at(boss_slots[0].index);
    // The hit test takes star_charge by reference and may change it. The value is saved and put
    // back, and the returned damage is dropped, so the call leaves no mark on the boss's charge or
    // life here. The box, centred at 192, 224, covers the whole play area.
    const std::int32_t kept = b.star_charge;
    services.shots_hit_enemy({192.0f, 224.0f, 0.0f}, {384.0f, 448.0f}, b.star_charge, p.bombing != 0);
    at(boss_slots[0].index).star_charge = kept;
  }

  // 4. The rank rises by one every period of frames.
  if (!dialogue && frame.current != frame.previous) {
    // More lives mean a shorter period: 2 lives give 2400 - 480 = 1920 frames, and 10 lives give
    // 0, which the next line turns into 1 so that the remainder never divides by zero.
    std::int64_t period = 2400 - 240 * std::int64_t{base::saturating_cast<std::int32_t>(p.run.lives)};
    if (period < 2) period = 1;
    if (std::int64_t{frame.current} % period == 0) {
      p.rank_points = base::wrapping_add(p.rank_points, 100);
      world.rank.add_hundredths(100);
    }
  }

  // 5-6.
  pool_full = 0;
  for (auto& l : layers) l.clear();
  run_timelines(world, services);

  // 7. Every entry in pool order. The pool's length never changes; the
  // entries from `live_end` on are free, and a spawn during the walk raises
  // it before the walk gets there.
  const std::size_t pool = std::min(ENEMY_POOL_SIZE, enemies.size());
  std::size_t ii = 0;
  for (; ii < std::min(pool, live_end); ++ii) {
    if (!enemies[ii]->alive()) {
      // A run of free entries, passed over at once (most of the pool is free
      // most of the time): nothing happens on them but that a lock on one is
      // let go.
      std::size_t end = ii + 1;
      while (end < std::min(pool, live_end) && !enemies[end]->alive()) ++end;
      Player& pl = need_player(world);
      if (pl.locked_enemy && *pl.locked_enemy >= ii && *pl.locked_enemy < end) pl.locked_enemy.reset();
      // The loop's own increment then lands on the first entry after the run.
      ii = end - 1;
      continue;
    }
    const auto i = static_cast<std::uint16_t>(ii);
    Player& pl = need_player(world);
    // Tested ahead of the freeze, so a frozen enemy in a chain still dies. It skips script, motion
    // and collisions, and is not put on a draw list this frame.
    if ((at(i).flags & enemy_flag::CHAIN_KILLED) != 0) {
      Enemy& e = at(i);
      e.life = 0;
      e.refresh_draw_pos();
      process_life(i, world, services);
      continue;
    }
    {
      Enemy& e = at(i);
      const bool frozen = (e.flags2 & enemy_flag2::FROZEN) != 0 ||
                          ((e.flags & enemy_flag::FREEZE_WITH_PLAYER) != 0 && (pl.bombing != 0 || pl.state != 0));
      // A frozen enemy skips script, motion, sprites, damage and death but still goes through the
      // flash step, which steps its clock; hence the hold first.
      if (frozen) {
        hold_clock(e.clock, gs, step_flag);
        goto flash;
      }
    }

    // d. Phasing with the player's focus.
    if ((at(i).flags & enemy_flag::PHASES) != 0) {
      Enemy& e = at(i);
      const float x = e.draw_pos[0];
      if ((e.flags & enemy_flag::PHASED_OUT) != 0) {
        // Focus released: the enemy comes back, with its ring, interrupt 1 on the linked effect
        // and layer 2. While focus is kept, the phased-out values are merely written again.
        if (player_phase == 0) {
          std::uint32_t tries = EFFECT_RING_TRIES;
          ring_effect(services, tries, 30, e.draw_pos, 0x80803030u, 1);
          if (Effect* fx = live_effect(world, at(i).linked_effect)) fx->vm.pending_interrupt = 1;
          sound(world, 39, x);
          Enemy& f = at(i);
          f.layer = 2;
          f.rank_bits = 32;
          f.flags &= ~enemy_flag::PHASED_OUT;
        } else {
          e.rank_bits = 64;
          e.flags |= enemy_flag::PHASED_OUT;
        }
      } else {
        if (player_phase != 0) {
          std::uint32_t tries = EFFECT_RING_TRIES;
          ring_effect(services, tries, 31, e.draw_pos, 0x80303080u, 1);
          if (Effect* fx = live_effect(world, at(i).linked_effect)) fx->vm.pending_interrupt = 2;
          sound(world, 40, x);
          at(i).layer = 0;
        }
        Enemy& f = at(i);
        // One particle on each even clock value; the comparison with the previous value stops a
        // slowed clock from spawning twice on the same one.
        if ((f.flags2 & enemy_flag2::PARTICLE_TRAIL) != 0 && (f.clock.current & 1) == 0 &&
            f.clock.current != f.clock.previous) {
          std::uint32_t tries = EFFECT_RING_TRIES;
          ring_effect(services, tries, 38, f.draw_pos, 0xFFFFFFFFu, 1);
        }
        Enemy& g = at(i);
        if (player_phase != 0) {
          g.rank_bits = 64;
          g.flags |= enemy_flag::PHASED_OUT;
        } else {
          g.rank_bits = 32;
          g.flags &= ~enemy_flag::PHASED_OUT;
        }
      }
    }

    // e..m, rerun from e after a phase change. Each rerun follows a mark
    // being cleared or the time-out being switched off, so it ends.
    for (int pass = 0;; ++pass) {
      // A result of -1 means the enemy is to go. It leaves by next_enemy, past the flash, gauge
      // and draw lists, since its entry has been given up.
      if (run_enemy(i, world, services) == -1) {
        remove_enemy(i, world, services);
        goto next_enemy;
      }
      Enemy* e = &at(i);
      // f-g. Integration and the parent's origin.
      std::optional<std::array<float, 3>> parent_pos;
      // The parent's position as it stands now: in pool order, a parent with a lower index may
      // already have moved this frame, while one with a higher index has yet to.
      if (e->parent && (e->flags & enemy_flag::FOLLOWS_PARENT) != 0) parent_pos = at(*e->parent).pos;
      if ((e->flags & enemy_flag::NO_MOTION) == 0) {
        if ((e->flags & enemy_flag::CLAMPED) != 0) clamp_to_bounds(*e);
        // Taken before this frame's velocity is added, so it holds the previous frame's step
        // together with whatever the script did to the position since. The clamp above it keeps an
        // out-of-bounds position from showing up as a move.
        for (int k = 0; k < 3; ++k) e->last_move[k] = e->pos[k] - e->prev_pos[k];
        e->prev_pos = e->pos;
        // Mirroring flips x only as it is applied; the stored velocity keeps the sign the script
        // gave it.
        const float vx = (e->flags & enemy_flag::MIRRORED) != 0 ? -e->velocity[0] : e->velocity[0];
        e->pos[0] += vx * gs;
        e->pos[1] += e->velocity[1] * gs;
        e->pos[2] += e->velocity[2] * gs;
        if ((e->flags & enemy_flag::CLAMPED) != 0) clamp_to_bounds(*e);
      }
      if (parent_pos) e->origin = *parent_pos;
      e->refresh_draw_pos();
      // h.
      if (Effect* fx = live_effect(world, e->linked_effect)) fx->pos = e->draw_pos;
      // i. The trail, newest first.
      if (e->trail_flags != 0) {
        const std::int32_t n = std::min<std::int32_t>(e->trail_len, static_cast<std::int32_t>(ENEMY_TRAIL_SIZE));
        // Runs from the old end, so each point is copied before it is overwritten: for a length of
        // 4, 3 takes 2, 2 takes 1, then 1 takes 0.
        for (std::int32_t k = n - 1; k >= 1; --k) e->trail[static_cast<std::size_t>(k)] = e->trail[static_cast<std::size_t>(k - 1)];
        e->trail[0] = TrailPoint{e->draw_pos, e->velocity, e->angle};
      }
      // j. Off-screen removal.
      if (e->vm.has_sprite == 0) e->flags |= enemy_flag::NO_SPRITE;
      if ((e->flags & enemy_flag::NO_SPRITE) == 0) {
        const float hw = e->vm.sprite_size[0] / 2.0f;
        const float hh = e->vm.sprite_size[1] / 2.0f;
        if (inside_play_area(e->draw_pos, hw, hh)) {
          e->flags |= enemy_flag::ENTERED_SCREEN;
        } else if ((e->flags & enemy_flag::ENTERED_SCREEN) != 0) {
          bool keep = false;
          if (e->trail_flags != 0) {
            // An enemy with a trail stays until its oldest point is outside too: a length of 6
            // looks at index 5. The lower limit of 1 keeps a zero length from giving index -1.
            const std::int32_t oldest =
                std::min<std::int32_t>(std::max<std::int32_t>(e->trail_len, 1), static_cast<std::int32_t>(ENEMY_TRAIL_SIZE)) - 1;
            keep = inside_play_area(e->trail[static_cast<std::size_t>(oldest)].pos, hw, hh);
          }
          if (!keep && (e->flags & enemy_flag::KEEP_OFFSCREEN) == 0) {
            remove_enemy(i, world, services);
            goto next_enemy;
          }
        }
      }
      // k. Danger level and life marks.
      e->flags2 &= ~enemy_flag2::DANGER_MASK;
      std::optional<std::size_t> crossed;
      for (std::size_t k = 0; k < e->life_marks.size(); ++k) {
        // The first match in array order wins, and life equal to the mark does not cross it. With
        // marks 3000 and 1000 and life 900, the first is taken and life goes back up to 3000, so
        // one heavy hit cannot skip a phase.
        if (e->life_marks[k] >= 0 && e->life < e->life_marks[k]) {
          crossed = k;
          break;
        }
      }
      bool phase_change = false;
      bool with_effects = false;
      if (crossed) {
        const std::size_t k = *crossed;
        e->life = e->life_marks[k];
        e->mark_base_life = e->life;
        e->life_marks[k] = -1;
        // Must come before the time-out is switched off: a time-out at 1800 with the clock at 600
        // leaves 20 seconds.
        e->seconds_left = base::wrapping_sub(e->timeout_time, e->clock.current) / 60;
        e->timeout_time = -1;
        start_main_sub(*this, *e, e->life_mark_subs[k]);
        phase_change = true;
        with_effects = true;
      } else {
        e->flags2 |= danger_of(*e, spell_card.has_value()) << enemy_flag2::DANGER_SHIFT;
        // l. The time-out.
        if (e->timeout_time >= 0) {
          if (boss_slots[0].present != 0 && boss_slots[0].index == i)
            boss_seconds = base::wrapping_sub(e->timeout_time, e->clock.current) / 60;
          if (e->clock.current >= e->timeout_time) {
            e->seconds_left = 0;
            std::optional<std::size_t> best;
            // Running out of time moves life to the highest mark left, as if that much damage had
            // been done; on equal marks the later index wins. With marks -1, 2000 and 800, life
            // becomes 2000 and 800 remains for the phase after.
            for (std::size_t k = 0; k < e->life_marks.size(); ++k)
              if (e->life_marks[k] > 0 && (!best || e->life_marks[k] >= e->life_marks[*best])) best = k;
            if (best) {
              e->life = e->life_marks[*best];
              e->mark_base_life = e->life;
              e->life_marks[*best] = -1;
            }
            e->timeout_time = -1;
            const std::int32_t sub = e->timeout_sub;
            // A later time-out, once one is set again, runs the death sub unless the script has
            // named another.
            e->timeout_sub = e->death_sub;
            e->clock = Timer::at(0);
            start_main_sub(*this, *e, sub);
            // On a SURVIVAL phase, lasting to the end is not a failure, so the card keeps its
            // capture and bonus and the bullets are not swept.
            if ((e->flags & enemy_flag::SURVIVAL) == 0) {
              if (spell_card) {
                spell_card->possible = 0;
                spell_card->timed_out = 1;
                spell_card->bonus = 0;
              }
              need_player(world);
              need_bullets(world);
              services.sweep_bullets(4);
            }
            phase_change = true;
          }
        }
      }
      if (!phase_change) break;
      // m. The phase change.
      {
        Enemy& c = at(i);
        reset_for_new_phase(c);
        // The time-out path has already written a danger level for the old phase; the next pass
        // works out the new one.
        c.flags2 &= ~enemy_flag2::DANGER_MASK;
      }
      die(i, with_effects, world, services);
      for (std::size_t k = 0; k < enemies.size(); ++k) {
        Enemy& o = *enemies[k];
        // The other non-boss enemies are ended along with the phase. Clearing death_sub makes it
        // start once. Those later in the pool reach process_life this frame, those already passed
        // on the next.
        if (!o.alive() || (o.flags & enemy_flag::BOSS) != 0) continue;
        o.life = 0;
        if (o.death_sub >= 0) {
          start_main_sub(*this, o, o.death_sub);
          o.death_sub = -1;
        }
      }
      Player& pp = need_player(world);
      // A player in state 0 alone is moved to state 3, so whatever another state is doing is not
      // cut short.
      if ((at(i).flags & enemy_flag::BOSS) != 0 && pp.state == 0) {
        pp.state = 3;
        pp.state_timer = Timer::at(70);
      }
      if (pass > 8) break;  // unreachable with sane marks; keeps a broken record from spinning
    }

    // n. Sprites.
    {
      Enemy& e = at(i);
      // The sprite script works on the saved colour and its result is saved again, so a change
      // made to vm.color alone between frames does not last.
      e.vm.color = static_cast<std::uint32_t>(e.saved_colour);
      if (e.vm.script) e.vm.run(world.anm, world.rng);
      at(i).saved_colour = static_cast<std::int32_t>(at(i).vm.color);
      for (AnmVm& x : at(i).vm_extra) {
        if (!x.script) continue;
        if (x.run(world.anm, world.rng)) {
          x = AnmVm{};
          x.reset();
        }
      }
    }
    // o-q.
    collide(i, world, services);
    {
      Enemy& e = at(i);
      // The steady damage keeps to enemies that are shootable, have a sprite and have been on
      // screen, so those still waiting outside lose no life.
      if (damage_per_frame > 0 && (e.flags & enemy_flag::SHOOTABLE) != 0 && (e.flags & enemy_flag::ENTERED_SCREEN) != 0 &&
          (e.flags & enemy_flag::NO_SPRITE) == 0)
        apply_damage(i, damage_per_frame, false, world);
      // Done before process_life, so a mark left by an earlier death does not carry over to an
      // enemy that has life again.
      if (at(i).life > 0) at(i).flags2 &= ~enemy_flag2::DEATH_HANDLED;
    }
    process_life(i, world, services);

  flash: {
    // r. The hit flash, on every second frame of continuous hits.
    Enemy& e = at(i);
    const std::uint32_t alpha = e.vm.color & 0xFF000000u;
    // Phasing wins over the hit flash, so a phased-out enemy gives no hit sound. The alpha is
    // halved, 0xFF becoming 0x7F, and the mask drops the bit that the shift pushes into the red
    // byte.
    if ((e.flags & enemy_flag::PHASED_OUT) != 0) {
      e.vm.color2 = ((alpha >> 1) & 0xFF000000u) | 0x2020C0u;
      e.vm.flags |= anm_flag::USE_COLOR2;
    } else if (e.hit_this_frame != 0 && e.flashed == 0) {
      sound(world, (e.flags2 & (1u << 5)) != 0 ? 37 : 20, e.draw_pos[0]);
      e.vm.flags |= anm_flag::USE_COLOR2;
      e.vm.color2 = alpha | 0xFF6080u;
      e.flashed = 1;
    } else {
      e.flashed = 0;
      e.vm.flags &= ~anm_flag::USE_COLOR2;
    }
    // Cleared after use, so hits have to be recorded earlier in the frame to show in it.
    e.hit_this_frame = 0;

    // s. The boss gauge and markers.
    if ((e.flags & enemy_flag::BOSS) != 0) {
      // During dialogue the gauge keeps its last ratio.
      if (boss_slots[0].present != 0 && boss_slots[0].index == i && !dialogue)
        boss_life_ratio = static_cast<float>(e.life) / static_cast<float>(e.max_life);
      if (e.boss_slot >= 0 && e.boss_slot < 4) {
        const auto k = static_cast<std::size_t>(e.boss_slot);
        AsciiLayer& a = world.ascii_layer;
        if (k < a.marker_vms.size()) {
          // Without a sprite the marker is parked at x -999, out of view.
          a.marker_vms[k].position = {(e.flags & enemy_flag::NO_SPRITE) != 0 ? -999.0f : e.draw_pos[0] + 32.0f, 472.0f,
                                      0.0f};
          const std::uint32_t level = e.danger_level();
          // Levels 1 to 3 become states 2 to 4, which leaves 1 for a boss at level 0 that is
          // flashing or phased out. This needs the flash step above to have run.
          a.marker_states[k] = static_cast<std::uint8_t>(
              level != 0 ? level + 1 : ((e.vm.flags & anm_flag::USE_COLOR2) != 0 ? 1 : 0));
        }
      }
    }

    // t. Owned effects follow the enemy and grow towards its aura scale.
    for (std::uint64_t fi : e.owned_effects) {
      Effect* fx = live_effect(world, static_cast<std::int64_t>(fi));
      if (fx == nullptr) continue;
      if ((e.flags & enemy_flag::NO_SPRITE) == 0) fx->vm.flags |= anm_flag::VISIBLE;
      fx->pos = e.pos;
      for (float& s : fx->vm.scale) {
        // Grows by 0.3 a frame without overshooting: from 0.5 towards 1.0 it goes to 0.8, then 1.1
        // is cut to 1.0. A scale above the target drops to it at once.
        if (s < e.aura_scale) s += 0.3f;
        if (s >= e.aura_scale) s = e.aura_scale;
      }
      fx->vm.rotation[2] = wrap_angle(fx->vm.rotation[2] + 0.0314159f);
    }

    // u-w.
    if (world.enemy_clock_hold == 0) e.clock.step(gs);
    if (e.invulnerable.current > 0) timer_count_down(e.invulnerable, gs, step_flag);
    // The enemy may have died in process_life, so it is tested again. Layers above 3 share the
    // last list, and within a list the order is pool order.
    if (e.alive() && (e.flags & enemy_flag::NO_SPRITE) == 0) layers[std::min<std::size_t>(e.layer, 3)].push_back(i);
  }
  next_enemy:;
  }
  // The free entries past the walk, as the free runs above.
  Player& pe = need_player(world);
  if (pe.locked_enemy && *pe.locked_enemy >= ii && *pe.locked_enemy < pool) pe.locked_enemy.reset();
  // Trims the free tail so that the next walk ends at the last live entry.
  live_end = std::min(live_end, pool);
  while (live_end > 0 && !enemies[live_end - 1]->alive()) --live_end;

  // 8. What the frame publishes.
  if (pe.locked_enemy && *pe.locked_enemy < enemies.size()) {
    const Enemy& l = *enemies[static_cast<std::size_t>(*pe.locked_enemy)];
    // Read after the walk, so the player gets this frame's position, not the one before it.
    pe.locked_draw_pos = l.draw_pos;
    pe.locked_pos = l.pos;
  }
  const bool boss_target = boss_slots[0].present != 0 && (at(boss_slots[0].index).flags & enemy_flag::DAMAGEABLE) != 0;
  world.effects.boss_target = boss_target ? 1 : 0;
  // Without a target the last position is left in place, so boss_target has to be tested first.
  if (boss_target) world.effects.boss_pos = at(boss_slots[0].index).draw_pos;
  const std::uint8_t any_boss =
      std::any_of(boss_slots.begin(), boss_slots.end(), [](const BossSlot& s) { return s.present != 0; }) ? 1 : 0;
  const std::uint8_t card = spell_card ? 1 : 0;
  // The dialogue state is the one read at the start of the frame, while the boss and card states
  // are read now; a dialogue opened by a script during the walk shows up on the next frame.
  const std::uint8_t talk = dialogue ? 1 : 0;
  BulletManager& bm = need_bullets(world);
  bm.boss_present = any_boss;
  bm.spell_active = card;
  bm.dialogue_active = talk;
  pe.boss_present = any_boss;
  pe.spell_active = card;
  pe.bomb_blocked = talk;
  frame.step(gs);
}

}  // namespace velk::core
