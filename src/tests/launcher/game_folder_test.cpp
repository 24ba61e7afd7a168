/*
 * Checks how the game folder is found, on real files in temporary folders with a made-up
 * environment. One test covers what makes a folder count as game data; the others cover the choice
 * between a configured folder and one shipped with the program. That choice depends on where the
 * setting came from as well as on its value, so the cases vary both.
 */
#include "launcher/game_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "log_capture.hpp"
#include "settings/settings.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(FolderHasGameData, WantsARegularDataFileInAnyCase) {
  TempDir root;
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    bool has;
  };
  const Case cases[] = {
      {"archive", {"velk.dat"}, {}, true},
      {"pack", {"velk.pak"}, {}, true},
      {"both", {"velk.dat", "velk.pak"}, {}, true},
      {"capitals", {"VELK.DAT"}, {}, true},
      {"mixed case pack", {"Velk.Pak"}, {}, true},
      {"music only", {"sorbgm.dat"}, {}, false},
      {"a folder named velk.dat", {}, {"velk.dat"}, false},
      {"empty", {}, {}, false},
  };
  for (const Case& c : cases) {
    const fs::path dir = root / c.name;
    fs::create_directories(dir);
    for (const auto& f : c.files) testing::write_file(dir / f, bytes_of("x"));
    for (const auto& d : c.dirs) fs::create_directories(dir / d);
    EXPECT_EQ(folder_has_game_data(dir), c.has) << c.name;
  }
  // A link to a data file counts.
  fs::create_directories(root / "linked");
  fs::create_symlink(root / "archive/velk.dat", root / "linked/velk.dat");
  EXPECT_TRUE(folder_has_game_data(root / "linked"));
  // A folder that does not exist gives false, not an exception.
  EXPECT_FALSE(folder_has_game_data(root / "missing"));
}

class ResolveGameFolder : public ::testing::Test {
 protected:
  TempDir root;
  MapEnvironment env;
  fs::path good, other, empty;

  void SetUp() override {
    good = root / "good";
    other = root / "other";
    empty = root / "empty";
    for (const fs::path& p : {good, other}) {
      fs::create_directories(p);
      testing::write_file(p / "velk.dat", bytes_of("x"));
    }
    fs::create_directories(empty);
  }
  // Puts data in "game" beside the program and points the environment there. Tests that do not
  // call it run with no shipped folder.
  void ship_beside_program() {
    fs::create_directories(root / "bin/game");
    testing::write_file(root / "bin/game/VELK.PAK", bytes_of("x"));
    env.exe_dir = root / "bin";
  }
  // Value and source are set independently, so a source without a value can be built too; its
  // recorded text is then empty.
  static Settings with_dir(std::optional<fs::path> dir, std::optional<SettingSource> source) {
    Settings s = Settings::built_in();
    if (dir) s.game_dir = dir->string();
    if (source) s.sources["game_dir"] = SourcedText{dir ? dir->string() : "", *source};
    return s;
  }
};

// A shipped folder is present in every case. A folder from the command line, environment or
// settings screen wins over it, and one without data is reported as invalid instead of being
// replaced by the shipped one. A port.cfg folder loses even when it is valid.
TEST_F(ResolveGameFolder, ExplicitFoldersWinAndPortCfgNeverHidesAShippedOne) {
  ship_beside_program();
  const fs::path shipped = root / "bin/game";
  struct Case {
    const char* name;
    std::optional<fs::path> dir;
    std::optional<SettingSource> source;
    GameFolderLookup expect;
  };
  const std::string invalid = empty.string() + ": no velk.dat or velk.pak in this folder";
  const Case cases[] = {
      {"port.cfg names another valid folder", other, SettingSource::PortCfg, lookup::Shipped{shipped}},
      {"no value", std::nullopt, std::nullopt, lookup::Shipped{shipped}},
      {"command line", other, SettingSource::CommandLine, lookup::Found{other}},
      {"environment", other, SettingSource::Env, lookup::Found{other}},
      {"settings screen", other, SettingSource::SettingsScreen, lookup::Found{other}},
      {"command line without data", empty, SettingSource::CommandLine, lookup::Invalid{invalid}},
      {"explicit source, no value", std::nullopt, SettingSource::CommandLine, lookup::Shipped{shipped}},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_game_folder(with_dir(c.dir, c.source), env), c.expect) << c.name;
}

TEST_F(ResolveGameFolder, WithoutAShippedFolder) {
  testing::LogCapture log;
  // With nothing shipped, the port.cfg folder is used after all.
  EXPECT_EQ(resolve_game_folder(with_dir(good, SettingSource::PortCfg), env), GameFolderLookup(lookup::Found{good}));
  EXPECT_EQ(resolve_game_folder(with_dir(std::nullopt, std::nullopt), env), GameFolderLookup(lookup::Missing{}));
  EXPECT_EQ(resolve_game_folder(with_dir(std::nullopt, SettingSource::Env), env), GameFolderLookup(lookup::Missing{}));
  // Checked before the next call, as the captured lines add up over the test.
  EXPECT_THAT(log.lines, IsEmpty());
  // An unusable port.cfg folder gives Missing plus a warning, where an explicit source would give
  // Invalid.
  EXPECT_EQ(resolve_game_folder(with_dir(empty, SettingSource::PortCfg), env), GameFolderLookup(lookup::Missing{}));
  EXPECT_THAT(log.lines, ElementsAre("warn velk::launcher: port.cfg " + empty.string() +
                                     ": no velk.dat or velk.pak in this folder"));
}

TEST_F(ResolveGameFolder, DiscoveryLooksBesideTheProgramThenUnderAppdir) {
  EXPECT_FALSE(discover_game_folder(env)) << "no program folder, no APPDIR";
  env.vars["APPDIR"] = (root / "image").string();
  // APPDIR alone is not enough; the folder below it must exist and hold data.
  EXPECT_FALSE(discover_game_folder(env));
  fs::create_directories(root / "image/usr/share/velk/game");
  testing::write_file(root / "image/usr/share/velk/game/velk.dat", bytes_of("x"));
  EXPECT_EQ(discover_game_folder(env), root / "image/usr/share/velk/game");
  ship_beside_program();
  // Both places have data by now, so this shows that the one beside the program is preferred.
  EXPECT_EQ(discover_game_folder(env), root / "bin/game");
}

}  // namespace
}  // namespace velk
