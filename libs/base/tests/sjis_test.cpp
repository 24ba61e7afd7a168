#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velk/base/sjis.hpp"

namespace velk::base {
namespace {

struct DecodeCase {
  std::string sjis;
  std::string utf8;
};

TEST(Sjis, DecodesTheWebMapping) {
  const std::vector<DecodeCase> cases{
      {"\x5c\x7e", "\\~"},                        // backslash and tilde, not yen and overline
      {"\x80", "\u0080"},                         // 0x80 passes through
      {"\xa1\xb1\xdf", "\uff61\uff71\uff9f"},     // half-width katakana
      {"\x82\xa0\x8a\xbf", "\u3042\u6f22"},       // あ漢
      {"\x81\x5f\x81\x60\x81\x7c", "\uff3c\uff5e\uff0d"},
      {"\x87\x40", "\u2460"},                     // NEC row 13
      {"\xed\x40\xfa\x40", "\u7e8a\u2170"},        // NEC-selected and IBM extensions
      {"\xf0\x40\xf9\xfc", "\ue000\ue757"},        // user-defined rows map to private use
      {"\x82", "\ufffd"},                         // lead byte cut off by the end
      {"\x82\x41", "\ufffdA"},                    // unmapped pair with an ASCII trail keeps the letter
      {"\x85\x80z", "\ufffdz"},                   // unmapped pair with a high trail takes both bytes
      {"\xa0\xfd\xfe\xff", "\ufffd\ufffd\ufffd\ufffd"},
      {"\x82\x0a", "\ufffd\n"},                   // a trail outside the trail range is reread
  };
  for (const auto& c : cases) EXPECT_EQ(sjis_decode(c.sjis), c.utf8) << c.utf8;
}

struct EncodeCase {
  std::string utf8;
  std::string sjis;
};

TEST(Sjis, EncodesTheWebMappingAndWritesOthersAsReferences) {
  const std::vector<EncodeCase> cases{
      {"\\~", "\x5c\x7e"},
      {"\u00a5\u203e", "\x5c\x7e"},               // yen and overline take the ASCII bytes
      {"\u2212", "\x81\x7c"},                      // minus sign becomes the full-width minus
      {"\uff61\uff9f", "\xa1\xdf"},
      {"\u3042\u6f22", "\x82\xa0\x8a\xbf"},
      {"\u2170", "\xfa\x40"},                      // IBM extension, never its NEC-selected copy
      {"\u7e8a", "\xfa\x5c"},
      {"\u2252", "\x81\xe0"},                      // duplicated in row 13: the first code wins
      {"\ue000", "&#57344;"},                      // private use has no code on the way back
      {"a\U0001F600b", "a&#128512;b"},
      {"\u00e9", "&#233;"},
      {std::string("\xff", 1), "&#65533;"},       // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(sjis_encode(c.utf8), c.sjis) << c.utf8;
  EXPECT_TRUE(sjis_encodable("\u3042\u00a5"));
  EXPECT_FALSE(sjis_encodable("\u00e9"));
}

TEST(Sjis, EveryDoubleByteCodeTheEncoderProducesDecodesBack) {
  int pairs = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string text = sjis_decode(bytes);
      if (text.find("\ufffd") != std::string::npos) continue;
      const std::string back = sjis_encode(text);
      if (lead == 0xED || lead == 0xEE || (lead >= 0xF0 && lead <= 0xF9)) continue;
      // Duplicates (row 13 against the IBM rows) encode to their first code,
      // which must itself decode to the same text.
      EXPECT_EQ(sjis_decode(back), text) << std::hex << lead << " " << trail;
      ++pairs;
    }
  }
  EXPECT_GT(pairs, 7000);
}

}  // namespace
}  // namespace velk::base
