/*
 * Checks the start screen's two text helpers against tables of cases: one turns the message of a
 * failed start into the key of the text that explains it, the other writes the user's home folder
 * as ~ in such a message. Both work on strings alone, so no launcher is built.
 */
#include <gtest/gtest.h>

#include "launcher/start_screen.hpp"

namespace velk {
namespace {

TEST(StartScreenTexts, ClassifyStartError) {
  struct Case {
    const char* message;
    const char* key;
  };
  // Access denied has two numbers, 13 on Linux and 5 on Windows. A message that fits no rule gets
  // the general text.
  const Case cases[] = {
      {"cannot open /home/al/g/velk.dat (os error 2)", "err_missing"},
      {"reading x: os error 20)", "start_failed_body"},  // 20 is not 2
      {"Permission denied (os error 13)", "err_denied"},
      {"Access is denied. (os error 5)", "err_denied"},
      {"velk.dat: archive entry not found", "err_missing"},  // the earlier rule wins
      {"not a DRVA archive", "err_damaged"},
      {"index truncated", "err_damaged"},
      {"stage data missing or short", "err_damaged"},
      {"velk.pak: pack manifest hash mismatch; the file is damaged or cut short", "err_damaged"},
      {"the game cannot go on: a.ecl not in pack (in velk.pak); the game data is damaged or incomplete", "err_damaged"},
      {"something else", "start_failed_body"},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_start_error(c.message), c.key) << c.message;
}

TEST(StartScreenTexts, ShortenHome) {
  struct Case {
    const char* message;
    std::optional<std::string_view> home;
    const char* out;
  };
  // The home folder is replaced only where its name ends, at a slash, quote, colon or the end of
  // the text. A longer sibling such as /home/al2 is passed over and the search goes on behind it.
  const Case cases[] = {
      {"open /home/al/g/velk.dat: no such file", "/home/al", "open ~/g/velk.dat: no such file"},
      {"in /home/al", "/home/al", "in ~"},
      {"'/home/al' and \"/home/al\" or /home/al: x", "/home/al", "'~' and \"~\" or ~: x"},
      {"sibling /home/al2/g stays", "/home/al", "sibling /home/al2/g stays"},
      {"/home/al2 then /home/al/x", "/home/al", "/home/al2 then ~/x"},
      {"root / stays", "/", "root / stays"},
      {"no home", std::nullopt, "no home"},
      {"empty home", "", "empty home"},
      {"bad \xff/x", "\xff", "bad \xff/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(shorten_home(c.message, c.home), c.out) << c.message;
}

}  // namespace
}  // namespace velk
