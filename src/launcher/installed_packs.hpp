// The translation packs found on the device, as their "pack.toml" describes
// them. The Settings tab offers a game-text choice per listed language and
// the Translations section shows the list; it is rebuilt only when the
// translations state's change counter or the game folder changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velk {

struct Launcher;

struct InstalledPack {
  bool has_coverage = false;  // "pack.toml" gave a numeric coverage
  double coverage = 0;        // meaningless without has_coverage
  std::string id;             // `id`, else the file stem of the path
  std::string language;
  std::string title;          // empty when not given
  std::string revision;       // empty when not given
  std::filesystem::path path;  // the pack folder or zip
  bool local_folder = false;   // a folder in the config folder's "packs"
};

// What the list was built from: the change counter and the game folder text.
struct PackListKey {
  std::uint64_t counter = 0;
  std::string game_dir;
  bool operator==(const PackListKey&) const = default;
};

// Rebuilds `installed_packs` from "packs" in the config folder and then in
// the game folder when the key differs from the cached one. Unreadable
// folders and packs without a usable "pack.toml" are left out silently.
void refresh_pack_list(Launcher& launcher);

}  // namespace velk
