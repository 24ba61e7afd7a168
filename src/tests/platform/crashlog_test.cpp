/*
 * Drives the crash logger through the ordinary log calls and checks its outlets: the ring of
 * recent warnings, velk.log, the notices and last_error.txt. A warning or error passes from the
 * log's record hook into the ring and, once open_log_file has named the config folder, into the
 * file. The same call decides where a crash log goes, so tests that expect one open the log file
 * first. This state belongs to the process and not to a test, which is why the fixture resets it
 * on both sides. Panics end the process and therefore run in forked children, whose files the
 * parent reads afterwards.
 */
#include "platform/crashlog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/version.hpp"
#include "velk/base/panic.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string read_text(const fs::path& p) {
  auto b = testing::read_file(p);
  return std::string(b.begin(), b.end());
}

// Counts only lines closed by a line feed: "a\nb" gives just "a", and an empty text gives no
// lines. A record cut off before its line feed would therefore be missing from the counts below.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

[[noreturn]] void throw_uncaught(const char* what) { throw std::runtime_error(what); }

// The crash logger installed over a fresh log state, removed afterwards.
class CrashLog : public ::testing::Test {
 protected:
  TempDir config{"config"};
  void SetUp() override {
    // The reset comes before the hook is installed, so nothing left by an earlier test can show up
    // in this one's ring or file.
    reset_log_state_for_tests();
    install_logger();
  }
  void TearDown() override {
    // The hook goes first, so no later log line can be recorded into the state that is cleared
    // below. The filter is global too and would otherwise stay "off" for the next test.
    base::log::set_record_hook({});
    base::log::set_filter("info");
    reset_log_state_for_tests();
  }
};

TEST_F(CrashLog, KeepsTheLastThirtyWarningsAndEveryLineInTheFile) {
  base::log::set_filter("off");  // the console shows nothing; the record still gets everything
  base::log::info("velk::test", "not recorded");
  open_log_file(config.path());
  for (int i = 1; i <= 31; ++i) base::log::warn("velk::test", "warning {}", i);
  base::log::error("velk::app", "two\nlines");

  const auto ring = recent_warnings();
  // 31 warnings and one error make 32 records. The ring holds 30, so warnings 1 and 2 have dropped
  // out and warning 3 is the oldest.
  ASSERT_EQ(ring.size(), 30u);
  EXPECT_THAT(ring.front(), ::testing::EndsWith(" WARN velk::test: warning 3"));
  EXPECT_THAT(ring.back(), ::testing::EndsWith(" ERROR velk::app: two\nlines"));
  // Comparing lengths checks the fixed width of the time stamp without depending on the clock.
  EXPECT_EQ(ring.front().size(), std::string("2024-05-06 07:08:09 WARN velk::test: warning 3").size());

  const auto file = lines_of(read_text(config / "velk.log"));
  // The same 32 records take 33 lines, because the error holds a line feed of its own: the
  // warnings fill 0 to 30, the error 31 and 32.
  ASSERT_EQ(file.size(), 33u);
  EXPECT_THAT(file[0], ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} WARN "
                                               "velk::test: warning 1"));
  EXPECT_EQ(file[32], "lines");

  // Opening again starts the file afresh.
  open_log_file(config.path());
  EXPECT_EQ(read_text(config / "velk.log"), "");
}

// The settings warn before the file is opened (its folder comes from them):
// the file starts with what was recorded until then.
TEST_F(CrashLog, TheFileStartsWithTheLinesRecordedBeforeItWasOpened) {
  base::log::set_filter("off");
  base::log::warn("velk::settings", "port.cfg: line \"x\" is not `key = value`; ignored");
  open_log_file(config.path());
  base::log::warn("velk::test", "after");
  const auto file = lines_of(read_text(config / "velk.log"));
  ASSERT_EQ(file.size(), 2u);
  EXPECT_THAT(file[0], ::testing::EndsWith(" WARN velk::settings: port.cfg: line \"x\" is not `key = value`; ignored"));
  EXPECT_THAT(file[1], ::testing::EndsWith(" WARN velk::test: after"));
  // Only the first opening takes them.
  open_log_file(config.path());
  EXPECT_EQ(read_text(config / "velk.log"), "");
}

TEST_F(CrashLog, TheFileTakesALineOnlyWhileAtMostTheLimitWasWritten) {
  open_log_file(config.path());
  // "YYYY-MM-DD HH:MM:SS WARN t: " is 28 bytes, the line feed one more.
  const std::size_t first = LOG_FILE_LIMIT - 29;
  // 28 bytes of prefix, LOG_FILE_LIMIT - 29 of text and one line feed land exactly on the limit.
  // The check looks at what is already written, not at the size the new line would lead to, so one
  // more line goes in whole and the one after it is dropped.
  base::log::warn("t", "{}", std::string(first, 'x'));
  ASSERT_EQ(fs::file_size(config / "velk.log"), LOG_FILE_LIMIT);
  base::log::warn("t", "at the limit: still written");
  base::log::warn("t", "past it: dropped");
  const std::string text = read_text(config / "velk.log");
  EXPECT_THAT(text, ::testing::EndsWith(" WARN t: at the limit: still written\n"));
  EXPECT_EQ(recent_warnings().size(), 3u) << "the ring is not limited by the file";
}

