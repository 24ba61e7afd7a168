// The bullet manager's frame: the behaviour lists, movement, the off-screen
// rule and the bomb, graze and hit tests against the player.
#include <algorithm>
#include <cmath>

#include "bullet_internal.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/rng.hpp"

namespace velk::core {

using namespace bullet_detail;

namespace {

// Advances bullets through their states: 2, 3 and 4 while appearing, 1 in flight, 5 while fading
// out and 0 when the slot is free. In flight, run_ex_steps reads a bullet's step list and sets
// bits in active, and run_behaviours carries those bits out and clears them when they end; a step
// normally waits until active is 0. Velocity is the movement of one frame, so the game speed is
// already in it when it is added to the position. Bullets that survive the frame are entered in
// the draw lists.
constexpr float PLAY_W = 384.0f;
constexpr float PLAY_H = 448.0f;

// The box holds left, top, right and bottom. Touching edges count as overlap: x 100 with half 4
// meets a box whose left edge is 104.
bool boxes_overlap(float x, float y, float half, const PlayerBox& box) {
  return !(x + half < box[0] || x - half > box[2] || y + half < box[1] || y - half > box[3]);
}

void push_draw(BulletManager& m, std::size_t slot, const Bullet& b) {
  // A size class beyond the last list goes into the last one, so the index stays in range.
  m.draw_lists[std::min<std::size_t>(b.size_class, BULLET_DRAW_LISTS - 1)].push_back(static_cast<std::uint16_t>(slot));
}

float angle_to(const std::array<float, 3>& from, const std::array<float, 3>& to) {
  const float dx = to[0] - from[0];
  const float dy = to[1] - from[1];
  // With both points equal there is no direction to compute, so straight down is used.
  return (dx == 0.0f && dy == 0.0f) ? HALF_PI : datan2(dy, dx);
}

void run_behaviours(Bullet& b, const std::array<float, 3>& target, SeQueue& se, float gs) {
  using namespace bullet_ex;
  if ((b.active & BURST) != 0) {
    if (b.burst_timer.current >= 17) {
      b.active &= ~BURST;
    } else {
      // The extra speed fades from 5 to 0 without touching b.speed: a bullet of speed 2 flies at 7
      // on tick 0, 4.5 on tick 8 and 2 on tick 16.
      build_velocity(b, b.speed + 5.0f - timer_value(b.burst_timer) * 5.0f / 16.0f, gs);
    }
    timer_tick(b.burst_timer, gs);
  }
  if ((b.active & ACCELERATE) != 0) {
    if (b.accel_timer.current < b.accel_frames) {
      for (int k = 0; k < 3; ++k) b.velocity[k] += b.accel_vector[k] * gs;
      // The heading follows the velocity, but near standstill the old angle is kept, as a vector
      // close to zero gives no usable direction.
      if (std::fabs(b.velocity[0]) > 0.0001f || std::fabs(b.velocity[1]) > 0.0001f) {
        b.angle = datan2(b.velocity[1], b.velocity[0]);
      }
    } else {
      b.active &= ~ACCELERATE;
    }
    timer_tick(b.accel_timer, gs);
  }
  if ((b.active & STEER) != 0) {
    if (b.steer_timer.current < b.steer_frames) {
      b.angle = wrap_angle(b.angle + b.angle_delta * gs);
      b.speed += b.speed_delta * gs;
      build_velocity(b, b.speed, gs);
    } else {
      b.active &= ~STEER;
    }
    timer_tick(b.steer_timer, gs);
  }
  // The three turns share one timer, one frame count and one turn count, and differ just in how
  // the new angle is formed.
  for (const std::uint32_t bit : {TURN_RELATIVE, TURN_ABSOLUTE, TURN_AIMED}) {
    if ((b.active & bit) == 0) continue;
    if (b.turn_timer.current < b.turn_frames) {
      // Slows to a stop before the turn: speed 4 over 60 frames is 4 at tick 0 and 2 at tick 30.
      // The timer starts at 0 and is below turn_frames here, so the divisor is positive.
      const float v = b.speed - timer_value(b.turn_timer) * b.speed / static_cast<float>(b.turn_frames);
      build_velocity(b, v, gs);
    } else {
      if (b.change_se >= 0) play_se(se, static_cast<std::uint32_t>(b.change_se), 0);
      b.turn_count = base::wrapping_add(b.turn_count, 1);
      // The bit goes once the planned turns are done; until then the timer reset below starts
      // another slow-down. That timer is ticked again at the end of this pass, so later legs begin
      // one tick in.
      if (b.turn_count >= b.turn_times) b.active &= ~bit;
      // TURN_ABSOLUTE takes the stored angle as it is, TURN_RELATIVE adds it to the heading and
      // TURN_AIMED adds it to the direction of the player.
      float a = b.turn_angle;
      if (bit == TURN_RELATIVE) a = b.angle + b.turn_angle;
      if (bit == TURN_AIMED) a = angle_to(b.pos, target) + b.turn_angle;
      b.angle = wrap_angle(a);
      b.speed = b.turn_speed;
      b.turn_timer = Timer::at(0);
      build_velocity(b, b.speed, gs);
    }
    timer_tick(b.turn_timer, gs);
  }
  if ((b.active & (BOUNCE | BOUNCE_NO_FLOOR)) != 0) {
    const float w = b.sprites[0].sprite_size[0] / 2.0f;
    const float h = b.sprites[0].sprite_size[1] / 2.0f;
    const float x = b.pos[0];
    const float y = b.pos[1];
    // A bounce starts once the whole sprite has left the field, not when its edge first touches
    // the border.
    if (x + w < 0.0f || x - w > PLAY_W || y + h < 0.0f || y - h > PLAY_H) {
      if (b.change_se >= 0) play_se(se, static_cast<std::uint32_t>(b.change_se), 0);
      // This mirrors the horizontal part of the heading: 0 (right) becomes -PI (left). The
      // negation below mirrors the vertical part, and at the floor it needs the BOUNCE bit.
      if (x < 0.0f || x >= PLAY_W) b.angle = wrap_angle(-PI - b.angle);
      if (y < 0.0f || (y >= PLAY_H && (b.active & BOUNCE) != 0)) b.angle = -b.angle;
      b.speed = b.bounce_speed;
      build_velocity(b, b.speed, gs);
      b.bounce_count = base::wrapping_add(b.bounce_count, 1);
      if (b.bounce_count >= b.bounce_max) b.active &= ~(BOUNCE | BOUNCE_NO_FLOOR);
    }
  }
  // Ends a wrap when its time is up. Both wraps use the same timer, and each active one counts it
  // down. The position is wrapped before this call, so the last frame still wraps.
  auto wrap_step = [&](std::uint32_t bit) {
    if (b.wrap_timer.current <= 0) {
      b.active &= ~bit;
    } else {
      timer_count_down(b.wrap_timer, gs, false);
    }
  };
  if ((b.active & WRAP_X) != 0) {
    if (b.pos[0] < 0.0f) {
      b.pos[0] += PLAY_W;
    } else if (b.pos[0] > PLAY_W) {
      b.pos[0] -= PLAY_W;
    }
    wrap_step(WRAP_X);
  }
  if ((b.active & WRAP_Y) != 0) {
    if (b.pos[1] < 0.0f) {
      b.pos[1] += PLAY_H;
    } else if (b.pos[1] > PLAY_H) {
      b.pos[1] -= PLAY_H;
    }
    wrap_step(WRAP_Y);
  }
  // WAIT moves nothing. Its bit keeps active from being 0, which holds back the following steps of
  // the list.
  if ((b.active & WAIT) != 0) {
    timer_count_down(b.wait_timer, gs, false);
    if (b.wait_timer.current <= 0) b.active &= ~WAIT;
  }
}

// The bomb test of the collision tests: true when it ends them.
bool bomb_test(BulletManager& m, Bullet& b, Player& p, PlayerContext& ctx) {
  std::int32_t kind = 6;
  if (!bomb_area_hit(p, b.pos[0], b.pos[1], kind)) return false;
  // An uncancellable bullet stays in flight but still returns true, so inside the bomb area it
  // neither grazes nor hits the player.
  if ((b.flags & BULLET_FLAG_UNCANCELLABLE) == 0) {
    b.state = 5;
    drop_bomb_items(m, ctx.anm, ctx.rng, p, b.pos, kind);
  }
  return true;
}

void collide(BulletManager& m, Bullet& b, Player& p, PlayerContext& ctx) {
  const float r = b.hit_size / 2.0f;
  // Grazing is open to a bullet once, from age 16 on. Younger and already grazed bullets go
  // straight to the second bomb test and the hit test.
  if (b.grazed == 0 && b.age.current >= 16) {
    if (bomb_test(m, b, p, ctx)) return;
    if (p.state == player_state::APPEARING || p.state == player_state::HIT) return;
    // The graze margin is 20 beyond the bullet's half size, so hit_size 8 reaches 24 from its
    // centre. A bullet outside this range skips the hit test as well.
    if (!boxes_overlap(b.pos[0], b.pos[1], r + 20.0f, p.graze_box)) return;
    const std::int32_t n = p.graze(false, true, true, ctx, b.pos[0], b.pos[1]);
    b.grazed = 1;
    for (std::int32_t k = 0; k < n; ++k) {
      spawn_item(m.items, ctx.anm, ctx.rng, p.state, b.pos, static_cast<std::uint8_t>(ItemKind::GrazeStar), p.run.power, 0);
    }
  }
  if (bomb_test(m, b, p, ctx)) return;
  if (boxes_overlap(b.pos[0], b.pos[1], r, p.hit_box)) {
    p.hit(ctx);
    b.state = 5;
    // The flag is consumed here, so one hit releases the attracted items once.
    if (p.hit_this_frame != 0) {
      p.hit_this_frame = 0;
      release_attracted_items(m.items);
    }
  }
}

void update_flying(BulletManager& m, std::size_t slot, Player& p, PlayerContext& ctx) {
  Bullet& b = m.bullets[slot];
  const float gs = ctx.anm.speed;
  // Steps run before behaviours, so a behaviour started now already acts in this frame.
  run_ex_steps(m, ctx.anm, slot, p.pos, ctx.se_queue, ctx.rng, 0);
  if (b.active != 0) run_behaviours(b, p.pos, ctx.se_queue, gs);
  if (b.hold_frames > 0) b.hold_frames -= 1;
  // The freeze stops the movement alone; steps, behaviours, collision and timers go on.
  if (ctx.freeze == 0) {
    for (int k = 0; k < 3; ++k) b.pos[k] += b.velocity[k];
  }
  // The off-screen rule rests while hold_frames is counting. A hold of 1 reaches 0 just above, so
  // the rule applies in that same frame.
  if (b.hold_frames == 0) {
    const float w = b.sprites[0].sprite_size[0] / 2.0f;
    const float h = b.sprites[0].sprite_size[1] / 2.0f;
    const bool inside =
        b.pos[0] + w >= 0.0f && b.pos[0] - w <= PLAY_W && b.pos[1] + h >= 0.0f && b.pos[1] - h <= PLAY_H;
    if (inside) {
      b.offscreen_frames = 0;
    } else if ((b.active & bullet_ex::TURNS_AND_BOUNCES) != 0) {
      if (b.offscreen_frames < 127) {
        b.offscreen_frames = static_cast<std::int16_t>(b.offscreen_frames + 1);
      } else {
        b.state = 0;
        return;
      }
    } else if (b.offscreen_frames <= 0) {
      b.state = 0;
      return;
    } else {
      b.offscreen_frames = static_cast<std::int16_t>(b.offscreen_frames - 1);
    }
  }
  if (b.no_collide == 0) collide(m, b, p, ctx);
  if (b.sprites[0].script) b.sprites[0].run(ctx.anm, ctx.rng);
  timer_tick(b.time, gs);
  timer_tick(b.age, gs);
  push_draw(m, slot, b);
}

}  // namespace

namespace bullet_detail {

// Sends chasing items back to ordinary falling with a small upward push, so they stop following a
// player who was hit.
void release_attracted_items(ItemManager& items) {
  for (const std::uint16_t i : items.active) {
    if (i >= ITEM_COUNT) continue;
    Item& it = items.items[i];
    if (it.alive == 0 || it.state != static_cast<std::uint8_t>(ItemState::Attracted)) continue;
    it.state = 0;
    it.velocity = {0.0f, -0.9f, 0.0f};
  }
}

// Runs the bullet's step list from its cursor. Instant steps carry on to the next entry, while a
// step that starts a behaviour returns, so the following step is looked at in a later call.
void run_ex_steps(BulletManager& m, AnmManager& anm, std::size_t slot, const std::array<float, 3>& target, SeQueue& se,
                  GameRng& rng, std::uint32_t depth) {
  using namespace bullet_ex;
  Bullet& b = m.bullets[slot];
  const float gs = anm.speed;
  // The cursor moves forward on every step, so the list is run at most once.
  for (std::size_t guard = 0; guard <= BULLET_EX_COUNT; ++guard) {
    const std::uint32_t e = b.ex_cursor;
    if (e >= BULLET_EX_COUNT || b.ex[e].kind == 0) return;
    const BulletEx& x = b.ex[e];
    // The cursor hasn't moved yet, so a waiting step is tried again next time.
    if (x.no_wait == 0 && b.active != 0) return;
    b.ex_cursor = e + 1;
    // A step whose bits are missing from the bullet's flags is passed over for good, since the
    // cursor is already beyond it.
    if ((b.flags & x.kind) != x.kind) continue;
    switch (x.kind) {
      case HOLD_ON_SCREEN: b.hold_frames = x.ia; continue;
      case CHANGE_TYPE: {
        // The clamp keeps the type index in 0..20; a negative value picks type 0.
        const BulletType& t = types_of(m)[static_cast<std::size_t>(std::clamp(x.ia, 0, 20))];
        b.sprites = t.sprites;
        b.hit_size = t.hit_size;
        b.size_class = t.size_class;
        b.height = t.height;
        // The offset counts from the new type's own sprite, and a negative one leaves that sprite
        // as it is.
        if (x.ib >= 0) show_sprite(anm, b.sprites[0], static_cast<std::int64_t>(b.sprites[0].sprite) + x.ib);
        continue;
      }
      case PLAY_SOUND: play_se(se, static_cast<std::uint32_t>(x.ia), pan_of(b.pos[0])); continue;
      case SHOOT: {
        BulletShooter sh;
        sh.ex = b.ex;
        sh.pos = {b.pos[0], b.pos[1]};
        sh.z = 0;
        sh.speed1 = x.fa;
        sh.speed2 = x.fb;
        sh.ways = static_cast<std::int16_t>(x.ib);
        // Four fields share this number: 0x01020304 gives ex_start 4, colour 3, bullet type 2 and
        // aim mode 1. The top bit isn't part of the aim mode; it makes the shooting bullet vanish
        // below.
        const auto packed = static_cast<std::uint32_t>(x.ia);
        sh.ex_start = static_cast<std::int32_t>(packed & 0xFFu);
        sh.colour = static_cast<std::int16_t>((packed >> 8) & 0xFFu);
        sh.bullet_type = static_cast<std::int16_t>((packed >> 16) & 0xFFu);
        sh.aim_mode = static_cast<std::uint16_t>((packed >> 24) & 0x7Fu);
        sh.shoot_se = 0;
        sh.change_se = -1;
        // A SHOOT step spans two entries, the second holding angles, layers and flags. The cursor
        // then skips both, so the data entry isn't run as a step.
        if (e + 1 < BULLET_EX_COUNT) {
          const BulletEx& next = b.ex[e + 1];
          sh.angle1 = next.fa;
          sh.angle2 = next.fb;
          sh.layers = static_cast<std::int16_t>(static_cast<std::uint32_t>(next.ia) & 0xFFFFu);
          sh.flags = static_cast<std::uint32_t>(next.ib);
        }
        b.ex_cursor = e + 2;
        // The depth limit keeps volleys whose bullets shoot again from nesting without end. At the
        // limit the step is still used up, but nothing is spawned.
        if (depth < MAX_SHOOT_DEPTH) spawn_volley(m, anm, sh, target, se, rng, depth + 1);
        if (x.ia < 0) {
          b.state = 5;
          return;
        }
        continue;
      }
      case VANISH: b.state = 5; return;
      case BURST:
        b.active |= BURST;
        b.burst_timer = Timer::at(0);
        return;
      case ACCELERATE:
        b.active |= ACCELERATE;
        b.accel = x.fa;
        // An angle of -990 or less is a marker for the bullet's current heading. The turn speed
        // below uses -999 in the same way, and a bounce uses a negative speed.
        b.accel_angle = x.fb > -990.0f ? x.fb : b.angle;
        b.accel_frames = x.ia;
        {
          const double a = static_cast<double>(b.accel_angle);
          // The vector carries the game speed because velocity is per frame, and run_behaviours
          // multiplies by it again for the time passed. At game speed 0.5 a value of 0.1 adds
          // 0.025 a frame.
          const double v = static_cast<double>(x.fa) * static_cast<double>(gs);
          b.accel_vector = {static_cast<float>(std::cos(a) * v), static_cast<float>(std::sin(a) * v), 0.0f};
        }
        b.accel_timer = Timer::at(0);
        // The first step of the list starts silently; later ones play the change sound if there is
        // one.
        if (e != 0 && b.change_se >= 0) play_se(se, static_cast<std::uint32_t>(b.change_se), 0);
        return;
      case STEER:
        b.active |= STEER;
        b.speed_delta = x.fa;
        b.angle_delta = x.fb;
        b.steer_frames = x.ia;
        b.steer_timer = Timer::at(0);
        if (e != 0 && b.change_se >= 0) play_se(se, static_cast<std::uint32_t>(b.change_se), 0);
        return;
      case TURN_RELATIVE:
      case TURN_AIMED:
      case TURN_ABSOLUTE:
        b.active |= x.kind;
        b.turn_angle = x.fa;
        b.turn_speed = x.fb > -999.0f ? x.fb : b.speed;
        b.turn_frames = x.ia;
        b.turn_times = x.ib;
        b.turn_count = 0;
        b.turn_timer = Timer::at(0);
        return;
      case BOUNCE:
      case BOUNCE_NO_FLOOR:
        b.active |= x.kind;
        b.bounce_speed = x.fa >= 0.0f ? x.fa : b.speed;
        b.bounce_max = x.ia;
        b.bounce_count = 0;
        return;
      case WAIT:
        b.active |= WAIT;
        b.wait_frames = x.ia;
        b.wait_timer = Timer::at(x.ia);
        return;
      case WRAP_X:
      case WRAP_Y:
        b.active |= x.kind;
        b.wrap_frames = x.ia;
        b.wrap_timer = Timer::at(x.ia);
        return;
      default: return;
    }
  }
}

}  // namespace bullet_detail

// Items move before bullets, so an item dropped by a bullet in this frame first moves in the next.
void BulletManager::update(Player* player, PlayerContext& ctx, GaugeRecord* gauge) {
  if (player == nullptr) base::panic("no player in this Sys");
  Player& p = *player;
  p.apply_circle_updates(ctx.area_requests);
  // Leaves the lists, counters and timer as they were, so drawing goes on with the previous
  // frame's bullets.
  if ((ctx.flags & 0x400u) != 0) return;
  update_items(*this, p, ctx, gauge);
  live_count = 0;
  for (auto& l : draw_lists) l.clear();
  const float gs = ctx.anm.speed;
  if (bullets.size() >= BULLET_SLOTS) {
    for (std::size_t n = 0; n < BULLET_POOL_SIZE; ++n) {
      // Slot 0 comes first, then the pool from its top down to slot 1: a pool of 5 would go 0, 4,
      // 3, 2, 1. This order also fixes the order in the draw lists.
      const std::size_t i = n == 0 ? 0 : BULLET_POOL_SIZE - n;
      if (i >= bullets.reach()) continue;  // free, never taken
      Bullet& b = bullets[i];
      if (b.state == 0) continue;
      live_count += 1;
      switch (b.state) {
        case 1: update_flying(*this, i, p, ctx); break;
        case 5:
          // A fading bullet drifts at half speed until its script ends, and then its slot is free.
          for (int k = 0; k < 3; ++k) b.pos[k] += b.velocity[k] * 0.5f;
          if (b.sprites[4].run(ctx.anm, ctx.rng)) {
            b.state = 0;
          } else {
            push_draw(*this, i, b);
          }
          break;
        case 2:
        case 3:
        case 4: {
          timer_count_down(b.age, gs, false);
          timer_tick(b.age, gs);
          // Appearing bullets move at a fraction of their velocity: 3 becomes 1.5, 1.2 or 1 in
          // states 2, 3 and 4.
          const float k = b.state == 2 ? 2.0f : b.state == 3 ? 2.5f : 3.0f;
          for (int c = 0; c < 3; ++c) b.pos[c] += b.velocity[c] / k;
          if ((b.flags & BULLET_FLAG_UNCANCELLABLE) == 0) {
            std::int32_t kind = 6;
            // A bomb doesn't cancel an appearing bullet here. It marks it, and the items are
            // dropped when the flash ends.
            if (bomb_area_hit(p, b.pos[0], b.pos[1], kind)) b.bombed = 1;
          }
          if (b.flash_vm > 4) base::panic("bullet flash sprite outside 0..4");
          if (b.sprites[b.flash_vm].run(ctx.anm, ctx.rng)) {
            if (b.bombed != 0) drop_bomb_items(*this, ctx.anm, ctx.rng, p, b.pos, p.area_hit_value);
            b.state = 1;
            b.time = Timer::at(0);
            // The bullet takes its first flying step in the same frame; that call also lists it
            // for drawing, so this branch has no push of its own.
            update_flying(*this, i, p, ctx);
          } else {
            timer_tick(b.time, gs);
            timer_tick(b.age, gs);
            push_draw(*this, i, b);
          }
          break;
        }
        default: break;
      }
    }
  }
  update_lasers(*this, p, ctx);
  if (cancel_window > 0) cancel_window -= 1;
  timer_tick(timer, gs);
  frame_count = base::wrapping_add(frame_count, 1);
}

}  // namespace velk::core
