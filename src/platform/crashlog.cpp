/*
 * Records warnings and errors as they are logged and turns a panic or an uncaught exception into a
 * crash report. Logged lines enter through CrashLogger, which feeds the in-memory ring and the log
 * file; notices take a separate path through a small queue. All of it lives in one LogState,
 * reached through state() and guarded by its mutex. Lines logged before open_log_file runs are
 * held back and written first once the file opens. A crash report needs the folder that
 * open_log_file stores, so before that call write_crash_log gives nothing.
 */
#include "crashlog.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "settings/portcfg.hpp"
#include "velk/base/file.hpp"
#include "velk/base/panic.hpp"
#include "version.hpp"

namespace velk {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view PLATFORM = "linux-x86_64";

// One per process, never dropped (so threads that outlive main still log).
struct LogState {
  std::mutex mutex;
  std::deque<std::string> recent_warnings;
  std::deque<Notice> notices;
  // Set even when "velk.log" could not be opened, so a crash log can still be tried there.
  std::optional<fs::path> config_dir;
  std::uint64_t log_bytes = 0;
  int log_fd = -1;
  // The lines recorded before "velk.log" was opened (the settings' warnings,
  // say): the file starts with them. Kept under the file's own limit.
  std::string early_lines;
  // True after open_log_file has run, whether or not a file came of it; from then on early_lines
  // takes nothing more.
  bool log_opened = false;
};

LogState& state() {
  static LogState* s = new LogState;
  return *s;
}

std::string_view upper_level(base::log::Level level) {
  return level == base::log::Level::Error ? "ERROR" : level == base::log::Level::Warn ? "WARN" : "INFO";
}

// The facade's record hook: it sees every warning and error whatever the
// console filter lets through.
struct CrashLogger {
  void operator()(base::log::Level level, std::string_view target, std::string_view message) const;
};

void CrashLogger::operator()(base::log::Level level, std::string_view target, std::string_view message) const {
  if (level != base::log::Level::Error && level != base::log::Level::Warn) return;
  // Formatted before the lock: nothing that allocates much or can fail runs under it.
  std::string line = format_log_line(format_log_time(), level, target, message);
  line += '\n';
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Room is made before the new line goes in, so the ring never holds more than its cap.
  if (s.recent_warnings.size() >= RECENT_WARNINGS_CAP) s.recent_warnings.pop_front();
  // The ring keeps the line without its line end; the file gets it with one.
  s.recent_warnings.emplace_back(line, 0, line.size() - 1);
  if (!s.log_opened && s.early_lines.size() <= LOG_FILE_LIMIT) s.early_lines += line;
  // The limit is tested before the write, so the line that crosses it is not cut: with 262,100
  // bytes written an 80-byte line still goes in, and at 262,180 the next one is dropped.
  if (s.log_fd >= 0 && s.log_bytes <= LOG_FILE_LIMIT) {
    // One unbuffered write per line, so the file is whole even if the process dies next.
    const ssize_t n = ::write(s.log_fd, line.data(), line.size());
    if (n > 0) s.log_bytes += static_cast<std::uint64_t>(n);
  }
}

// Rethrowing the current exception is the way to learn its type and read its text. The result goes
// to base::panic, so a terminate ends in the same hook as a panic.
[[noreturn]] void on_terminate() {
  std::string what = "terminate called without an active exception";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = fmt::format("uncaught exception: {}", ex.what());
    } catch (...) {
      what = "uncaught exception of an unknown type";
    }
  }
  base::panic(what);
}

}  // namespace

void push_notice(std::string_view name, std::string_view detail) {
  Notice n{std::string(name), std::string(detail)};
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Names are compared before the cap is looked at, so a repeated notice never pushes out another
  // one.
  for (const Notice& q : s.notices)
    if (q.name == n.name) return;
  // With A, B, C and D waiting, E drops A and the queue becomes B, C, D, E.
  if (s.notices.size() >= NOTICES_CAP) s.notices.pop_front();
  s.notices.push_back(std::move(n));
}

std::optional<Notice> pop_notice() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.notices.empty()) return std::nullopt;
  Notice n = std::move(s.notices.front());
  s.notices.pop_front();
  return n;
}

NoticeSink& notice_queue() {
  struct Queue final : NoticeSink {
    // The velk:: qualifier is needed: a plain push_notice would find this member first and call
    // itself without end.
    void push_notice(std::string_view title, std::string_view body) override { velk::push_notice(title, body); }
  };
  static Queue queue;
  return queue;
}

// CrashLogger has no fields of its own, so any copy of it writes to the same state().
void install_logger() { base::log::set_record_hook(CrashLogger{}); }

void configure_console_from_env() {
  // Only the presence of the variable is tested here; reading its value is left to init_from_env.
  if (std::getenv("SPDLOG_LEVEL")) {
    base::log::init_from_env();
  } else {
    // Errors only, but for the settings that were ignored: the user would
    // not learn otherwise why a setting did not take.
    base::log::set_filter("error,velk::settings=warn");
  }
  const char* color = std::getenv("SPDLOG_COLOR");
  const std::string_view c = color ? color : "";
  base::log::set_color_mode(c == "always"  ? base::log::ColorMode::Always
                            : c == "never" ? base::log::ColorMode::Never
                                           : base::log::ColorMode::Automatic);
}

