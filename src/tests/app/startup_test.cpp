#include "app/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "settings/portcfg.hpp"
#include "settings/settings_store.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A home folder with a port.cfg in its XDG config folder.
class StartUp : public ::testing::Test {
 protected:
  // Shared by the fixture: `env` names this folder as HOME, so the config folder found by start-up
  // is the one that port_cfg writes to.
  velk::testing::TempDir home{"home"};
  MapEnvironment env;

  void SetUp() override { env.vars["HOME"] = home.path().string(); }
  void port_cfg(std::string_view text) {
    std::filesystem::create_directories(home / ".config/velk");
    velk::testing::write_file(home / ".config/velk/port.cfg", velk::testing::bytes_of(text));
  }
  // Throws on a start-up error, which ends the test with that error's text instead of going on
  // without settings.
  Settings run(std::vector<std::string> args) {
    auto r = start_up(args, env);
    if (!r) throw std::runtime_error(r.error().text);
    return std::move(*r);
  }
};

TEST_F(StartUp, CommandLineOverEnvironmentOverPortCfgOverDefault) {
  port_cfg("scale = 2\nvolume_bgm = 50\nbrightness = 120\n");
  env.vars["VELK_SCALE"] = "3";
  env.vars["VELK_VOLUME_BGM"] = "60";
  // volume_bgm is set in all three places, scale in two, brightness in port.cfg alone and vsync
  // nowhere, so the checks below show one winner for each level.
  const Settings a = run({"--volume-bgm", "70"});
  EXPECT_EQ(a.sources.at("volume_bgm"), (SourcedText{"70", SettingSource::CommandLine}));
  EXPECT_EQ(a.sources.at("scale"), (SourcedText{"3", SettingSource::Env}));
  EXPECT_EQ(a.sources.at("brightness"), (SourcedText{"120", SettingSource::PortCfg}));
  EXPECT_EQ(a.sources.at("vsync"), (SourcedText{"on", SettingSource::Default}));
  // Volumes are given in percent and kept as a fraction: "70" becomes 0.7.
  EXPECT_EQ(a.volume_bgm, 0.7f);
  EXPECT_EQ(a.scale, 3u);
  // A setting with neither a value nor a default has no entry in `sources` at all.
  EXPECT_FALSE(a.sources.contains("game_dir"));

  testing::LogCapture log;
  const Settings b = run({"--scale", "2"});
  EXPECT_EQ(b.scale, 2u);
  env.vars["VELK_SCALE"] = "9";  // a bad environment value keeps port.cfg's
  // An empty value counts as "off" and as set by the environment; it is not treated as an unset
  // variable.
  env.vars["VELK_FULLSCREEN"] = "";
  // This byte is not valid UTF-8. The variable is passed over without a warning, so only the bad
  // scale appears in the log.
  env.vars["VELK_VSYNC"] = "\xff";
  const Settings c = run({});
  EXPECT_EQ(c.scale, 2u);
  EXPECT_EQ(c.sources.at("fullscreen"), (SourcedText{"off", SettingSource::Env}));
  EXPECT_EQ(c.sources.at("vsync").source, SettingSource::Default);
  EXPECT_THAT(log.lines, ElementsAre("warn velk::settings: env: VELK_SCALE=9: expected 1-4; ignored"));
}

TEST_F(StartUp, EnvironmentNamesAndTheCheatsWarning) {
  testing::LogCapture log;
  // Both spellings are set and disagree; the result is on, so the name without the prefix wins
  // here.
  env.vars["SHT_DUMP"] = "on";
  env.vars["VELK_SHT_DUMP"] = "off";
  env.vars["VELK_DIR"] = "/games/x";
  env.vars["VELK_INVULN"] = "on";
  env.vars["VELK_BOMB"] = "4";
  const Settings s = run({"--unlock"});
  EXPECT_TRUE(s.sht_dump);
  EXPECT_EQ(s.game_dir, "/games/x");
  // The warning lists the cheats that came from the environment; `unlock`, given on the command
  // line, is not among them.
  EXPECT_THAT(log.lines, ElementsAre("warn velk::settings: env: cheats on: invuln, bomb"));
  // Clearing the variables takes HOME away too, so it is put back before the next run.
  env.vars.clear();
  env.vars["HOME"] = home.path().string();
  log.lines.clear();
  EXPECT_TRUE(run({"--invuln"}).invuln);
  EXPECT_THAT(log.lines, IsEmpty());
}

