/*
 * Decides, each time it is asked, whether logic frames run now and how many, or how long to wait.
 * Times are seconds since epoch, and next_due is the moment on that scale when the next step is
 * owed: step moves it forward, while a restart, a resume or a change of speed or pause sets it
 * anew. The measured interval between presents chooses whether late frames are run together or
 * dropped. The counters that step fills are read and cleared by the statistics functions.
 */
#include "pacer.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velk/base/log.hpp"

namespace velk {
namespace {

constexpr std::string_view TARGET = "velk::pacer";

}  // namespace

double Pacer::time_of(PaceClock::time_point now) const {
  if (now <= epoch) return 0;
  return std::chrono::duration<double>(now - epoch).count();
}

// Moving epoch changes the meaning of every stored time, so the due time, the last present and the
// statistics start go back with it.
void Pacer::restart(PaceClock::time_point now) {
  epoch = now;
  next_due = 0;
  last_present.reset();
  stats_since = 0;
  stats_frames = 0;
  stats_presents = 0;
}

void Pacer::resume(PaceClock::time_point now) {
  stopped = false;
  // The time spent stopped is not owed, and with no last present the gap stays out of the average
  // interval.
  next_due = time_of(now);
  last_present.reset();
}

void Pacer::set_speed(std::uint32_t num, std::uint32_t den, PaceClock::time_point now) {
  // Setting the same speed again must not shift the schedule.
  if (num == speed_num && den == speed_den) return;
  speed_num = num;
  speed_den = den;
  next_due = time_of(now);
  last_present.reset();
}

void Pacer::set_paused(bool p, PaceClock::time_point now) {
  if (p == paused) return;
  paused = p;
  step_once = false;
  next_due = time_of(now);
  last_present.reset();
}

void Pacer::record_logic_cost(double sample) {
  // A moving average; the cap keeps one very long frame from swinging it far.
  logic_cost += pace::AVERAGE_WEIGHT * (std::min(sample, pace::MAX_LOGIC_SAMPLE) - logic_cost);
}

PaceClock::time_point Pacer::due_instant() const {
  return epoch + std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(std::max(next_due, 0.0)));
}

