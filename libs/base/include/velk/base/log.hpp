// The log facade: every module logs through these functions with a target
// naming its module path ("velk_core::gamemgr", "velk::app"), formatted with fmt.
//
// Console filter: read from SPDLOG_LEVEL at start (or set_filter). A spec is a
// comma-separated list of directives, each either a bare level ("debug") that
// sets the default, or "target=level". A target directive covers the target
// itself and every target below it at a "::" boundary, and the longest
// matching directive wins: "warn,velk_core=debug,velk_core::eclvm=trace".
// Levels: off, error, warn, info, debug, trace. Unknown directives are ignored.
// The default is "info".
//
// Independently of the console filter, every warn and error record reaches the
// record hook (the crash log's ring and "velk.log"): what is recorded never
// drops below warn.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velk::base::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "error", "warn", ...

enum class ColorMode { Automatic, Always, Never };
// The console's colours: automatic colours a terminal only.
void set_color_mode(ColorMode mode);

// Replaces the console filter with the given spec (syntax above).
void set_filter(std::string_view spec);
// Applies SPDLOG_LEVEL when it is set; called once at start.
void init_from_env();
bool enabled(Level level, std::string_view target);

using RecordHook = std::function<void(Level, std::string_view target, std::string_view message)>;
// Installs the hook that receives every warn and error record; empty removes it.
void set_record_hook(RecordHook hook);

// Writes one record: to the console when the filter lets it through, and to
// the record hook when it is a warn or an error.
void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void log(Level level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
  if (level > Level::Warn && !enabled(level, target)) return;
  write(level, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::Error, target, f, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::Warn, target, f, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::Info, target, f, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::Debug, target, f, std::forward<A>(args)...);
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::Trace, target, f, std::forward<A>(args)...);
}

}  // namespace velk::base::log
