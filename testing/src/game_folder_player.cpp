// The player's and the effects' sprites of the synthetic game folder.
//
// Minimal until the player's own writers land: each file is a small sheet
// whose scripts show a sprite.
#include "velk/testing/anm_writer.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk::testing {

void add_player_files(std::vector<GameFile>& files) {
  for (const char* name : {"player00.anm", "etama.anm", "eff01.anm"}) {
    bool present = false;
    for (const GameFile& f : files) present = present || f.name == name;
    if (!present) files.push_back({name, sample_anm()});
  }
}

}  // namespace velk::testing
