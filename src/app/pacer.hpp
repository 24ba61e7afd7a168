// The frame pacer: the game logic runs in fixed 1/60 s frames while the
// window presents at whatever rate the display allows. At each redraw the App
// asks `step` what to do: run some frames and present, keep the picture fresh,
// wait until the next frame is due, or nothing. Late frames are dropped, not
// caught up, except on a display measurably slower than 60 Hz, where the frames
// due since the last present run together (at most three).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace velk {

namespace pace {
inline constexpr double FRAME = 1.0 / 60.0;
inline constexpr double AVERAGE_WEIGHT = 0.1;
inline constexpr double MAX_INTERVAL = 0.25;        // redraw intervals measured: strictly between 0 and this
inline constexpr double SLOW_INTERVAL = 1.0 / 58.0;  // an average above this is slow
inline constexpr std::uint32_t SLOW_PRESENTS_TO_CATCH_UP = 30;
inline constexpr double FAST_INTERVAL = 1.0 / 59.0;  // catch-up ends below this average
inline constexpr double BUSY_LOGIC_COST = 1.0 / 120.0;
inline constexpr double FAST_DISPLAY_HZ = 59.0;  // a display this fast never runs frames together
inline constexpr std::uint32_t MAX_CATCH_UP = 3;
inline constexpr double MAX_LOGIC_SAMPLE = 1.0 / 30.0;
inline constexpr double WAKE_MARGIN = 0.0015;
inline constexpr double MAX_INPLACE_SLEEP = 0.001;
inline constexpr double IDLE_WAKE = 0.2;
inline constexpr double STATS_PERIOD = 10.0;
}  // namespace pace

struct PaceRun {
  std::uint32_t frames_per_step = 1;
  std::uint32_t steps = 1;
  bool operator==(const PaceRun&) const = default;
};
struct PaceIdle {
  bool operator==(const PaceIdle&) const = default;
};
struct PaceWaitUntil {
  double seconds = 0;
  bool operator==(const PaceWaitUntil&) const = default;
};
struct PaceStopped {
  bool operator==(const PaceStopped&) const = default;
};
using PaceDecision = std::variant<PaceRun, PaceIdle, PaceWaitUntil, PaceStopped>;

using PaceClock = std::chrono::steady_clock;

struct Pacer {
  std::optional<double> display_hz;
  std::optional<double> last_present;
  double avg_interval = pace::FRAME;
  double logic_cost = 0;
  std::uint32_t slow_presents = 0;
  bool run_together = false;
  PaceClock::time_point epoch;
  double next_due = 0;
  std::uint32_t speed_num = 1, speed_den = 1;
  double stats_since = 0;
  std::uint64_t stats_frames = 0;
  std::uint64_t stats_presents = 0;
  std::uint32_t turbo = 0;
  bool stopped = false;
  bool paused = false;
  bool step_once = false;

  Pacer(PaceClock::time_point epoch, std::uint32_t turbo) : epoch(epoch), turbo(turbo) {}

  // Seconds since the epoch; an instant before it counts as 0.
  double time_of(PaceClock::time_point now) const;

  void restart(PaceClock::time_point now);
  void stop() { stopped = true; }
  void resume(PaceClock::time_point now);
  // Each change of speed or pause re-anchors the schedule at now and forgets
  // the last measured redraw, so the interval across a change is never measured.
  void set_speed(std::uint32_t num, std::uint32_t den, PaceClock::time_point now);
  void set_paused(bool paused, PaceClock::time_point now);
  // Counts only while paused.
  void request_step() { step_once = paused; }
  void set_display_hz(std::optional<double> hz) { display_hz = hz; }
  void record_logic_cost(double sample);

  // Allocation-free apart from the two info lines of the catch-up mode.
  PaceDecision step(PaceClock::time_point now);

  // The monotonic instant at which the next logic step is due.
  PaceClock::time_point due_instant() const;
};

// The pace statistics line, once every 10 s of pacer time after a Run:
// "pace: {:.2} logic frames/s, {:.2} presents/s over {:.1} s{}" (with
// " (catch-up)" while frames run together); none before the period is over.
// Taking it restarts the counts.
std::optional<std::string> take_pace_stats_line(Pacer& pacer, PaceClock::time_point now);

// Logs the statistics line (target velk::app): at info level when the
// simulated display is on, else at debug level.
void log_pace_stats(Pacer& pacer, PaceClock::time_point now, bool simulated_display);

// The simulated display of `present_hz`: the seconds to sleep after a present
// so that the next one lands on the N Hz grid anchored at the session start.
double simulated_display_sleep(double seconds_since_start, std::uint32_t hz);

}  // namespace velk
