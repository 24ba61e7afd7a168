// Start-up up to the settings: the folders derived from the home folder, the
// settings load in four layers (defaults, port.cfg, the environment, the
// command line) and the rebuild that keeps a tool run off the user's files.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli.hpp"
#include "settings/settings.hpp"

namespace velk {

// The process environment as start-up sees it, behind a seam so that tests
// never read the real environment or home folder.
class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's bytes as set (not necessarily UTF-8), or nothing when unset.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
  // The current user's home folder from the user database (used when HOME is unset).
  virtual std::optional<std::filesystem::path> user_database_home() const = 0;
  // The folder of the running executable, if it can be found.
  virtual std::optional<std::filesystem::path> executable_dir() const = 0;
};

// The real process environment.
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
  std::optional<std::filesystem::path> user_database_home() const override;
  std::optional<std::filesystem::path> executable_dir() const override;
};

// A fixed set of variables, for tests and tools.
class MapEnvironment final : public Environment {
 public:
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::filesystem::path> home_entry;
  std::optional<std::filesystem::path> exe_dir;

  std::optional<std::string> get(std::string_view name) const override;
  std::optional<std::filesystem::path> user_database_home() const override { return home_entry; }
  std::optional<std::filesystem::path> executable_dir() const override { return exe_dir; }
};

// SoundFont folders, <XDG config base>/velk, and the default save root.
StartupPaths startup_paths(const Environment& env);

// Each entry's variable applied with source Env (values that are not UTF-8 are
// skipped); warns "env: cheats on: …" when a cheat came from the environment.
Settings apply_env_overrides(Settings settings, const Environment& env);

// Defaults with sources, then port.cfg, then the environment.
Settings load_settings(StartupPaths paths, const Environment& env);

// shot, drawlog, input, anm or slot_test holds a value.
bool is_tool_run(const Settings& settings);

// The settings of a tool run: defaults, the SoundFont folders only (no config
// folder, no save root), `tool_run` set, the environment.
Settings tool_run_settings(const StartupPaths& paths, const Environment& env);

// The whole sequence main runs before the game: paths, load, command line and,
// for a tool run, the rebuild and a second command-line pass. A CliOutcome
// means print it and exit with its status.
Expected<Settings, CliOutcome> start_up(const std::vector<std::string>& args, const Environment& env);

}  // namespace velk
