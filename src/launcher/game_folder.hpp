// Which folder holds the game's data: the folder the user named (game_dir),
// or one shipped beside the program. A folder holds the data when "velk.pak"
// or "velk.dat" (any ASCII letter case) is a regular file in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace velk {

class Environment;
struct Settings;

namespace lookup {
struct Found {
  std::filesystem::path folder;
  bool operator==(const Found&) const = default;
};
struct Shipped {
  std::filesystem::path folder;
  bool operator==(const Shipped&) const = default;
};
struct Invalid {
  std::string message;  // "{folder}: no velk.dat or velk.pak in this folder"
  bool operator==(const Invalid&) const = default;
};
struct Missing {
  bool operator==(const Missing&) const = default;
};
}  // namespace lookup

using GameFolderLookup = std::variant<lookup::Found, lookup::Shipped, lookup::Invalid, lookup::Missing>;

// "velk.pak", else "velk.dat", is a regular file (links followed).
bool folder_has_game_data(const std::filesystem::path& folder);

// The folder of the running program, when the system tells it.
std::optional<std::filesystem::path> exe_dir(const Environment& env);

// The first shipped folder with game data: "game" beside the program, then
// $APPDIR/usr/share/velk/game.
std::optional<std::filesystem::path> discover_game_folder(const Environment& env);

// A game_dir from the environment, the command line or the settings screen
// always wins and is an error when it has no data; one from port.cfg (or a
// default) never hides a shipped folder, and without data it is a warning.
GameFolderLookup resolve_game_folder(const Settings& settings, const Environment& env);

}  // namespace velk
