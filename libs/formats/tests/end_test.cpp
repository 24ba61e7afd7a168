#include <gtest/gtest.h>

#include "velk/formats/end.hpp"
#include "velk/testing/end_writer.hpp"

namespace velk::formats::end_tests {
namespace {

EndScript script(std::string_view s, std::size_t pos = 0) {
  return EndScript{std::vector<std::uint8_t>(s.begin(), s.end()), pos};
}

std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

TEST(EndScript, ReadNumberLeavesTheCursorAtTheLineEnd) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    std::int32_t value;
    std::size_t pos;
  } cases[] = {
      {"  -12\nnext", -12, 5},             // stops on the line feed
      {"+7x rest\nnext", 7, 8},            // the letter and the rest of the line skipped
      {"abc", 0, 3},                       // no line end: the cursor at the end
      {"\t42", 42, 3},
      {"5\r\n", 5, 2},                     // a carriage return is part of the line's rest
      {"9\0\0\0x"sv, 9, 4},                // the run of zero bytes after the number is swallowed
      {"-", 0, 1},
      {"4294967297\n", 1, 10},             // 32-bit wrap-around
      {"2147483648\n", -2147483647 - 1, 10},
      {"-2147483648\n", -2147483647 - 1, 11},
      {"-5x", -5, 3},                      // a sign before a line that runs to the end still counts
      {"", 0, 0},
      {"60 20\r\n", 60, 2},              // a blank separates operands: left for the next number
  };
  for (const auto& c : cases) {
    EndScript s = script(c.text);
    EXPECT_EQ(s.read_number(), c.value) << c.text;
    EXPECT_EQ(s.pos, c.pos) << c.text;
  }
}

TEST(EndScript, OperandsOnOneLineReadInTurn) {
  const struct {
    std::string_view text;
    std::vector<std::int32_t> values;
    std::size_t pos;
  } cases[] = {
      {" 60 20\r\nnext", {60, 20}, 7},
      {"\t1\t-2  +3\n", {1, -2, 3}, 9},
      {" 5 x 7\n", {5, 0, 0}, 6},  // a word among the numbers ends them: the line is passed over
      {" 60 20", {60, 20, 0}, 6},
  };
  for (const auto& c : cases) {
    EndScript s = script(c.text);
    std::vector<std::int32_t> got;
    for (std::size_t i = 0; i < c.values.size(); ++i) got.push_back(s.read_number());
    EXPECT_EQ(got, c.values) << c.text;
    EXPECT_EQ(s.pos, c.pos) << c.text;
  }
}

TEST(EndScript, ReadWordStopsAtTheLineFeed) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    std::size_t start;
    std::string word;
    std::size_t pos;
  } cases[] = {
      {"staff00b.end\r\n@w", 0, "staff00b.end", 13},  // CR skipped, cursor on the LF
      {"pic.jpg trailing\r junk\nx", 0, "pic.jpg trailing", 22},
      {"\0\0\0x"sv, 0, "", 3},                          // a run of zero bytes is swallowed
      {"name", 0, "name", 4},
      {"ab\x82\xa0\n", 0, "ab\xef\xbf\xbd\xef\xbf\xbd", 4},  // Shift-JIS is not UTF-8: replaced
      {"@F x", 3, "x", 4},
      {"x", 5, "", 5},                                  // past the end: nothing, cursor kept
  };
  for (const auto& c : cases) {
    EndScript s = script(c.text, c.start);
    EXPECT_EQ(s.read_word(), c.word) << c.text;
    EXPECT_EQ(s.pos, c.pos) << c.text;
  }
}

TEST(EndScript, ReadTextKeepsShiftJisPairsTogether) {
  const std::string eighty(80, 'a');
  const struct {
    const char* name;
    std::string text;
    std::string bytes;
    std::size_t pos;
  } cases[] = {
      {"a line of 80 bytes gives 66", eighty + "\n", std::string(66, 'a'), 66},
      {"stops before the line end", "ab\r\nc", "ab", 2},
      {"odd byte at the end of the file gets a 0", "abc", std::string("abc\0", 4), 4},
      {"a trail byte of value 10 stays in its pair", "\x81\nxy\n", "\x81\nxy", 4},
      {"a trail byte of value 13 stays in its pair", "\x82\rz", std::string("\x82\rz\0", 4), 4},
      {"an odd count before the line end takes the LF as a trail byte", "abc\nd\n", "abc\nd\n", 6},
      {"empty line", "\nx", "", 0},
      {"zero byte first", std::string("\0ab", 3), "", 0},
  };
  for (const auto& c : cases) {
    EndScript s = script(c.text);
    const auto got = s.read_text();
    EXPECT_EQ(text_of(got), c.bytes) << c.name;
    EXPECT_EQ(got.size() % 2, 0u) << c.name;
    EXPECT_EQ(s.pos, c.pos) << c.name;
  }
}

TEST(EndScript, SampleScriptReadsAsCommandsAndLines) {
  EndScript s{testing::sample_end()};
  // A small interpreter walk: commands take their operands, lines their text,
  // then the line breaks are skipped.
  std::vector<std::string> seen;
  while (!s.at_end()) {
    if (s.text[s.pos] == '@') {
      const char command = static_cast<char>(s.text[s.pos + 1]);
      s.pos += 2;
      std::string out(1, command);
      if (command == 's' || command == 'w' || command == 'r') {
        out += " " + std::to_string(s.read_number());
        out += " " + std::to_string(s.read_number());
      } else if (command != 'z') {
        out += " " + std::to_string(s.read_number());
      }
      seen.push_back(out);
      while (!s.at_end() && s.text[s.pos] != '\n') ++s.pos;
    } else {
      seen.push_back("text " + text_of(s.read_text()));
    }
    while (!s.at_end() && (s.text[s.pos] == '\r' || s.text[s.pos] == '\n')) ++s.pos;
  }
  const std::vector<std::string> expected = {
      "s 8 4", "c 16777215", "0 60", "w 60 60", "text The lanterns burned till dawn.",
      "text \x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8 ...", "r 240 60", "text And so the vigil was kept.",
      "w 120 30", "M 3", "2 90", "w 90 90", "z"};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace velk::formats::end_tests
