/*
 * Follows a crash report from its text to the launcher page that shows it. The launcher picks up
 * last_error.txt from its config folder when it is constructed, so the file has to be written
 * first. The buttons act through replaceable services, which record their calls here, and
 * dismissing removes both the text in memory and the file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "launcher/crash_report.hpp"
#include "launcher/frame.hpp"
#include "launcher/settings_tab.hpp"
#include "platform/crashlog.hpp"
#include "tests/log_capture.hpp"
#include "ui_harness.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

using testing::UiHarness;

// The excerpt starts after the context line and ends at the first line that is exactly a section
// mark, so "backtrace: inline" remains part of the message. Without a context line the whole
// trimmed text is returned.
TEST(CrashReport, ExcerptIsTheMessageOfTheReport) {
  const std::string panic = crash_log_text("2026-01-01 00:00:00", "panic", "panicked at src/a.cpp:3:7\nbad index",
                                           std::string("#0 main\n#1 start"), {"WARN velk: low"});
  const std::string plain = crash_log_text("2026-01-01 00:00:00", "start", "no game data", std::nullopt, {});
  const std::pair<std::string, std::string> cases[] = {
      {panic, "panicked at src/a.cpp:3:7\nbad index"},
      {plain, "no game data"},
      {"  one line only  ", "one line only"},
      {"header\n\nno context line here", "header\n\nno context line here"},
      {"h\n\nctx:\nmessage\nbacktrace: inline\n", "message\nbacktrace: inline"},
      {"h\n\nctx:\nm\nlast warnings:\nw\nbacktrace:\nb", "m"},  // the earlier mark ends it
  };
  for (const auto& [report, excerpt] : cases) EXPECT_EQ(crash_excerpt(report), excerpt) << report;
}

struct Folder {
  testing::TempDir dir;
  std::filesystem::path file() const { return dir.path() / "last_error.txt"; }
  Launcher launcher() const {
    Settings s = Settings::built_in();
    s.paths.config_dir = dir.path();
    return Launcher(s);
  }
};

TEST(CrashReport, CopyOpenAndDismiss) {
  Folder f;
  const std::string report = crash_log_text("t", "panic", "panicked at x.cpp:1:1\nboom", std::nullopt, {});
  std::ofstream(f.file()) << report;
  Launcher l = f.launcher();
  ASSERT_TRUE(l.last_error_text);
  std::vector<std::string> copied;
  std::vector<std::filesystem::path> opened;
  // The callbacks keep references to the two vectors above. The text returned by the second one
  // reports a failure, which the launcher should log.
  SettingsTab tab(CrashReportServices{[&](const std::string& t) { copied.push_back(t); },
                                      [&](const std::filesystem::path& p) -> std::optional<std::string> {
                                        opened.push_back(p);
                                        return "no file manager";
                                      }});
  // The launcher keeps a plain pointer, so tab has to outlive the harness; it is declared first
  // and thus destroyed last.
  l.settings_tab = &tab;
  UiHarness h(std::move(l), FrameGeometry{1600, 1600, {}, 1});
  EXPECT_TRUE(h.painted("The last run ended with an error:"));
  EXPECT_TRUE(h.painted("panicked at x.cpp:1:1\nboom"));
  EXPECT_TRUE(h.painted(f.file().string()));
  // Clicks just inside the corner of the painted text, so the buttons are found by label and not
  // by fixed positions.
  auto click = [&](std::string_view text) {
    const auto r = h.where(text);
    ASSERT_TRUE(r) << text;
    h.click(r->x0 + 2, r->y0 + 4);
  };
  click("Copy report");
  EXPECT_EQ(copied, std::vector<std::string>{report});
  {
    testing::LogCapture log;
    click("Open folder");
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{f.dir.path()});
    EXPECT_EQ(log.lines, std::vector<std::string>{"warn velk::launcher: " + f.dir.path().string() + ": no file manager"});
  }
  EXPECT_TRUE(std::filesystem::exists(f.file()));
  click("Dismiss");
  EXPECT_FALSE(h.launcher().last_error_text);
  EXPECT_FALSE(std::filesystem::exists(f.file()));
  h.frame();
  EXPECT_FALSE(h.painted("The last run ended with an error:"));
  // A new launcher on the same folder finds no report to load.
  EXPECT_FALSE(f.launcher().last_error_text) << "gone for good";
}

TEST(CrashReport, NoConfigFolderOffersNeitherPathNorOpen) {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  Launcher l(s);
  // Set by hand, since without a config folder there is no file to load it from.
  l.last_error_text = "velk last error\n\npanic:\nboom\n";
  UiHarness h(std::move(l), FrameGeometry{1600, 1600, {}, 1});
  EXPECT_TRUE(h.painted("boom"));
  EXPECT_TRUE(h.painted("Copy report"));
  EXPECT_TRUE(h.painted("Dismiss"));
  EXPECT_FALSE(h.painted("Open folder"));
}

TEST(CrashReport, AMissingOpenerIsAFailureText) {
  testing::TempDir empty;
  const char* old = std::getenv("PATH");
  // Copied at once, because setenv may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  setenv("PATH", empty.path().c_str(), 1);
  const auto err = open_folder_in_desktop(empty.path());
  // Restored before the checks, since a failed ASSERT leaves the test early.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "No such file or directory");
}

}  // namespace
}  // namespace velk