TEST_F(StartUp, AToolRunIgnoresPortCfgAndHasNoConfigFolder) {
  port_cfg("game_dir = /games/mine\nscale = 4\n");
  env.vars["VELK_VOLUME_SE"] = "20";
  // Asking for a shot is what makes this a tool run. The environment still counts, as the volume
  // shows, while game_dir from port.cfg does not.
  const Settings s = run({"--shot", "100", "--scale", "2"});
  EXPECT_TRUE(s.tool_run);
  EXPECT_FALSE(s.game_dir);
  EXPECT_EQ(s.scale, 2u);
  EXPECT_EQ(s.volume_se, 0.2f);
  EXPECT_EQ(s.shot, 100u);
  EXPECT_FALSE(s.paths.config_dir);
  // With no save folder either, a tool run is given no place of the user's to write to; the
  // soundfont folders are still listed.
  EXPECT_FALSE(s.paths.save_root);
  EXPECT_FALSE(s.paths.soundfont_dirs.empty());
  EXPECT_FALSE(run({}).tool_run);
}

// Every ignored setting is a warning once, however often start-up reads the
// sources (a tool run reads the environment and the command line twice); the
// ignored lines of port.cfg are kept for the launcher's notice.
TEST_F(StartUp, EachIgnoredSettingIsReportedOnceAtWarningLevel) {
  port_cfg("scale = 2\ngarbage\nnosuch = 1\nscale = 9\n");
  env.vars["VELK_VSYNC"] = "maybe";
  testing::LogCapture log;
  const Settings s = run({"--volume-bgm", "70"});
  // The second `scale` line is out of range and is kept here word for word with the other two.
  EXPECT_EQ(s.ignored_port_cfg_lines, (std::vector<std::string>{"garbage", "nosuch = 1", "scale = 9"}));
  EXPECT_THAT(log.lines, ElementsAre("warn velk::settings: port.cfg: line \"garbage\" is not `key = value`; ignored",
                                     "warn velk::settings: port.cfg: unknown key nosuch ignored",
                                     "warn velk::settings: port.cfg: scale=9: expected 1-4; ignored",
                                     "warn velk::settings: env: VELK_VSYNC=maybe: expected 1/0, true/false or on/off; ignored"));
  // A new start-up reports everything afresh. The tool run logs the same four warnings but keeps
  // no ignored lines, as it has no launcher to show them.
  log.lines.clear();
  const Settings tool = run({"--shot", "5"});
  EXPECT_TRUE(tool.ignored_port_cfg_lines.empty());
  EXPECT_THAT(log.lines, ElementsAre("warn velk::settings: port.cfg: line \"garbage\" is not `key = value`; ignored",
                                     "warn velk::settings: port.cfg: unknown key nosuch ignored",
                                     "warn velk::settings: port.cfg: scale=9: expected 1-4; ignored",
                                     "warn velk::settings: env: VELK_VSYNC=maybe: expected 1/0, true/false or on/off; ignored"));
}

