// The run record's rules: the displayed score's roll-up, extends and the
// gauge's step down.
#include "velk/core/session/run_state.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velk/base/panic.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/rng.hpp"

namespace velk::core {
namespace {

constexpr std::int64_t ROLL_STEP_MAX = 578'910;
constexpr std::uint32_t SE_EXTEND = 28;

std::int32_t checked_clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  if (lo > hi) base::panic(fmt::format("min > max. min = {}, max = {}", lo, hi));
  return std::clamp(v, lo, hi);
}

}  // namespace

// Steps by 1/32 of the gap, but not by less than the step before, so the roll does not slow as it
// closes in. From rest with a gap of 6400 the first step is 200; the next would be 6200 >> 5 = 193
// but stays 200.
void roll_score_display(RunState& run) {
  run.score = std::min(run.score, SCORE_MAX);
  const std::int64_t diff = run.score - run.shown_score;
  std::int64_t step = diff >= 64 ? (diff >> 5) : 1;
  step = std::min(step, ROLL_STEP_MAX);
  step = std::max(step, run.score_step);
  // Lands exactly on the score instead of passing it, and pulls a display that is above the score
  // back down.
  if (run.shown_score + step > run.score) step = diff;
  run.score_step = step;
  run.shown_score += step;
  if (run.shown_score >= run.score) {
    run.shown_score = run.score;
    run.score_step = 0;
  }
  if (run.shown_score > run.high_score) {
    run.high_score = run.shown_score;
    run.high_score_continues = run.continues_used;
  }
}

void grant_extend(RunState& run, const ExtendContext& ctx) {
  // A bomb is given only when lives are full; with both full, the return skips the points, gauge
  // and sound.
  if (run.lives < 8.0f) {
    run.lives += 1.0f;
    ctx.rng.discard(4);
    ctx.lives_flash = 2;
  } else if (run.bombs < 8.0f) {
    run.bombs += 1.0f;
    ctx.rng.discard(4);
    ctx.bombs_flash = 2;
  } else {
    return;
  }
  run.frame_points += 200;
  ctx.gauge.add_hundredths(200);
  play_se(ctx.se_queue, SE_EXTEND, 0);
}

void gauge_step_down(RunState& run) {
  // Subtracting in 32 bits avoids wrapping before the clamp. A range whose first exceeds its
  // second panics.
  const std::int32_t v = checked_clamp(static_cast<std::int32_t>(run.gauge) - 111, run.gauge_range.first, run.gauge_range.second);
  run.gauge = static_cast<std::int16_t>(v);
}

}  // namespace velk::core
