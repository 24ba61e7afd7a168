// velk-mkgame DIR [--pack] [--list] [--save SAVE] [--translation CODE [--zip]] [--patch-repo REPO]:
// writes a synthetic game folder into DIR, with the game data as "velk.dat"
// (the archive) or, with --pack, "velk.pak", and the music data "sorbgm.dat"
// (with --pack also the Vorbis music pack "sorbgm.pak"). With --save it also
// writes a save folder SAVE holding a "score.dat" with high scores, met spell cards and statistics, and
// a "replay" folder with replays of different runs, a damaged ".rpy" and a
// "notes.txt", and a "stats.jsonl" with a few recorded runs. With
// --translation it also writes the translation pack "packs/lang_CODE" of the
// folder (with --zip as "packs/lang_CODE.zip"). With --patch-repo it also
// writes a community patch repository translating the folder into REPO, for
// velk-patchserver to serve. With --list it prints, instead of the folder's
// files, one line per member of the data file it wrote: the member's name and
// its size, as read back from that file.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_front_end.hpp"
#include "velk/testing/game_folder_translation.hpp"
#include "velk/testing/patch_repository.hpp"
#include "velk/testing/save_replays.hpp"
#ifdef VELK_MKGAME_STATS
#include "mkgame_stats.hpp"
#endif

namespace {
constexpr const char* USAGE =
    "usage: velk-mkgame DIR [--pack] [--list] [--save SAVE] [--translation CODE [--zip]] [--patch-repo REPO]\n";
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(USAGE, stdout);
      return 0;
    }
  }
  const char* dir = nullptr;
  const char* save = nullptr;
  const char* translation = nullptr;
  const char* patch_repo = nullptr;
  bool zip = false;
  bool list = false;
  bool bad = false;
  velk::testing::GameFolderOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pack") == 0) {
      options.pack = true;
    } else if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc && save == nullptr) {
      save = argv[++i];
    } else if (std::strcmp(argv[i], "--translation") == 0 && i + 1 < argc && translation == nullptr) {
      translation = argv[++i];
    } else if (std::strcmp(argv[i], "--patch-repo") == 0 && i + 1 < argc && patch_repo == nullptr) {
      patch_repo = argv[++i];
    } else if (std::strcmp(argv[i], "--list") == 0) {
      list = true;
    } else if (std::strcmp(argv[i], "--zip") == 0) {
      zip = true;
    } else if (argv[i][0] != '-' && dir == nullptr) {
      dir = argv[i];
    } else {
      bad = true;
      break;
    }
  }
  if (dir == nullptr || bad || (zip && translation == nullptr)) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  try {
    const auto written = velk::testing::write_game_folder(dir, options);
    if (list) {
      for (const auto& m : velk::testing::list_game_data(dir)) std::printf("%s %zu\n", m.name.c_str(), m.size);
    } else {
      for (const auto& name : written) std::printf("%s/%s\n", dir, name.c_str());
    }
    if (save != nullptr) {
      const std::filesystem::path path = std::filesystem::path(save) / "score.dat";
      std::filesystem::create_directories(save);
      const auto bytes = velk::testing::front_end_score_dat();
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + path.string());
      std::printf("%s\n", path.string().c_str());
      const std::filesystem::path replays = std::filesystem::path(save) / "replay";
      for (const auto& name : velk::testing::write_save_replays(replays)) std::printf("%s\n", (replays / name).string().c_str());
#ifdef VELK_MKGAME_STATS
      const std::filesystem::path stats = std::filesystem::path(save) / "stats.jsonl";
      std::filesystem::remove(stats);
      velk::testing::write_sample_stats(stats);
      std::printf("%s\n", stats.string().c_str());
#endif
    }
    if (translation != nullptr) {
      std::printf("%s\n", velk::testing::write_translation_pack(dir, translation, zip).string().c_str());
    }
    if (patch_repo != nullptr) {
      velk::testing::write_patch_repository(patch_repo);
      std::printf("%s/repo.js\n", patch_repo);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velk-mkgame: %s\n", e.what());
    return 1;
  }
  return 0;
}
