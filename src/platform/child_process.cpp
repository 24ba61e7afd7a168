/*
 * Starts child processes with posix_spawnp and gives the parent the far ends of the pipes it asked
 * for. A ChildProcess owns its pid until wait() has stored the exit status; one destroyed before
 * that is killed and reaped, so no zombie is left. run_collected builds on this: it spawns, drains
 * both output pipes until they end, and only then waits. System calls interrupted by a signal are
 * tried again, and other failures mostly come back as errno values.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

// Passed to the spawn call so that the child gets the parent's environment.
extern char** environ;

namespace velk {

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

// The system's abbreviation comes without "SIG", so signal 9 reads "signal: 9 (SIGKILL)". A number
// it has no name for is shown alone.
std::string ExitStatus::display() const {
  if (code) return fmt::format("exit status: {}", *code);
  if (signal) {
    const char* name = ::sigabbrev_np(*signal);
    if (name != nullptr) return fmt::format("signal: {} (SIG{})", *signal, name);
    return fmt::format("signal: {}", *signal);
  }
  return "unknown exit status";
}

namespace {

// The file actions free themselves on every way out.
struct FileActions {
  posix_spawn_file_actions_t a;
  // Guards the destructor: only a successfully initialised object may be destroyed.
  bool ok = false;
  FileActions() { ok = posix_spawn_file_actions_init(&a) == 0; }
  ~FileActions() {
    if (ok) posix_spawn_file_actions_destroy(&a);
  }
};

}  // namespace

Expected<ChildProcess, SpawnError> ChildProcess::spawn(std::span<const std::string> argv, const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) return fail(SpawnError{ENOENT});
  FileActions actions;
  if (!actions.ok) return fail(SpawnError{ENOMEM});
  // The child's ends are dropped here after the spawn; the parent's stay.
  UniqueFd child_ends[3];
  // Indexed by the child's descriptor: 0 is its input, 1 and 2 its outputs. The child's ends must
  // not outlive this call in the parent, or a reader of the output would never see its end.
  UniqueFd parent_ends[3];
  const Stdio modes[3] = {options.in, options.out, options.err};
  for (int fd = 0; fd < 3; ++fd) {
    switch (modes[fd]) {
      case Stdio::Inherit:
        break;
      case Stdio::Null:
        if (posix_spawn_file_actions_addopen(&actions.a, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) != 0)
          return fail(SpawnError{ENOMEM});
        break;
      case Stdio::Pipe: {
        int p[2];
        // Close-on-exec keeps the parent's ends out of the child. A child holding the write end of
        // its own input would wait for an end of file that never comes.
        if (::pipe2(p, O_CLOEXEC) != 0) return fail(SpawnError{errno});
        UniqueFd read_end(p[0]), write_end(p[1]);
        child_ends[fd] = fd == 0 ? std::move(read_end) : std::move(write_end);
        parent_ends[fd] = fd == 0 ? std::move(write_end) : std::move(read_end);
        // dup2 gives the child's copy without close-on-exec.
        if (posix_spawn_file_actions_adddup2(&actions.a, child_ends[fd].get(), fd) != 0)
          return fail(SpawnError{ENOMEM});
        break;
      }
    }
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // These point into the caller's strings, which stay alive through the spawn call; the call does
  // not change them.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // A name without "/" is looked up in PATH. The error is the return value, not errno.
  const int rc = ::posix_spawnp(&pid, args[0], &actions.a, nullptr, args.data(), environ);
  if (rc != 0) return fail(SpawnError{rc});
  ChildProcess child;
  child.pid_ = pid;
  child.in_ = std::move(parent_ends[0]);
  child.out_ = std::move(parent_ends[1]);
  child.err_ = std::move(parent_ends[2]);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(o.pid_), in_(std::move(o.in_)), out_(std::move(o.out_)), err_(std::move(o.err_)), status_(o.status_) {
  // Without a pid the moved-from object's destructor leaves the child alone.
  o.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    ChildProcess old(std::move(*this));  // reaps the child held so far
    pid_ = o.pid_;
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
    status_ = o.status_;
    o.pid_ = -1;
  }
  return *this;
}

// Both steps are needed: the kill makes the child end, and the wait removes its process entry.
ChildProcess::~ChildProcess() {
  in_.reset();
  if (pid_ > 0 && !status_) {
    (void)kill();
    (void)wait();
  }
}

Expected<void, int> ChildProcess::kill() {
  // Once the child is reaped its pid may belong to another process, so no signal is sent after
  // that.
  if (pid_ <= 0 || status_) return {};
  if (::kill(pid_, SIGKILL) != 0) return fail(errno);
  return {};
}

Expected<ExitStatus, int> ChildProcess::wait() {
  // The system reports an exit once only, so later calls answer from the stored status.
  if (status_) return *status_;
  if (pid_ <= 0) return fail(ECHILD);
  int raw = 0;
  for (;;) {
    if (::waitpid(pid_, &raw, 0) >= 0) break;
    if (errno != EINTR) return fail(errno);
  }
  ExitStatus s;
  if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
  status_ = s;
  return s;
}

Expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // A write that takes nothing has no errno, so the error is 0.
    if (n == 0) return fail(0);
    // A write may take only part: if 4096 of 10000 bytes go out, the next round sends the other
    // 5904.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

// Appends what was read, keeping at most the last `max_bytes`.
void keep_tail(std::vector<std::uint8_t>& into, const std::uint8_t* data, std::size_t n, std::size_t max_bytes) {
  into.insert(into.end(), data, data + n);
  if (into.size() > max_bytes) into.erase(into.begin(), into.end() - static_cast<std::ptrdiff_t>(max_bytes));
}

}  // namespace

// Reading goes on past the limit, so the writer is not stalled by a full pipe. A read error ends
// it like the end of the stream, and what was kept is returned.
std::vector<std::uint8_t> read_to_end(int fd, std::size_t max_bytes) {
  std::vector<std::uint8_t> out;
  std::uint8_t buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    keep_tail(out, buf, static_cast<std::size_t>(n), max_bytes);
  }
  return out;
}

Expected<CollectedRun, SpawnError> run_collected(std::span<const std::string> argv, std::size_t max_bytes) {
  auto child = ChildProcess::spawn(argv, {Stdio::Null, Stdio::Pipe, Stdio::Pipe});
  if (!child) return fail(child.error());
  UniqueFd streams[2] = {child->take_stdout(), child->take_stderr()};
  CollectedRun run;
  std::vector<std::uint8_t>* into[2] = {&run.out, &run.err};
  std::uint8_t buf[8192];
  // Both pipes are drained together, so a child that fills one while the
  // other is read never blocks.
  while (streams[0] || streams[1]) {
    pollfd fds[2];
    nfds_t count = 0;
    // Maps a poll slot back to its stream: with only stderr left, slot 0 stands for stream 1.
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (!streams[i]) continue;
      fds[count] = {streams[i].get(), POLLIN, 0};
      which[count++] = i;
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < count; ++k) {
      // A hang-up also leads to a read, since data may still be in the pipe; the stream is closed
      // only when the read gives nothing or fails.
      if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
      const int i = which[k];
      const ssize_t n = ::read(streams[i].get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        streams[i].reset();
        continue;
      }
      keep_tail(*into[i], buf, static_cast<std::size_t>(n), max_bytes);
    }
  }
  auto status = child->wait();
  if (!status) return fail(SpawnError{status.error()});
  run.status = *status;
  return run;
}

}  // namespace velk
