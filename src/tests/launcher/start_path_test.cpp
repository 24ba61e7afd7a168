/*
 * Checks how start-up decides between the launcher, a direct game start and an early exit.
 * Settings come from the real start_up() with HOME pointing at a temporary folder, then go to
 * decide_game_start(), whose result holds either a GameStart or a StartExit. Fake dialogs and a
 * temporary error stream record what the player would have seen. The last test covers a separate
 * decision: whether the launcher waits on its home screen or starts the game by itself.
 */
#include "launcher/start_path.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "app/startup.hpp"
#include "launcher/launcher.hpp"
#include "platform/crashlog.hpp"
#include "platform/dialogs.hpp"
#include "settings/portcfg.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::start_path_tests {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Answers the pickers from a list (none past its end) and records every call.
class FakeDialogs final : public NativeDialogs {
 public:
  // Used up from the front. Both an empty entry and an exhausted list count as a cancel, so a test
  // that lists too few answers ends instead of looping.
  std::deque<std::optional<fs::path>> folders;
  std::vector<std::string> calls;

  std::optional<fs::path> pick_file(std::string_view, std::string_view, std::span<const std::string_view>) override {
    calls.push_back("file");
    return std::nullopt;
  }
  std::optional<fs::path> pick_folder(std::string_view title) override {
    calls.push_back("folder: " + std::string(title));
    if (folders.empty()) return std::nullopt;
    auto f = folders.front();
    folders.pop_front();
    return f;
  }
  void show_error(std::string_view title, std::string_view message) override {
    calls.push_back("error " + std::string(title) + ": " + std::string(message));
  }
};

class StartPath : public ::testing::Test {
 protected:
  TempDir home{"home"};
  TempDir games{"games"};
  MapEnvironment env;
  FakeDialogs dialogs;
  // An unnamed temporary file that takes the place of stderr; TearDown closes it.
  std::FILE* err = std::tmpfile();

  void SetUp() override {
    // The config folder is derived from HOME, so this has to be set before settings() is called.
    env.vars["HOME"] = home.path().string();
    fs::create_directories(games / "good");
    // The name is in capitals while the messages speak of velk.dat, so the lookup has to ignore
    // case. One byte of content is enough for these decisions.
    testing::write_file(games / "good/VELK.DAT", bytes_of("x"));
    fs::create_directories(games / "empty");
    // The log state outlives a test, so it is reset before and after each one; otherwise a log
    // file opened by one test would still be in use in the next.
    reset_log_state_for_tests();
  }
  void TearDown() override {
    std::fclose(err);
    reset_log_state_for_tests();
  }
  // An empty port_cfg leaves an existing file alone instead of removing it, so text written by an
  // earlier call in the same test still applies. A start_up() error is thrown, which gtest reports
  // as a failure.
  Settings settings(std::vector<std::string> args, std::string_view port_cfg = "") {
    if (!port_cfg.empty()) {
      fs::create_directories(home / ".config/velk");
      testing::write_file(home / ".config/velk/port.cfg", bytes_of(port_cfg));
    }
    auto s = start_up(args, env);
    if (!s) throw std::runtime_error(s.error().text);
    return std::move(*s);
  }
  // Rewinds first, so it returns everything written since the test began and not only the latest
  // message.
  std::string err_text() {
    std::fflush(err);
    std::rewind(err);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, err)) out += buf;
    return out;
  }
};

const std::string PICKER = "folder: Select the Sorano Vigil (Lantern Vigil) game folder";

TEST_F(StartPath, TheLauncherPathFollowsTheSourceOfTheLauncherSetting) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string_view port_cfg;
    bool launcher;
  };
  const Case cases[] = {
      {"default on", {}, "", true},
      {"off in port.cfg still shows the launcher", {}, "launcher = off\n", true},
      {"off on the command line", {"--no-launcher"}, "", false},
      {"a tool run never shows it", {"--shot", "5"}, "launcher = on\n", false},
  };
  // The cases share one home folder: "--no-launcher" runs with the "launcher = off" left by the
  // case before it.
  for (const Case& c : cases) EXPECT_EQ(takes_launcher_path(settings(c.args, c.port_cfg)), c.launcher) << c.name;

  // port.cfg still says "launcher = on" from the last case, so this also shows that the
  // environment wins over it. Unlike "off" in port.cfg, "off" here does skip the launcher.
  env.vars["VELK_LAUNCHER"] = "off";
  EXPECT_FALSE(takes_launcher_path(settings({})));
}

