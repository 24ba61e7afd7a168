// Child processes: a program started from an argument vector (never through
// a shell), each standard stream connected to nothing, to a new pipe or left
// as the parent's. The parent's pipe ends are close-on-exec, so a child
// started meanwhile on another thread never holds them open. A child that is
// dropped unreaped is killed and reaped, so none is left behind as a zombie.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/base/unique_fd.hpp"

namespace velk {

using base::UniqueFd;

// The system's words for an errno value: "No such file or directory (os error 2)".
std::string os_error_text(int code);

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;    // exited normally
  std::optional<int> signal;  // ended by a signal
  bool success() const { return code == 0; }
  // "exit status: 3", or "signal: 9 (SIGKILL)" for a child a signal ended.
  std::string display() const;
  bool operator==(const ExitStatus&) const = default;
};

enum class Stdio : std::uint8_t { Null, Pipe, Inherit };

struct SpawnOptions {
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Null;
  Stdio err = Stdio::Null;
};

// A failed start: the errno of the pipe, the spawn or the program's lookup.
struct SpawnError {
  int code = 0;
  std::string display() const { return os_error_text(code); }
};

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH when it holds no "/") with the whole
  // vector as its arguments.
  static Expected<ChildProcess, SpawnError> spawn(std::span<const std::string> argv, const SpawnOptions& options);

  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child that was not waited for.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The parent's ends of the pipes asked for (empty once taken or closed).
  UniqueFd& stdin_pipe() { return in_; }
  UniqueFd take_stdout() { return std::move(out_); }
  UniqueFd take_stderr() { return std::move(err_); }
  void close_stdin() { in_.reset(); }

  // Sends SIGKILL (nothing once the child was reaped); the errno of a failed kill.
  Expected<void, int> kill();
  // Waits for the child's end (retrying after signals) and reaps it; a
  // second wait answers the same status.
  Expected<ExitStatus, int> wait();
  bool reaped() const { return status_.has_value(); }

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  UniqueFd in_, out_, err_;
  std::optional<ExitStatus> status_;
};

// A finished run's status and its collected output.
struct CollectedRun {
  ExitStatus status;
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> err;
};

// Runs the program with standard input connected to nothing and both output
// streams collected (each read to its end, its last max_bytes kept), and
// waits for it.
Expected<CollectedRun, SpawnError> run_collected(std::span<const std::string> argv,
                                                 std::size_t max_bytes = std::size_t{1} << 20);

// Writes all the bytes, retrying after interrupted and partial writes; the
// errno of the failed write, 0 for a write that took nothing.
Expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes);

// Reads to the end of the stream, keeping at most the last max_bytes. A read
// error ends the reading with what was read so far.
std::vector<std::uint8_t> read_to_end(int fd, std::size_t max_bytes);

}  // namespace velk
