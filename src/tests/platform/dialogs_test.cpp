/*
 * Checks which command lines the desktop dialogs build for zenity and kdialog, and how they read
 * the answer. Shell scripts stand in for both programs: each writes its arguments to a file beside
 * it, prints a fixed answer and exits with a chosen status. PATH is pointed at their folder, so a
 * picker counts as installed exactly when a test has put its script there. A test calls a dialog
 * and then compares the recorded arguments, which each new run overwrites.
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
    setenv("PATH", bin.path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

  // A program that records its arguments one a line and prints `answer`.
  void program(const std::string& name, const std::string& answer, int status = 0) {
    const fs::path p = bin / name;
    // The script names /bin/sh in full and needs only the shell's own printf, so it runs although
    // PATH leads to no system folder. The answer stands between single quotes and must not contain
    // one itself.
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
  const std::string title = "pick; touch /tmp/velk-pwned $(id) `id` \"q\"";
  EXPECT_EQ(d.pick_folder(title), fs::path("/games/lantern vigil"));
  // The title comes back as one line with its quotes, backquotes and $(id) intact, so no shell has
  // expanded it on the way.
  EXPECT_EQ(args_of("zenity"), "--file-selection\n--directory\n--title\n" + title + "\n");
  EXPECT_FALSE(fs::exists("/tmp/velk-pwned"));

  const std::string_view exts[] = {"toml", "ttf"};
  EXPECT_EQ(d.pick_file("Font", "Fonts", exts), fs::path("/games/lantern vigil"));
  // Each extension becomes a pattern, "ttf" giving "*.ttf", and --directory is absent because a
  // file is wanted.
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
  // The earlier run left this record; with it gone, its absence below proves that kdialog was not
  // started.
  fs::remove(bin / "kdialog.args");
  EXPECT_FALSE(d.pick_folder("t"));
  EXPECT_FALSE(fs::exists(bin / "kdialog.args"));
}

TEST_F(FakePickers, SaveAndOpenDialogsPassNameFiltersAndStartFolder) {
  program("zenity", "/home/p/velk-saves-2024-03-09.zip");
  DesktopDialogs d;
  const std::string_view zip[] = {"zip"};
  const std::string_view replays[] = {"rpy", "RPY"};
  FileDialogRequest r = dialog_add_filter({.title = "Export saves\u2026", .suggested_name = "velk-saves-2024-03-09.zip"},
                                          "zip", zip);
  // The filter keeps its extensions as strings of its own, so the request does not depend on the
  // array passed in.
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].extensions, std::vector<std::string>{"zip"});
  EXPECT_EQ(d.save_file(r), fs::path("/home/p/velk-saves-2024-03-09.zip"));
  EXPECT_EQ(args_of("zenity"),
            "--file-selection\n--save\n--confirm-overwrite\n--title\nExport saves\u2026\n"
            "--filename\nvelk-saves-2024-03-09.zip\n--file-filter=zip | *.zip\n");

  r = dialog_add_filter(r, "Replays", replays);
  r.start_folder = "/saves/replay";
  EXPECT_TRUE(d.open_file(r));
  // Opening leaves the suggested name out and passes the start folder with a slash at its end, so
  // zenity takes it as a folder to show and not as a file to select.
  EXPECT_EQ(args_of("zenity"),
            "--file-selection\n--title\nExport saves\u2026\n--filename\n/saves/replay/\n"
            "--file-filter=zip | *.zip\n--file-filter=Replays | *.rpy *.RPY\n");

  fs::remove(bin / "zenity");
  program("kdialog", "/k.zip");
  EXPECT_EQ(d.save_file(r), fs::path("/k.zip"));
  // kdialog takes the start folder and the suggested name joined into one path, and its filters
  // have the patterns before the label, the reverse of zenity.
  EXPECT_EQ(args_of("kdialog"), "--title\nExport saves\u2026\n--getsavefilename\n/saves/replay/velk-saves-2024-03-09.zip\n"
                                "*.zip|zip\n*.rpy *.RPY|Replays\n");
  r.start_folder.reset();
  EXPECT_TRUE(d.open_file(r));
  // The start path is a positional argument here, so "." fills its place when no folder is set;
  // otherwise the filter would be taken for the path.
  EXPECT_EQ(args_of("kdialog"), "--title\nExport saves\u2026\n--getopenfilename\n.\n*.zip|zip\n*.rpy *.RPY|Replays\n");
}

}  // namespace
}  // namespace velk