TEST_F(StartPath, TheLauncherPathHandsOverNoFolderAndRecordsAShippedOne) {
  // The folder has no game data, but without --no-launcher that is neither an error nor a reason
  // for a dialog.
  auto d = decide_game_start(settings({(games / "empty").string()}), env, dialogs, err);
  auto* start = std::get_if<GameStart>(&d);
  ASSERT_TRUE(start);
  EXPECT_TRUE(start->use_launcher);
  EXPECT_FALSE(start->source) << "the launcher deals with the folder itself";

  // A "game" folder beside the executable counts as shipped with the program and is recorded with
  // the source Bundled.
  env.exe_dir = games.path();
  fs::create_directories(games / "game");
  testing::write_file(games / "game/velk.pak", bytes_of("x"));
  d = decide_game_start(settings({}), env, dialogs, err);
  // Assigning to `d` replaced the old result, so the pointer into it has to be fetched again.
  start = std::get_if<GameStart>(&d);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->settings.game_dir, (games / "game").string());
  EXPECT_EQ(start->settings.sources.at("game_dir"), (SourcedText{(games / "game").string(), SettingSource::Bundled}));
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(StartPath, AnExplicitFolderWithoutDataEndsWithStatusOneAndACrashLog) {
  Settings s = settings({"--no-launcher", (games / "empty").string()});
  // Opened before the decision so that the failure reaches last_error.txt, and before `s` is moved
  // away on the next line.
  open_log_file(s.paths.config_dir);
  auto d = decide_game_start(std::move(s), env, dialogs, err);
  ASSERT_TRUE(std::holds_alternative<StartExit>(d));
  EXPECT_EQ(std::get<StartExit>(d).status, 1);
  const std::string message = (games / "empty").string() + ": no velk.dat or velk.pak in this folder";
  EXPECT_EQ(err_text(), message + "\n");
  const auto log = testing::read_file(home / ".config/velk/last_error.txt");
  // Looks only for the failure section, as the log holds other text before it.
  EXPECT_THAT(std::string(log.begin(), log.end()), HasSubstr("\nstart-up failure:\n" + message + "\n"));
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(StartPath, AFoundFolderBecomesTheSharedSource) {
  auto d = decide_game_start(settings({"--no-launcher", (games / "good").string()}), env, dialogs, err);
  auto* start = std::get_if<GameStart>(&d);
  ASSERT_TRUE(start);
  EXPECT_FALSE(start->use_launcher);
  ASSERT_TRUE(start->source);
  // The opened source is handed over together with the settings.
  EXPECT_EQ(start->source->folder(), games / "good");
  EXPECT_EQ(start->settings.sources.at("game_dir").source, SettingSource::CommandLine);
}

TEST_F(StartPath, TheFolderDialogLoopsUntilAFolderWithDataOrACancel) {
  // Cancelled at once: status 0 and the usage hint.
  auto d = decide_game_start(settings({"--no-launcher"}), env, dialogs, err);
  ASSERT_TRUE(std::holds_alternative<StartExit>(d));
  EXPECT_EQ(std::get<StartExit>(d).status, 0);
  EXPECT_EQ(err_text(), "no game folder selected (usage: velk <game dir>, see --help)\n");
  EXPECT_THAT(dialogs.calls, ElementsAre(PICKER));

  // A wrong folder: the error box, then the picker again; then a good one,
  // stored in port.cfg before the game starts.
  dialogs.calls.clear();
  // The first answer has no game data and the second one does, so the loop runs exactly twice.
  dialogs.folders = {games / "empty", games / "good"};
  d = decide_game_start(settings({"--no-launcher"}, "scale = 2\n"), env, dialogs, err);
  auto* start = std::get_if<GameStart>(&d);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->source->folder(), games / "good");
  EXPECT_THAT(dialogs.calls,
              ElementsAre(PICKER,
                          "error velk: " + (games / "empty").string() +
                              " has no velk.dat or velk.pak (and sorbgm.dat or sorbgm.pak for the music).\n"
                              "Select the Lantern Vigil folder.",
                          PICKER));
  const auto cfg = testing::read_file(home / ".config/velk/port.cfg");
  // The chosen folder is added after the existing line, which stays as it was.
  EXPECT_EQ(std::string(cfg.begin(), cfg.end()), "scale = 2\ngame_dir = " + (games / "good").string() + "\n");
  // The next start finds it without a dialog.
  dialogs.calls.clear();
  // Passes no port.cfg text, so the file stored by the previous start is the one being read.
  d = decide_game_start(settings({"--no-launcher"}), env, dialogs, err);
  ASSERT_TRUE(std::holds_alternative<GameStart>(d));
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(StartPath, APortCfgFolderWithoutDataOpensThePicker) {
  // The same folder given on the command line ends with status 1. Coming from port.cfg it leads to
  // the picker instead, and cancelling that gives status 0.
  auto d = decide_game_start(settings({"--no-launcher"}, "game_dir = " + (games / "empty").string() + "\n"), env,
                             dialogs, err);
  EXPECT_EQ(std::get<StartExit>(d).status, 0);
  EXPECT_THAT(dialogs.calls, ElementsAre(PICKER));
}

// With "launcher = off" in port.cfg the launcher still stays on its home
// screen while something needs the player: no game data, a crash report of
// the last run, or a row whose value does not parse.
TEST_F(StartPath, TheAutoStartRuleKeepsTheHomeScreenWhileSomethingNeedsThePlayer) {
  struct Case {
    const char* name;
    const char* port_cfg;
    const char* last_error;  // none: no file
    StartState state;
  };
  const Case cases[] = {
      {"launcher on", "launcher = on\ngame_dir = {good}\n", nullptr, StartState::Home},
      {"launcher on, report", "launcher = on\ngame_dir = {good}\n", "boom\n", StartState::Home},
      {"off, no game data", "launcher = off\ngame_dir = {empty}\n", nullptr, StartState::Home},
      {"off, no game folder", "launcher = off\n", nullptr, StartState::Home},
      {"off, a crash report waits", "launcher = off\ngame_dir = {good}\n", "panicked at x\n", StartState::Home},
      {"off, a blank report is none", "launcher = off\ngame_dir = {good}\n", " \n\t\n", StartState::AutoStart},
      {"off, all well", "launcher = off\ngame_dir = {good}\n", nullptr, StartState::AutoStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cfg = c.port_cfg;
    // Puts the real temporary paths in place of {good} and {empty}, which are not known when the
    // table is written. One replacement per name is enough, since a case uses a mark at most once.
    for (const char* folder : {"good", "empty"}) {
      const std::string mark = std::string("{") + folder + "}";
      if (auto at = cfg.find(mark); at != std::string::npos) cfg.replace(at, mark.size(), (games / folder).string());
    }
    // All cases share the home folder, so a report left by the previous case would keep this one
    // on the home screen.
    fs::remove(home / ".config/velk/last_error.txt");
    if (c.last_error) {
      fs::create_directories(home / ".config/velk");
      testing::write_file(home / ".config/velk/last_error.txt", bytes_of(c.last_error));
    }
    const Settings s = settings({}, cfg);
    EXPECT_EQ(auto_start_state(s), c.state);
  }

  // A row whose text does not parse (port.cfg drops such values, the
  // launcher's own rows can hold them).
  const Settings s = settings({}, "launcher = off\ngame_dir = " + (games / "good").string() + "\n");
  Launcher l(s);
  // Shows that this launcher would start the game as it stands, so the change to key_up alone
  // explains the different result below.
  ASSERT_EQ(auto_start_state(false, l), StartState::AutoStart);
  SettingsRow& key_up = *l.rows.row("key_up");
  // One known and one unknown key name: a single bad part makes the whole row invalid.
  key_up.set_value(Value::parse(key_up.entry->kind, "ArrowUp,NoSuchKey"));
  EXPECT_EQ(auto_start_state(false, l), StartState::Home);
}

}  // namespace
}  // namespace velk::start_path_tests
