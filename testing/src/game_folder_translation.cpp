// The synthetic game folder's translation pack.
#include "velk/testing/game_folder_translation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "velk/testing/game_folder_front_end.hpp"

namespace velk::testing {

PackTree translation_pack_tree(const std::string& code) {
  PackManifest m;
  m.id = "lang_" + code;
  m.language = code;
  m.title = "Synthetic " + code;
  m.source = "velk-mkgame 2026-01-01 00:00";
  m.revision = "1";
  m.coverage = 50.0;
  m.extra = "[targets]\ndialogue = \"wrap\"\n";
  // The opening conversation of stage 1 and the words after its boss.
  const std::string table = fmt::format(
      R"({{
  "msg/msg1a.dat/0/0": "[{0}] Who is there, in the dark?",
  "msg/msg1a.dat/0/1": "[{0}] Only the one who keeps the lanterns.",
  "msg/msg1a.dat/0/2": "[{0}] Step aside, please.",
  "msg/msg1a.dat/1/0": "[{0}] The night is quiet now.",
  "msg/msg1a.dat/1/1": "[{0}] On we go."
}}
)",
      code);
  return pack_tree(m, {{"text/dialogue.json", text_bytes(table)},
                       // The title screen's sheet, in a colour the game's own never has.
                       {"images/data/title01.png", flat_png(128, 128, 20, 160, 40)},
                       {"README.md", text_bytes("A test translation of the synthetic game folder.\n")}});
}

std::filesystem::path write_translation_pack(const std::filesystem::path& game_dir, const std::string& code, bool zip) {
  // The code becomes part of a file name: only a language code's characters.
  const bool valid = !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!valid) throw std::invalid_argument(code + ": not a language code");
  const std::filesystem::path packs = game_dir / "packs";
  std::filesystem::create_directories(packs);
  const PackTree tree = translation_pack_tree(code);
  if (zip) {
    const std::filesystem::path file = packs / ("lang_" + code + ".zip");
    write_pack_zip(file, tree, {.deflate = true});
    return file;
  }
  const std::filesystem::path dir = packs / ("lang_" + code);
  write_pack_folder(dir, tree);
  return dir;
}

}  // namespace velk::testing
