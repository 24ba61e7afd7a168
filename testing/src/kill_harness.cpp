#include "velk/testing/kill_harness.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "velk/base/file.hpp"

extern char** environ;

namespace velk::testing {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

constexpr uid_t NOBODY = 65534;

// A started child: its pid and the read ends of the pipes its output goes
// to (pipes, so that a file size limit does not cut the output short).
struct Spawned {
  pid_t pid = -1;
  int pidfd = -1;  // readable once the child has ended; -1 where the kernel has none
  int out = -1;
  int err = -1;
  std::string out_text, err_text;
  Clock::time_point started;
};

// Reads what is there; with `to_end` until the writer has gone.
void drain(int& fd, std::string& text, bool to_end) {
  if (fd < 0) return;
  char buf[4096];
  bool ended = false;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && to_end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (n <= 0) {
      ended = n == 0 || errno != EAGAIN;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  // At the end of the output (the writer gone) the pipe is closed too: a
  // waiting poll would otherwise see its hang-up at once, again and again.
  if (to_end || ended) {
    ::close(fd);
    fd = -1;
  }
}

void drain(Spawned& s, bool to_end) {
  drain(s.out, s.out_text, to_end);
  drain(s.err, s.err_text, to_end);
}

Spawned spawn(const ChildCommand& command, const ChildLimits& limits) {
  if (command.argv.empty()) throw std::invalid_argument("run_child: no program");
  // Everything the child needs is made before the fork: after it only plain
  // system calls run until the exec.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const bool replaced = std::any_of(command.env.begin(), command.env.end(), [&](const auto& kv) {
      return entry.size() > kv.first.size() && entry.starts_with(kv.first) && entry[kv.first.size()] == '=';
    });
    if (!replaced) env_text.emplace_back(entry);
  }
  for (const auto& [k, v] : command.env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = command.argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const bool drop = limits.unprivileged && ::geteuid() == 0;
  struct rlimit fsize{};
  if (limits.file_size) fsize.rlim_cur = fsize.rlim_max = static_cast<rlim_t>(*limits.file_size);

  Spawned s;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (::pipe2(err, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  s.started = Clock::now();
  s.pid = ::fork();
  if (s.pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (s.pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::signal(SIGXFSZ, SIG_IGN);
    if (limits.file_size && ::setrlimit(RLIMIT_FSIZE, &fsize) != 0) ::_exit(126);
    if (drop) {
      const gid_t group = NOBODY;
      if (::setgroups(1, &group) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  s.out = out[0];
  s.err = err[0];
  ::fcntl(s.out, F_SETFL, O_NONBLOCK);
  ::fcntl(s.err, F_SETFL, O_NONBLOCK);
  s.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, s.pid, 0));
  return s;
}

ChildResult finish(Spawned& s, int status, bool killed_by_us) {
  if (s.pidfd >= 0) ::close(s.pidfd);
  s.pidfd = -1;
  ChildResult r;
  r.took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - s.started);
  r.killed = killed_by_us && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  drain(s, true);
  r.out = std::move(s.out_text);
  r.err = std::move(s.err_text);
  return r;
}

int wait_for(pid_t pid, int flags) {
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, flags);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "waitpid");
    return got == 0 ? -1 : status;
  }
}

// Reads the child's output until it has ended (its wait status), `until`
// has come or `wake` (an event descriptor, -1 for none) has been signalled
// (-1 for both). It sleeps in the kernel until one of these happens or output
// comes, so a kill lands at its moment (to the microsecond) at no cost in
// between; a kernel without process descriptors is asked every 200 us.
int watch(Spawned& s, Clock::time_point until, int wake = -1) {
  for (;;) {
    drain(s, false);
    const int status = wait_for(s.pid, WNOHANG);
    if (status != -1) return status;
    const Clock::time_point now = Clock::now();
    if (now >= until) return -1;
    auto left = until == Clock::time_point::max() ? std::chrono::nanoseconds::max()
                                                  : std::chrono::nanoseconds(until - now);
    if (s.pidfd < 0) left = std::min<std::chrono::nanoseconds>(left, std::chrono::microseconds(200));
    pollfd fds[4];
    nfds_t n = 0;
    for (const int fd : {wake, s.pidfd, s.out, s.err}) {
      if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((left - seconds).count())};
    const bool forever = left == std::chrono::nanoseconds::max();
    if (::ppoll(fds, n, forever ? nullptr : &timeout, nullptr) < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "ppoll");
    }
    if (wake >= 0 && (fds[0].revents & POLLIN)) return -1;
  }
}

