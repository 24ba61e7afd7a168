/*
 * Tests take port.cfg through its round trip in a real temporary folder: raw bytes are written,
 * loaded into Settings, changed and saved, and the exact bytes on disk are compared, along with
 * log lines and user notices. The fixture's first tests call load_settings and save_port_cfg
 * through small helpers. Later ones start from edited rows and go from collect_entry_values over
 * changed_settings to persist_settings. The last two check path and line texts without touching
 * the disk.
 */
#include "settings/portcfg.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/startup.hpp"
#include "log_capture.hpp"
#include "settings/settings_store.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct RecordedNotices : NoticeSink {
  std::vector<std::string> notices;
  void push_notice(std::string_view title, std::string_view body) override {
    notices.push_back(std::string(title) + ": " + std::string(body));
  }
};

class PortCfg : public ::testing::Test {
 protected:
  velk::testing::TempDir dir{"portcfg"};
  StartupPaths paths{{}, dir.path() / "cfg", std::nullopt};
  std::filesystem::path file = dir.path() / "cfg" / "port.cfg";

  void write(std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    velk::testing::write_file(file, velk::testing::bytes_of(text));
  }
  std::string read() const {
    const auto b = velk::testing::read_file(file);
    return {b.begin(), b.end()};
  }
  Settings load() { return load_settings(paths, MapEnvironment{}); }
  // ASSERT_TRUE ends only this helper when saving fails; the calling test goes on to its next
  // check.
  void save(std::vector<SettingChange> changes) { ASSERT_TRUE(save_port_cfg(paths, changes)); }
};

TEST_F(PortCfg, LaterLinesWinAndCommentsAndOddLinesAreSkipped) {
  testing::LogCapture log;
  // Loading ignores the case of a key and lets the later line win, so Scale = 3 gives way to
  // scale=2. Blank lines and # lines are passed over without a log line, and the last line counts
  // although it has no line end.
  write("Scale = 3\r\nscale=2\n# scale = 4\nfullscreen\n  \nnosuch = 1\nseed = 5\nstage_frame=3\ngame_dir = games/velk");
  const Settings s = load();
  EXPECT_EQ(s.scale, 2u);
  EXPECT_EQ(s.sources.at("scale"), (SourcedText{"2", SettingSource::PortCfg}));
  EXPECT_FALSE(s.seed);
  // A relative path in port.cfg is taken from the folder of the file, not from the current
  // directory.
  EXPECT_EQ(s.game_dir, (dir.path() / "cfg" / "games/velk").string());
  EXPECT_THAT(log.lines,
              ElementsAre("warn velk::settings: port.cfg: line \"fullscreen\" is not `key = value`; ignored",
                          "warn velk::settings: port.cfg: unknown key nosuch ignored",
                          "warn velk::settings: port.cfg: developer setting seed ignored (use --seed or VELK_SEED)",
                          "warn velk::settings: port.cfg: developer setting stage_frame ignored (use --stage-frame or "
                          "VELK_STAGE_FRAME)"));
  // The launcher names the first of them.
  EXPECT_EQ(s.ignored_port_cfg_lines,
            (std::vector<std::string>{"fullscreen", "nosuch = 1", "seed = 5", "stage_frame = 3"}));
}

TEST_F(PortCfg, SavingRewritesOnlyTheChangedKeys) {
  write("# my settings\nScale = 3\nscale=2\nfullscreen\nnosuch = 1\nseed = 5\nscale = 7\n");
  save({{"scale", "4"}});
  // Saving compares keys exactly, unlike loading: Scale = 3 stays, the first scale line takes the
  // new value and the later scale = 7 goes. The developer line seed = 5 is dropped as well, while
  // odd and unknown lines are kept.
  EXPECT_EQ(read(), "# my settings\nScale = 3\nscale = 4\nfullscreen\nnosuch = 1\n");
  EXPECT_EQ(load().scale, 4u);
  save({{"scale", std::nullopt}});
  EXPECT_EQ(read(), "# my settings\nScale = 3\nfullscreen\nnosuch = 1\n");
  // With the exact scale line gone, the older Scale = 3 takes effect again.
  EXPECT_EQ(load().scale, 3u);
  save({{"VELK_VSYNC", "off"}});
  EXPECT_EQ(read(), "# my settings\nScale = 3\nfullscreen\nnosuch = 1\nvsync = off\n");
}

