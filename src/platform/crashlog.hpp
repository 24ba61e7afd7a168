// The program's record of what went wrong: the last warnings in memory,
// "velk.log" in the config folder, the notices the port HUD shows, and
// "last_error.txt" written after a panic or a failed start. One record per
// process under one lock; any thread may log, push notices or panic.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/log.hpp"

namespace velk {

class NoticeSink;

// A failure the player should see that must not stop the game.
struct Notice {
  std::string name;    // what it is about; also its identity in the queue
  std::string detail;  // usually the system's error text
  bool operator==(const Notice&) const = default;
};

inline constexpr std::size_t RECENT_WARNINGS_CAP = 30;
inline constexpr std::size_t NOTICES_CAP = 4;
// "velk.log" takes a line only while fewer bytes than this were appended.
inline constexpr std::uint64_t LOG_FILE_LIMIT = 262'143;

// Queues a notice unless one with the same name is waiting (that one keeps
// its detail); a fifth distinct notice drops the oldest.
void push_notice(std::string_view name, std::string_view detail);
// The oldest waiting notice, taken out of the queue.
std::optional<Notice> pop_notice();

// The settings' notice seam, feeding this queue.
NoticeSink& notice_queue();

// Installs the crash logger as the facade's record hook: every warning and
// error goes into the ring of the last 30 lines and into "velk.log".
void install_logger();

// Sets the console filter and colour from SPDLOG_LEVEL and SPDLOG_COLOR:
// errors only when SPDLOG_LEVEL is unset.
void configure_console_from_env();

// Creates the folder (with parents), creates or truncates "velk.log" in it
// and hands the folder to the crash log. Without a folder there is no log
// file and no crash log. Failures are silent.
void open_log_file(const std::optional<std::filesystem::path>& config_dir);

// "2024-05-06 07:08:09" in the local time zone.
std::string format_log_time();

// "2024-05-06 07:08:09 WARN velk::platform: message", the form of the ring and "velk.log".
std::string format_log_line(std::string_view time, base::log::Level level, std::string_view target,
                            std::string_view message);

// The text of "last_error.txt" for a context ("panic", "start-up failure"),
// a message, an optional backtrace and the ring's lines.
std::string crash_log_text(std::string_view time, std::string_view context, std::string_view message,
                           const std::optional<std::string>& backtrace, const std::vector<std::string>& warnings);

// Writes "last_error.txt" into the config folder with the last warnings;
// its path, or none when there is no config folder or the write failed (then
// standard error says why).
std::optional<std::filesystem::path> write_crash_log(std::string_view context, std::string_view message,
                                                     const std::optional<std::string>& backtrace);

// Makes base::panic and std::terminate write the crash log ("panicked at
// FILE:LINE:COL:" and the message, with a backtrace) before the process ends
// with status 101.
void install_panic_hook();

// The glibc backtrace of the calling thread, one frame a line.
std::string capture_backtrace();

// For tests: the ring's lines, oldest first, and an empty log state.
std::vector<std::string> recent_warnings();
void reset_log_state_for_tests();

}  // namespace velk