TEST_F(CrashLog, NoticesAreDeduplicatedByNameAndKeepTheLastFour) {
  push_notice("score.dat", "No space left on device");
  push_notice("score.dat", "Permission denied");
  // With score.dat these are five different names for four places, so the oldest, score.dat, is
  // pushed out.
  for (std::string_view n : {"velk.cfg", "replay/a", "replay/b", "port.cfg"}) push_notice(n, "e");
  std::vector<Notice> out;
  while (auto n = pop_notice()) out.push_back(*n);
  EXPECT_THAT(out, ElementsAre(Notice{"velk.cfg", "e"}, Notice{"replay/a", "e"}, Notice{"replay/b", "e"},
                               Notice{"port.cfg", "e"}));

  // score.dat was pushed out earlier and is accepted again here: only notices still waiting count
  // as duplicates.
  push_notice("score.dat", "No space left on device");
  push_notice("score.dat", "Permission denied");
  EXPECT_EQ(pop_notice(), (Notice{"score.dat", "No space left on device"})) << "the first detail stays";
}

TEST(CrashLogText, LaysOutTheHeaderTheMessageAndTheOptionalBlocks) {
  const std::string v(program_version());
  // Without a backtrace and warnings their headings are left out too, and the text ends right
  // after the message.
  EXPECT_EQ(crash_log_text("2024-05-06 07:08:09", "start-up failure", "/g: no velk.dat", std::nullopt, {}),
            "velk last error\ntime: 2024-05-06 07:08:09\nversion: " + v +
                "\nplatform: linux-x86_64\n\nstart-up failure:\n/g: no velk.dat\n");
  // The backtrace comes without a final line feed; the layout adds it, then an empty line before
  // the next block.
  EXPECT_EQ(crash_log_text("T", "panic", "panicked at a.cpp:1:2:\nboom", std::string("  0: main\n  1: start"),
                           {"w1", "w2"}),
            "velk last error\ntime: T\nversion: " + v +
                "\nplatform: linux-x86_64\n\npanic:\npanicked at a.cpp:1:2:\nboom\n\nbacktrace:\n  0: main\n  1: "
                "start\n\nlast warnings:\nw1\nw2\n");
  // A backtrace of nothing but white space counts as none.
  EXPECT_THAT(crash_log_text("T", "panic", "m", std::string(" \n\t "), {}), ::testing::Not(HasSubstr("backtrace")));
}

TEST_F(CrashLog, WritesLastErrorOnlyWithAConfigFolder) {
  EXPECT_FALSE(write_crash_log("start-up failure", "m", std::nullopt));
  base::log::warn("velk::launcher", "before the folder was known");
  open_log_file(config.path());
  const auto path = write_crash_log("start-up failure", "m", std::nullopt);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, config / "last_error.txt");
  const auto lines = lines_of(read_text(*path));
  // Four header lines, an empty one, the heading at 5, the message at 6, another empty one, then
  // the warnings heading at 8 and its single entry at 9.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[5], "start-up failure:");
  EXPECT_EQ(lines[8], "last warnings:");
  EXPECT_THAT(lines[9], HasSubstr(" WARN velk::launcher: before the folder was known"));
}

// A panic in a child process: the hook writes the crash log with the caller's
// location and a backtrace, then the process ends with 101.
TEST_F(CrashLog, APanicWritesTheCrashLogAndExitsWith101) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
  const fs::path dir = config.path();
  EXPECT_EXIT(
      {
        open_log_file(dir);
        install_panic_hook();
        base::log::warn("velk::test", "a warning before it");
        base::panic("the invariant broke");
      },
      ::testing::ExitedWithCode(101), "the invariant broke");
  const std::string text = read_text(dir / "last_error.txt");
  EXPECT_THAT(text, StartsWith("velk last error\n"));
  // The location must be in this file, where base::panic is called, and not inside the panic code
  // itself. Line and column are left open so that edits above do not break the test.
  EXPECT_THAT(text, ::testing::ContainsRegex(std::string("\npanic:\npanicked at .*crashlog_test.cpp:[0-9]+:[0-9]+:\n")));
  EXPECT_THAT(text, HasSubstr(":\nthe invariant broke\n\nbacktrace:\n"));
  EXPECT_THAT(text, HasSubstr("\nlast warnings:\n"));
  EXPECT_THAT(text, HasSubstr("WARN velk::test: a warning before it"));

  // Without this the second half could pass on the file the first child left behind.
  fs::remove(dir / "last_error.txt");
  EXPECT_EXIT(
      {
        open_log_file(dir);
        install_panic_hook();
        // Leaving a noexcept function by an exception goes to std::terminate.
        []() noexcept { throw_uncaught("nobody caught me"); }();
      },
      ::testing::ExitedWithCode(101), "nobody caught me");
  // This child never calls base::panic: the hook also covers std::terminate and takes the message
  // from the exception in flight.
  EXPECT_THAT(read_text(dir / "last_error.txt"), HasSubstr("uncaught exception: nobody caught me"));
}

}  // namespace
}  // namespace velk