TEST_F(PortCfg, AnUnchangedTextIsNotWrittenButCrlfAndAMissingLineEndAre) {
  write("scale = 2\n");
  ::chmod(file.c_str(), 0444);
  const auto before = std::filesystem::last_write_time(file);
  save({{"scale", "2"}});  // nothing to write, so the read-only file is no obstacle
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
  ::chmod(file.c_str(), 0644);

  write("scale = 2\r\n# x\r\n");
  // The value is the same, but the CRLF endings make the new text differ from the file, so it is
  // written.
  save({{"scale", "2"}});
  EXPECT_EQ(read(), "scale = 2\n# x\n");

  write("vsync = on");
  // The missing line end has to be added first, or both settings would run together as vsync =
  // onscale = 3.
  save({{"scale", "3"}});
  EXPECT_EQ(read(), "vsync = on\nscale = 3\n");

  std::filesystem::remove(file);
  save({{"scale", std::nullopt}});
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PortCfg, ANonUtf8FileIsBackedUpBeforeItIsRewritten) {
  testing::LogCapture log;
  write("font = /f\xff.ttf\nscale = 2\n");
  EXPECT_EQ(load().font, "/f\xEF\xBF\xBD.ttf");
  save({{"scale", "3"}});
  // The rewrite stores U+FFFD in place of the byte 0xff, even though the font line was not
  // changed, so only the backup still holds the original.
  const auto backup = velk::testing::read_file(dir.path() / "cfg" / "port.cfg.bak");
  EXPECT_EQ(std::string(backup.begin(), backup.end()), "font = /f\xff.ttf\nscale = 2\n");
  EXPECT_EQ(read(), "font = /f\xEF\xBF\xBD.ttf\nscale = 3\n");
  EXPECT_THAT(log.lines.back(), HasSubstr("not UTF-8; the original is kept as"));
  // A second such file is kept beside the first, which stays as it was.
  write("font = /g\xff.ttf\n");
  save({{"scale", "4"}});
  const auto second = velk::testing::read_file(dir.path() / "cfg" / "port.cfg.bak-2");
  EXPECT_EQ(std::string(second.begin(), second.end()), "font = /g\xff.ttf\n");
  EXPECT_EQ(velk::testing::read_file(dir.path() / "cfg" / "port.cfg.bak"), backup);
}

TEST_F(PortCfg, WritesThroughASymlinkAndReportsFailures) {
  std::filesystem::create_directories(file.parent_path());
  velk::testing::write_file(dir.path() / "real.cfg", velk::testing::bytes_of("scale = 2\n"));
  std::filesystem::create_symlink(dir.path() / "real.cfg", file);
  save({{"scale", "3"}});
  // Renaming a new file over the path would replace the link by a plain file; the link has to
  // survive and its target has to receive the text.
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  const auto real = velk::testing::read_file(dir.path() / "real.cfg");
  EXPECT_EQ(std::string(real.begin(), real.end()), "scale = 3\n");

  testing::LogCapture log;
  RecordedNotices notices;
  save_setting(StartupPaths{}, {{"scale", "3"}}, notices);
  EXPECT_TRUE(notices.notices.empty());
  EXPECT_THAT(log.lines, ElementsAre("error velk::settings: no config directory; port.cfg not saved"));

  // A folder where the file should be cannot be read as port.cfg.
  StartupPaths blocked{{}, dir.path() / "blocked", std::nullopt};
  std::filesystem::create_directories(dir.path() / "blocked" / "port.cfg");
  save_setting(blocked, {{"scale", "3"}}, notices);
  ASSERT_EQ(notices.notices.size(), 1u);
  EXPECT_THAT(notices.notices[0], ::testing::StartsWith("port.cfg: " + (dir.path() / "blocked" / "port.cfg").string() + ": "));
}

