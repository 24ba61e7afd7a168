/*
 * Measures the wall-clock time between successive marks in one process-wide list behind a mutex
 * and turns it into a single log line. mark() times a step from the mark before it. report()
 * prints the steps and closes the list, after which both do nothing; called before the first mark,
 * it returns none and can still report later.
 */
#include "start_timeline.hpp"

#include <time.h>

#include <chrono>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "velk/base/log.hpp"

namespace velk::start_timeline {
namespace {

using Clock = std::chrono::steady_clock;

struct Timeline {
  std::mutex mu;
  std::optional<double> before_ms;  // the process's CPU time at the first mark
  Clock::time_point last{};
  std::vector<std::pair<std::string_view, double>> steps;
  bool reported = false;
};

Timeline& timeline() {
  static Timeline t;
  return t;
}

double process_cpu_ms() {
  timespec ts{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

void mark(std::string_view step) {
  Timeline& t = timeline();
  const auto now = Clock::now();
  std::lock_guard lock(t.mu);
  if (t.reported) return;  // later sessions' steps are not start-up
  if (!t.before_ms) {
    // The first mark measures 0 ms, because its time is already in before_ms.
    t.before_ms = process_cpu_ms();
    t.last = now;
  }
  t.steps.emplace_back(step, std::chrono::duration<double, std::milli>(now - t.last).count());
  t.last = now;
}

std::optional<std::string> report() {
  Timeline& t = timeline();
  std::lock_guard lock(t.mu);
  if (t.reported || !t.before_ms) return std::nullopt;
  t.reported = true;
  std::string line = fmt::format("start-up: loader {:.0f} ms", *t.before_ms);
  double total = *t.before_ms;
  for (const auto& [step, ms] : t.steps) {
    // A mark without a name moves the reference time but is neither printed nor added to the
    // total.
    if (step.empty()) continue;
    line += fmt::format(", {} {:.0f} ms", step, ms);
    total += ms;
  }
  line += fmt::format(", total {:.0f} ms", total);
  base::log::debug("velk::app", "{}", line);
  return line;
}

}  // namespace velk::start_timeline
