/*
 * Runs the launcher's update section frame by frame and checks the texts it paints, the addresses
 * it opens and the stage it keeps. UpdateLauncher puts a scripted reply behind the check hook,
 * UiHarness lets the check start in the frames its constructor runs, finish_check joins the
 * worker, and one more frame shows the result. WithJob goes on from there and places self-update
 * states by hand. Some tests change environment variables of the whole process and put them back
 * before they end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher/frame.hpp"
#include "launcher/settings_tab.hpp"
#include "launcher/update_section.hpp"
#include "tests/log_capture.hpp"
#include "ui_harness.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::update_section_tests {
namespace {

using testing::UiHarness;

const FrameGeometry TALL{1600, 4000, {}, 1};
// The tag is higher than the built-in version 0.1.6 that make() sets, so the release counts as
// newer. It carries an installer, the checksum list and its signature.
constexpr std::string_view NEWER = R"({"tag_name":"v0.2.0","html_url":"https://example.invalid/releases/0.2.0",
  "assets":[{"name":"velk-0.2.0-windows-nsis.exe","browser_download_url":"https://example.invalid/dl/setup.exe"},
            {"name":"SHA256SUMS","browser_download_url":"https://example.invalid/dl/SHA256SUMS"},
            {"name":"SHA256SUMS.sig","browser_download_url":"https://example.invalid/dl/SHA256SUMS.sig"}]})";
// The tag's leading "v" is not shown: "v0.2.0" becomes "0.2.0".
constexpr std::string_view AVAILABLE = "Version 0.2.0 is available";

// A launcher over a config folder whose update check is answered by the
// test: the reply, and how often it was asked.
struct UpdateLauncher {
  testing::TempDir dir{"update-section"};
  // Shared, because the hook and the fetch function inside each check hold copies of it; atomic,
  // because the fetch can run on the check's worker while the test reads the count.
  std::shared_ptr<std::atomic<int>> checks = std::make_shared<std::atomic<int>>(0);
  std::string reply = std::string(NEWER);
  PackageKind kind = BUILD_PACKAGE_KIND;

  // Set reply and kind before calling this: the hook takes copies, so later changes to the members
  // do not reach a launcher already made.
  Launcher make(bool update_check = true) {
    Settings s = Settings::built_in();
    s.paths.config_dir = dir.path();
    s.update_check = update_check;
    Launcher l(s);
    // A lambda here also keeps UiHarness::offline from replacing the check, since that looks for
    // the plain function update_check_for_process.
    l.update_hooks.check = [checks = checks, reply = reply, kind = kind] {
      UpdateCheck c;
      c.kind = kind;
      c.built_in = "0.1.6";
      // A fixed time keeps the real clock out of the result.
      c.now = [] { return std::int64_t(1'000'000); };
      c.fetch = [checks, reply](std::stop_token) -> Expected<std::string, std::string> {
        ++*checks;
        return reply;
      };
      return c;
    };
    return l;
  }
};

// Changes the flag in a copy of the row's value and hands it back through set_value, as one whole
// value. The key must name an existing row.
void set_flag(Launcher& l, std::string_view key, bool on) {
  SettingsRow& row = *l.rows.row(key);
  Value v = row.value;
  v.flag = on;
  row.set_value(std::move(v));
}

// Waits for the check's worker to end.
void finish_check(UiHarness& h) {
  // No worker exists when the check was off, and a thread can be joined just once, hence the test.
  // Joining alone changes nothing on screen: callers run another frame to see the reply.
  if (h.launcher().update_phase.check_worker.joinable()) h.launcher().update_phase.check_worker.join();
}

TEST(UpdateSection, TheCheckStartsOnceAtTheFirstFrameWhenTheRowAllowsIt) {
  {  // turned off on this screen before the tab was shown: no check, and none later
    UpdateLauncher u;
    Launcher l = u.make();
    // The harness lays out two frames while it is built, so the other tab and the flag have to be
    // set before the launcher is moved into it.
    l.active_tab = 1;
    set_flag(l, "update_check", false);
    UiHarness h(std::move(l), TALL);
    h.launcher().active_tab = 0;
    h.frame();
    EXPECT_EQ(h.launcher().update_phase.stage, UpdatePhase::Stage::Off);
    // Turning the row on again must not start a late check: the decision was taken once and the
    // stage stays Off.
    set_flag(h.launcher(), "update_check", true);
    h.frame();
    EXPECT_EQ(h.launcher().update_phase.stage, UpdatePhase::Stage::Off);
    EXPECT_EQ(*u.checks, 0);
  }
  {  // off in the settings at start
    UpdateLauncher u;
    UiHarness h(u.make(false), TALL);
    EXPECT_EQ(h.launcher().update_phase.stage, UpdatePhase::Stage::Off);
    EXPECT_EQ(*u.checks, 0);
  }
  {  // turned off after the check started: its release is still shown
    UpdateLauncher u;
    UiHarness h(u.make(), TALL);
    // The constructor's frames have already started the check, with no call from the test.
    EXPECT_EQ(h.launcher().update_phase.stage, UpdatePhase::Stage::Started);
    set_flag(h.launcher(), "update_check", false);
    finish_check(h);
    h.frame();
    EXPECT_TRUE(h.painted(AVAILABLE));
    EXPECT_TRUE(h.painted("What is new"));
    EXPECT_TRUE(h.painted("Download"));
    EXPECT_FALSE(h.painted("Update"));  // this build never offers it
    // Three frames have run by now, two in the constructor and one here, yet the service was asked
    // once.
    EXPECT_EQ(*u.checks, 1);
  }
}

TEST(UpdateSection, TheOverrideFileShowsTheDialogInTheFirstFrameWithoutAThread) {
  UpdateLauncher u;
  const auto file = u.dir / "newer.json";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the launcher reads it.
  std::ofstream(file) << NEWER;
  setenv("VELK_UPDATE_JSON", file.c_str(), 1);
  Launcher l = u.make();
  l.update_hooks.check = update_check_for_process;
  // LauncherUi is used directly because UiHarness would run two frames and wrap this check; here
  // the very first frame has to show the dialog.
  LauncherUi ui(std::move(l));
  bool repaint = false;
  ui.layout(TALL, 0, repaint);
  unsetenv("VELK_UPDATE_JSON");
  EXPECT_FALSE(ui.launcher.update_phase.check_worker.joinable());
  bool shown = false;
  for (const render::Shape& s : ui.last_shapes)
    shown |= s.kind == render::Shape::Kind::Text && s.galley && s.galley->text == AVAILABLE;
  EXPECT_TRUE(shown);
  // An answer from the override file is not stored in the config folder.
  EXPECT_FALSE(std::filesystem::exists(u.dir / "update_check.json"));
}

// A stand-in opener first on PATH that records its arguments.
struct RecordingOpener {
  testing::TempDir bin{"opener"};
  // Read before the constructor body changes PATH, so that the destructor can put it back.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  RecordingOpener() {
    // Each argument is appended with a "|" after it, so calls add up: opening A and then B leaves
    // "A|B|". The test can thus tell the number of calls as well as their addresses.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s|' \"$@\" >> " << (bin / "opened").string() << "\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);
    // The old folders stay behind the new one, since the script itself still needs the system's
    // programs.
    setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
  }
  ~RecordingOpener() { setenv("PATH", old_path.c_str(), 1); }
  std::string opened() const {
    // Before the first call there is no such file; the read then gives an empty string, which
    // stands for "nothing opened".
    std::ifstream in(bin / "opened");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(UpdateSection, DownloadAndNotesOpenTheirAddressesWithTheDesktopsOpener) {
  UpdateLauncher u;
  // Without assets there is no installer address, so both buttons lead to the same page.
  u.reply = R"({"tag_name":"0.2.0","html_url":"https://example.invalid/releases/0.2.0"})";
  UiHarness h(u.make(), TALL);
  finish_check(h);
  h.frame();
  RecordingOpener opener;
  h.click_on(h.where("Download"));
  EXPECT_EQ(opener.opened(), "https://example.invalid/releases/0.2.0|");  // no installer: the release page
  h.click_on(h.where("What is new"));
  EXPECT_EQ(opener.opened(), "https://example.invalid/releases/0.2.0|https://example.invalid/releases/0.2.0|");
}

TEST(UpdateSection, OnlyHttpsAddressesAreOpened) {
  UpdateLauncher u;
  // With no assets, Download falls back to this address, which has the wrong scheme.
  u.reply = R"({"tag_name":"0.2.0","html_url":"file:///etc/passwd"})";
  UiHarness h(u.make(), TALL);
  finish_check(h);
  h.frame();
  RecordingOpener opener;
  // Created just before the click, so records from the check are not in the list. The whole list
  // is compared below, which also rules out a second warning.
  testing::LogCapture log;
  h.click_on(h.where("Download"));
  EXPECT_EQ(opener.opened(), "");
  EXPECT_EQ(log.lines, std::vector<std::string>{"warn velk::launcher: file:///etc/passwd: not an https address"});
}

// A dialog whose self-update job the test places in a state.
struct WithJob {
  UpdateLauncher u;
  // Optional, because the harness runs frames as soon as it is built; the launcher's kind and
  // hooks must be ready before emplace.
  std::optional<UiHarness> h;
  // offered: a Windows build, whose release has an installer to offer.
  explicit WithJob(bool offered) {
    // Has to come before make(), which copies the kind into the hook.
    if (offered) u.kind = PackageKind::WindowsNsis;
    Launcher l = u.make();
    l.update_hooks.self_update_enabled = offered;
    h.emplace(std::move(l), TALL);
    finish_check(*h);
    h->frame();
  }
  // Replaces the job with one that has no running worker, so the state stays as placed until the
  // test changes it. The cancel flag is new as well: a cancel clicked in an earlier state does not
  // carry over.
  void state(UpdateState s) {
    auto job = std::make_unique<SelfUpdateHandles>();
    job->state = std::make_shared<UpdateStateSlot>(std::move(s));
    job->cancel = std::make_shared<std::atomic<bool>>(false);
    h->launcher().update_phase.job = std::move(job);
  }
};

TEST(UpdateSection, TheDialogFollowsTheSelfUpdatesState) {
  WithJob w(true);
  UiHarness& h = *w.h;
  EXPECT_TRUE(h.painted("Update"));  // offered where the build enables it
  // The fraction is shown as a whole percentage: 0.42 gives "42%".
  w.state(Downloading{true, 0.42f});
  h.frame();
  EXPECT_TRUE(h.painted("Downloading version 0.2.0\u2026 42%"));
  h.click_on(h.where("Cancel"));
  // The click just raises the flag. With no worker to react to it, the state is still Downloading.
  EXPECT_TRUE(h.launcher().update_phase.job->cancel->load());
  w.state(Downloading{false, 0});
  h.frame();
  // Without a known total the percentage is left out, but the space before it remains in the text.
  EXPECT_TRUE(h.painted("Downloading version 0.2.0\u2026 "));
  w.state(UpdateCancelled{});
  h.frame();
  EXPECT_TRUE(h.painted("The update was cancelled."));
  EXPECT_TRUE(h.painted("Update"));
  EXPECT_TRUE(h.painted("Download"));
  w.state(Verifying{});
  EXPECT_EQ(h.frame(), LauncherAction::None);
  EXPECT_TRUE(h.painted("Checking the download\u2026"));
  // painted() compares whole texts, so "Checking the download…" does not count as the button.
  EXPECT_FALSE(h.painted("Download"));
  w.state(Installing{});
  // Installing is the state that makes the frame ask the launcher to quit; Verifying, just above,
  // returns None.
  EXPECT_EQ(h.frame(), LauncherAction::Quit);
  EXPECT_TRUE(h.painted("Installing\u2026 the launcher closes now and the game starts again when the update is in."));
}

TEST(UpdateSection, FailureLines) {
  using K = SelfUpdateError::Kind;
  // Network and Install add their detail to the line, Sums and Signature share one line, and
  // states still in progress give no line at all.
  const std::pair<UpdateState, std::optional<std::string>> cases[] = {
      {Failed{{K::Network, "900 of 1000 bytes"}}, "Download failed: 900 of 1000 bytes"},
      {Failed{{K::Sums, ""}}, "The release has no checksum for the installer; use Download."},
      {Failed{{K::Signature, ""}}, "The release has no checksum for the installer; use Download."},
      {Failed{{K::Hash, ""}}, "The download does not match its SHA-256 checksum and was deleted."},
      {Failed{{K::Install, "Permission denied"}}, "The installer could not start: Permission denied"},
      {UpdateCancelled{}, "The update was cancelled."},
      {Downloading{}, std::nullopt},
      {Verifying{}, std::nullopt},
      {Installing{}, std::nullopt},
  };
  for (const auto& [state, line] : cases) EXPECT_EQ(update_failure_line(UiLanguage::English, state), line);
}

TEST(UpdateSection, UpdateStartsASelfUpdateWhoseOutcomeShowsBelowTheRow) {
  WithJob w(true);
  UiHarness& h = *w.h;
  // The build's key is absent: the worker refuses before any request.
  h.launcher().update_hooks.key.reset();
  h.click_on(h.where("Update"));
  ASSERT_TRUE(h.launcher().update_phase.job);
  // After the join the outcome is settled, so a single frame is enough to show it. The job itself
  // stays in place, as its state is what the frame reads.
  h.launcher().update_phase.job->worker.join();
  h.frame();
  EXPECT_TRUE(h.painted("The release has no checksum for the installer; use Download."));
  EXPECT_TRUE(h.painted("Update"));
}

TEST(UpdateSection, TheDeveloperLineListsChangedDeveloperSettingsWhileTheSwitchIsOff) {
  UpdateLauncher u;
  Launcher l = u.make(false);
  std::vector<std::string> labels;
  // Takes the first two boolean developer rows outside the Cheats group and flips them away from
  // their built-in values. Labels are collected in row order, the order in which the painted line
  // lists them.
  for (SettingsRow& row : l.rows.rows) {
    if (labels.size() == 2) break;
    if (!row.entry->developer || row.entry->kind.tag != EntryTag::Bool ||
        row.entry->group == static_cast<std::uint8_t>(Group::Cheats))
      continue;
    set_flag(l, row.entry->key, !row.value.flag);
    labels.emplace_back(row.entry->label);
  }
  // Guards the two index accesses below.
  ASSERT_EQ(labels.size(), 2u);
  l.developer_shown = false;
  UiHarness h(std::move(l), TALL);
  const std::string line = "Developer settings active: " + labels[0] + ", " + labels[1];
  EXPECT_TRUE(h.painted(line));
  h.launcher().developer_shown = true;
  h.frame();
  EXPECT_FALSE(h.painted(line));
}

TEST(UpdateSection, TheBundledFilesNote) {
  UpdateLauncher u;
  Launcher l = u.make(false);
  // Set before the harness is built, so its first frames already know of it.
  l.rows.game_dir_bundled = true;
  UiHarness h(std::move(l), TALL);
  EXPECT_TRUE(h.painted("This build uses its own bundled game files; a folder chosen here is used for this run only."));
}

}  // namespace
}  // namespace velk::update_section_tests
