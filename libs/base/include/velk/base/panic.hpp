// A broken invariant ends the process: the installed hook writes the crash
// log, then the process exits with status 101. Never let undefined behaviour
// stand in for a panic.
#pragma once

#include <functional>
#include <string_view>

namespace velk::base {

inline constexpr int PANIC_EXIT_STATUS = 101;

using PanicHook = std::function<void(std::string_view message)>;

// Installs the hook run once by the first panic (the crash-log writer); empty removes it.
void set_panic_hook(PanicHook hook);

// Prints the message to stderr, runs the hook and exits with status 101. A
// panic inside the hook, or on another thread while one is in progress, exits
// at once without running the hook again.
[[noreturn]] void panic(std::string_view message);

}  // namespace velk::base
