// An enemy against the player: body contact kills the player, a grazable
// body grazes it every sixth frame, and the player's shots and bombs deal
// damage, which `apply_damage` turns into life with the rules for spell
// cards, bombs, invulnerability and shared parent life.
#include <cmath>

#include "enemy_ops.hpp"
#include "velk/core/bullets/item.hpp"

namespace velk::core {

using namespace enemy_detail;

// Runs in a fixed order: early exits, body tests against the player, targeting, shot tests, then
// apply_damage. Enemies with no sprite, no collision or phased out leave before anything is
// written, and so do those that ignore bombs while one is running. An enemy that is not SHOOTABLE
// stops after the body tests, so it can still graze or hit the player but is never a homing or
// lock target.
void EnemyManager::collide(std::uint16_t index, WorldState& world, EnemyServices& services) {
  Player& p = need_player(world);
  {
    const Enemy& e = at(index);
    if ((e.flags & (enemy_flag::NO_SPRITE | enemy_flag::NO_COLLISION | enemy_flag::PHASED_OUT)) != 0) return;
    if ((e.flags & enemy_flag::NO_COLLISION_IN_BOMB) != 0 && p.bombing != 0) return;
  }
  const bool card = spell_card.has_value();
  p.spell_active = card ? 1 : 0;

  if ((at(index).flags & enemy_flag::HURTS_PLAYER) != 0) {
    Enemy& e = at(index);
    const float x = e.draw_pos[0];
    const float y = e.draw_pos[1];
    // a. Graze by body.
    if ((e.flags & enemy_flag::GRAZABLE) != 0 && e.clock.current != e.clock.previous && e.clock.current % 6 == 0) {
      // The clock must have moved since the last frame, so an enemy whose clock stands still on a
      // multiple of 6 does not graze again and again.
      p.area_hit_value = 6;
      if (!services.in_bomb_area(x, y) && p.state != 1 && p.state != 2) {
        // Grazing widens the body and contact shrinks it: a hit_size of 28 gives a half width of
        // 20 plus the margin of 20 here, but only about 9.3 in the contact test.
        const float hw = at(index).hit_size[0] / 0.7f / 2.0f;
        const float hh = at(index).hit_size[1] / 0.7f / 2.0f;
        const auto& g = p.graze_box;
        const bool apart = x - hw - 20.0f > g[2] || x + hw + 20.0f < g[0] || y + hh + 20.0f < g[1] || y - hh - 20.0f > g[3];
        if (!apart) services.player_graze(false, p.boss_present != 0, card, x, y);
      }
    }
    // b. Contact.
    bool contact = false;
    if (!(at(index).parent && (p.shot_type == 0 || p.shot_type == 4))) {
      p.area_hit_value = 6;
      const float hw = at(index).hit_size[0] / 1.5f / 2.0f;
      const float hh = at(index).hit_size[1] / 1.5f / 2.0f;
      const auto& h = p.hit_box;
      // The comparisons are inclusive, so boxes that merely touch count as contact.
      if (h[0] <= x + hw && h[1] <= y + hh && h[2] >= x - hw && h[3] >= y - hh) {
        contact = true;
        services.player_hit();
      }
    }
    // c. A hit makes the items being collected fall again.
    if (p.hit_this_frame != 0) {
      // Clearing the flag here means one enemy handles the hit and the next one does not reset the
      // items a second time.
      p.hit_this_frame = 0;
      for (Item& it : need_bullets(world).items.items.taken()) {
        if (it.alive != 0 && it.state == 1) {
          it.state = 0;
          it.velocity = {0.0f, -0.9f, 0.0f};
        }
      }
    }
    // d.
    Enemy& c = at(index);
    if (contact && (c.flags & (enemy_flag::GRAZABLE | enemy_flag::BOSS)) == 0) c.life = base::wrapping_sub(c.life, 10);
  }

  if ((at(index).flags & enemy_flag::SHOOTABLE) == 0) return;
  Enemy& e = at(index);
  // a. The homing target: a boss nearer the player's x, else the lowest enemy.
  if ((e.flags & enemy_flag::BOSS) != 0) {
    // A boss may replace a target already found if it is closer in x: with the player at 200 and
    // the target at 260, a boss at 230 takes over. Other enemies compete only while homing_found
    // is 0, so they cannot displace a boss.
    if (p.homing_found == 0 || std::fabs(p.homing_target[0] - p.pos[0]) > std::fabs(e.draw_pos[0] - p.pos[0]))
      p.homing_target = e.draw_pos;
    p.homing_found = 1;
  } else if (p.homing_found == 0 && e.draw_pos[1] > p.homing_target[1]) {
    p.homing_target = e.draw_pos;
  }
  // b-c. The shot tests.
  const bool bombing = p.bombing != 0;
  std::int32_t d1 = 0;
  bool bomb_hit = false;
  // While the player bombs during a spell card, child enemies skip this first test and d1 stays 0.
  if (!(card && e.parent && bombing)) {
    const ShotHit h = services.shots_hit_enemy(e.draw_pos, {e.hit_size[0], e.hit_size[1]}, at(index).star_charge, bombing);
    d1 = h.damage;
    bomb_hit = bomb_hit || h.bomb_hit;
  }
  std::int32_t total = d1;
  if (at(index).shot_size[0] > 0.0f) {
    const Enemy& s = at(index);
    const ShotHit h2 = services.shots_hit_enemy(s.draw_pos, s.shot_size, at(index).star_charge, bombing);
    bomb_hit = bomb_hit || h2.bomb_hit;
    if (!bomb_hit) {
      // Damage on the second box counts at a reduced rate, and only if neither test reported a
      // bomb hit. With d1 = 10 and 16 on the second box, the sum is about 19.4, or about 12.5 for
      // shot types 3 and 11.
      const float div = p.shot_type == 3 || p.shot_type == 11 ? 6.5f : 1.7f;
      total = base::saturating_cast<std::int32_t>(static_cast<float>(d1) + static_cast<float>(h2.damage) / div);
    }
  }
  // d. The locked enemy: the lowest one near the player's x.
  Enemy& l = at(index);
  if (!l.parent && std::fabs(l.draw_pos[0] - p.pos[0]) < 64.0f) {
    if (p.locked_enemy) {
      // An existing lock moves to this enemy only when the locked one has the greater y.
      // remove_enemy drops the lock when its enemy goes.
      if (*p.locked_enemy < enemies.size() && at(static_cast<std::size_t>(*p.locked_enemy)).pos[1] > l.draw_pos[1])
        p.locked_enemy = index;
    } else {
      p.locked_enemy = index;
    }
  }
  // e.
  at(index).hit_by_bomb = bomb_hit ? 1 : 0;
  // hit_by_bomb is stored before this call because drop_items later passes it on as the mode of
  // the dropped item.
  apply_damage(index, total, bomb_hit, world);
}

void EnemyManager::apply_damage(std::uint16_t index, std::int32_t damage, bool from_bomb, WorldState& world) {
  if (damage <= 0) return;
  Player& p = need_player(world);
  Enemy& e = at(index);
  // One call counts for at most 70. Score and the hit mark come before the DAMAGEABLE test, so an
  // enemy that cannot lose life still pays: 70 gives 70 * 103 / 512 = 14, and anything below 5
  // gives 0.
  const std::int32_t d = damage < 70 ? damage : 70;
  p.run.score = base::wrapping_add(p.run.score, std::int64_t{d * 103 / 512});
  e.hit_this_frame = 1;
  if ((e.flags & enemy_flag::DAMAGEABLE) == 0) return;

  std::int32_t dealt = d;
  if (spell_card) {
    if (!from_bomb) {
      // During a spell card shots are cut to a seventh but never below 1, so 70 becomes 10. A bomb
      // deals nothing to children or while bombed is 0, otherwise 70 becomes 28.
      dealt = damage < 8 ? 1 : d / 7;
    } else if (e.parent || spell_card->bombed == 0) {
      dealt = 0;
    } else {
      dealt = damage < 3 ? 1 : static_cast<std::int32_t>(static_cast<float>(d) / 2.5f);
    }
  }
  const bool boss = (e.flags & enemy_flag::BOSS) != 0;
  // This applies after the spell-card cut, so a shielded boss loses 70 / 9 = 7 outside a card but
  // 10 / 9 = 1 during one.
  if (e.invulnerable.current > 0) dealt = boss ? dealt / 9 : 0;
  e.life = base::wrapping_sub(e.life, dealt);
  e.last_damage = dealt;

  // A child passes half its damage to its parent, or an eighteenth if the parent is a shielded
  // boss; any other shielded parent gets nothing.
  if (e.parent && p.bombing == 0) {
    Enemy& parent = at(*e.parent);
    const bool shielded = parent.invulnerable.current > 0;
    std::int32_t share = 0;
    if (!shielded) share = dealt / 2;
    else if ((parent.flags & enemy_flag::BOSS) != 0) share = dealt / 18;
    // The highest life mark, or 0 if none is set, is as far down as shared damage can take the
    // parent. With life 100, a mark at 80 and a share of 35, life lands on 80 and not 65.
    std::int32_t floor = 0;
    for (std::int32_t m : parent.life_marks) floor = m > floor ? m : floor;
    if (share != 0) {
      parent.life = base::wrapping_sub(parent.life, share);
      if (parent.life <= floor) parent.life = floor;
    }
  }
}

}  // namespace velk::core
