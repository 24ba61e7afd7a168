// The start-up's timeline: how long each step on the way to the first drawn
// game frame took, logged once at debug level under velk::app when that frame
// is drawn ("start-up: loader 9 ms, settings 2 ms, window 31 ms, …, total
// 290 ms"). The loader's share is the CPU time the process spent before its
// first mark (the dynamic loader and static initialisation run on one thread
// then). Diagnostic only; the steps are marked on the main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk::start_timeline {

// The step that ended now, named by a literal; the first mark of the process
// also records the time spent before it. Nothing once the line was reported.
void mark(std::string_view step);
// The timeline's start (main's entry): a mark without a step.
inline void begin() { mark({}); }
// Once per process: the line of the steps marked so far, logged at debug
// level and returned; none after the first call.
std::optional<std::string> report();

}  // namespace velk::start_timeline
