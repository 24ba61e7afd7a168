/*
 * Picks the folder that supplies the game data by weighing where the game_dir setting came from
 * against a probe for the data files. resolve_game_folder ranks the candidates,
 * discover_game_folder tries the shipped places, and both rely on folder_has_game_data. No result
 * is kept here, so each call probes again.
 */
#include "launcher/game_folder.hpp"

#include "app/startup.hpp"
#include "platform/folder_source.hpp"
#include "settings/settings.hpp"
#include "velk/base/log.hpp"

namespace velk {
namespace fs = std::filesystem;

bool folder_has_game_data(const fs::path& folder) {
  for (std::string_view name : {"velk.pak", "velk.dat"}) {
    std::error_code ec;
    // With an error_code, status reports a missing or unreadable file as "not a regular file"
    // instead of throwing, so the loop goes on to the next name.
    if (fs::is_regular_file(fs::status(resolve_folder_file(folder, name), ec))) return true;
  }
  return false;
}

std::optional<fs::path> exe_dir(const Environment& env) { return env.executable_dir(); }

std::optional<fs::path> discover_game_folder(const Environment& env) {
  if (auto dir = exe_dir(env); dir && folder_has_game_data(*dir / "game")) return *dir / "game";
  // An empty APPDIR counts as unset; joined anyway, it would give a path relative to the working
  // directory.
  if (auto appdir = env.get("APPDIR"); appdir && !appdir->empty()) {
    const fs::path p = fs::path(*appdir) / "usr/share/velk/game";
    if (folder_has_game_data(p)) return p;
  }
  return std::nullopt;
}

GameFolderLookup resolve_game_folder(const Settings& settings, const Environment& env) {
  bool explicit_source = false;
  if (auto it = settings.sources.find("game_dir"); it != settings.sources.end()) {
    const SettingSource s = it->second.source;
    explicit_source = s == SettingSource::Env || s == SettingSource::CommandLine || s == SettingSource::SettingsScreen;
  }
  if (!explicit_source) {
    if (auto shipped = discover_game_folder(env)) return lookup::Shipped{*shipped};
  }
  if (settings.game_dir) {
    const fs::path folder(*settings.game_dir);
    if (folder_has_game_data(folder)) return lookup::Found{folder};
    std::string message = *settings.game_dir + ": no velk.dat or velk.pak in this folder";
    if (explicit_source) return lookup::Invalid{std::move(message)};
    base::log::warn("velk::launcher", "port.cfg {}", message);
    return lookup::Missing{};
  }
  // Shipped folders were skipped above for an explicit source, so they get their turn here once
  // game_dir turns out to hold no value.
  if (explicit_source) {
    if (auto shipped = discover_game_folder(env)) return lookup::Shipped{*shipped};
  }
  return lookup::Missing{};
}

}  // namespace velk
