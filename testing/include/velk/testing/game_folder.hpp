// The synthetic game folder: the data file ("velk.dat" archive or "velk.pak"
// pack) holding every game file the readers built so far understand, written
// by the project's own fixture writers. It grows with every format.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "velk/testing/bytes.hpp"

namespace velk::testing {

struct GameFolderOptions {
  bool pack = false;  // "velk.pak" instead of "velk.dat"
};

struct GameFile {
  std::string name;
  Bytes bytes;
};

// Adds a file to the list, or replaces the file of that name.
void put_game_file(std::vector<GameFile>& files, std::string name, Bytes bytes);

// The files of each part of the game, added to (or replacing) the list.
void add_session_files(std::vector<GameFile>& files);
void add_player_files(std::vector<GameFile>& files);
// The front-end screens' files; the title menu's ANM is its own writer.
void add_front_end_files(std::vector<GameFile>& files);
Bytes title_menu_anm();
// The result screen's sprites and scripts ("result00.anm").
Bytes result_screen_anm();
void add_overlay_files(std::vector<GameFile>& files);

// The game files inside the data file, the same for both forms; made once
// per process.
const std::vector<GameFile>& game_data_files();
// The same files generated anew, past both caches: what shows that the
// generators themselves write the same bytes every time.
std::vector<GameFile> fresh_game_data_files();

// The data file's bytes in either form. The archive is made once per process
// and shared (a TestWorldSetup reads it in place).
std::shared_ptr<const Bytes> shared_game_data_archive();
Bytes game_data_archive();
Bytes game_data_pack();

// Writes the folder's files into `dir` (made if missing) and returns their names.
std::vector<std::string> write_game_folder(const std::filesystem::path& dir, const GameFolderOptions& options = {});

// The members of the folder's data file ("velk.pak" when there is one, else
// "velk.dat"), each read back by the engine's reader: its name and size, in
// the file's own order. A file or member that does not read throws.
struct GameMember {
  std::string name;
  std::size_t size = 0;
};
std::vector<GameMember> list_game_data(const std::filesystem::path& dir);

}  // namespace velk::testing
