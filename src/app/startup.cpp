// The start-up load: folders, the four settings layers and the tool-run rebuild.
#include "startup.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "settings/portcfg.hpp"
#include "velk/base/log.hpp"
#include "velk/base/text.hpp"

namespace velk {
namespace {

// An XDG variable counts only when set, not empty and absolute.
std::optional<std::filesystem::path> xdg_dir(const Environment& env, std::string_view var) {
  auto v = env.get(var);
  if (v && !v->empty() && (*v)[0] == '/') return std::filesystem::path(*v);
  return std::nullopt;
}

// An empty HOME counts as unset, so the user database decides then too.
std::optional<std::filesystem::path> home_dir(const Environment& env) {
  if (auto h = env.get("HOME"); h && !h->empty()) return std::filesystem::path(*h);
  return env.user_database_home();
}

}  // namespace

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::filesystem::path> ProcessEnvironment::user_database_home() const {
  // sysconf gives -1 when the system names no size; the buffer is then 16384 bytes.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  // A user without an entry yields return value 0 with a null result, so both are tested. pw_dir
  // points into buf, so the path has to be copied out before the function returns.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result || !pw.pw_dir || !*pw.pw_dir)
    return std::nullopt;
  return std::filesystem::path(pw.pw_dir);
}

std::optional<std::filesystem::path> ProcessEnvironment::executable_dir() const {
  std::error_code ec;
  // The error_code overload turns an unreadable link into an empty answer instead of an exception.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
  auto it = vars.find(name);
  if (it == vars.end()) return std::nullopt;
  return it->second;
}

StartupPaths startup_paths(const Environment& env) {
  StartupPaths p;
  const auto home = home_dir(env);
  if (home) p.config_dir = xdg_dir(env, "XDG_CONFIG_HOME").value_or(*home / ".config") / "velk";
  // Without a home folder config_dir stays empty, and saves go to the executable's folder, or
  // nowhere if that is unknown too.
  p.save_root = p.config_dir ? p.config_dir : env.executable_dir();
  p.soundfont_dirs = {"/usr/share/soundfonts", "/usr/share/sounds/sf2", "/usr/share/sf2",
                      "/usr/local/share/soundfonts", "/usr/local/share/sounds/sf2",
                      "/opt/homebrew/share/soundfonts", "C:\\soundfonts"};
  if (home) {
    p.soundfont_dirs.push_back(xdg_dir(env, "XDG_DATA_HOME").value_or(*home / ".local/share") / "soundfonts");
    p.soundfont_dirs.push_back(*home / "Library/Audio/Sounds/Banks");
  }
  return p;
}

Settings apply_env_overrides(Settings settings, const Environment& env) {
  for (const Entry& e : ENTRIES) {
    auto v = env.get(e.env);
    if (!v || !base::is_utf8(*v)) continue;
    settings.apply(SettingSource::Env, e.env, e, *v);
  }
  const auto cheats = active_cheats(settings);
  bool from_env = false;
  // One active cheat set by the environment is enough for the warning, which then lists every
  // active cheat, including those from other sources. Cheats that came from port.cfg alone do not
  // trigger it.
  for (std::string_view key : cheats) {
    auto it = settings.sources.find(key);
    from_env = from_env || (it != settings.sources.end() && it->second.source == SettingSource::Env);
  }
  if (from_env)
    base::log::warn("velk::settings", "{} cheats on: {}", source_text(SettingSource::Env), fmt::join(cheats, ", "));
  return settings;
}

Settings load_settings(StartupPaths paths, const Environment& env) {
  Settings s = Settings::defaults_with_sources();
  s.paths = std::move(paths);
  // The paths must be in place before this line, since read_port_cfg looks for the file through
  // them. The environment follows, so that a variable is applied over the same setting from the
  // file.
  apply_port_cfg_lines(s, read_port_cfg(s.paths));
  return apply_env_overrides(std::move(s), env);
}

bool is_tool_run(const Settings& s) { return s.shot || s.drawlog || s.input || s.anm || s.slot_test; }

Settings tool_run_settings(const StartupPaths& paths, const Environment& env) {
  Settings s = Settings::defaults_with_sources();
  // Copying this one field leaves the config folder and save root at their defaults.
  s.paths.soundfont_dirs = paths.soundfont_dirs;
  s.tool_run = true;
  return apply_env_overrides(std::move(s), env);
}

Expected<Settings, CliOutcome> start_up(const std::vector<std::string>& args, const Environment& env) {
  // A tool run reads the environment and the command line twice: what either
  // read ignored is reported once.
  const IgnoredSettingsReport report;
  const StartupPaths paths = startup_paths(env);
  auto settings = build_command_line(load_settings(paths, env), args);
  // Whether this is a tool run is known only after the first full pass, because the deciding
  // settings can come from a variable or an argument. An ordinary run, or a command line that ends
  // in a CliOutcome, returns here with the first result.
  if (!settings || !is_tool_run(*settings)) return settings;
  // A tool run must behave the same on every machine: nothing from the user's port.cfg.
  return build_command_line(tool_run_settings(paths, env), args);
}

}  // namespace velk
