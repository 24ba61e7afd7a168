// The variable group: assignments, random signs, integer and float
// arithmetic, trigonometry, interpolation starts and the boss's registers.
#include <cmath>
#include <limits>

#include "exec.hpp"

namespace velk::core::ecl_detail {

namespace {

// Executes the script's assignments and arithmetic: exec_vars reads operands through Exec,
// computes, and stores into operand 0, or into operands 0 and 1 for the polar pair. Runs of five
// opcodes share int_op and float_op by subtracting the first opcode of the run. boss_get can
// instead read the register of another enemy, through a temporary EclVm built over that enemy's
// pool entry.
constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;

std::int32_t int_op(std::int32_t kind, std::int32_t a, std::int32_t b) {
  switch (kind) {
    case 0: return base::wrapping_add(a, b);
    case 1: return base::wrapping_sub(a, b);
    case 2: return base::wrapping_mul(a, b);
    default:
      // Division and remainder by zero, and the overflowing minimum divided by -1, give 0 instead
      // of undefined behaviour.
      if (b == 0 || (a == std::numeric_limits<std::int32_t>::min() && b == -1)) return 0;
      return kind == 3 ? a / b : a % b;
  }
}

// Has no zero check: dividing by zero follows float rules and gives an infinity or NaN, and fmod
// by zero gives NaN. A remainder takes the sign of a.
float float_op(std::int32_t kind, float a, float b) {
  switch (kind) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return a / b;
    default: return std::fmod(a, b);
  }
}

float normalise(float a) {
  int n = 0;
  // At most 18 turns are removed, so 7.0 becomes about 0.717 while an angle of 200 is still near
  // 86.9 on return. NaN passes this test each time, so the cap is what ends the loop, and NaN is
  // returned.
  while ((a > PI || a != a) && n < 18) {
    a -= TWO_PI;
    ++n;
  }
  n = 0;
  while (a < -PI && n < 18) {
    a += TWO_PI;
    ++n;
  }
  return a;
}

void polar(Exec& x, bool wrap) {
  float a = x.f(2);
  // Angle and radius are both read before either store, so a destination that is also an operand
  // does not disturb the second result.
  const float r = x.f(3);
  if (wrap) a = normalise(a);
  x.store_f(0, static_cast<float>(std::cos(static_cast<double>(a)) * static_cast<double>(r)));
  x.store_f(1, static_cast<float>(std::sin(static_cast<double>(a)) * static_cast<double>(r)));
}

// Opcodes 86 and 87: a register as the boss in a slot reads it.
void boss_get(Exec& x, bool as_float) {
  const formats::EclOperand reg = x.word(1);
  // An operand that is not a variable reference is stored as it stands, without looking at a boss
  // slot.
  if (!reg.var) {
    if (as_float) x.store_f(0, x.word_f(1));
    else x.store_i(0, reg.value);
    return;
  }
  // In the float form the register id arrives as a float and is converted with saturation.
  const std::int32_t id = as_float ? base::saturating_cast<std::int32_t>(x.word_f(1)) : reg.value;
  const std::int32_t slot = x.i(2);
  EnemyManager& m = x.vm.manager;
  if (slot >= 0 && slot <= 3 && m.boss_slots[static_cast<std::size_t>(slot)].present != 0) {
    const std::uint16_t idx = m.boss_slots[static_cast<std::size_t>(slot)].index;
    // The running enemy is read through its own vm and context, since its pool entry is not the
    // working state.
    if (idx == x.vm.enemy_index) {
      if (as_float) x.store_f(0, x.vm.read_float(x.ctx, id));
      else x.store_i(0, x.vm.read_int(x.ctx, id));
      return;
    }
    if (idx >= m.enemies.size()) return;
    Enemy& boss = m.at(idx);
    EclVm other{x.vm.manager, x.vm.anm, boss, x.vm.world, x.vm.services, idx, boss.ecl.ip};
    if (as_float) x.store_f(0, other.read_float(boss.ecl, id));
    else x.store_i(0, other.read_int(boss.ecl, id));
    return;
  }
  // With no boss in the slot, the float form leaves the destination untouched. The integer form
  // reads the listed ids from the running enemy and leaves the destination alone for others.
  if (as_float) return;
  const bool shared = (id >= 10032 && id <= 10035) || id == 10040 || id == 10041 || id == 10052 ||
                      (id >= 10061 && id <= 10064) || (id >= 10097 && id <= 10099);
  if (shared) x.store_i(0, x.vm.read_int(x.ctx, id));
}

}  // namespace

