// How start-up reaches the game: the launcher path hands the App no folder
// (the launcher deals with a missing or broken one itself); the direct path
// (launcher off from the environment or the command line, or a tool run)
// settles the game folder here, with the folder dialog if need be.
#pragma once

#include <cstdio>
#include <memory>
#include <variant>

#include "launcher/target.hpp"
#include "platform/folder_source.hpp"
#include "settings/settings.hpp"

namespace velk {

class Environment;
class NativeDialogs;
struct Launcher;

// What start-up hands to the App.
struct GameStart {
  std::shared_ptr<FolderSource> source;  // the direct path's game folder; none on the launcher path
  Settings settings;
  bool use_launcher = false;
};

// The program ends here with this status.
struct StartExit {
  int status = 0;
};

using StartDecision = std::variant<GameStart, StartExit>;

// No tool setting, and launcher on or set in port.cfg (so an "off" stored
// there still shows the launcher, which then decides what to show).
bool takes_launcher_path(const Settings& settings);

// What the launcher shows when its renderer arrives on the launcher path:
// Home while `launcher` is on, and also with it off while something needs the
// player's attention (no game data in the game_dir row, a row whose value does
// not parse, a crash report of the last run); otherwise AutoStart.
StartState auto_start_state(bool launcher_on, const Launcher& launcher);
// The same for a launcher built from the settings for the decision only.
StartState auto_start_state(const Settings& settings);

// Settles the game folder. An explicit folder without game data on the
// direct path is printed to `err`, written as a "start-up failure" crash log
// and ends with status 1; a cancelled or unavailable folder dialog ends with 0.
StartDecision decide_game_start(Settings settings, const Environment& env, NativeDialogs& dialogs,
                                std::FILE* err = stderr);

}  // namespace velk
