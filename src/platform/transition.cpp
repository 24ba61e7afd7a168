// The thread's transition log.
#include "platform/transition.hpp"

#include <fmt/format.h>

#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"

namespace velk::transition {

namespace {

// Log target under which the finished timing lines are written.
constexpr std::string_view TRANSITION_LOG = "velk::platform::transition";

struct ThreadState {
  TransitionLog log;
  std::function<Clock::time_point()> clock;
  // True while a Borrow exists on this thread. It guards against re-entry, not against other
  // threads, since each thread has its own state.
  bool borrowed = false;
};

thread_local ThreadState state;

// Exclusive access to the thread's record for one call.
class Borrow {
 public:
  // A second Borrow on the same thread panics, so no function here may call another borrowing one
  // while holding its own.
  Borrow() {
    if (state.borrowed) base::panic("transition log: already borrowed");
    state.borrowed = true;
  }
  ~Borrow() { state.borrowed = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  TransitionLog& operator*() const { return state.log; }
  TransitionLog* operator->() const { return &state.log; }
};

void start_in(TransitionLog& log, std::string label, std::string_view ui, Clock::time_point at) {
  // Copied out before the reset, so one input can start at most one timing.
  const std::optional<Clock::time_point> input = log.last_input;
  log.last_input.reset();
  // Exactly 2000 ms still counts: with `at` at 5.0 s, an input at 3.0 s becomes the start, while
  // one at 2.9 s is dropped.
  if (input && (*input >= at || at - *input <= std::chrono::milliseconds(2000))) {
    log.pending = PendingTransition{{}, *input, {}, "input"};
  } else if (!log.pending) {
    log.pending = PendingTransition{{}, at, {}, "no-input"};
  }
  log.pending->label = std::move(label);
  // Only the view is stored, so the text behind `ui` must outlive the pending transition.
  log.pending->ui = ui;
}

}  // namespace

void set_clock(std::function<Clock::time_point()> clock) { state.clock = std::move(clock); }

Clock::time_point now() { return state.clock ? state.clock() : Clock::now(); }

void note_input() {
  // The clock is read before borrowing because a replaced clock is outside code, and one that
  // called back into this log would panic.
  const Clock::time_point t = now();
  Borrow b;
  b->last_input = t;
}

void transition_start(std::string label, std::string_view ui, Clock::time_point at) {
  Borrow b;
  start_in(*b, std::move(label), ui, at);
}

void transition_mark(std::string label, std::string_view ui) { transition_start(std::move(label), ui, now()); }

void mark_menu_open(std::string_view ui) {
  const Clock::time_point t = now();
  Borrow b;
  const bool warm = b->menu_opened_before;
  b->menu_opened_before = true;
  start_in(*b, warm ? "menu-open warm" : "menu-open cold", ui, t);
}

std::optional<std::string> transition_presented() {
  const Clock::time_point t = now();
  std::optional<PendingTransition> p;
  {
    Borrow b;
    p = std::move(b->pending);
    // A moved-from optional still holds a value, so without this reset the next call would report
    // an emptied transition.
    b->pending.reset();
  }
  if (!p) return std::nullopt;
  double ms = 0.0;
  // A start later than now leaves 0.0 ms instead of a negative time.
  if (t > p->start) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - p->start).count();
    // Whole seconds and the remainder are converted separately: 1,500,000,000 ns gives 1 + 0.5, so
    // 1500.0 ms.
    ms = (static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9) * 1000.0;
  }
  std::string line = fmt::format("input→present: {} ui={} {:.1f} ms origin={}", p->label, p->ui, ms, p->origin);
  base::log::info(TRANSITION_LOG, "{}", line);
  return line;
}

TransitionLog transition_snapshot() {
  Borrow b;
  return *b;
}

// Leaves a replaced clock in place; only the log is emptied.
void transition_reset() {
  Borrow b;
  *b = TransitionLog{};
}

}  // namespace velk::transition
