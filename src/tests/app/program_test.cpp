// The built program started as a new user would, with HOME a fresh folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "velk/testing/build_paths.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using ::testing::HasSubstr;

#ifdef VELK_HAS_PROGRAM
class Program : public ::testing::Test {
 protected:
  TempDir home{"home"};
  TempDir games{"games"};
  fs::path config() const { return home / ".config/velk"; }

  // The program's exit status; its standard output and error together in `out`.
  int run(const std::string& args, std::string& out) {
    const std::string cmd = "env -i HOME=" + home.path().string() + " " + velk::testing::program_path() + " " + args + " 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string text_of(const fs::path& p) {
    const auto b = testing::read_file(p);
    return {b.begin(), b.end()};
  }
};

TEST_F(Program, HelpTouchesNoLogFile) {
  std::string out;
  EXPECT_EQ(run("--help", out), 0);
  EXPECT_FALSE(fs::exists(config() / "velk.log"));
}

TEST_F(Program, AnExplicitFolderWithoutDataOnTheDirectPathExitsOne) {
  fs::create_directories(games / "empty");
  std::string out;
  EXPECT_EQ(run("--no-launcher " + (games / "empty").string(), out), 1);
  EXPECT_EQ(out, (games / "empty").string() + ": no velk.dat or velk.pak in this folder\n");
  EXPECT_THAT(text_of(config() / "last_error.txt"), HasSubstr("\nstart-up failure:\n"));
  EXPECT_TRUE(fs::exists(config() / "velk.log"));
}

TEST_F(Program, WithoutADisplayTheEventLoopCannotStart) {
  // env -i leaves no DISPLAY: the window system cannot start, which is fatal.
  testing::write_game_folder(games / "g");
  std::string out;
  EXPECT_EQ(run("--no-launcher " + (games / "g").string(), out), 101) << out;
  EXPECT_THAT(out, HasSubstr("event loop"));
  EXPECT_THAT(text_of(config() / "last_error.txt"), HasSubstr("event loop"));
}
#endif

}  // namespace
}  // namespace velk
