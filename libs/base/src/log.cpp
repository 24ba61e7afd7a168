/*
 * Filters log records by target and level, prints those that pass to stderr through spdlog, and
 * offers errors and warnings to an optional hook. One mutex-guarded state holds the directives,
 * the hook, the colour mode and the console logger. A filter spec is parsed into a fresh list and
 * swapped in whole; the level query and the write both look their level up in it. The colour mode
 * must be set before the first printed record, because the logger is built then and kept.
 */
#include "velk/base/log.hpp"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace velk::base::log {
namespace {

struct Directive {
  std::string target;  // empty: the default
  Level level;
};

struct State {
  std::mutex mutex;
  std::vector<Directive> directives{{"", Level::Info}};
  RecordHook hook;
  std::shared_ptr<spdlog::logger> console;
  ColorMode color = ColorMode::Automatic;
};

// Built on first use, so code that logs during static initialisation finds it ready.
State& state() {
  static State s;
  return s;
}

// Matches lower-case names exactly; on failure `out` is left untouched.
bool parse_level(std::string_view s, Level& out) {
  static constexpr std::pair<std::string_view, Level> names[] = {
      {"off", Level::Off},     {"error", Level::Error}, {"err", Level::Error}, {"warn", Level::Warn},
      {"warning", Level::Warn}, {"info", Level::Info},  {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  for (const auto& [name, level] : names) {
    if (s == name) {
      out = level;
      return true;
    }
  }
  return false;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A directive for "velk_core" covers "velk_core" and "velk_core::x", not "velk_corex".
bool covers(std::string_view directive, std::string_view target) {
  if (directive.empty()) return true;
  if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) return false;
  return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

// The longest covering directive wins wherever it stands, and `>=` gives a tie to the later one.
// With "velk_core::x=off,velk_core=debug", the target "velk_core::x::y" gets off and
// "velk_core::z" gets debug.
Level level_for(const std::vector<Directive>& ds, std::string_view target) {
  Level level = Level::Info;
  std::size_t best = 0;
  bool found = false;
  for (const auto& d : ds) {
    if (covers(d.target, target) && (!found || d.target.size() >= best)) {
      level = d.level;
      best = d.target.size();
      found = true;
    }
  }
  return level;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
    case Level::Off: break;
  }
  return spdlog::level::off;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Off: return "off";
    case Level::Error: return "error";
    case Level::Warn: return "warn";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Trace: return "trace";
  }
  return "off";
}

void set_filter(std::string_view spec) {
  // The default comes first, so a bare level in the spec ties with it and overrides it.
  std::vector<Directive> ds{{"", Level::Info}};
  while (!spec.empty()) {
    const auto comma = spec.find(',');
    std::string_view item = trim(spec.substr(0, comma));
    spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
    if (item.empty()) continue;
    Level level;
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      // An item that is no level name is dropped silently, so a target without "=level" has no
      // effect.
      if (parse_level(item, level)) ds.push_back({"", level});
    } else if (parse_level(trim(item.substr(eq + 1)), level)) {
      ds.push_back({std::string(trim(item.substr(0, eq))), level});
    }
  }
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.directives = std::move(ds);
}

void set_color_mode(ColorMode mode) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.color = mode;
}

void init_from_env() {
  // Unset keeps the current directives; set but empty puts back the Info default.
  if (const char* spec = std::getenv("SPDLOG_LEVEL")) set_filter(spec);
}

bool enabled(Level level, std::string_view target) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return level != Level::Off && level <= level_for(s.directives, target);
}

void set_record_hook(RecordHook hook) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.hook = std::move(hook);
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& s = state();
  RecordHook hook;
  bool to_console;
  {
    std::lock_guard lock(s.mutex);
    to_console = level != Level::Off && level <= level_for(s.directives, target);
    // The hook gets its records even when the filter keeps them off the console. It is copied here
    // and called after the lock is released, so a hook that itself logs does not deadlock.
    if (level <= Level::Warn) hook = s.hook;
    if (to_console && !s.console) {
      const auto mode = s.color == ColorMode::Always  ? spdlog::color_mode::always
                        : s.color == ColorMode::Never ? spdlog::color_mode::never
                                                      : spdlog::color_mode::automatic;
      // spdlog throws when a logger name is registered twice; the null check under the lock keeps
      // this to one call.
      s.console = spdlog::stderr_color_mt("velk", mode);
      s.console->set_pattern("%^[%Y-%m-%d %H:%M:%S %l]%$ %v");
      // Filtering is done above; spdlog's own default level, info, would drop debug and trace
      // records.
      s.console->set_level(spdlog::level::trace);
    }
  }
  if (to_console) s.console->log(to_spdlog(level), "{}: {}", target, message);
  if (hook) hook(level, target, message);
}

}  // namespace velk::base::log