void open_log_file(const std::optional<fs::path>& config_dir) {
  // The folder and file work is done before the lock is taken, so logging threads do not wait for
  // it. The descriptor stays -1 without a folder or after a failure.
  int fd = -1;
  if (config_dir) {
    std::error_code ec;
    fs::create_directories(*config_dir, ec);
    if (!ec) fd = ::open((*config_dir / "velk.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.config_dir = config_dir;
  // A second call replaces the earlier file, so its descriptor is closed first and the byte count
  // starts again.
  if (s.log_fd >= 0) ::close(s.log_fd);
  s.log_fd = fd;
  s.log_bytes = 0;
  if (fd >= 0 && !s.early_lines.empty()) {
    const ssize_t n = ::write(fd, s.early_lines.data(), s.early_lines.size());
    // The early lines count towards the file's limit like those that follow.
    if (n > 0) s.log_bytes = static_cast<std::uint64_t>(n);
  }
  // Dropped even when no file was opened, since nothing would write them later.
  s.early_lines.clear();
  s.early_lines.shrink_to_fit();
  s.log_opened = true;
}

std::string format_log_time() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's own tm, so threads logging at once do not share a buffer.
  if (!localtime_r(&now, &tm)) return "1970-01-01 00:00:00";
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::string format_log_line(std::string_view time, base::log::Level level, std::string_view target,
                            std::string_view message) {
  return fmt::format("{} {} {}: {}", time, upper_level(level), target, message);
}

std::string crash_log_text(std::string_view time, std::string_view context, std::string_view message,
                           const std::optional<std::string>& backtrace, const std::vector<std::string>& warnings) {
  // Gives each part exactly the line end it lacks, so the next heading starts on its own line;
  // text that already ends with one is left alone.
  auto ended = [](std::string_view text) {
    std::string t(text);
    if (!t.ends_with('\n')) t += '\n';
    return t;
  };
  std::string out = fmt::format("velk last error\ntime: {}\nversion: {}\nplatform: {}\n\n{}:\n", time,
                                program_version(), PLATFORM, context);
  out += ended(message);
  // A backtrace of nothing but white space counts as none, and its heading is left out too.
  if (backtrace && backtrace->find_first_not_of(" \t\r\n\v\f") != std::string::npos) {
    out += "\nbacktrace:\n";
    out += ended(*backtrace);
  }
  if (!warnings.empty()) {
    out += "\nlast warnings:\n";
    for (const std::string& w : warnings) out += ended(w);
  }
  return out;
}

std::optional<fs::path> write_crash_log(std::string_view context, std::string_view message,
                                        const std::optional<std::string>& backtrace) {
  // Must come before the lock below: recent_warnings takes the same mutex, which is not recursive.
  const std::vector<std::string> warnings = recent_warnings();
  const std::string text = crash_log_text(format_log_time(), context, message, backtrace, warnings);
  std::optional<fs::path> dir;
  {
    auto& s = state();
    // Held only to copy the folder, so other threads can go on logging during the file write.
    std::lock_guard lock(s.mutex);
    dir = s.config_dir;
  }
  if (!dir) return std::nullopt;
  const fs::path path = *dir / "last_error.txt";
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (auto r = base::write_file_synced(path, text); !r) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), r.error().reason.c_str());
    return std::nullopt;
  }
  return path;
}

void install_panic_hook() {
  // With a message the text reads "panicked at a.cpp:12:3:" and the message on the next line;
  // without one it ends after the column.
  base::set_panic_hook([](std::string_view message, const base::PanicLocation& where) {
    std::string text = fmt::format("panicked at {}:{}:{}", where.file, where.line, where.column);
    if (!message.empty()) text += fmt::format(":\n{}", message);
    write_crash_log("panic", text, capture_backtrace());
  });
  std::set_terminate(on_terminate);
}

std::string capture_backtrace() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  std::string out;
  // The symbols come as one malloc block, so a single free of the array releases the strings too.
  // If it is null the raw frame addresses are printed instead, and free accepts the null.
  char** symbols = ::backtrace_symbols(frames, n);
  for (int i = 0; i < n; ++i) {
    if (symbols) {
      out += fmt::format("{:>4}: {}\n", i, symbols[i]);
    } else {
      out += fmt::format("{:>4}: {}\n", i, frames[i]);
    }
  }
  std::free(symbols);
  return out;
}

std::vector<std::string> recent_warnings() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Copied under the lock, so the caller can walk the lines while other threads log.
  return {s.recent_warnings.begin(), s.recent_warnings.end()};
}

void reset_log_state_for_tests() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.recent_warnings.clear();
  s.notices.clear();
  s.config_dir.reset();
  if (s.log_fd >= 0) ::close(s.log_fd);
  s.log_fd = -1;
  s.log_bytes = 0;
  s.early_lines.clear();
  // Lines are gathered in early_lines again until the next open_log_file.
  s.log_opened = false;
}

}  // namespace velk
