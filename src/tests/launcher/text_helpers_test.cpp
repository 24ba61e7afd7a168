#include <gtest/gtest.h>

#include "imui_fixture.hpp"
#include "launcher/text_helpers.hpp"

namespace velk {
namespace {

using testing::fixed_text_layout;

TEST(TextHelpers, FitPathKeepsTheLastComponent) {
  Painter p(1.0f, fixed_text_layout());
  auto w = [&](const std::string& s) { return p.layout(s, {render::TextFont::Proportional, 14}, {})->width; };
  struct Case {
    const char* path;
    std::string fits;  // the width is this text's
    const char* expected;
  };
  const Case cases[] = {
      // Four or more components never show the whole path.
      {"/home/user/games/lv", std::string(200, 'x'), "/home/…/lv"},
      {"/home/user/games/lv", "/home/…/lv", "/home/…/lv"},
      {"/home/user/games/lv", "/…/lv", "/…/lv"},
      {"/home/user/games/lv", "…/lv", "…/lv"},
      // Backslashes only: they are the separator.
      {"C:\\Games\\lv", std::string(200, 'x'), "C:\\Games\\lv"},
      {"C:\\Games\\lv", "C:\\…\\lv", "C:\\…\\lv"},
      // Trailing separators go before splitting.
      {"/data/", "/data", "/data"},
      {"/data/x/", std::string(200, 'x'), "/data/x"},
      // Mixed separators: the slash, splitting at both.
      {"a\\bb/c", "…/c", "…/c"},
      // Nothing fits: the last component cut down between two marks, down to none.
      {"/home/user/games/longname", "…/lon…", "…/lon…"},
      {"/home/user/games/lv", "", "…/…"},
      {"lv", "", "…/…"},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_path(p, c.path, w(c.fits)), c.expected) << c.path << " in " << c.fits;
}

TEST(TextHelpers, WrappedLabelBalancesItsLines) {
  std::vector<float> wraps;
  Painter p(1.0f, fixed_text_layout(&wraps));
  const render::TextStyle font{render::TextFont::Proportional, 10};  // 5 points a character
  // One line: the layout at the full width, laid out once.
  auto one = wrapped_label(p, "short", font, {}, 200);
  EXPECT_EQ(one->rows.size(), 1u);
  EXPECT_EQ(wraps, std::vector<float>{200});
  wraps.clear();
  wrapped_label(p, "short", font, {}, 4);
  EXPECT_EQ(wraps, std::vector<float>{10});
  // Greedy at 100 points: "aaaa bbbb cccc dddd" (95) and "ee"; balanced: two lines of about equal length.
  wraps.clear();
  auto two = wrapped_label(p, "aaaa bbbb cccc dddd ee", font, {}, 100);
  ASSERT_EQ(two->rows.size(), 2u);
  EXPECT_EQ(two->rows[0].text, "aaaa bbbb");
  EXPECT_EQ(two->rows[1].text, "cccc dddd ee");
  EXPECT_EQ(wraps.size(), 14u);
  EXPECT_EQ(wraps.back(), std::ceil(wraps.back()));
}

TEST(TextHelpers, EllipsesAfterLatinAndCyrillicBecomeFullStops) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Change…", "Change..."},
      {"…", "..."},
      {"Сменить…", "Сменить..."},
      {"Ё…", "Ё..."},
      {"変更…", "変更…"},
      {"Ѐ…", "Ѐ…"},  // U+0400 is outside the letters that take full stops
      {"a……", "a...…"},
      {"no mark", "no mark"},
  };
  for (const Case& c : cases) EXPECT_EQ(adjust_ellipses(c.in), c.out) << c.in;
}

TEST(TextHelpers, ValueHintsAndChoiceTexts) {
  const std::string_view three[] = {"auto", "ja", "en"};
  struct Case {
    EntryKind kind;
    const char* hint;
  };
  const Case cases[] = {
      {EntryKind{EntryTag::Bool}, ""},
      {EntryKind{EntryTag::Range, 1, 4}, "1-4"},
      {EntryKind{EntryTag::Range, 0, 8192}, "N"},
      {EntryKind{EntryTag::Range, INT64_MIN, INT64_MAX}, "N"},
      {EntryKind{EntryTag::Range, -500, 500}, "-500-500"},
      {EntryKind{EntryTag::Choice, 0, 0, three}, "auto|ja|en"},
      {EntryKind{EntryTag::Text, 0, 0, {}, "WxH"}, "WxH"},
      {EntryKind{EntryTag::Dir}, "PATH"},
      {EntryKind{EntryTag::File}, "FILE"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_hint(c.kind), c.hint);
  EXPECT_EQ(value_hint(find_entry("stage")->kind), "1|2|3|4a|4b|5|6a|6b|ex");
  EXPECT_EQ(value_hint(find_entry("player")->kind), "NAME");

  const UiLanguage en = UiLanguage::English;
  // The empty value has a word of its own for save_dir; none for game_dir.
  EXPECT_EQ(choice_value_text(en, *find_entry("save_dir"), ""), "Port config folder (default)");
  EXPECT_EQ(choice_value_text(en, *find_entry("game_dir"), ""), "(not set)");
  EXPECT_EQ(choice_value_text(en, *find_entry("game_text"), "xx"), "xx");
}

}  // namespace
}  // namespace velk