TEST(StartupPaths, FoldersFollowHomeAndXdg) {
  MapEnvironment env;
  // XDG_CONFIG_HOME is relative and therefore ignored in favour of HOME; the absolute
  // XDG_DATA_HOME is used.
  env.vars = {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "rel/cfg"}, {"XDG_DATA_HOME", "/data"}};
  StartupPaths p = startup_paths(env);
  EXPECT_EQ(p.config_dir, "/h/.config/velk");
  EXPECT_EQ(p.save_root, p.config_dir);
  // Seven folders do not depend on the user; the data folder and the one below HOME make nine.
  // Without a home, further down, seven remain.
  ASSERT_EQ(p.soundfont_dirs.size(), 9u);
  EXPECT_EQ(p.soundfont_dirs[7], "/data/soundfonts");
  EXPECT_EQ(p.soundfont_dirs[8], "/h/Library/Audio/Sounds/Banks");
  env.vars["XDG_CONFIG_HOME"] = "/x";
  EXPECT_EQ(startup_paths(env).config_dir, "/x/velk");

  MapEnvironment homeless;
  homeless.exe_dir = "/opt/velk";
  p = startup_paths(homeless);
  EXPECT_FALSE(p.config_dir);
  // With no home there is no config folder, and saves go beside the program instead.
  EXPECT_EQ(p.save_root, "/opt/velk");
  EXPECT_EQ(p.soundfont_dirs.size(), 7u);
  // When HOME is not set, the home folder from `home_entry` takes its place.
  homeless.home_entry = "/home/db";
  EXPECT_EQ(startup_paths(homeless).config_dir, "/home/db/.config/velk");
}

// Stands in for the file picker: it returns `answer`, where an empty one means cancelled, and
// notes each call as one line of text.
struct FakeDialog : PathDialog {
  std::optional<std::filesystem::path> answer;
  std::vector<std::string> calls;
  std::optional<std::filesystem::path> pick_file(std::string_view title, std::string_view filter,
                                                 std::span<const std::string_view> exts) override {
    calls.push_back(fmt::format("file {} | {} {}", title, filter, fmt::join(exts, ",")));
    return answer;
  }
  std::optional<std::filesystem::path> pick_folder(std::string_view title) override {
    calls.push_back(fmt::format("folder {}", title));
    return answer;
  }
};

TEST(SettingsStoreRows, RebuildKeepsSourcesAndClearedRowsFallBack) {
  Settings s = Settings::defaults_with_sources();
  s.paths.config_dir = "/cfg";
  // One value from port.cfg and one from the environment, so the rebuild at the end can show which
  // sources survive the trip through the rows.
  s.apply(SettingSource::PortCfg, "save_dir", *find_entry("save_dir"), "/saves");
  s.apply(SettingSource::Env, "VELK_SCALE", *find_entry("scale"), "3");
  SettingsStore store = collect_entry_values(s);
  EXPECT_EQ(store.rows.size(), ENTRY_COUNT);
  EXPECT_EQ(store.state, 2);
  EXPECT_FALSE(store.dev_active);
  EXPECT_EQ(store.row("game_dir")->source, SettingSource::Default);

  FakeDialog dialog;
  // This translator returns the key itself, so the recorded title shows which text was asked for.
  // The calls below pass none and get the English help.
  store.pick_path("soundfont", dialog, [](std::string_view key, std::string_view) { return std::string(key); });
  EXPECT_FALSE(store.row("soundfont")->edited);  // cancelled
  dialog.answer = "/sf/gm.sf2";
  store.pick_path("soundfont", dialog);
  store.pick_path("save_dir", dialog);
  EXPECT_THAT(dialog.calls,
              ElementsAre("file entry.soundfont.help | SoundFont sf2",
                          "file General MIDI SoundFont (.sf2) for music mode MIDI (native; default: system soundfonts "
                          "dirs) | SoundFont sf2",
                          "folder where score.dat and replays are saved (default: the port config dir)"));
  // An empty value clears the row that was just picked. Rebuilding must then drop save_dir and its
  // source, not bring back "/saves" from port.cfg.
  store.row("save_dir")->set_value(Value::parse(EntryKind{EntryTag::Dir}, ""));

  const Settings r = Settings::rebuild(store);
  EXPECT_EQ(r.paths.config_dir, "/cfg");
  EXPECT_FALSE(r.save_dir);
  EXPECT_FALSE(r.sources.contains("save_dir"));
  EXPECT_EQ(r.soundfont, "/sf/gm.sf2");
  // A picked row takes the settings screen as its source, while the untouched scale keeps the
  // environment.
  EXPECT_EQ(r.sources.at("soundfont").source, SettingSource::SettingsScreen);
  EXPECT_EQ(r.sources.at("scale"), (SourcedText{"3", SettingSource::Env}));
}

}  // namespace
}  // namespace velk
