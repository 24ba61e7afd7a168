/*
 * Checks how program arguments become either Settings or an outcome with a text and an exit
 * status. Two helpers unwrap the expected side of that result and throw on the other, so the
 * tables of cases can compare plain values. Most tests call the parser and the help text directly.
 * The last part, present only when VELK_HAS_PROGRAM is defined, runs the built program through a
 * shell to confirm the same exit statuses and messages from outside.
 */
#include "app/cli.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "log_capture.hpp"
#include "velk/testing/build_paths.hpp"

namespace velk::cli_tests {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// For arguments that must parse. An error is thrown with the parser's text, which makes the test
// fail with a readable reason.
Settings parsed(std::vector<std::string> args) {
  auto r = build_command_line(Settings::defaults_with_sources(), args);
  if (!r) throw std::runtime_error(r.error().text);
  return std::move(*r);
}

// The reverse of parsed(): for arguments that must end the program early. A request for help
// counts as such an outcome too, not only an error.
CliOutcome outcome(std::vector<std::string> args) {
  auto r = build_command_line(Settings::defaults_with_sources(), args);
  if (r) throw std::runtime_error("parsed");
  return r.error();
}

TEST(CommandLineHelp, ListsEveryOptionUnderItsHeadingWithEnvAndDefault) {
  Settings s;
  s.paths.config_dir = "/home/u/.config/velk";
  const std::string help = help_text(s);
  EXPECT_THAT(help, StartsWith("Sorano Vigil (Lantern Vigil) engine port\n"));
  std::size_t at = 0;
  for (std::string_view heading : GROUP_TITLES) {
    // Each search starts where the previous heading was found, so the headings must also appear in
    // the order of GROUP_TITLES.
    const auto found = help.find("\n" + std::string(heading) + ":\n", at);
    ASSERT_NE(found, std::string::npos) << heading;
    at = found;
  }
  EXPECT_THAT(help, HasSubstr("--scale <1-4>\n          window size 640x480 times this (native) (VELK_SCALE, default 1)\n"));
  EXPECT_THAT(help, HasSubstr("(also the first plain argument) (VELK_DIR)\n"));
  EXPECT_THAT(help, HasSubstr("--fullscreen[=<on|off>]\n"));
  EXPECT_THAT(help, HasSubstr("--seed <N>\n"));
  EXPECT_THAT(help, HasSubstr("--session-rng <N>\n"));
  EXPECT_THAT(help, HasSubstr("--brightness <50-200>\n"));
  EXPECT_THAT(help, HasSubstr("--clrd <SHOT,ANY[,NC]>\n"));
  EXPECT_THAT(help, HasSubstr("--scale-filter <SCALE_FILTER>\n"));
  EXPECT_THAT(help, HasSubstr("[possible values: smooth, sharp, nearest]"));
  EXPECT_THAT(help, HasSubstr("(SHT_DUMP, default off)"));
  // The switch-off and underscore spellings are accepted by the parser but are kept out of the
  // help.
  EXPECT_THAT(help, ::testing::Not(HasSubstr("--no-fullscreen")));
  EXPECT_THAT(help, ::testing::Not(HasSubstr("--game_dir")));
  // The bracket is left open in the expected text because a default may follow the variable name.
  for (const Entry& e : ENTRIES) EXPECT_THAT(help, HasSubstr(std::string(e.help) + " (" + std::string(e.env)));
  EXPECT_THAT(help, ::testing::EndsWith("\nport.cfg: /home/u/.config/velk/port.cfg"));
  EXPECT_THAT(help_text(Settings{}), ::testing::EndsWith("\nport.cfg: (no config dir)"));
}

TEST(CommandLine, OptionsSwitchesAndThePositionalFolder) {
  // The rows fix the less obvious rules. A switch takes the next word only if it reads as a value,
  // so "off" is consumed while "/games/x" becomes the folder. The later of two opposite switches
  // wins, --game-dir beats a plain folder given before it, an empty value leaves the folder unset,
  // and after "--" even "-weird" is a folder.
  const struct {
    std::vector<std::string> args;
    bool fullscreen;
    std::optional<std::string> game_dir;
  } cases[] = {
      {{"--fullscreen", "/games/x"}, true, "/games/x"},
      {{"--fullscreen", "off", "/games/x"}, false, "/games/x"},
      {{"--fullscreen=yes"}, true, std::nullopt},
      {{"--no-fullscreen", "--fullscreen"}, true, std::nullopt},
      {{"--fullscreen", "--no-fullscreen"}, false, std::nullopt},
      {{"--no_fullscreen"}, false, std::nullopt},
      {{"/games/x", "--game-dir", "/games/y"}, false, "/games/y"},
      {{"--dir", "/games/x"}, false, "/games/x"},
      {{"--game_dir", "/games/x"}, false, "/games/x"},
      {{"--game-dir="}, false, std::nullopt},
      {{"--", "-weird"}, false, "-weird"},
  };
  for (const auto& c : cases) {
    const Settings s = parsed(c.args);
    EXPECT_EQ(s.fullscreen, c.fullscreen) << ::testing::PrintToString(c.args);
    EXPECT_EQ(s.game_dir, c.game_dir) << ::testing::PrintToString(c.args);
  }
  // Values are trimmed, so " 2 " is stored as 2 and its source text as "2". Volumes are given in
  // percent and kept as fractions: 40 becomes 0.4.
  const Settings s = parsed({"--scale", " 2 ", "--volume_bgm", "40", "--volume-se", "30", "/g"});
  EXPECT_EQ(s.scale, 2u);
  EXPECT_EQ(s.volume_bgm, 0.4f);
  EXPECT_EQ(s.volume_se, 0.3f);
  EXPECT_EQ(s.sources.at("scale"), (SourcedText{"2", SettingSource::CommandLine}));
  EXPECT_EQ(parsed({"--stage=idx:3", "--rank=x"}).stage, 3);
}

// A switch whose key has an underscore: its switch-off option is spelled with
// dashes, or with the key as written after "no_"; a mix of the two is unknown.
TEST(CommandLine, SwitchOffOptionOfAKeyWithAnUnderscore) {
  for (const char* spelling : {"--no-integer-scale", "--no_integer_scale"}) {
    EXPECT_FALSE(parsed({"--integer-scale", spelling}).integer_scale) << spelling;
  }
  // The bad option comes before --help and decides the outcome, hence status 2. In the table below
  // "-h" comes first and wins over "--bogus".
  const CliOutcome o = outcome({"--no-integer_scale", "--help"});
  EXPECT_EQ(o.exit_status(), 2);
  EXPECT_THAT(o.text, StartsWith("error: unexpected argument '--no-integer_scale' found\n"));
}

TEST(CommandLine, UsageErrorsAndHelpOutcomes) {
  const struct {
    std::vector<std::string> args;
    std::string_view message;  // "" for help
  } cases[] = {
      {{"--scale", "9"}, "error: invalid value '9' for '--scale <1-4>': expected 1-4\n"},
      {{"--vsync=2"}, "error: invalid value '2' for '--vsync[=<on|off>]': expected 1/0, true/false or on/off\n"},
      {{"--scale="}, "error: invalid value '' for '--scale <1-4>': expected a number\n"},
      {{"--version"}, "error: unexpected argument '--version' found\n"},
      {{"-x"}, "error: unexpected argument '-x' found\n"},
      {{"/a", "/b"}, "error: unexpected argument '/b' found\n"},
      {{"--scale"}, "error: a value is required for '--scale <1-4>' but none was supplied\n"},
      {{"--no-vsync=on"}, "error: unexpected value 'on' for '--no-vsync' found; no more were expected\n"},
      {{"\xff"}, "error: invalid UTF-8 was detected in one or more arguments\n"},
      {{"--help"}, ""},
      {{"-h", "--bogus"}, ""},
  };
  for (const auto& c : cases) {
    const CliOutcome o = outcome(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(o.exit_status(), 0);
      EXPECT_THAT(o.text, StartsWith("Sorano Vigil"));
    } else {
      EXPECT_EQ(o.exit_status(), 2) << c.message;
      EXPECT_THAT(o.text, StartsWith(c.message));
      // Usage errors carry the usage line after the message, which is why the message itself is
      // compared only as a prefix.
      EXPECT_THAT(o.text, HasSubstr("Usage: velk [OPTIONS] [GAME DIR]"));
    }
  }
}

TEST(CommandLine, ValidatedValuesApplyWithoutRejections) {
  // Created before the parse so that it catches whatever the parse logs. A value that passed
  // validation must not be rejected again when it is applied.
  testing::LogCapture log;
  Settings s = parsed({"--seed", "+12", "--touch-side", "left", "--invuln"});
  EXPECT_EQ(s.seed, 12);
  EXPECT_TRUE(s.touch_side);
  EXPECT_TRUE(s.invuln);
  EXPECT_TRUE(log.lines.empty());
}

#ifdef VELK_HAS_PROGRAM
// Runs the built program; returns its exit status and what it wrote.
int run(const std::string& args, std::string& out) {
  // The cleared environment keeps the caller's variables from changing the settings, and the
  // made-up home gives a predictable port.cfg path. Error output is merged into standard output
  // because popen reads only the latter.
  const std::string cmd = std::string("env -i HOME=/nonexistent-velk-home ") + velk::testing::program_path() + " " + args + " 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the command and returns a wait status, not an exit code, so it has to be
  // unpacked. An abnormal end becomes -1, which no expected status equals.
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VelkProgram, HelpExitsZeroAndABadScaleExitsTwo) {
  std::string help, error;
  EXPECT_EQ(run("--help", help), 0);
  EXPECT_THAT(help, HasSubstr("Recording/tools:"));
  // This path follows from the HOME value that run() sets.
  EXPECT_THAT(help, HasSubstr("port.cfg: /nonexistent-velk-home/.config/velk/port.cfg\n"));
  EXPECT_EQ(run("--scale 9", error), 2);
  EXPECT_THAT(error, HasSubstr("expected 1-4"));
  for (const char* spelling : {"--no-integer-scale", "--no_integer_scale"}) {
    std::string out;
    EXPECT_EQ(run(std::string(spelling) + " --help", out), 0) << spelling;
  }
  std::string mixed;
  EXPECT_EQ(run("--no-integer_scale --help", mixed), 2);
  EXPECT_THAT(mixed, HasSubstr("unexpected argument '--no-integer_scale'"));
}
#endif

}  // namespace
}  // namespace velk::cli_tests
