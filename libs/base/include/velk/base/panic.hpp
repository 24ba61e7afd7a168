// A broken invariant ends the process: the installed hook writes the crash
// log, then the process exits with status 101. Never let undefined behaviour
// stand in for a panic.
#pragma once

#include <functional>
#if !defined(__clang__)
#include <source_location>
#endif
#include <string_view>

namespace velk::base {

inline constexpr int PANIC_EXIT_STATUS = 101;

// Where panic was called, taken as a default argument at the caller. g++
// gives it through std::source_location; clang 14 has none with libstdc++ 12
// but has the builtins that std::source_location is made of elsewhere.
struct PanicLocation {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;

#if defined(__clang__)
  static constexpr PanicLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                         unsigned column = __builtin_COLUMN()) {
    return PanicLocation{file, line, column};
  }
#else
  static constexpr PanicLocation current(std::source_location loc = std::source_location::current()) {
    return PanicLocation{loc.file_name(), static_cast<unsigned>(loc.line()), static_cast<unsigned>(loc.column())};
  }
#endif
};

using PanicHook = std::function<void(std::string_view message, const PanicLocation& where)>;

// Installs the hook run once by the first panic (the crash-log writer); empty removes it.
void set_panic_hook(PanicHook hook);

// Prints the message to stderr, runs the hook and exits with status 101. A
// panic inside the hook, or on another thread while one is in progress, exits
// at once without running the hook again.
[[noreturn]] void panic(std::string_view message, PanicLocation where = PanicLocation::current());

}  // namespace velk::base
