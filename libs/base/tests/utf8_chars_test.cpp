/*
 * Checks decoding UTF-8 one character at a time, encoding it back, and classifying white space.
 */
#include <gtest/gtest.h>

#include "velk/base/text.hpp"

namespace velk::base {
namespace {

TEST(Utf8Chars, DecodesScalarsAndReadsEachBadByteAsReplacement) {
  struct Case {
    std::string_view text;
    std::u32string want;
  };
  const Case cases[] = {
      {"a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80", U"a\u00e9\u3042\U0001F600"},
      {"\xc0\xaf", U"\uFFFD\uFFFD"},          // overlong
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xe3\x81", U"\uFFFD\uFFFD"},          // cut short
      {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    std::u32string got;
    std::string back;
    // utf8_next moves pos itself, so the loop has no step. A bad byte moves it by one: E3 81 gives
    // two replacements here, where utf8_lossy gives one.
    for (std::size_t pos = 0; pos < c.text.size();) {
      got.push_back(utf8_next(c.text, pos));
      utf8_append(back, got.back());
    }
    EXPECT_EQ(got, c.want) << c.text;
    // Replaced bytes cannot be recovered, so only valid text must survive the round trip.
    if (c.want.find(U'\uFFFD') == std::u32string::npos) {
      EXPECT_EQ(back, c.text);
    }
  }
}

TEST(Utf8Chars, WhiteSpaceIsExactlyTheUnicodeSet) {
  const std::u32string yes = U"\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f\u3000";
  // Mostly near misses: U+0008 and U+000E border the tab-to-return range, and U+200B follows
  // U+200A.
  const std::u32string no = U"\u200b\u2060\u180e\ufeff\u0008\u000e\u001c_a\u3001";
  for (char32_t c : yes) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  for (char32_t c : no) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace velk::base
