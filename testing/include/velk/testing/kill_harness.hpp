// Runs a built program as a child process and stops it with SIGKILL at a
// moment drawn from a seeded generator, many times over, so that a test can
// look at what a writer leaves behind when it is killed at any point. The
// children can run with a file size limit (a full disk) or, when the test
// runs as root, as the unprivileged user "nobody" so that folders owned by
// root and not open to others cannot be written (a read-only folder).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velk/testing/bytes.hpp"

namespace velk::testing {

// One run of a program: its arguments (the first is the program's path) and
// the variables added to the environment.
struct ChildCommand {
  ChildCommand(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> vars = {})
      : argv(std::move(args)), env(std::move(vars)) {}
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> env;
};

struct ChildLimits {
  // RLIMIT_FSIZE: a write past this size fails with EFBIG (SIGXFSZ is
  // ignored in the child, so the program sees the error and goes on).
  std::optional<std::uint64_t> file_size;
  // Runs the child as "nobody" when the test is root; without root the
  // folder's own permission bits do the same.
  bool unprivileged = false;
};

struct ChildResult {
  bool killed = false;     // ended by the harness's SIGKILL
  int exit_status = -1;    // the status of a child that ended by itself, else -1
  std::string out, err;    // what it printed
  std::chrono::microseconds took{0};
};

// Runs the command to its end (or kills it after `timeout`).
ChildResult run_child(const ChildCommand& command, const ChildLimits& limits = {},
                      std::chrono::milliseconds timeout = std::chrono::minutes(2));

// The number of kill points per writer: the variable VELK_KILL_POINTS when it
// holds a positive number, else `fallback`.
std::uint32_t kill_points(std::uint32_t fallback);

struct KillPlan {
  std::uint64_t seed = 1;
  std::uint32_t points = 100;
  // The kills land uniformly in [0, run_length): the length of a normal run.
  std::chrono::microseconds run_length{0};
  unsigned parallel = 3;  // children running at once
};

struct KillFigures {
  std::uint32_t kills = 0;     // children the harness stopped
  std::uint32_t finished = 0;  // children that ended before their kill
  std::uint64_t files_checked = 0;
  std::uint64_t leftovers = 0;
};

// For each point, `prepare` seeds the point's folder and gives the command;
// the child runs and is killed at its moment; then `check` looks at what it
// left (it adds what it checked to the figures). Points run `parallel` at a
// time, each on its own folder: each of `parallel` threads takes the next
// point as soon as it is done with one, so `prepare` and `check` run on
// several threads at once (each call on one point) and must only share what
// is safe to share. The first exception either throws ends the run (the
// running children killed) and is thrown on.
KillFigures run_kill_points(const KillPlan& plan, const std::function<ChildCommand(std::uint32_t point)>& prepare,
                            const std::function<void(std::uint32_t point, const ChildResult& result,
                                                     KillFigures& figures)>& check);

// Whether the file holds exactly one of the versions, byte for byte (an
// empty optional version stands for "the file does not exist").
bool holds_one_of(const std::filesystem::path& file, std::span<const std::optional<Bytes>> versions);

// The temporary files of interrupted writes under the folder, at any depth.
std::vector<std::filesystem::path> write_leftovers_under(const std::filesystem::path& folder);

// Copies a folder tree (files and folders only).
void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the tree to "nobody" for reading only: every folder 0755 and file
// 0644, owned by root. A no-op without root.
void make_tree_read_only_for_children(const std::filesystem::path& folder);

}  // namespace velk::testing
