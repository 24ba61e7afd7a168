/*
 * Turns the loaded settings into either a game start or a program exit. The folder is looked up
 * once and both paths read that result: the launcher path only fills in a bundled folder, while
 * the direct path must end up with a folder to wrap in a FolderSource, or exit. Two further
 * functions choose between the Home page and an immediate start from a launcher's rows and last
 * error.
 */
#include "launcher/start_path.hpp"

#include "app/startup.hpp"
#include "launcher/game_folder.hpp"
#include "launcher/launcher.hpp"
#include "platform/crashlog.hpp"
#include "platform/dialogs.hpp"
#include "settings/portcfg.hpp"
#include "velk/base/log.hpp"

namespace velk {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view TARGET = "velk::launcher";
constexpr std::string_view PICKER_TITLE = "Select the Sorano Vigil (Lantern Vigil) game folder";

// The folder dialog until a folder with game data is chosen; none when it is cancelled.
std::optional<fs::path> ask_for_folder(const Settings& settings, NativeDialogs& dialogs, std::FILE* err) {
  for (;;) {
    auto folder = dialogs.pick_folder(PICKER_TITLE);
    if (!folder) {
      base::log::info(TARGET, "folder dialog cancelled or unavailable");
      std::fputs("no game folder selected (usage: velk <game dir>, see --help)\n", err);
      return std::nullopt;
    }
    // A folder without game data only shows an error and goes round again, so the loop ends on a
    // good folder or a cancelled dialog.
    if (folder_has_game_data(*folder)) {
      // Stored at once, so the next start finds it without a dialog.
      save_setting(settings.paths, {SettingChange{"game_dir", folder->string()}}, notice_queue());
      return folder;
    }
    dialogs.show_error("velk", folder->string() +
                                   " has no velk.dat or velk.pak (and sorbgm.dat or sorbgm.pak for the music).\n"
                                   "Select the Lantern Vigil folder.");
  }
}

}  // namespace

// Tool runs are ruled out first, so they go direct even with the launcher on. With it off, the
// recorded source decides: port.cfg still gives true, any other source or a missing entry gives
// false.
bool takes_launcher_path(const Settings& settings) {
  if (is_tool_run(settings)) return false;
  if (settings.launcher) return true;
  auto it = settings.sources.find("launcher");
  return it != settings.sources.end() && it->second.source == SettingSource::PortCfg;
}

StartDecision decide_game_start(Settings settings, const Environment& env, NativeDialogs& dialogs, std::FILE* err) {
  const bool launcher = takes_launcher_path(settings);
  GameFolderLookup found = resolve_game_folder(settings, env);

  if (launcher) {
    if (auto* shipped = std::get_if<lookup::Shipped>(&found)) {
      base::log::info(TARGET, "bundled game folder: {}", shipped->folder.string());
      (void)settings.set_by_key(SettingSource::Bundled, "game_dir", shipped->folder.string());
    }
    // Found, invalid and absent folders all pass here without an error. The source pointer is
    // null, so a caller must check use_launcher before using it.
    return GameStart{nullptr, std::move(settings), true};
  }

  std::optional<fs::path> folder;
  if (auto* f = std::get_if<lookup::Found>(&found)) {
    folder = f->folder;
  } else if (auto* shipped = std::get_if<lookup::Shipped>(&found)) {
    base::log::info(TARGET, "bundled game folder: {}", shipped->folder.string());
    folder = shipped->folder;
  } else if (auto* invalid = std::get_if<lookup::Invalid>(&found)) {
    std::fprintf(err, "%s\n", invalid->message.c_str());
    write_crash_log("start-up failure", invalid->message, std::nullopt);
    return StartExit{1};
  } else {
    folder = ask_for_folder(settings, dialogs, err);
    if (!folder) return StartExit{0};
  }
  // The value changes, its recorded source stays.
  settings.game_dir = folder->string();
  return GameStart{std::make_shared<FolderSource>(*folder), std::move(settings), false};
}

StartState auto_start_state(bool launcher_on, const Launcher& launcher) {
  if (launcher_on || !has_game_data(launcher)) return StartState::Home;
  // One row that does not parse is enough to stop the automatic start.
  for (const SettingsRow& row : launcher.rows.rows)
    if (row_value_error(row)) return StartState::Home;
  if (launcher.last_error_text) return StartState::Home;
  return StartState::AutoStart;
}

StartState auto_start_state(const Settings& settings) {
  if (settings.launcher) return StartState::Home;
  // Built only once the launcher is known to be off, which is why false is passed on below.
  const Launcher launcher(settings);
  return auto_start_state(false, launcher);
}

}  // namespace velk
