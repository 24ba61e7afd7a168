/*
 * Writes a small repository of translation patches into a folder for tests. Each patch is put
 * together in memory as a set of files plus its patch.js, and its write() then derives files.js
 * with the checksums and stores everything in the patch's own folder. The options add awkward
 * cases such as a dependency cycle, a long chain, a wrong checksum or a listed file that does not
 * exist. repo.js is written after the optional patches have been added to its list, and a second
 * repository is nested under "other".
 */
#include "velk/testing/patch_repository.hpp"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velk/testing/font_writer.hpp"
#include "velk/testing/game_folder_front_end.hpp"

namespace velk::testing {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps line ends untouched, so the bytes on disk match the checksum taken from
  // memory.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The CRC-32 as zlib computes it, from the start value 0; crc32_z takes a size_t length, so large
// files need no splitting.
std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32_z(0L, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// One patch: its files, its patch.js and files.js (listing every file, with
// a few adjustments).
struct Patch {
  std::map<std::string, std::string> files;
  json patch_js = json::object();
  std::map<std::string, long long> listed_crc_delta;  // path → added to the CRC-32
  // Paths that appear in files.js with their checksum but get no file on disk.
  std::vector<std::string> listed_not_written;

  // patch.js and files.js are written last and are not themselves listed in files.js. The map
  // keeps the list in path order, and ordered_json preserves it.
  void write(const fs::path& dir) const {
    json list = json::object();
    for (const auto& [path, bytes] : files) {
      std::uint32_t crc = crc_of(bytes);
      if (auto it = listed_crc_delta.find(path); it != listed_crc_delta.end()) {
        // Unsigned arithmetic wraps, so a delta of 1 on 0xFFFFFFFF gives 0 and the result always
        // fits 32 bits.
        crc = static_cast<std::uint32_t>(crc + static_cast<std::uint32_t>(it->second));
      }
      list[path] = crc;
      if (std::find(listed_not_written.begin(), listed_not_written.end(), path) == listed_not_written.end()) {
        put(dir / path, bytes);
      }
    }
    put(dir / "patch.js", patch_js.dump(2) + "\n");
    put(dir / "files.js", list.dump(2) + "\n");
  }
};

// Box glyphs for printable ASCII and the German letters; `with_z` adds
// "Z", which only the shared font has, so a stack's chain takes both fonts.
std::string font_bytes(std::u16string family, bool with_z, std::u16string licence) {
  std::vector<std::pair<char32_t, std::uint16_t>> advances;
  for (char32_t c = U' '; c <= U'~'; ++c) {
    if (c != U'Z' || with_z) advances.emplace_back(c, 500);
  }
  // Besides the German letters this adds é, è, à and ç.
  for (char32_t c : std::u32string(U"äöüßÄÖÜéèàç")) advances.emplace_back(c, 500);
  TestFont font = TestFont::boxes(1000, advances);
  font.names = {{1, std::move(family)}, {0, u"(c) The test fonts"}};
  if (!licence.empty()) font.names.push_back({13, std::move(licence)});
  return text_of(write_truetype(font));
}

std::string png(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return text_of(flat_png(4, 4, r, g, b)); }

}  // namespace

// Nothing in dir is deleted first, so start from an empty folder: with missing_file set, a file
// left by an earlier run would still be there.
void write_patch_repository(const fs::path& dir, const PatchRepositoryOptions& options) {
  const std::string placeholder(PATCH_REPOSITORY_PLACEHOLDER);
  json repo = json::object();
  repo["id"] = "sorhub";
  repo["title"] = "The community patches";
  // The second address keeps the placeholder as literal text in repo.js, so it has to be replaced
  // before the address can be used. It ends in a doubled slash although the folder on disk is
  // plain "other".
  repo["neighbors"] = json::array({"http://plain.invalid/", placeholder + "other//"});
  json patches = json::object();
  patches["base_fonts"] = "Shared fonts";
  patches["lang_base"] = "Base for the European languages";
  patches["lang_de"] = "Deutsch";
  patches["lang_fr"] = "Français";
  patches["lang_EN"] = "Not a language patch id";

  // lang_base: the spell names and the face.
  Patch base;
  base.patch_js["title"] = "Base for the European languages";
  // lang_de always depends on lang_base, so this one link back closes the circle.
  base.patch_js["dependencies"] = options.cycle ? json::array({"lang_de"}) : json::array();
  // nlohmann turns a list of pairs that start with strings into an object, here with the keys "0"
  // and "1".
  base.files["velk/spells.js"] = json({{"0", "Spell card zero"}, {"1", "Spell card one"}}).dump(2);
  base.files["velk.js"] = json({{"font", "Test Sans"}}).dump(2);
  base.files["velk/data/title/base.png"] = png(10, 200, 30);
  base.files["readme.txt"] = "Not a file the importer wants.\n";

  // lang_de: every table, fonts and pictures.
  Patch de;
  de.patch_js["title"] = "Deutsch";
  // Mixes good and bad references: a patch of this repository, one of the neighbour, one that is
  // written nowhere, then a number, a three-part path and an id with a space.
  json deps = json::array({"lang_base", "other/shared", "missing_patch", 7, "a/b/c", "bad id"});
  if (options.depth_nine) deps.push_back("lang_d1");
  de.patch_js["dependencies"] = deps;
  // Only "Fancy Font.TTF" is also added to this patch's files; the other three names have no file
  // here.
  de.patch_js["fonts"] = json({{"Fancy Font.TTF", json::object()},
                               {"other/x.ttf", json::object()},
                               {"x.woff", json::object()},
                               {"velk/missing.otf", json::object()}});
  // Boxes keyed as the synthetic game's scripts open them ("{time}_{n}").
  de.files["velk/msg1a.dat.jdiff"] = json::parse(R"({
    "0": {"0_0": {"lines": ["Wer ist da?"]}, "30_0": {"lines": ["Nur die Laternenh\u00fcterin.", "Zur Seite."]}},
    "1": {"0_0": {"lines": ["Die Nacht wird still.", "Weiter."]}, "0_h1_0": {"lines": "Kopf"}}
  })").dump(2);
  de.files["velk/msg2a.dat.jdiff"] = json({{"0", {{"0", {{"lines", json::array({"Zweite Szene."})}}}}}}).dump(2);
  de.files["velk/end00a.jdiff"] = json({{"1", {{"lines", json::array({"Das Ende."})}}}}).dump(2);
  // Only spell 0 is translated, so the name of spell 1 can come from lang_base alone.
  de.files["velk/spells.js"] = json({{"0", "Zauberkarte null"}}).dump(2);
  de.files["velk/spellcomments.js"] =
      json({{"0", {{"owner", "Die Hüterin"}, {"comment_1", json::array({"Ein Kommentar."})}}}}).dump(2);
  de.files["velk/musiccmt.js"] = json({{"1", json::array({"@", "Die erste Melodie."})}}).dump(2);
  de.files["themes.js"] = json({{"velk_1", "Titelmelodie"}, {"velk_1/alt", "Variante"}}).dump(2);
  de.files["stringdefs.js"] = json({{"Music Room", "Musikzimmer"}}).dump(2);
  de.files["velk/data/title/logo.png"] = png(200, 40, 40);
  de.files["velk/cover.png"] = png(90, 90, 90);  // beside the data: packed by its name alone
  de.files["velk/data/title/a b.png"] = png(40, 40, 200);
  de.files["velk/data/title/photo.jpeg"] = "not taken: the picture rule wants .png or .jpg\n";
  de.files["Fancy Font.TTF"] = font_bytes(u"Test Sans", false, u"SIL Open Font License");
  de.files["velk/sub/notes.txt"] = "Not a file the importer wants.\n";
  // Names are padded to five digits, so path order is also number order. The content is numbered
  // text, not picture data.
  for (std::size_t i = 0; i < options.extra_files; ++i) {
    de.files[fmt::format("velk/data/extra/{:05}.png", i)] = fmt::format("extra picture {}\n", i);
  }
  // The file itself is written unchanged; only its listed checksum is one too high.
  if (options.wrong_crc) de.listed_crc_delta["velk/spells.js"] = 1;
  // files.js still lists this path with the checksum of the intended content.
  if (options.missing_file) de.listed_not_written.push_back("velk/msg2a.dat.jdiff");

