/*
 * Checks which translation packs the launcher lists from the packs directories of the config
 * folder and the game folder, and what it records about each pack. The tests write packs into
 * temporary folders and build a Launcher over them, which fills installed_packs while it is
 * constructed. Later changes on disk wait until the list's key changes, through the translations'
 * generation or the game folder. Where the painted page matters too, the launcher is moved into a
 * UI harness, so checks on the local launcher have to come before that move.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "launcher/frame.hpp"
#include "launcher/installed_packs.hpp"
#include "ui_harness.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/translation_pack_writer.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

// An empty toml leaves the folder without a pack.toml. The temporary stream closes at the end of
// its statement, so the file is complete before a launcher reads it.
void pack(const fs::path& folder, std::string_view toml) {
  fs::create_directories(folder);
  if (!toml.empty()) std::ofstream(folder / "pack.toml") << toml;
}

// An empty game_dir leaves that setting at its built-in value, and a nullopt config means there is
// no config folder to search.
Launcher launcher_in(const std::optional<fs::path>& config, const std::string& game_dir) {
  Settings s = Settings::built_in();
  s.paths.config_dir = config;
  if (!game_dir.empty()) s.set_by_key(SettingSource::CommandLine, "game_dir", game_dir);
  return Launcher(s);
}

TEST(InstalledPacks, FieldsFromPackTomlInPathOrder) {
  testing::TempDir config, game;
  const fs::path packs = config.path() / "packs";
  // The config folder's packs come first, sorted by path, then the game folder's: lang_pt is
  // listed after lang_xx although its name sorts before it. Three of the eight folders drop out,
  // leaving five: d_number (language is no string), e_missing (no pack.toml) and f_broken
  // (unclosed string).
  pack(packs / "b_pack", "id = \"b\"\nlanguage = \"en\"\ntitle = \"English\"\nrevision = \"3\"\ncoverage = 87\n");
  pack(packs / "a_pack", "id = \"a\"\nlanguage = \"ru\"\ncoverage = 87.5\n");
  // A coverage of the wrong type costs the pack only its coverage, while a language of the wrong
  // type costs it its place in the list.
  pack(packs / "c_pack", "id = \"c\"\nlanguage = \"de\"\ncoverage = \"87\"\n");
  // With no id in the file, the folder's name becomes the id.
  pack(packs / "lang_xx", "language = \"xx\"\n");
  pack(packs / "d_number", "language = 5\n");
  pack(packs / "e_missing", "");
  pack(packs / "f_broken", "language = \"en\n");
  pack(game.path() / "packs" / "lang_pt", "language = \"pt\"\n");
  Launcher l = launcher_in(config.path(), game.path().string());
  ASSERT_EQ(l.installed_packs.size(), 5u);
  struct Want {
    const char* id;
    const char* language;
    bool has_coverage;
    double coverage;
    bool local;
  };
  const Want want[] = {{"a", "ru", true, 87.5, true},
                       {"b", "en", true, 87.0, true},
                       {"c", "de", false, 0, true},
                       {"lang_xx", "xx", false, 0, true},
                       {"lang_pt", "pt", false, 0, false}};
  for (std::size_t i = 0; i < 5; ++i) {
    const InstalledPack& p = l.installed_packs[i];
    EXPECT_EQ(p.id, want[i].id);
    EXPECT_EQ(p.language, want[i].language) << p.id;
    EXPECT_EQ(p.has_coverage, want[i].has_coverage) << p.id;
    // The coverage number has a meaning only when has_coverage is set, so it is not compared
    // otherwise.
    if (p.has_coverage) {
      EXPECT_DOUBLE_EQ(p.coverage, want[i].coverage) << p.id;
    }
    EXPECT_EQ(p.local_folder, want[i].local) << p.id;
  }
  EXPECT_EQ(l.installed_packs[1].title, "English");
  EXPECT_EQ(l.installed_packs[1].revision, "3");
  EXPECT_EQ(l.installed_packs[1].path, packs / "b_pack");

  // Nothing to read: an empty list.
  EXPECT_TRUE(launcher_in(std::nullopt, "").installed_packs.empty());
}

TEST(InstalledPacks, ZipPacksListedAsZipsAndDamagedOnesLeftOut) {
  testing::TempDir config, game;
  const fs::path packs = config.path() / "packs";
  fs::create_directories(packs);
  testing::PackManifest m;
  m.language = "ja";
  m.title = "Nihongo";
  m.revision = "7";
  m.coverage = 99.5;
  const testing::PackTree tree = testing::pack_tree(m, {{"text/t.json", testing::text_bytes(R"({"k": "v"})")}});
  testing::write_pack_zip(packs / "lang_ja.zip", tree, {.deflate = true});
  // Cut short, not a zip at all, and "pack.toml" under another letter case.
  testing::write_pack_zip(packs / "lang_cut.zip", tree, {.deflate = true});
  const testing::Bytes whole = testing::read_file(packs / "lang_cut.zip");
  // A zip keeps its directory of entries at the end, so the first half of the file has lost it.
  testing::write_file(packs / "lang_cut.zip", std::span(whole).first(whole.size() / 2));
  testing::write_file(packs / "lang_junk.zip", testing::text_bytes("language = \"en\"\n"));
  testing::PackTree upper = tree;
  // Relies on the manifest being the first entry of the tree.
  upper.front().path = "PACK.TOML";
  testing::write_pack_zip(packs / "lang_upper.zip", upper);
  // The id is set only from here on. lang_ja.zip was written without one and takes its stem, while
  // de.zip is listed as lang_de: an id in the manifest wins over the file name.
  m.id = "lang_de";
  m.language = "de";
  fs::create_directories(game.path() / "packs");
  testing::write_pack_zip(game.path() / "packs" / "de.zip", testing::pack_tree(m));

  Launcher l = launcher_in(config.path(), game.path().string());
  ASSERT_EQ(l.installed_packs.size(), 2u);
  const InstalledPack& ja = l.installed_packs[0];
  EXPECT_EQ(ja.id, "lang_ja") << "the zip's stem";
  EXPECT_EQ(ja.language, "ja");
  EXPECT_EQ(ja.title, "Nihongo");
  EXPECT_EQ(ja.revision, "7");
  EXPECT_TRUE(ja.has_coverage);
  EXPECT_DOUBLE_EQ(ja.coverage, 99.5);
  EXPECT_EQ(ja.path, packs / "lang_ja.zip");
  EXPECT_FALSE(ja.local_folder) << "a zip in the config folder is no managed pack";
  EXPECT_EQ(l.installed_packs[1].id, "lang_de");
  EXPECT_EQ(l.installed_packs[1].path, game.path() / "packs" / "de.zip");

  // The section lists a zip with its path and offers no buttons for it.
  testing::UiHarness h(std::move(l), FrameGeometry{1600, 12000, {}, 1});
  EXPECT_TRUE(h.painted("ja"));
  EXPECT_TRUE(h.painted("Nihongo  (99.5% translated)"));
  EXPECT_TRUE(h.painted((packs / "lang_ja.zip").string()));
  // Holds for the whole page because both listed packs are zips; a pack folder in the config
  // directory would be a managed one.
  EXPECT_FALSE(h.painted("Remove"));
  EXPECT_FALSE(h.painted("Update"));
}

TEST(InstalledPacks, RebuiltOnlyWhenTheKeyChanges) {
  testing::TempDir config, game;
  Launcher l = launcher_in(config.path(), "");
  ASSERT_TRUE(l.translations);
  EXPECT_TRUE(l.installed_packs.empty());
  // A pack copied in by hand waits for a change of the key.
  pack(config.path() / "packs" / "p", "language = \"en\"\n");
  refresh_pack_list(l);
  EXPECT_TRUE(l.installed_packs.empty());
  {
    // The generation is shared state and is changed under its lock; the block releases the lock
    // before the list is refreshed.
    std::lock_guard guard(l.translations->shared()->lock);
    ++l.translations->shared()->state.generation;
  }
  refresh_pack_list(l);
  EXPECT_EQ(l.installed_packs.size(), 1u);
  // A new game folder is seen in the same frame: its language choice is on the page at once.
  pack(game.path() / "packs" / "lang_de", "language = \"de\"\ntitle = \"Deutsch\"\n");
  SettingsRow& dir = *l.rows.row("game_dir");
  Value v = dir.value;
  v.text = game.path().string();
  // The game folder is part of the key, so the list grows from one pack to two without another
  // generation step. Nothing calls refresh_pack_list here: the frame drawn by the harness does it.
  SettingsStore::assign(dir, v);
  testing::UiHarness h(std::move(l), FrameGeometry{1600, 1600, {}, 1});
  EXPECT_EQ(h.launcher().installed_packs.size(), 2u);
  EXPECT_TRUE(h.painted("de \u2014 Deutsch"));
}

}  // namespace
}  // namespace velk
