// The frame clock of the game objects and its helpers. A `Timer` is the
// sprite VM's clock {previous, fraction, current}; these helpers add the
// ways the play code moves one besides ticking: counting down, holding
// still (a stalled clock) and the one-frame step back that the animation
// manager's step flag asks for.
#pragma once

#include <cstdint>

#include "velk/base/cast.hpp"

namespace velk::core {

// The script clock, also used for every interpolation clock and the wait.
struct AnmTimer {
  std::int32_t previous = -999;  // -999: unset
  float frame_fraction = 0.0f;   // accumulated while the game speed is at most 0.99
  std::int32_t current = 0;

  static constexpr AnmTimer unset() { return {}; }
  static constexpr AnmTimer at(std::int32_t frame) { return {-999, 0.0f, frame}; }

  // One frame at game speed s: whole frames above 0.99, fractions below.
  void step(float s);

  friend bool operator==(const AnmTimer&, const AnmTimer&) = default;
};

// Angles are kept near [-pi, pi] by at most this many steps each way.
inline constexpr int ANM_ANGLE_STEPS = 18;
inline constexpr float ANM_PI = 3.1415927f;

// Reduces an angle toward [-pi, pi], at most ANM_ANGLE_STEPS turns each way.
float anm_normalize_angle(float angle);

using Timer = AnmTimer;

// Brings an angle into [-pi, pi] in at most 18 steps each way.
inline float wrap_angle(float a) { return anm_normalize_angle(a); }

namespace timer_detail {
// Fractions are below one whole frame in every sane state; a clock filled
// with odd values is still moved in bounded steps.
inline constexpr int MAX_BORROWS = 64;

// The fraction loses `speed`; each time it falls below 0, current drops by
// one and the fraction gains a whole frame.
inline void take_back(AnmTimer& t, float speed) {
  t.frame_fraction -= speed;
  for (int i = 0; i < MAX_BORROWS && t.frame_fraction < 0.0f; ++i) {
    t.current = base::wrapping_sub(t.current, 1);
    t.frame_fraction += 1.0f;
  }
}
}  // namespace timer_detail

// A clock reset to `frame`: previous -999, fraction 0.
constexpr Timer timer_at(std::int32_t frame) { return Timer::at(frame); }

// One frame forward at game speed `speed` (whole frames above 0.99).
inline void timer_tick(Timer& t, float speed) { t.step(speed); }

// One frame back, as the step flag asks: current - 1, previous forgotten.
inline void timer_step_back(Timer& t) {
  t.current = base::wrapping_sub(t.current, 1);
  t.previous = -999;
}

// One frame down at game speed `speed`. With the step flag set the clock
// first steps back one extra frame. Then previous = current and current
// drops by one above 0.99; otherwise the fraction loses the game speed and
// each time it falls below 0 current drops by one and the fraction gains 1.
inline void timer_count_down(Timer& t, float speed, bool step_flag) {
  if (step_flag) timer_step_back(t);
  t.previous = t.current;
  if (speed > 0.99f) {
    t.current = base::wrapping_sub(t.current, 1);
    return;
  }
  timer_detail::take_back(t, speed);
}

// A waiting clock's frame: a script's wait and its time, an enemy's move.
// The step flag steps it back one frame (fraction 0). Above 0.99 current
// drops by one and previous is left as it was; otherwise previous = current,
// the fraction loses the game speed and each borrow drops current by one.
inline void timer_wait_down(Timer& t, float speed, bool step_flag) {
  if (step_flag) {
    timer_step_back(t);
    t.frame_fraction = 0.0f;
  }
  if (speed > 0.99f) {
    t.current = base::wrapping_sub(t.current, 1);
    return;
  }
  t.previous = t.current;
  timer_detail::take_back(t, speed);
}

// A held clock: it stays where it is this frame (so the same moment is
// tried again next frame), except that the step flag first steps it back
// one frame (fraction 0). Above 0.99: previous = current - 1. Otherwise the
// game speed is taken back from the fraction with borrows and the normal
// tick is applied once, which brings current back to where it was.
inline void timer_stall(Timer& t, float speed, bool step_flag) {
  if (step_flag) {
    timer_step_back(t);
    t.frame_fraction = 0.0f;
  }
  if (speed > 0.99f) {
    t.previous = base::wrapping_sub(t.current, 1);
    return;
  }
  t.previous = t.current;
  timer_detail::take_back(t, speed);
  t.step(speed);
}

// Current plus fraction, as the play code reads a clock's position.
inline float timer_value(const Timer& t) { return static_cast<float>(t.current) + t.frame_fraction; }

}  // namespace velk::core
