/*
 * Checks the table of built-in texts, the printf-like formatter and the lookup of translations. A
 * reference of kind, index and variant selects a table row. Resolving it formats the Shift-JIS
 * default and keeps the reference and arguments as the text's origin. Expanding later turns that
 * origin into a key, looks it up in a pack, and either formats the translation with the kept
 * arguments or falls back to the default.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velk/base/sjis.hpp"
#include "velk/output/text_ref.hpp"

namespace velk::output {
namespace {

TextNode num(std::int64_t n) { return TextNode::number(n); }
TextNode txt(std::string s) { return TextNode::plain(std::move(s)); }

// The callback hands text arguments over as their raw bytes, without translation, and expects text
// nodes only.
std::string fmt_text(std::string_view f, std::vector<TextNode> args) {
  return format_text(f, args, [](const TextNode& n) { return n.as_text()->text; });
}

TEST(BuiltinTexts, TriplesRunInTableOrderAndEveryRowIsWellFormed) {
  const auto t = text_ref_triples();
  ASSERT_EQ(t.size(), 131u);
  EXPECT_EQ(t[0], TextRef::make(0, 0, 0));
  EXPECT_EQ(t[1], TextRef::make(0, 1, 0));
  EXPECT_EQ(t.back(), TextRef::make(29, 0, 0));
  // The kinds in the order the table lists them.
  std::vector<int> kinds;
  // Adds a kind only when it differs from the previous one, so a kind split into two separate runs
  // would be listed twice and fail the comparison. Kind 17 does come after 19: the order is the
  // table's, not the numeric one.
  for (TextRef r : t)
    if (kinds.empty() || kinds.back() != r.kind()) kinds.push_back(r.kind());
  EXPECT_EQ(kinds, (std::vector<int>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                     15, 16, 18, 19, 17, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
  // The variant changes faster than the index: both variants of an index stand next to each other.
  EXPECT_EQ(t[31], TextRef::make(3, 0, 0));
  EXPECT_EQ(t[32], TextRef::make(3, 0, 1));

  std::set<std::string> keys;
  std::uint32_t previous_shot = 0;
  for (TextRef r : t) {
    const BuiltinText b = builtin_text(r);
    EXPECT_FALSE(b.text.empty()) << text_key(r);
    // Every default text reaches the game side as Shift-JIS without loss.
    EXPECT_TRUE(base::sjis_encodable(b.text)) << text_key(r);
    // The patch key is empty for exactly these three kinds, and the location is zero for kind 21
    // alone.
    EXPECT_EQ(b.patch_key.empty(), r.kind() == 8 || r.kind() == 13 || r.kind() == 21) << text_key(r);
    EXPECT_EQ(b.location == 0, r.kind() == 21) << text_key(r);
    if (r.kind() == 20) {
      // Each row of kind 20 lies 20 below the one before it. The first row has no predecessor to
      // compare with.
      if (r.index() > 0) {
        EXPECT_EQ(b.location, previous_shot - 20);
      }
      previous_shot = b.location;
    }
    keys.insert(text_key(r));
  }
  EXPECT_EQ(keys.size(), 131u);  // no two rows share a port key
}

// The port key is built from the row's name and numbers, while the patch key is a separate string.
// For kind 3 only the lowest bit of the variant chooses between bomb and last, so variant 3 reads
// as 1.
TEST(BuiltinTexts, KeysAndPatchKeys) {
  struct Case {
    TextRef ref;
    const char* key;
    const char* patch;
  };
  const std::vector<Case> cases{
      {TextRef::make(0, 3), "menu.top.3", "pallen Menu Practice Start"},
      {TextRef::make(1, 9), "menu.option.9", "pallen Option Quit"},
      {TextRef::make(2, 9), "menu.key.9", "pallen Key ShotSlow"},
      {TextRef::make(3, 2, 0), "bomb.2.bomb", "orvik Bomb Corra B"},
      {TextRef::make(3, 4, 0), "bomb.4.bomb", "pallen Bomb Tamsin A focused"},
      {TextRef::make(3, 4, 1), "bomb.4.last", "velk Bomb Tamsin Last"},
      {TextRef::make(3, 7, 3), "bomb.7.last", "velk Bomb Wenna Last"},  // bit 0 of the variant
      {TextRef::make(6), "unknown8", "velk_????????"},
      {TextRef::make(9, 6), "music.warning.6", "velk Music Room spoiler 7"},
      {TextRef::make(17, 5), "spell.diff.5", "velk Spell Practice Last Word"},
      {TextRef::make(20, 0), "shot.0", "velk Stats Arlen & Veska"},
      {TextRef::make(20, 4), "shot.4", "velk Stats Arlen"},
      {TextRef::make(20, 12), "shot.12", "velk Stats Total (All Characters)"},
      {TextRef::make(21, 221, 1), "spell.hint.221.1", ""},
      {TextRef::make(26), "stats.row", "velk Stats Character Format"},
      {TextRef::make(40, 2), "menu.top.2", "velk Menu Spell Practice"},  // unknown kinds read as kind 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_key(c.ref), c.key);
    EXPECT_EQ(builtin_text(c.ref).patch_key, c.patch) << c.key;
  }
  // These three rows differ only in length, with 8, 9 and 5 marks, so a mix-up would show nowhere
  // but here.
  EXPECT_EQ(builtin_text(TextRef::make(6)).text, "？？？？？？？？");
  EXPECT_EQ(builtin_text(TextRef::make(7)).text, "？？？？？？？？？");
  EXPECT_EQ(builtin_text(TextRef::make(8)).text, "？？？？？");
  EXPECT_EQ(builtin_text(TextRef::make(26)).text, "%s %6d %6d %6d %6d %6d %6d");
}

TEST(BuiltinTexts, RowsKeepTheirFormatArguments) {
  // The conversions each format row's callers pass arguments for.
  const auto conversions = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i] == '%') {
        std::size_t j = i + 1;
        while (j < s.size() && (s[j] == '.' || (s[j] >= '0' && s[j] <= '9'))) ++j;
        out += s.substr(i, j - i + 1);
        // Continues after the conversion letter, so the second sign of a doubled percent does not
        // start another conversion.
        i = j;
      }
    return out;
  };
  EXPECT_EQ(conversions(builtin_text(TextRef::make(14)).text), "%s%s");
  EXPECT_EQ(conversions(builtin_text(TextRef::make(15)).text), "%s%s%s");
  EXPECT_EQ(conversions(builtin_text(TextRef::make(18)).text), "%s");
  EXPECT_EQ(conversions(builtin_text(TextRef::make(22)).text), "%3d%3d");
  EXPECT_EQ(conversions(builtin_text(TextRef::make(23)).text), "%.2d%.2d%.2d");
  EXPECT_EQ(conversions(builtin_text(TextRef::make(24)).text), "%.2d%.2d%.2d");
  for (TextRef r : text_ref_triples()) {
    // Kind 26 is skipped too, because the key test compares its whole format string. Any other row
    // must hold no conversion at all.
    if (r.kind() == 14 || r.kind() == 15 || r.kind() == 18 || r.kind() == 22 || r.kind() == 23 || r.kind() == 24 || r.kind() == 26)
      continue;
    EXPECT_EQ(conversions(builtin_text(r).text), "") << text_key(r);
  }
}

// Index 203 of kind 21 stops although 221 is a row, so an upper limit alone would not do. The last
// case fails on a variant of 2.
TEST(BuiltinTexts, IndexOutsideItsKindStopsTheProgram) {
  EXPECT_DEATH(builtin_text(TextRef::make(0, 9)), "out of range");
  EXPECT_DEATH(builtin_text(TextRef::make(3, 8)), "out of range");
  EXPECT_DEATH(builtin_text(TextRef::make(21, 203)), "out of range");
  EXPECT_DEATH(builtin_text(TextRef::make(21, 204, 2)), "out of range");
}

struct FormatCase {
  const char* format;
  std::vector<TextNode> args;
  std::string out;
};

TEST(FormatText, FlagsWidthPrecisionAndArgumentKinds) {
  // In the first case the precision pads the digits to 007, the sign makes four characters and the
  // width adds one space. Zero fill goes between sign and digits instead, giving -0007. The
  // smallest 64-bit number has no positive counterpart, so its digits cannot come from plain
  // negation. Unlike C's printf, precision 0 still prints a zero value as 0, and a format that
  // ends inside a conversion writes its fill.
  const std::vector<FormatCase> cases{
      {"%5.3d|", {num(-7)}, " -007|"},
      {"%05d|", {num(-7)}, "-0007|"},
      {"%-5d|", {num(42)}, "42   |"},
      {"%-05d|", {num(42)}, "42   |"},     // '-' wins over '0'
      {"%05.1d|", {num(42)}, "   42|"},    // a precision turns zero fill off
      {"%.0d %.3d", {num(0), num(5)}, "0 005"},
      {"%d", {num(INT64_MIN)}, "-9223372036854775808"},
      {"%3s|%-3s|", {txt("a"), txt("b")}, "  a|b  |"},
      {"%s|%d|", {num(5), txt("t")}, "||"},  // wrong kinds give only their fill, arguments used up
      {"%4s|%d", {num(5), num(6)}, "    |6"},
      {"%x%d", {num(1), num(2)}, "2"},       // an unknown conversion eats its argument
      {"%d %3d|", {num(1)}, "1    |"},        // arguments used up: only the fill
      {"100%% %5%|", {}, "100%     %|"},
      {"end%5", {}, "end     "},
      {"end%", {}, "end"},
      {"end%-0", {}, "end"},
      {"%.d", {num(0)}, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_text(c.format, c.args), c.out) << c.format;
}

TEST(FormatText, HugeWidthsAndOutputAreCapped) {
  // Twenty digits do not fit in 64 bits, so the width must stop at its limit while it is read
  // rather than wrap round to a small number.
  EXPECT_EQ(fmt_text("%99999999999999999999d", {num(1)}).size(), MAX_FORMAT_WIDTH);
  EXPECT_EQ(fmt_text("%.70000d", {num(1)}).size(), MAX_FORMAT_WIDTH);
  std::string many;
  // Forty times 65535 asks for 2,621,400 bytes, so it is the limit on the whole output that cuts
  // in, not the one on a single width.
  for (int i = 0; i < 40; ++i) many += "%65535%";
  EXPECT_EQ(fmt_text(many, {}).size(), MAX_FORMATTED_BYTES);
}

TEST(TextRefs, ResolveFormatsTheShiftJisDefaultAndKeepsItsArguments) {
  const TextNode row = resolve(TextRef::make(26), {txt("x"), num(1), num(22), num(333), num(4444), num(55555), num(666666)});
  // Each number is right-aligned in six columns after a separating space, so 1 follows five spaces
  // of fill and the separator.
  EXPECT_EQ(row.as_text()->text, "x      1     22    333   4444  55555 666666");
  const auto& origin = std::get<BuiltinOrigin>(row.as_text()->origin);
  // The arguments must survive formatting, because a translated format is filled with them again
  // later.
  ASSERT_TRUE(origin.args);
  EXPECT_EQ(origin.args->size(), 7u);

  const TextNode time = resolve(TextRef::make(23), {num(1), num(2), num(3)});
  // The stored text is Shift-JIS and has to be decoded before comparing. Precision 2 turns 1, 2, 3
  // into 01:02:03.
  EXPECT_EQ(base::sjis_decode(time.as_text()->text), "起動してからの時間　01:02:03");

  const TextNode plain = to_nodes(TextRef::make(11));
  EXPECT_EQ(plain.as_text()->text, base::sjis_encode("取得率"));
  // A text made without arguments records that there were none, which is distinct from an empty
  // list.
  EXPECT_FALSE(std::get<BuiltinOrigin>(plain.as_text()->origin).args);
}

TEST(TextRefs, OriginKeys) {
  struct Case {
    TextOrigin origin;
    std::optional<std::string> key;
  };
  // The last number of a message or ending origin selects the file, and the numbers before it
  // select the entry. For a spell the first number selects name, owner or comment, so the 9 in the
  // name case leaves no trace in its key. Ending file 14 has no name, which gives no key rather
  // than a made-up one.
  const std::vector<Case> cases{
      {MsgOrigin{3, 7, 0}, "msg/msg1a.dat/3/7"},
      {MsgOrigin{0, 1, 12}, "msg/msg4dm.dat/0/1"},
      {MsgOrigin{0, 1, 32}, "msg/msg8d.dat/0/1"},
      {SpellOrigin{0, 9, 12}, "spell/12/name"},
      {SpellOrigin{1, 0, 12}, "spell/12/owner"},
      {SpellOrigin{5, 3, 12}, "spell/12/comment3"},
      {EndingTextOrigin{4, 13}, "end/staff00b.end/4"},
      {EndingTextOrigin{4, 14}, std::nullopt},
      {MusicTitleOrigin{6}, "music/6/title"},
      {MusicCommentOrigin{6, 2}, "musiccmt/6/2"},
      {BuiltinOrigin{std::nullopt, TextRef::make(3, 1, 1)}, "builtin/bomb.1.last"},
      {PlainOrigin{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text_origin_key(c.origin), c.key) << c.key.value_or("none");
}

TEST(TextRefs, ExpandPrefersThePackAndFallsBackToTheGamesText) {
  const PackTexts none;
  const PackTexts pack{{"builtin/spell.percent", "Capture rate"},
                       {"builtin/spell.score_line", "High score of %s"},
                       {"spell/4/name", "Lamp Sign"},
                       {"end/end00a.end/0", "unused"}};
  const TextNode percent = to_nodes(TextRef::make(11));
  EXPECT_EQ(expand(none, percent), "取得率");
  EXPECT_EQ(expand(pack, percent), "Capture rate");

  const TextNode name = TextNode::with_origin(base::sjis_encode("灯符"), SpellOrigin{0, 0, 4});
  const TextNode score = resolve(TextRef::make(18), {name});
  EXPECT_EQ(expand(none, score), "灯符のハイスコア");
  // Translation works from the inside out: the name becomes Lamp Sign first and is then put into
  // the translated format.
  EXPECT_EQ(expand(pack, score), "High score of Lamp Sign");

  // No translation of the format: the default text, with its text argument still translated.
  const TextNode owner = resolve(TextRef::make(15), {name, txt("Hard"), num(3)});
  EXPECT_EQ(expand(pack, owner), "使用者：Lamp Sign　難易度：Hard　");

  // Texts without a key, or with no entry, show their own bytes.
  EXPECT_EQ(expand(pack, TextNode::with_origin(base::sjis_encode("終"), EndingTextOrigin{0, 14})), "終");
  EXPECT_EQ(expand(pack, TextNode::with_origin(base::sjis_encode("曲"), MusicTitleOrigin{1})), "曲");
  // A number has no origin to look up and is shown in decimal.
  EXPECT_EQ(expand(pack, num(-12)), "-12");
}

}  // namespace
}  // namespace velk::output
