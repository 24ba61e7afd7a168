/*
 * Starts real programs, mostly short shell scripts, and checks what the child process wrapper
 * reports about them. The first tests use run_collected, which starts, drains and waits in one
 * call; the later ones hold a spawned child and go through its pipes, kill and wait themselves.
 * The scripts need /bin/sh and the usual system tools. The order of closing, reading and waiting
 * matters wherever a pipe joins the two processes.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ChildProcess, ArgumentsGoThroughUntouchedAndOutputIsCollected) {
  // A shell's special characters reach the program as they are.
  const std::vector<std::string> argv = {"/bin/sh", "-c", "printf '%s|' \"$@\"; printf 'e\\n' >&2; exit 3", "x",
                                         "a b", "$HOME", ";rm -rf /", "*"};
  // "x" becomes the script's $0, so "$@" begins at "a b". printf repeats its format for each
  // argument, which puts one bar after every one.
  auto run = run_collected(argv);
  ASSERT_TRUE(run);
  EXPECT_EQ(text(run->out), "a b|$HOME|;rm -rf /|*|");
  EXPECT_EQ(text(run->err), "e\n");
  EXPECT_EQ(run->status, (ExitStatus{3, std::nullopt}));
  EXPECT_FALSE(run->status.success());
  EXPECT_EQ(run->status.display(), "exit status: 3");
}

TEST(ChildProcess, BothStreamsAreDrainedTogetherAndCapped) {
  // 1 MiB on stderr before anything on stdout would block a reader of stdout alone.
  auto run = run_collected(sh("head -c 1048576 /dev/zero >&2; printf done"), 1000);
  ASSERT_TRUE(run);
  EXPECT_EQ(text(run->out), "done");
  // The limit cuts what is kept, not what is read: the child still writes its whole 1 MiB and ends
  // with success.
  EXPECT_EQ(run->err.size(), 1000u);
  EXPECT_TRUE(run->status.success());
}

TEST(ChildProcess, StartFailuresAndSignals) {
  EXPECT_EQ(ChildProcess::spawn(std::vector<std::string>{"velk-no-such-program"}, {}).error().code, ENOENT);
  EXPECT_FALSE(ChildProcess::spawn(std::vector<std::string>{}, {}));
  EXPECT_EQ(SpawnError{ENOENT}.display(), "No such file or directory (os error 2)");

  auto child = ChildProcess::spawn(sh("sleep 30"), {});
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_EQ(status->display(), "signal: 9 (SIGKILL)");
  EXPECT_EQ(child->wait(), status);  // a second wait answers the same
  EXPECT_TRUE(child->kill());        // nothing left to kill
}

TEST(ChildProcess, PipesAreTheParentsAloneAndADroppedChildIsReaped) {
  auto child = ChildProcess::spawn(sh("cat"), {Stdio::Pipe, Stdio::Pipe, Stdio::Null});
  ASSERT_TRUE(child);
  // Close-on-exec on the parent's ends.
  EXPECT_TRUE(::fcntl(child->stdin_pipe().get(), F_GETFD) & FD_CLOEXEC);
  const std::string hello = "hello";
  ASSERT_TRUE(write_all(child->stdin_pipe().get(),
                        std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size())));
  // cat ends only at the end of its input. With this end still open, read_to_end below would wait
  // forever.
  child->close_stdin();
  UniqueFd out = child->take_stdout();
  EXPECT_EQ(text(read_to_end(out.get(), 1 << 20)), "hello");
  EXPECT_TRUE(child->wait()->success());

  // Dropped while it runs: killed and reaped, no zombie left.
  pid_t pid = 0;
  {
    auto sleeper = ChildProcess::spawn(sh("sleep 30"), {});
    ASSERT_TRUE(sleeper);
    pid = sleeper->pid();
  }
  // Signal 0 delivers nothing and only asks whether the pid exists. A zombie would still answer 0,
  // so ESRCH shows the child was reaped as well as killed.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, WritingIntoAClosedPipeFailsWithEpipe) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  // Unblocked, SIGPIPE would end the test process before write_all could return its error.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto child = ChildProcess::spawn(sh("exec 0<&-; exit 0"), {Stdio::Pipe, Stdio::Null, Stdio::Null});
  ASSERT_TRUE(child);
  // Once the child has ended, no reader is left on the pipe, so the write cannot slip into its
  // buffer and succeed.
  ASSERT_TRUE(child->wait());
  const std::vector<std::uint8_t> bytes(1 << 16, 7);
  auto r = write_all(child->stdin_pipe().get(), bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EPIPE);
  // The pending SIGPIPE is taken before the mask goes back.
  const timespec zero{0, 0};
  (void)sigtimedwait(&block, nullptr, &zero);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace
}  // namespace velk