// An event descriptor that wakes every watch waiting on it once signalled
// (it stays signalled).
class Wake {
 public:
  Wake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~Wake() { ::close(fd_); }
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;
  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ChildResult run_child(const ChildCommand& command, const ChildLimits& limits, std::chrono::milliseconds timeout) {
  Spawned s = spawn(command, limits);
  const int status = watch(s, s.started + timeout);
  if (status != -1) return finish(s, status, false);
  ::kill(s.pid, SIGKILL);
  return finish(s, watch(s, Clock::time_point::max()), false);
}

std::uint32_t kill_points(std::uint32_t fallback) {
  const char* text = std::getenv("VELK_KILL_POINTS");
  if (!text) return fallback;
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || n == 0 || n > 1'000'000) return fallback;
  return static_cast<std::uint32_t>(n);
}

KillFigures run_kill_points(const KillPlan& plan, const std::function<ChildCommand(std::uint32_t point)>& prepare,
                            const std::function<void(std::uint32_t, const ChildResult&, KillFigures&)>& check) {
  // The moments are drawn in the order of the points, so a seed always gives
  // each point the same moment, whatever order the points run in.
  std::mt19937_64 gen(plan.seed);
  const std::int64_t span = std::max<std::int64_t>(1, plan.run_length.count());
  std::uniform_int_distribution<std::int64_t> draw(0, span - 1);
  std::vector<std::chrono::microseconds> delays;
  delays.reserve(plan.points);
  for (std::uint32_t p = 0; p < plan.points; ++p) delays.emplace_back(draw(gen));

  // `parallel` workers, each taking the next point as soon as it is done with
  // one: it prepares the point, starts the child, watches it alone (so the
  // kill lands at its moment, whatever the other workers do meanwhile) and
  // checks what it left. The first error stops the others: their children
  // are killed and not checked, and the error goes on to the caller.
  std::atomic<std::uint32_t> next{0};
  std::atomic<bool> stop{false};
  const Wake stopped;  // signalled with `stop`: ends the other workers' waits
  std::mutex mutex;
  std::exception_ptr error;
  KillFigures figures;
  const auto work = [&] {
    KillFigures mine;
    try {
      for (std::uint32_t p = next++; p < plan.points && !stop; p = next++) {
        const ChildCommand command = prepare(p);
        Spawned child = spawn(command, {});
        const Clock::time_point kill_at = child.started + delays[p];
        // The child ends by itself or takes its SIGKILL at its moment (at
        // once when another worker has failed).
        bool sent = false;
        int status = watch(child, kill_at, stopped.fd());
        if (status == -1) {
          ::kill(child.pid, SIGKILL);
          sent = true;
          status = watch(child, Clock::time_point::max());
        }
        const ChildResult result = finish(child, status, sent);
        if (stop) break;
        if (result.killed) {
          ++mine.kills;
        } else {
          ++mine.finished;
        }
        check(p, result, mine);
      }
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!error) error = std::current_exception();
      stop = true;
      stopped.signal();
    }
    const std::lock_guard lock(mutex);
    figures.kills += mine.kills;
    figures.finished += mine.finished;
    figures.files_checked += mine.files_checked;
    figures.leftovers += mine.leftovers;
  };
  {
    std::vector<std::jthread> workers;
    const unsigned count = std::min(std::max(1u, plan.parallel), std::max(1u, plan.points));
    for (unsigned i = 0; i < count; ++i) workers.emplace_back(work);
  }
  if (error) std::rethrow_exception(error);
  return figures;
}

bool holds_one_of(const fs::path& file, std::span<const std::optional<Bytes>> versions) {
  std::error_code ec;
  const bool exists = fs::exists(fs::symlink_status(file, ec));
  std::optional<Bytes> now;
  if (exists) {
    auto bytes = base::read_file(file);
    if (!bytes) return false;
    now = std::move(*bytes);
  }
  return std::any_of(versions.begin(), versions.end(), [&](const std::optional<Bytes>& v) { return v == now; });
}

std::vector<fs::path> write_leftovers_under(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (base::is_write_leftover(it->path().filename().native())) out.push_back(it->path());
  }
  return out;
}

void copy_tree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void make_tree_read_only_for_children(const fs::path& folder) {
  if (::geteuid() != 0) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::remove);
    }
    return;
  }
  const auto folder_mode = fs::perms(0755);
  const auto file_mode = fs::perms(0644);
  fs::permissions(folder, folder_mode);
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    fs::permissions(e.path(), e.is_directory() ? folder_mode : file_mode);
  }
}

}  // namespace velk::testing