  // lang_fr: a patch on its own with a few texts.
  Patch fr;
  fr.patch_js["title"] = "Français";
  fr.files["velk/msg1a.dat.jdiff"] = json({{"0", {{"0", {{"lines", json::array({"Bonjour."})}}}}}}).dump(2);
  // Same path as the logo in lang_de but another colour, so the pictures can be told apart.
  fr.files["velk/data/title/logo.png"] = png(0, 0, 200);

  // base_fonts: not a language patch; its files are never fetched as texts.
  Patch fonts;
  fonts.patch_js["title"] = "Shared fonts";
  fonts.files["velk/spells.js"] = "{}";

  base.write(dir / "lang_base");
  de.write(dir / "lang_de");
  fr.write(dir / "lang_fr");
  fonts.write(dir / "base_fonts");

  // A chain from lang_d1 to lang_d9, where each link depends on the next and the last on nothing.
  // lang_de depends on lang_d1, so lang_d9 lies nine steps below lang_de.
  if (options.depth_nine) {
    for (int i = 1; i <= 9; ++i) {
      Patch link;
      link.patch_js["title"] = fmt::format("Link {}", i);
      link.patch_js["dependencies"] = i < 9 ? json::array({fmt::format("lang_d{}", i + 1)}) : json::array();
      link.files[fmt::format("velk/link{}.jdiff", i)] = "{}";
      link.write(dir / fmt::format("lang_d{}", i));
      patches[fmt::format("lang_d{}", i)] = fmt::format("Link {}", i);
    }
  }
  // This assignment copies the list, so the links above must be added before it.
  repo["patches"] = patches;
  put(dir / "repo.js", repo.dump(2) + "\n");

  // The neighbour repository "other" with its patch "shared" and its font.
  json other = json::object();
  // The id matches the first half of the "other/shared" dependency in lang_de.
  other["id"] = "other";
  other["patches"] = json({{"shared", "Shared pieces"}});
  put(dir / "other" / "repo.js", other.dump(2) + "\n");
  Patch shared;
  shared.patch_js["title"] = "Shared pieces";
  shared.patch_js["fonts"] = json({{"velk/shared.otf", json::object()}});
  // The only font here with a "Z", and with no licence entry because that argument is empty.
  shared.files["velk/shared.otf"] = font_bytes(u"Shared Sans", true, u"");
  shared.files["velk/msg9.dat.jdiff"] = "{}";
  shared.write(dir / "other" / "shared");
}

}  // namespace velk::testing
