/*
 * Runs the desktop multi-file dialog against small shell scripts standing in for picker programs,
 * and checks the returned paths and the arguments handed over. The scripts are added to the PATH
 * directory between calls, so the cases depend on their order: no picker, kdialog alone, then
 * zenity beside it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/dialogs.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

// The multi-file picker through stand-in picker programs on PATH.
TEST(OpenFilesDialog, PicksEveryLineAndPassesTheFilterAsArguments) {
  testing::TempDir bin("bin");
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", bin.path().c_str(), 1);
  auto program = [&](const std::string& name, const std::string& answer, int status) {
    const fs::path p = bin / name;
    // The script saves its arguments one per line, then uses the answer as a printf format, so a
    // written \\n becomes a line break there.
    testing::write_file(p, testing::bytes_of("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (bin / (name + ".args")).string() +
                                             "'\nprintf '" + answer + "'\nexit " + std::to_string(status) + "\n"));
    ::chmod(p.c_str(), 0755);
  };
  auto args_of = [&](const std::string& name) {
    const auto b = testing::read_file(bin / (name + ".args"));
    return std::string(b.begin(), b.end());
  };
  static constexpr std::string_view RPY[] = {"rpy", "RPY"};
  const FileDialogRequest request = dialog_add_filter({.title = "Import replays…"}, "rpy", RPY);
  DesktopDialogs d;
  EXPECT_TRUE(d.open_files(request).empty()) << "no picker installed";

  program("kdialog", "/a/one.rpy\\n/b/two $(id).rpy\\n", 0);
  EXPECT_EQ(d.open_files(request), (std::vector<fs::path>{"/a/one.rpy", "/b/two $(id).rpy"}));
  EXPECT_EQ(args_of("kdialog"), "--title\nImport replays…\n--getopenfilename\n.\n*.rpy *.RPY|rpy\n--multiple\n--separate-output\n");

  // With both programs present zenity is the one expected to run, and its blank second line must
  // not become a path.
  program("zenity", "/c/three.rpy\\n\\n", 0);
  EXPECT_EQ(d.open_files(request), std::vector<fs::path>{"/c/three.rpy"});
  EXPECT_EQ(args_of("zenity"),
            "--file-selection\n--multiple\n--separator=\n\n--title\nImport replays…\n--file-filter=rpy | *.rpy *.RPY\n");
  program("zenity", "", 1);  // cancelled
  EXPECT_TRUE(d.open_files(request).empty());
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace velk
