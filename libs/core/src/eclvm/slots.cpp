// The eight interpolation slots of a context: taking one, and the frame's
// update that writes each running slot's value into its register.
#include <cmath>

#include "exec.hpp"
#include "velk/core/anm/anm_manager.hpp"

namespace velk::core {

// The low byte of the easing word picks the curve and the higher bits are ignored. Curves 1 to 3
// start slowly and 4 to 6 mirror them to end slowly, so t = 0.5 gives 0.25 for 1 and 0.75 for 4.
float ecl_ease(std::int32_t easing, float t) {
  switch (easing & 0xFF) {
    case 1: return t * t;
    case 2: return t * t * t;
    case 3: return t * t * t * t;
    case 4: {
      const float u = 1.0f - t;
      return 1.0f - u * u;
    }
    case 5: {
      const float u = 1.0f - t;
      return 1.0f - u * u * u;
    }
    case 6: {
      const float u = 1.0f - t;
      return 1.0f - u * u * u * u;
    }
    default: return t;
  }
}

bool start_slot(EclContext& c, std::int32_t target, std::int32_t duration, std::int32_t curve, std::int32_t easing,
                const std::array<float, 4>& values) {
  InterpSlot* slot = nullptr;
  // A running slot that already drives this register is taken over, so that two slots do not fight
  // over one target. Otherwise the first idle slot is used, and false means that there is none.
  for (InterpSlot& s : c.slots)
    if (s.active == 1 && s.target == target) {
      slot = &s;
      break;
    }
  if (!slot)
    for (InterpSlot& s : c.slots)
      if (s.active == 0) {
        slot = &s;
        break;
      }
  if (!slot) return false;
  slot->prev_frame = INTERP_IDLE;
  slot->fraction = 0.0f;
  slot->frame = 0;
  slot->duration = duration;
  slot->curve = curve;
  slot->easing = easing;
  slot->values = values;
  slot->target = target;
  slot->active = 1;
  return true;
}

void EclVm::update_slots(EclContext& c) {
  const float gs = anm.speed;
  const std::array<float, 3> before = enemy.pos;
  bool pos_written = false;
  for (InterpSlot& s : c.slots) {
    if (s.active == 0) continue;
    std::int32_t n = s.frame;
    if (gs > 0.99f) {
      n = base::wrapping_add(s.frame, 1);
    } else {
      // Below full speed the fraction carries part frames: at speed 0.5 the frame number moves on
      // every second update.
      s.fraction += gs;
      if (s.fraction >= 1.0f) {
        n = base::wrapping_add(s.frame, 1);
        s.fraction -= 1.0f;
      }
    }
    bool done = false;
    if (n < s.duration) {
      s.prev_frame = s.frame;
      s.frame = n;
    } else {
      s.frame = s.duration;
      s.fraction = 0.0f;
      s.prev_frame = INTERP_IDLE;
      done = true;
    }
    // A duration of zero or less goes straight to the end value and avoids a division by zero.
    float t = s.duration <= 0 ? 1.0f : (static_cast<float>(s.frame) + s.fraction) / static_cast<float>(s.duration);
    t = ecl_ease(s.easing, t);
    const auto& v = s.values;
    float value;
    if (s.curve == 7) {
      const float t2 = t * t, t3 = t2 * t;
      // Cubic Hermite form: v[0] and v[1] are the end values, v[2] and v[3] the slopes at those
      // ends.
      value = v[0] * (2.0f * t3 - 3.0f * t2 + 1.0f) + v[1] * (3.0f * t2 - 2.0f * t3) + v[2] * (t3 - 2.0f * t2 + t) +
              v[3] * (t3 - t2);
    } else {
      value = v[0] + (v[1] - v[0]) * t;
    }
    switch (ecl_register_type(s.target)) {
      case EclRegType::Float: write_float(c, s.target, value); break;
      case EclRegType::Int: write_int(c, s.target, base::saturating_cast<std::int32_t>(value)); break;
      case EclRegType::None: break;
    }
    if (s.target >= 10042 && s.target <= 10044) pos_written = true;
    if (done) s.active = 0;
  }
  if (pos_written) {
    // Position writes become a velocity and a heading, and pos is put back, so this function
    // itself does not move the enemy.
    for (int k = 0; k < 3; ++k) enemy.velocity[k] = enemy.pos[k] - before[k];
    enemy.angle = ecl_detail::atan2_f(enemy.velocity[1], enemy.velocity[0]);
    enemy.pos = before;
  }
}

}  // namespace velk::core
