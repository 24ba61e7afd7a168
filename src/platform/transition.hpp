// The transition timing log: how long a visible change of the window (the
// port menu opening or closing, a return from the background, a page change)
// takes from the input that caused it to the frame that shows it, one info
// line per change under velk::platform::transition. Diagnostic only; the
// state is one record per thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velk::transition {

using Clock = std::chrono::steady_clock;

struct PendingTransition {
  std::string label;
  Clock::time_point start{};
  std::string_view ui;      // "markup" or "immui"
  std::string_view origin;  // "input" or "no-input"
};

struct TransitionLog {
  std::optional<PendingTransition> pending;
  std::optional<Clock::time_point> last_input;
  bool menu_opened_before = false;
};

inline constexpr std::string_view UI_MARKUP = "markup", UI_IMMUI = "immui";

// Replaces this thread's clock (tests); an empty function restores the steady clock.
void set_clock(std::function<Clock::time_point()> clock);
Clock::time_point now();

// Records now as the latest input.
void note_input();
// Begins the pending transition, or relabels it. An input at most 2 s before
// `at` (or after it) starts a new timing from the input; otherwise a pending
// one keeps its start and only takes the new label; else it starts at `at`.
// The latest input is used up either way.
void transition_start(std::string label, std::string_view ui, Clock::time_point at);
void transition_mark(std::string label, std::string_view ui);
// The port menu's opening: "menu-open cold" the first time on this thread,
// "menu-open warm" after.
void mark_menu_open(std::string_view ui);
// Ends the pending transition: answers its line (and logs it at info level);
// none when nothing was pending.
std::optional<std::string> transition_presented();

// A copy of this thread's record (tests).
TransitionLog transition_snapshot();
// Empties this thread's record (tests).
void transition_reset();

}  // namespace velk::transition
