// A translation pack for the synthetic game folder: its dialogue in another
// language and one title picture of another colour, as "packs/lang_CODE" of
// the game folder (a folder, or a zip).
#pragma once

#include <filesystem>
#include <string>

#include "velk/testing/translation_pack_writer.hpp"

namespace velk::testing {

// The pack's tree for the language code.
PackTree translation_pack_tree(const std::string& code);
// Writes it into DIR/packs and gives the path written.
std::filesystem::path write_translation_pack(const std::filesystem::path& game_dir, const std::string& code, bool zip);

}  // namespace velk::testing
