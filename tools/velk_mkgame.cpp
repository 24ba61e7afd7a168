// velk-mkgame DIR [--pack]: writes a synthetic game folder into DIR, with the
// game data as "velk.dat" (the archive) or, with --pack, "velk.pak", and the
// music data "sorbgm.dat" (with --pack also the Vorbis music pack "sorbgm.pak").
#include <cstdio>
#include <cstring>
#include <exception>

#include "velk/testing/game_folder.hpp"

int main(int argc, char** argv) {
  const char* dir = nullptr;
  velk::testing::GameFolderOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pack") == 0) {
      options.pack = true;
    } else if (argv[i][0] != '-' && dir == nullptr) {
      dir = argv[i];
    } else {
      dir = nullptr;
      break;
    }
  }
  if (dir == nullptr) {
    std::fprintf(stderr, "usage: velk-mkgame DIR [--pack]\n");
    return 2;
  }
  try {
    for (const auto& name : velk::testing::write_game_folder(dir, options)) std::printf("%s/%s\n", dir, name.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velk-mkgame: %s\n", e.what());
    return 1;
  }
  return 0;
}
