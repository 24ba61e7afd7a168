/*
 * Tests the desktop file and folder pickers against small shell scripts that take the place of
 * zenity and kdialog. PATH is narrowed to a folder holding only these scripts, each of which
 * writes down its arguments and prints a chosen answer. The tests compare the recorded arguments
 * and the returned path, and check which program is asked first.
 */
#include "platform/dialogs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// PATH holds only a folder of stand-in picker programs while it lives.
class FakePickers : public ::testing::Test {
 protected:
  TempDir bin{"bin"};
  std::string saved_path;

  void SetUp() override {
    if (const char* p = std::getenv("PATH")) saved_path = p;
    // The scripts still run with this PATH because their first line names /bin/sh by its full
    // path.
    setenv("PATH", bin.path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

  // A program that records its arguments one a line and prints `answer`.
  void program(const std::string& name, const std::string& answer, int status = 0) {
    const fs::path p = bin / name;
    // "$@" keeps each argument whole, so a title with blanks stays on one line of the record.
    testing::write_file(p, testing::bytes_of("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (bin / (name + ".args")).string() +
                                             "'\nprintf '%s\\n' '" + answer + "'\nexit " + std::to_string(status) +
                                             "\n"));
    ::chmod(p.c_str(), 0755);
  }
  std::string args_of(const std::string& name) {
    const auto b = testing::read_file(bin / (name + ".args"));
    return {b.begin(), b.end()};
  }
};

TEST_F(FakePickers, ArgumentsReachThePickerUnchangedWithoutAShell) {
  program("zenity", "/games/lantern vigil");
  DesktopDialogs d;
  // A shell would create the file, run `id` or eat the quotes. The title must arrive letter for
  // letter, and the file must not exist afterwards.
  const std::string title = "pick; touch /tmp/velk-pwned $(id) `id` \"q\"";
  EXPECT_EQ(d.pick_folder(title), fs::path("/games/lantern vigil"));
  EXPECT_EQ(args_of("zenity"), "--file-selection\n--directory\n--title\n" + title + "\n");
  EXPECT_FALSE(fs::exists("/tmp/velk-pwned"));

  const std::string_view exts[] = {"toml", "ttf"};
  EXPECT_EQ(d.pick_file("Font", "Fonts", exts), fs::path("/games/lantern vigil"));
  // Each extension becomes a pattern, so "toml" turns into *.toml behind the filter's name.
  EXPECT_EQ(args_of("zenity"), "--file-selection\n--title\nFont\n--file-filter=Fonts | *.toml *.ttf\n");
}

TEST_F(FakePickers, KdialogStandsInAndACancelOrNoProgramGivesNothing) {
  DesktopDialogs d;
  EXPECT_FALSE(d.pick_folder("t")) << "neither program installed";
  program("kdialog", "/from/kdialog");
  EXPECT_EQ(d.pick_folder("t"), fs::path("/from/kdialog"));
  EXPECT_EQ(args_of("kdialog"), "--title\nt\n--getexistingdirectory\n");
  // An installed zenity that is cancelled (status 1) is the answer; kdialog is not asked.
  program("zenity", "", 1);
  // The record of the earlier call is removed, so a new one could only come from asking kdialog
  // again.
  fs::remove(bin / "kdialog.args");
  EXPECT_FALSE(d.pick_folder("t"));
  EXPECT_FALSE(fs::exists(bin / "kdialog.args"));
}

}  // namespace
}  // namespace velk