TEST_F(PortCfg, ChangedSettingsWriteOnlyEditedUserRows) {
  write("scale = 2\nseed = 1\nfont = /f.ttf\n");
  Settings s = load();
  // port.cfg cannot set the developer key seed, so it comes from the command line. dev_active is
  // then expected to be on, and the seed row must still not be saved.
  ASSERT_TRUE(s.set_by_key(SettingSource::CommandLine, "seed", "5"));
  SettingsStore store = collect_entry_values(s);
  EXPECT_TRUE(store.dev_active);
  auto set = [&](std::string_view key, std::string_view text) {
    SettingsRow* r = store.row(key);
    r->set_value(Value::parse(r->entry->kind, text));
  };
  set("scale", "1");          // back to the default: removed
  set("vsync", "off");        // changed
  set("seed", "9");           // developer: never written
  set("save_dir", "a/./b/");  // made absolute
  set("font", "");            // cleared
  set("volume_bgm", "100");   // unchanged from load: not edited
  // Four of the six edits remain: seed is a developer row and volume_bgm equals its loaded value.
  // A cleared text or a return to the default becomes a change without a value, which deletes the
  // line.
  const auto changes = changed_settings(store);
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].key, "scale");
  EXPECT_FALSE(changes[0].value);
  EXPECT_EQ(changes[1].value, "off");
  EXPECT_EQ(changes[2].value, cwd + "/a/b/");
  EXPECT_EQ(changes[3].key, "font");
  EXPECT_FALSE(changes[3].value);

  RecordedNotices notices;
  persist_settings(store, notices);
  EXPECT_EQ(read(), "vsync = off\nsave_dir = " + cwd + "/a/b/\n");
}

// A new user: HOME exists but holds no config folder yet.
TEST(PortCfgFreshHome, TheFirstSavedSettingMakesTheConfigFolder) {
  velk::testing::TempDir home{"fresh-home"};
  MapEnvironment env;
  env.vars["HOME"] = home.path().string();
  const StartupPaths paths = startup_paths(env);
  Settings s = load_settings(paths, env);
  SettingsStore store = collect_entry_values(s);
  SettingsRow* row = store.row("scale");
  ASSERT_NE(row, nullptr);
  row->set_value(Value::parse(row->entry->kind, "3"));
  RecordedNotices notices;
  persist_settings(store, notices);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(notices.notices.empty()) << notices.notices.front();
  const auto written = velk::testing::read_file(home.path() / ".config" / "velk" / "port.cfg");
  EXPECT_EQ(std::string(written.begin(), written.end()), "scale = 3\n");
}

TEST(PortCfgPaths, AbsolutePathText) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"a/./b", "/w/a/b"}, {"../x/", "/w/../x/"}, {"//srv/./x", "//srv/x"}, {"///x", "/x"}, {"/", "/"},
      {"/a//b", "/a/b"},
  };
  // Single dots and doubled slashes go, a trailing slash stays. Two leading slashes are kept, as
  // POSIX allows them a special meaning, while three count as one. The ".." stays because
  // cancelling it in the text could give another folder when the part before it is a link.
  for (const auto& c : cases) EXPECT_EQ(absolute_path_text(c.in, std::string("/w")), c.out) << c.in;
  EXPECT_EQ(absolute_path_text("rel", std::nullopt), "rel");
}

TEST(PortCfgLines, SetLineKeepsTheFirstPlaceAndMatchesExactKeys) {
  // b=1 is the first exact match and takes the value in place, b = 2 is removed as a repeat, and
  // the comment and the key B are left alone.
  EXPECT_EQ(set_port_cfg_line("a = 1\r\n  # b = 0\nb=1\nb = 2\nB = 3", "b", "5"), "a = 1\n  # b = 0\nb = 5\nB = 3\n");
  EXPECT_EQ(set_port_cfg_line("b = 1\n", "b", std::nullopt), "");
  EXPECT_EQ(set_port_cfg_line("", "b", "x=y"), "b = x=y\n");
}

}  // namespace
}  // namespace velk
