// The synthetic game folder's translation pack.
#include "velk/testing/game_folder_translation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <stdexcept>

#include "velk/testing/game_folder_cast.hpp"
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
  // Every conversation line and every ending line: in English and Russian
  // for those codes, the English lines marked with the code for any other.
  std::vector<DialogueText> texts = cast_dialogue_texts();
  for (DialogueText& t : cast_ending_texts()) texts.push_back(std::move(t));
  std::string table = "{\n";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const DialogueText& t = texts[i];
    const std::string line = code == "en" ? t.english : code == "ru" ? t.russian : fmt::format("[{}] {}", code, t.english);
    table += fmt::format("  \"{}\": \"{}\"{}\n", t.key, line, i + 1 < texts.size() ? "," : "");
  }
  table += "}\n";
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
