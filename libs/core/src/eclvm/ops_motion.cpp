// The motion group: positions, angles and speeds, interpolated moves, orbits,
// wandering directions, aiming, and the enemy's bounds and boxes. These only
// fill the motion fields; the enemy's frame integrates them.
#include <cmath>

#include "exec.hpp"

namespace velk::core::ecl_detail {

namespace {

constexpr std::uint32_t MODE_BITS = enemy_flag::MOTION_MASK;
constexpr std::uint32_t MODE_AND_EASING = enemy_flag::MOTION_MASK | enemy_flag::EASING_MASK;

// Replaces the motion mode and leaves the easing bits as they were, unlike interpolated, which
// rewrites both.
void mode_keep(Enemy& e, std::uint32_t mode) {
  e.flags = (e.flags & ~MODE_BITS) | (mode << enemy_flag::MOTION_SHIFT);
}

// Duration and timer are set together so that they agree at the start of a move; a duration of 0
// leaves no timed move pending.
void move_timer(Enemy& e, std::int32_t d) {
  e.move_duration = d;
  e.move_timer = Timer::at(d);
}

// Velocity is cleared because a timed move is described by its start and delta. Only the low three
// bits of the easing number are kept, so 9 is stored as 1 and cannot spill into neighbouring
// flags.
void interpolated(Enemy& e, std::int32_t easing) {
  e.velocity = {0.0f, 0.0f, 0.0f};
  e.flags = (e.flags & ~MODE_AND_EASING) | (2u << enemy_flag::MOTION_SHIFT) |
            ((static_cast<std::uint32_t>(easing) & 7u) << enemy_flag::EASING_SHIFT);
}

// With d at zero or below, the angle and speed take effect directly in mode 1. With a positive d,
// they are turned into a displacement of speed times d: angle 0, speed 2 and 60 frames give a
// delta of (120, 0, 0). Mirroring applies only to that timed form.
void set_motion(Enemy& e, std::int32_t d, std::int32_t easing, bool mirror, float a, float s) {
  if (d <= 0) {
    e.angle = wrap_angle(a);
    e.speed = s;
    move_timer(e, 0);
    mode_keep(e, 1);
    return;
  }
  // The product is computed in double and rounded to float before it is multiplied by d. Merging
  // the steps could change the last bits of the result.
  float cx = static_cast<float>(std::cos(static_cast<double>(a)) * static_cast<double>(s));
  float cy = static_cast<float>(std::sin(static_cast<double>(a)) * static_cast<double>(s));
  cx *= static_cast<float>(d);
  cy *= static_cast<float>(d);
  if (mirror && (e.flags & enemy_flag::MIRRORED) != 0) cx = -cx;
  e.move_start = e.draw_pos;
  e.move_delta = {cx, cy, 0.0f};
  move_timer(e, d);
  interpolated(e, easing);
}

float aim(const Enemy& e, const EnemyManager& m) {
  const float dx = m.player_pos[0] - e.pos[0];
  const float dy = m.player_pos[1] - e.pos[1];
  // An enemy exactly on the player has no direction to aim in, so the angle is straight down, as
  // it is for lasers.
  if (dx == 0.0f && dy == 0.0f) return 1.5707964f;
  return atan2_f(dy, dx);
}

// Scales a 32-bit draw to the range 0 to 1. The top end can be reached, because the largest
// integers round up to 2^32 when converted to float.
float fraction(GameRng& rng) { return static_cast<float>(rng.next_u32()) * 0x1p-32f; }

// Within 48 units of the top bound the angle is made positive, which is downward, and within 48 of
// the bottom bound it is made negative. The bottom test comes last and wins if the bounds are so
// close that both apply.
float vertical_bounds(const Enemy& e, float a) {
  const float y = e.pos[1];
  if (y < e.move_bounds[1] + 48.0f) a = std::fabs(a);
  if (y > e.move_bounds[3] - 48.0f) a = -std::fabs(a);
  return a;
}

float wander(Exec& x) {
  Enemy& e = x.vm.enemy;
  const float q = fraction(x.vm.world.rng) * 1.5707964f;
  const float px = x.vm.manager.player_pos[0];
  const float ex = e.pos[0];
  // q spans a quarter turn, so the result lies within 45 degrees either side of straight right
  // when the player is to the right or level, and of straight left otherwise.
  float a = px >= ex ? q - 0.7853982f : wrap_angle(q + 2.3561945f);
  // Within 96 units of the left bound, a leftward angle is reflected to the right with its
  // vertical part kept: 2.5 becomes about 0.64.
  if (e.move_bounds[0] + 96.0f > ex) {
    if (a > 1.5707964f) a = 3.1415927f - a;
    else if (a < -1.5707964f) a = -3.1415927f - a;
  }
  if (ex > e.move_bounds[2] - 96.0f) {
    if (a >= 0.0f && a < 1.5707964f) a = 3.1415927f - e.angle;
    else if (a > -1.5707964f && a < 0.0f) a = -3.1415927f - a;
  }
  return vertical_bounds(e, a);
}

float wander_any(Exec& x) {
  Enemy& e = x.vm.enemy;
  GameRng& rng = x.vm.world.rng;
  // Both numbers are drawn before the branch, so every call advances the generator by two
  // whichever path is taken.
  const std::uint32_t u = rng.next_u32();
  const std::uint32_t u2 = rng.next_u32();
  float a;
  if (u % 4 == 0) {
    // One call in four ignores the player: the draw is scaled to the range -1 to 1 and then to a
    // full turn.
    a = (static_cast<float>(u2) * 0x1p-31f - 1.0f) * 3.1415927f;
  } else {
    const float q = static_cast<float>(u2) * 0x1p-32f * 1.5707964f;
    const float px = x.vm.manager.player_pos[0];
    const float ex = e.pos[0];
    if (px >= ex) {
      // Compares the direct distance with the distance to the player's image one field width, 384,
      // to the left. With the player at 300 and the enemy at 20, the direct way is 280 and the
      // other 104, so the enemy heads left.
      a = (px - ex) >= (ex - (px - 384.0f)) ? wrap_angle(q + 2.3561945f) : q - 0.7853982f;
    } else {
      // The same comparison for a player on the left, with the image 384 to the right.
      a = (ex - px) >= ((px + 384.0f) - ex) ? wrap_angle(q - 0.7853982f) : wrap_angle(q + 2.3561945f);
    }
  }
  return vertical_bounds(e, a);
}

}  // namespace

Flow exec_motion(Exec& x) {
  Enemy& e = x.vm.enemy;
  switch (x.in.opcode) {
    case 63: {
      float px = x.f(0);
      float py = x.f(1);
      // The target is clamped only while opcode 75's bounds are active. The z coordinate is set to
      // 0 in either case.
      if ((e.flags & enemy_flag::CLAMPED) != 0) {
        px = std::min(std::max(px, e.move_bounds[0]), e.move_bounds[2]);
        py = std::min(std::max(py, e.move_bounds[1]), e.move_bounds[3]);
      }
      e.pos = {px, py, 0.0f};
      break;
    }
    case 64: {
      const std::int32_t d = x.i(0), easing = x.i(1);
      const float tx = x.f(2), ty = x.f(3);
      e.move_start = e.pos;
      e.move_delta = {tx - e.draw_pos[0], ty - e.draw_pos[1], 0.0f - e.draw_pos[2]};
      // Only the horizontal part changes sign, so a mirrored enemy covers the same height and the
      // opposite width.
      if ((e.flags & enemy_flag::MIRRORED) != 0) e.move_delta[0] = -e.move_delta[0];
      move_timer(e, d);
      interpolated(e, easing);
      break;
    }
    case 65: {
      const float a = x.f(0), s = x.f(1);
      e.angle = wrap_angle(a);
      e.speed = s;
      move_timer(e, 0);
      mode_keep(e, 1);
      break;
    }
    case 66: {
      const std::int32_t d = x.i(0), easing = x.i(1);
      const float a = x.f(2), s = x.f(3);
      set_motion(e, d, easing, true, a, s);
      break;
    }
    case 67: case 178: {
      const std::int32_t d = x.i(0), easing = x.i(1);
      const float s = x.f(2);
      // The duration, easing and speed are read before the direction is drawn, which fixes the
      // order of random draws if an operand is a random register. The direction already depends on
      // the real player position and bounds, and it is passed on unmirrored.
      const float a = x.in.opcode == 67 ? wander(x) : wander_any(x);
      set_motion(e, d, easing, false, a, s);
      break;
    }
    case 68: {
      const float a = x.f(0), s = x.f(1);
      // Turns the enemy relative to the player but leaves the motion mode and timer as they are,
      // unlike opcode 65.
      e.angle = wrap_angle(aim(e, x.vm.manager) + a);
      e.speed = s;
      break;
    }
    case 69: {
      const std::int32_t d = x.i(0), easing = x.i(1);
      const float a = x.f(2), s = x.f(3);
      if (d > 0) {
        set_motion(e, d, easing, true, a, s);
      } else {
        e.angle = wrap_angle(aim(e, x.vm.manager) + a);
        e.speed = s;
        move_timer(e, d);
        mode_keep(e, 1);
      }
      break;
    }
    case 70: e.angular_velocity = x.f(0); mode_keep(e, 1); break;
    case 71: e.acceleration = x.f(0); mode_keep(e, 1); break;
    case 72: {
      const std::int32_t d = x.i(0);
      const float cx = x.f(1), cy = x.f(2), a = x.f(3), w = x.f(4), r = x.f(5), dr = x.f(6);
      // In an orbit, move_start holds the centre, not the start of a path.
      e.move_start = {cx, cy, 0.0f};
      e.orbit_angle = a;
      e.orbit_angular_velocity = w;
      e.orbit_radius = r;
      e.orbit_radius_delta = dr;
      move_timer(e, d);
      // All mode bits are set, so no old mode needs clearing first.
      e.flags |= MODE_BITS;
      break;
    }
    case 73: {
      const std::int32_t d = x.i(0);
      const float a = x.f(1), w = x.f(2), dr = x.f(3);
      // The enemy's present position becomes the centre and the radius starts at 0, so the path
      // spirals outward from where it stands when the radius delta is positive.
      e.move_start = e.pos;
      e.orbit_angle = a;
      e.orbit_angular_velocity = w;
      e.orbit_radius = 0.0f;
      e.orbit_radius_delta = dr;
      move_timer(e, d);
      e.flags |= MODE_BITS;
      break;
    }
    case 74: {
      const std::int32_t d = x.i(0);
      const float w = x.f(1), dr = x.f(2);
      // Only the two rates and the timer change; centre, angle and radius are kept, so an orbit
      // already under way goes on from its current point.
      e.orbit_angular_velocity = w;
      e.orbit_radius_delta = dr;
      move_timer(e, d);
      e.flags |= MODE_BITS;
      break;
    }
    case 75: {
      const float x1 = x.f(0), y1 = x.f(1), x2 = x.f(2), y2 = x.f(3);
      // Stored as left, top, right, bottom; the clamp and the wandering functions index the array
      // in that order.
      e.move_bounds = {x1, y1, x2, y2};
      e.flags |= enemy_flag::CLAMPED;
      break;
    }
    // Only the flag goes; the bounds stay stored, and the wandering directions still use them.
    case 76: e.flags &= ~enemy_flag::CLAMPED; break;
    case 77: {
      const float w = x.f(0), h = x.f(1);
      e.hit_size[0] = w;
      e.hit_size[1] = h;
      break;
    }
    case 78: {
      const float w = x.f(0), h = x.f(1);
      e.shot_size = {w, h};
      break;
    }
    case 82: {
      const float r = x.f(0);
      // Stored squared, so the sign of the operand makes no difference.
      e.radius_sq = r * r;
      break;
    }
    default: break;
  }
  return Flow::Next;
}

}  // namespace velk::core::ecl_detail
