// The frame clock's step and the angle reduction every rotating object uses.
#include "velk/core/world/timer.hpp"

namespace velk::core {

void AnmTimer::step(float s) {
  previous = current;
  if (s > 0.99f) {
    current = base::wrapping_add(current, 1);
    return;
  }
  frame_fraction += s;
  if (frame_fraction >= 1.0f) {
    current = base::wrapping_add(current, 1);
    frame_fraction -= 1.0f;
  }
}

float anm_normalize_angle(float a) {
  constexpr float TWO_PI = ANM_PI * 2.0f;
  for (int i = 0; i < ANM_ANGLE_STEPS && a > ANM_PI; ++i) a -= TWO_PI;
  for (int i = 0; i < ANM_ANGLE_STEPS && a < -ANM_PI; ++i) a += TWO_PI;
  return a;
}

}  // namespace velk::core
