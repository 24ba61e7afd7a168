// One frame of one enemy's scripts and motion: the main and extra script
// contexts through the interpreter, the motion mode turned into a velocity,
// the interval shot and the direction sprite. While its scripts run the
// enemy is out of its pool slot and a bare placeholder stands there, so that
// scripts walking the pool see a live entry with the enemy's links.
#include <cmath>

#include "enemy_ops.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/eclvm/eclvm.hpp"
#include "velk/core/world/timer.hpp"

namespace velk::core {

namespace {

using namespace enemy_detail;

void clear_motion(Enemy& e) { e.flags &= ~enemy_flag::MOTION_MASK; }

void integrate_motion(Enemy& e, float gs, bool step_flag) {
  switch (e.motion_mode()) {
    case 1: {
      e.angle = wrap_angle(e.angle + e.angular_velocity * gs);
      e.speed += e.acceleration * gs;
      const double a = e.angle;
      const double s = e.speed;
      e.velocity = {static_cast<float>(std::cos(a) * s), static_cast<float>(std::sin(a) * s), 0.0f};
      if (e.move_duration >= 1) {
        timer_wait_down(e.move_timer, gs, step_flag);
        if (e.move_timer.current < 1) clear_motion(e);
      }
      break;
    }
    case 2: {
      timer_wait_down(e.move_timer, gs, step_flag);
      const float left = static_cast<float>(e.move_timer.current) + e.move_timer.frame_fraction;
      const float total = static_cast<float>(e.move_duration < 1 ? 1 : e.move_duration);
      float t = 1.0f - left / total;
      if (!(t > 0.0f)) t = 0.0f;
      t = ecl_ease(static_cast<std::int32_t>((e.flags & enemy_flag::EASING_MASK) >> enemy_flag::EASING_SHIFT), t);
      for (int k = 0; k < 3; ++k) e.velocity[k] = e.move_start[k] + t * e.move_delta[k] - e.pos[k];
      if ((e.flags & enemy_flag::MIRRORED) != 0) e.velocity[0] = -e.velocity[0];
      e.angle = std::atan2(e.velocity[1], e.velocity[0]);
      if (e.move_timer.current <= 0) {
        clear_motion(e);
        for (int k = 0; k < 3; ++k) e.pos[k] = e.move_start[k] + e.move_delta[k];
        e.velocity = {0.0f, 0.0f, 0.0f};
      }
      break;
    }
    case 3: {
      e.orbit_angle = wrap_angle(e.orbit_angle + e.orbit_angular_velocity * gs);
      e.orbit_radius += e.orbit_radius_delta * gs;
      const float tx = e.move_start[0] + std::cos(e.orbit_angle) * e.orbit_radius;
      const float ty = e.move_start[1] + std::sin(e.orbit_angle) * e.orbit_radius;
      e.velocity[0] = tx - e.pos[0];
      e.velocity[1] = ty - e.pos[1];
      e.angle = std::atan2(e.velocity[1], e.velocity[0]);
      if (e.move_duration >= 1) {
        timer_wait_down(e.move_timer, gs, step_flag);
        if (e.move_timer.current < 1) clear_motion(e);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void Enemy::set_main_sprite(AnmManager& anm, GameRng& rng, std::int32_t script) {
  if (script < 0) {
    vm = AnmVm{};
    vm.reset();
    return;
  }
  const std::uint64_t slot = (flags2 & enemy_flag2::STAGE_SPRITES) != 0 ? 8 : 7;
  vm.set_script(anm, rng, slot, static_cast<std::uint64_t>(script));
}

std::int32_t EnemyManager::run_enemy(std::uint16_t index, WorldState& world, EnemyServices& services) {
  at(index);  // an index outside the pool stops here

  // 1-2: the placeholder takes the slot.
  Box<Enemy> holder;
  if (!spare.empty()) {
    holder = std::move(spare.back());
    spare.pop_back();
  } else {
    holder.emplace(Enemy::make_default());
  }
  std::unique_ptr<Enemy> running = enemies[index].take();
  std::unique_ptr<Enemy> place = holder.take();
  place->flags = enemy_flag::ALIVE;
  place->prev = running->prev;
  place->next = running->next;
  place->parent = running->parent;
  enemies[index].put(std::move(place));
  Enemy& e = *running;

  const float gs = world.anm.speed;
  const bool step_flag = world.anm.clock_reset != 0;
  std::int32_t result = 0;

  // 3-4: the main context runs out of the enemy.
  static const EclContext IDLE{};
  EclContext main = std::move(e.ecl);
  e.ecl = IDLE;
  std::uint8_t r = services.run_script(*this, e, index, main);
  e.ecl = std::move(main);
  if (r == ECL_RUN_REMOVE) {
    result = -1;
  } else {
    e.last_depth = e.ecl.depth;
    // 6: the extra contexts.
    for (std::size_t i = 0; i < ENEMY_EXTRA_CONTEXTS && result == 0; ++i) {
      if (!e.extra_contexts[i]) continue;
      std::unique_ptr<EclContext> ctx = e.extra_contexts[i].take();
      e.running_extra = 1;
      e.extra_index = i;
      e.end_extra = 0;
      const std::uint8_t rx = services.run_script(*this, e, index, *ctx);
      e.running_extra = 0;
      if (rx == ECL_RUN_REMOVE) {
        result = -1;
        break;
      }
      e.last_depth = rx == ECL_RUN_CONTEXT_END ? e.ecl.depth : ctx->depth;
      const bool drop = rx == ECL_RUN_CONTEXT_END || e.end_extra != 0 || e.extra_contexts[i];
      if (!drop) e.extra_contexts[i].put(std::move(ctx));
    }
  }

  if (result == 0) {
    // 7-8: motion.
    integrate_motion(e, gs, step_flag);
    // 9: interval shot and direction sprite, with the main context out again.
    if (e.life > 0) {
      if (e.shot_interval > 0) {
        e.shot_timer.step(gs);
        if (e.shot_timer.current >= e.shot_interval && e.interval_shot) {
          // The recorded instruction is replayed against the enemy with its
          // main context out, as in the script run.
          EclContext held = std::move(e.ecl);
          e.ecl = IDLE;
          services.fire_interval_shot(*this, e, index);
          e.ecl = std::move(held);
          e.shot_timer = Timer::at(0);
        }
      }
      if (e.dir_scripts[1] >= 0) {
        std::uint8_t dir = 0;
        if (e.velocity[0] < -0.01f) dir = 1;
        else if (e.velocity[0] > 0.01f) dir = 2;
        if ((e.flags & enemy_flag::MIRRORED) != 0 && dir != 0) dir = static_cast<std::uint8_t>(3 - dir);
        if (dir != e.dir_state) {
          std::int32_t script = e.dir_scripts[0];
          if (dir == 1) script = e.dir_scripts[1];
          else if (dir == 2) script = e.dir_scripts[2];
          else if (e.dir_state == 1) script = e.dir_scripts[3];
          else if (e.dir_state == 2) script = e.dir_scripts[4];
          e.set_main_sprite(world.anm, world.rng, script);
          e.dir_state = dir;
        }
      }
    }
  }

  // 12: the enemy takes the placeholder's links and goes back.
  std::unique_ptr<Enemy> back = enemies[index].take();
  e.prev = back->prev;
  e.next = back->next;
  e.parent = back->parent;
  enemies[index].put(std::move(running));
  spare.emplace_back(std::move(back));
  return result;
}

}  // namespace velk::core
