// The declarative front end's timing records of a menu frame: the present
// time and the pass with its gap to the previous pass on this thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace velk::portmenu {

// The microseconds from `from` to `now` become the thread's latest present
// time and a sample of the present list; answers them.
std::uint64_t record_markup_present(std::chrono::steady_clock::time_point from,
                                    std::chrono::steady_clock::time_point now);

// One pass that began at `start`, ending `now`: its time goes to the pass
// list, the gap since the previous pass's start to the frame list (1 to
// 249,999 µs); the pass line is logged when the pass took over 12,000 µs or
// the gap was 25,000 to 999,999 µs.
void record_markup_pass(std::string_view name, std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point now);

}  // namespace velk::portmenu
