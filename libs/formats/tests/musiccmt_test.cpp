/*
 * Checks how the music comment parser turns raw bytes into entries of a key, a title and comment
 * lines. Table rows pair a text with its complete expected result, so one vector comparison covers
 * splitting, order and leftovers together. Further tests pin the limit on entries and feed the
 * parser with text from the test writer under several line ends.
 */
#include <gtest/gtest.h>

#include "velk/formats/musiccmt.hpp"
#include "velk/testing/music_writer.hpp"

namespace velk::formats::musiccmt_tests {
namespace {

using testing::bytes_of;

MusicComment entry(std::string_view key, std::string_view title, std::vector<std::string_view> lines = {}) {
  MusicComment c{bytes_of(key), bytes_of(title), {}};
  for (auto l : lines) c.lines.push_back(bytes_of(l));
  return c;
}

std::vector<MusicComment> parse(std::string_view s) { return parse_musiccmt(bytes_of(s)); }

TEST(MusicComments, EntriesKeysTitlesAndLines) {
  // Shared by the rows that differ only in line ends, blank lines or leading text, which must all
  // parse to the same value.
  const std::vector<MusicComment> two = {entry("a.mid", "Title A", {"one", "two"}), entry("b.mid", "Title B")};
  const struct {
    const char* name;
    std::string text;
    std::vector<MusicComment> entries;
  } cases[] = {
      {"empty", "", {}},
      {"no @", "just text\r\nmore\r\n", {}},
      {"text before the first @ is ignored", "junk\r\n@a.mid\r\nTitle A\r\none\r\ntwo\r\n@b.mid\r\nTitle B\r\n", two},
      {"LF only", "@a.mid\nTitle A\none\ntwo\n@b.mid\nTitle B\n", two},
      {"blank lines and lone CRs", "\n\n@a.mid\r\n\r\n\r\nTitle A\r\r\none\n\n\ntwo\n\r\n@b.mid\nTitle B", two},
      {"@ alone", "@", {entry("", "")}},
      {"key at the end", "@key\r\n", {entry("key", "")}},
      {"title at the end", "@key\r\nTitle", {entry("key", "Title")}},
      {"spaces kept", "@ a b \r\n  Title  \r\n  line \r\n", {entry(" a b ", "  Title  ", {"  line "})}},
      {"a title starting with @ is the title", "@k\r\n@not a key\r\nline\r\n", {entry("k", "@not a key", {"line"})}},
      {"an @ inside a comment line is text", "@k\nT\nsay@x\nT2\n", {entry("k", "T", {"say@x", "T2"})}},
      {"after 7 lines the rest are passed over; an @ in them starts an entry",
       "@k\nT\n1\n2\n3\n4\n5\n6\n7\neight@n.mid\nTN\nnine\n",
       {entry("k", "T", {"1", "2", "3", "4", "5", "6", "7"}), entry("n.mid", "TN", {"nine"})}},
      {"nine lines keep seven", "@k\nT\n1\n2\n3\n4\n5\n6\n7\n8\n9\n", {entry("k", "T", {"1", "2", "3", "4", "5", "6", "7"})}},
      {"Shift-JIS bytes kept raw", "@k\n\x96\xe9\n", {entry("k", "\x96\xe9")}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.entries) << c.name;
}

TEST(MusicComments, AtMostThirtyTwoEntries) {
  std::string text;
  // The keys run from track0.mid to track39.mid, eight entries more than the limit.
  for (int i = 0; i < 40; ++i) text += "@track" + std::to_string(i) + ".mid\r\nTitle\r\nline\r\n";
  const auto entries = parse(text);
  ASSERT_EQ(entries.size(), MUSIC_COMMENT_MAX_ENTRIES);
  // The last key shows which entries survive: keeping the first 32 ends at track31.mid, while
  // keeping the last 32 would end at track39.mid.
  EXPECT_EQ(entries.back().key, bytes_of("track31.mid"));
}

TEST(MusicComments, WriterRoundTrips) {
  const auto sample = testing::sample_music_comments();
  // The doubled line feed puts an empty line after each real one, so it round-trips only while the
  // parser skips blank lines.
  for (const char* line_end : {"\r\n", "\n", "\n\n"}) {
    EXPECT_EQ(parse_musiccmt(testing::write_musiccmt(sample, line_end, "; music room comments")), sample) << line_end;
  }
}

}  // namespace
}  // namespace velk::formats::musiccmt_tests