PaceDecision Pacer::step(PaceClock::time_point now) {
  if (stopped) return PaceStopped{};
  const double t = time_of(now);
  const bool pacing = turbo == 0 || paused;
  // Turbo never waits unless the game is paused.
  if (pacing && next_due >= t) return PaceWaitUntil{next_due - t};

  // A speed ratio below 1 stretches the step; above 1 runs more frames per step.
  // A zero numerator or denominator (never set by the transport) counts as 1.
  const std::uint32_t num = std::max<std::uint32_t>(speed_num, 1), den = std::max<std::uint32_t>(speed_den, 1);
  double step_len;
  if (paused) {
    step_len = pace::FRAME;
  } else if (num < den) {
    // At 3:4 a step lasts 4/3 of FRAME and runs one logic frame; at 4:1 it lasts one FRAME and
    // runs four.
    step_len = (static_cast<double>(den) * pace::FRAME) / static_cast<double>(num);
  } else {
    step_len = pace::FRAME / 1.0;
  }
  const std::uint32_t ratio_frames = num >= den ? num : 1;
  std::uint32_t extra = 0;

  bool catch_up = false;
  if (pacing) {
    next_due += step_len;
    // Presents are measured, and frames caught up, only at plain 1:1 speed; otherwise late frames
    // are dropped.
    if (num == 1 && den == 1 && turbo == 0 && !paused) {
      const std::optional<double> prev = last_present;
      last_present = t;
      if (prev && t - *prev > 0 && t - *prev < pace::MAX_INTERVAL) {
        avg_interval += pace::AVERAGE_WEIGHT * ((t - *prev) - avg_interval);
        const bool busy = logic_cost >= pace::BUSY_LOGIC_COST;
        const bool blocked = busy || (display_hz && *display_hz >= pace::FAST_DISPLAY_HZ);
        // One blocked or quick enough present sets the count back to 0, so catching up starts only
        // after an unbroken run of slow ones.
        slow_presents = (blocked || avg_interval <= pace::SLOW_INTERVAL) ? 0 : slow_presents + 1;
        if (!run_together && slow_presents >= pace::SLOW_PRESENTS_TO_CATCH_UP) {
          run_together = true;
          base::log::info(TARGET, "pace: presents at {:.1f} Hz, below 60: logic frames due since the last present "
                                  "run together",
                          1.0 / avg_interval);
          catch_up = true;
        } else if (run_together && (blocked || avg_interval < pace::FAST_INTERVAL)) {
          run_together = false;
          base::log::info(TARGET, "pace: presents at {:.1f} Hz{}: late frames dropped again", 1.0 / avg_interval,
                          busy ? ", logic busy" : "");
        } else {
          catch_up = run_together;
        }
      } else {
        // The first present after a reset, or an interval out of range, leaves the average and the
        // current mode as they are.
        catch_up = run_together;
      }
    }
  }

  if (catch_up) {
    // The average interval in sixtieths of a second, rounded: at 30 presents per second w is 2.5,
    // so at most 2 extra steps run, and fewer once next_due has passed t.
    const double w = avg_interval * 60.0 + 0.5;
    if (w >= 1) {
      const std::uint32_t n = w < 2 ? 1 : w < 3 ? 2 : pace::MAX_CATCH_UP;
      while (extra < n && next_due <= t) {
        next_due += step_len;
        ++extra;
      }
    }
  }

  // Late frames are dropped: the schedule jumps to the present.
  while (t > next_due) next_due += step_len;

  if (paused) {
    // A single step is used up here and runs one frame whatever the speed or turbo; it stays out
    // of the statistics.
    const bool once = step_once;
    step_once = false;
    if (once) return PaceRun{1, 1};
    return PaceIdle{};
  }
  const std::uint32_t frames_per_step = std::max<std::uint32_t>(turbo, 1);
  const std::uint32_t steps = extra + ratio_frames;
  // Several logic frames can share one present: with turbo 0, speed 1:1 and one extra step, two
  // frames are counted against a single present.
  stats_frames += static_cast<std::uint64_t>(frames_per_step) * steps;
  stats_presents += 1;
  return PaceRun{frames_per_step, steps};
}

std::optional<std::string> take_pace_stats_line(Pacer& p, PaceClock::time_point now) {
  const double t = p.time_of(now);
  const double d = t - p.stats_since;
  // Too early a call leaves the counts untouched, so they go on adding up to a full period.
  if (d < pace::STATS_PERIOD) return std::nullopt;
  p.stats_since = t;
  const double frames = static_cast<double>(p.stats_frames), presents = static_cast<double>(p.stats_presents);
  p.stats_frames = 0;
  p.stats_presents = 0;
  return fmt::format("pace: {:.2f} logic frames/s, {:.2f} presents/s over {:.1f} s{}", frames / d, presents / d, d,
                     p.run_together ? " (catch-up)" : "");
}

void log_pace_stats(Pacer& p, PaceClock::time_point now, bool simulated_display) {
  const base::log::Level level = simulated_display ? base::log::Level::Info : base::log::Level::Debug;
  if (p.time_of(now) - p.stats_since < pace::STATS_PERIOD) return;
  if (!base::log::enabled(level, "velk::app")) {
    take_pace_stats_line(p, now);  // the counts restart all the same
    return;
  }
  if (auto line = take_pace_stats_line(p, now)) base::log::write(level, "velk::app", *line);
}

double simulated_display_sleep(double seconds_since_start, std::uint32_t hz) {
  if (hz == 0) return 0;
  const double n = static_cast<double>(hz);
  // Sleeps until the next multiple of 1/hz: at 10 Hz and 0.25 s, floor gives 2, the next tick is
  // 0.3 s and the sleep 0.05 s. The small addend makes a time that rounding left just short of a
  // tick count as on it.
  const double s = (std::floor(seconds_since_start * n + 0.000001) + 1.0) / n - seconds_since_start;
  return s < 0 ? 0 : s;
}

}  // namespace velk
