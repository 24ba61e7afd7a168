#include "velk/testing/kill_harness.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velk::testing {
namespace kill_harness_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child that writes its pid to the file and then sleeps far longer than
// any kill moment of the plan.
ChildCommand sleeper(const fs::path& pid_file) {
  return {{"/bin/sh", "-c", "echo $$ > '" + pid_file.string() + "'; exec sleep 30"}};
}

// Whether the process of the pid in the file is still there (it has not been
// waited for); false when the child ended before writing the file.
bool still_there(const fs::path& pid_file) {
  if (!fs::exists(pid_file)) return false;
  const Bytes b = read_file(pid_file);
  const int pid = std::stoi(std::string(b.begin(), b.end()));
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Every point runs and is checked once, each child is killed at its moment
// although the checks are slow: a kill waits for no check of another point,
// and every child has been waited for when the run returns.
TEST(KillHarness, EveryPointIsCheckedOnceAndNoCheckHoldsUpAKill) {
  const TempDir dir("kill-harness");
  KillPlan plan;
  plan.seed = 9;
  plan.points = 3;
  plan.parallel = 2;
  plan.run_length = 100ms;
  std::mutex mutex;
  std::vector<std::uint32_t> checked;
  const KillFigures f = run_kill_points(
      plan, [&](std::uint32_t p) { return sleeper(dir / (std::to_string(p) + ".pid")); },
      [&](std::uint32_t p, const ChildResult& r, KillFigures& figures) {
        {
          const std::lock_guard lock(mutex);
          checked.push_back(p);
        }
        EXPECT_TRUE(r.killed) << "point " << p;
        // From its start to its end: its moment (under 100 ms) and the
        // harness's look, not the 600 ms of a check of another point.
        EXPECT_LT(r.took, 400ms) << "point " << p;
        ++figures.files_checked;
        std::this_thread::sleep_for(600ms);
      });
  std::sort(checked.begin(), checked.end());
  EXPECT_EQ(checked, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(f.kills, 3u);
  EXPECT_EQ(f.finished, 0u);
  EXPECT_EQ(f.files_checked, 3u);
  for (std::uint32_t p = 0; p < plan.points; ++p) EXPECT_FALSE(still_there(dir / (std::to_string(p) + ".pid"))) << p;
}

// A point that cannot be prepared ends the run with its error at once: the
// other points' children are killed and waited for, none is left behind, and
// no point is checked.
TEST(KillHarness, AFailedPreparationEndsTheRunWithNoChildLeft) {
  const TempDir dir("kill-harness");
  KillPlan plan;
  plan.points = 8;
  plan.parallel = 3;
  plan.run_length = 1h;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(run_kill_points(
                   plan,
                   [&](std::uint32_t p) {
                     if (p == 2) {
                       // The other two are running by now.
                       std::this_thread::sleep_for(200ms);
                       throw std::runtime_error("no folder");
                     }
                     return sleeper(dir / (std::to_string(p) + ".pid"));
                   },
                   [](std::uint32_t p, const ChildResult&, KillFigures&) { ADD_FAILURE() << "point " << p << " ended"; }),
               std::runtime_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the run waited for its children";
  for (std::uint32_t p = 0; p < plan.points; ++p) EXPECT_FALSE(still_there(dir / (std::to_string(p) + ".pid"))) << p;
}

}  // namespace
}  // namespace kill_harness_test
}  // namespace velk::testing