Flow exec_vars(Exec& x) {
  const std::uint16_t op = x.in.opcode;
  GameRng& rng = x.vm.world.rng;
  switch (op) {
    case 6: x.store_i(0, x.i(1)); break;
    case 7: x.store_f(0, x.f(1)); break;
    case 8: {
      const std::int32_t a = x.i(1);
      x.store_i(0, (rng.next_u16() & 1u) != 0 ? a : base::wrapping_neg(a));
      // An odd draw keeps the sign and an even one flips it. Wrapping negation leaves the smallest
      // integer as it is.
      break;
    }
    case 9: {
      const float a = x.f(1);
      x.store_f(0, (rng.next_u16() & 1u) != 0 ? a : -a);
      break;
    }
    case 10: case 11: case 12: case 13: case 14: {
      const std::int32_t cur = x.cur_i(0);
      // The distance from the first opcode is the kind int_op expects: opcode 13 gives 3, a
      // division of the current value by operand 1.
      x.store_i(0, int_op(op - 10, cur, x.i(1)));
      break;
    }
    case 15: case 16: case 17: case 18: case 19: {
      const float cur = x.cur_f(0);
      x.store_f(0, float_op(op - 15, cur, x.f(1)));
      break;
    }
    case 20: case 21: case 22: case 23: case 24: {
      const std::int32_t a = x.i(1);
      x.store_i(0, int_op(op - 20, a, x.i(2)));
      break;
    }
    case 25: case 26: case 27: case 28: case 29: {
      const float a = x.f(1);
      x.store_f(0, float_op(op - 25, a, x.f(2)));
      break;
    }
    case 30: x.store_i(0, base::wrapping_add(x.cur_i(0), 1)); break;
    case 31: x.store_i(0, base::wrapping_sub(x.cur_i(0), 1)); break;
    case 32: x.store_f(0, sin_f(x.f(1))); break;
    case 33: x.store_f(0, cos_f(x.f(1))); break;
    case 34: {
      const float x1 = x.f(1), y1 = x.f(2), x2 = x.f(3), y2 = x.f(4);
      const float dx = x2 - x1, dy = y2 - y1;
      // Two identical points have no direction, so the angle is fixed at 0.
      x.store_f(0, dx == 0.0f && dy == 0.0f ? 0.0f : atan2_f(dy, dx));
      break;
    }
    case 35: {
      const float a = x.f(1), b = x.f(2), t = x.f(3);
      // Runs from b at t = 0 to a at t = 1: a = 10, b = 2 and t = 0.25 give 4.
      x.store_f(0, (a - b) * t + b);
      break;
    }
    case 36: {
      // Operand 0 names the destination variable as a float here, so it is converted to an id
      // rather than stored to.
      const std::int32_t target = base::saturating_cast<std::int32_t>(x.word_f(0));
      const std::int32_t duration = x.i(1);
      const std::int32_t curve = x.i(2);
      const std::int32_t easing = x.i(3);
      const std::array<float, 4> v = {x.f(4), x.f(5), x.f(6), x.f(7)};
      start_slot(x.ctx, target, duration, curve, easing, v);
      break;
    }
    case 37: x.store_f(0, normalise(x.cur_f(0))); break;
    case 38: polar(x, true); break;
    case 166: polar(x, false); break;
    case 39: {
      const float x1 = x.f(1), y1 = x.f(2), x2 = x.f(3), y2 = x.f(4);
      const float dx = x2 - x1, dy = y2 - y1;
      x.store_f(0, static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy))));
      break;
    }
    case 86: boss_get(x, false); break;
    case 87: boss_get(x, true); break;
    case 169: {
      const float r = static_cast<float>(rng.next_u32()) * 0x1p-32f * 1.5707964f;
      const float ex = x.vm.enemy.pos[0];
      const float px = x.vm.manager.player_pos[0];
      // Picks a quarter-turn range centred on left or right. The enemy heads away from the player
      // unless that would take it toward a near edge: at x = 50 with the player at 20 it goes
      // right, but at x = 300 with the player at 350 it goes left.
      const bool left = (ex > px && ex > 96.0f) || (ex <= px && ex > 288.0f);
      x.store_f(0, left ? normalise(r + 2.3561945f) : r - 0.7853982f);
      break;
    }
    default: break;
  }
  return Flow::Next;
}

}  // namespace velk::core::ecl_detail
