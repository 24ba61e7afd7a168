/*
 * Tests check how a settings row answers edits and how it is shown. A row is built from an entry
 * and a text; SettingsStore::set then moves it by a signed step, or apply_edit applies a step, an
 * option or a fraction, and both return whether the value changed. value_words turns such a row
 * into choices or a slider. The last tests fill a whole store from the real table and change state
 * and dev_active to see which rows and sections remain.
 */
#include "settings/settings_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velk {
namespace {

using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Contains;

// Small entries of their own, so ranges and option lists are exactly the case at hand.
constexpr std::string_view FRUIT[] = {"apple", "pear"};
constexpr ValueWord FRUIT_WORDS[] = {{"apple", "Apple"}, {"pear", "Pear"}};
constexpr ValueWord OFF_WORD[] = {{"0", "Off"}};

// The default stays 0 even for a range such as 5 to 9, since the tests hand the row its text
// separately. The leading space of the unit does not reach the slider, which shows "%".
Entry range_entry(std::int64_t min, std::int64_t max) {
  Entry e{};
  e.key = "fixture_range";
  e.kind = EntryKind{EntryTag::Range, min, max};
  e.default_text = "0";
  e.label = "Range";
  e.unit = " %";
  e.words = OFF_WORD;
  return e;
}

// An empty default_text puts an empty option ahead of apple and pear and so shifts their numbers
// by one; with a default the list has two options.
Entry choice_entry(std::string_view default_text) {
  Entry e{};
  e.key = "fixture_choice";
  e.kind = EntryKind{EntryTag::Choice, 0, 0, FRUIT};
  e.default_text = default_text;
  e.label = "Fruit";
  e.words = FRUIT_WORDS;
  return e;
}

Entry bool_entry() {
  Entry e{};
  e.key = "fixture_bool";
  e.kind = EntryKind{EntryTag::Bool};
  e.default_text = "off";
  e.label = "Switch";
  return e;
}

SettingsRow row_of(const Entry& e, std::string_view text) { return entry_value(e, text, SettingSource::Default); }

// No case wants -999, so an unset number shows up as a failed check instead of an exception.
std::int64_t number(const SettingsRow& r) { return r.value.number.value_or(-999); }

TEST(SettingsStoreEdit, StepsRangesByOneOrFiveAndClamps) {
  // The step is 1 for a span of 16 and 5 for a span of 17: in 0..17, 8 goes to 13, and 15 + 5 = 20
  // is cut to 17. The last case covers the whole 64-bit range, where max - min does not fit a
  // signed 64-bit number and the start lies 7 below the top, so a plain sum would overflow too.
  struct Case {
    std::int64_t min, max;
    std::string_view start;
    std::int32_t d;
    std::int64_t want;
    bool changed;
  } cases[] = {
      {0, 16, "8", 1, 9, true},     {0, 17, "8", 1, 13, true},    {0, 17, "15", 1, 17, true},
      {0, 17, "17", 1, 17, false},  {0, 17, "2", -1, 0, true},    {0, 100, "50", 3, 65, true},
      {0, 100, "50", -20, 0, true}, {0, 16, "8", 0, 8, false},
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), "9223372036854775800",
       std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " from " << c.start << " by " << c.d);
    const Entry e = range_entry(c.min, c.max);
    SettingsRow r = row_of(e, c.start);
    EXPECT_EQ(SettingsStore::set(r, c.d, false), c.changed);
    EXPECT_EQ(number(r), c.want);
    EXPECT_EQ(r.edited, c.changed);
  }
}

TEST(SettingsStoreEdit, NumbersNeverWrapAndUnsetNumbersStayUnset) {
  const Entry e = range_entry(0, 16);
  SettingsRow r = row_of(e, "16");
  // The wrap flag has no effect on numbers: 16 + 1 is cut back to 16, which counts as unchanged.
  EXPECT_FALSE(SettingsStore::set(r, 1, true));
  EXPECT_EQ(number(r), 16);
  // An empty text holds no number, so there is no value to step from, and a fraction does not
  // create one.
  SettingsRow unset = row_of(e, "");
  EXPECT_FALSE(SettingsStore::set(unset, 1, false));
  EXPECT_FALSE(SettingsStore::apply_edit(unset, RowEdit::set(0.5f)));
  EXPECT_FALSE(unset.value.number.has_value());
}

TEST(SettingsStoreEdit, BoolsToggleWithWrapAndFollowTheSignWithout) {
  const Entry e = bool_entry();
  SettingsRow r = row_of(e, "on");
  EXPECT_FALSE(SettingsStore::set(r, 1, false));  // already on
  EXPECT_TRUE(SettingsStore::set(r, 1, true));
  EXPECT_FALSE(r.value.flag);
  EXPECT_TRUE(r.edited);
  // With wrap, the size and sign of the step do not matter; each call flips the switch once.
  EXPECT_TRUE(SettingsStore::set(r, -5, true));
  EXPECT_TRUE(r.value.flag);
  EXPECT_FALSE(r.edited);  // back at its loaded value
  EXPECT_TRUE(SettingsStore::apply_edit(r, RowEdit::select(0)));
  EXPECT_FALSE(r.value.flag);
  EXPECT_FALSE(SettingsStore::apply_edit(r, RowEdit::select(7)));  // only option 1 is on
}

TEST(SettingsStoreEdit, ChoicesStepOnePlaceAndWrapOnlyWhenAsked) {
  const Entry unset_default = choice_entry("");
  // The empty option comes first when the entry has no default.
  SettingsRow r = row_of(unset_default, "apple");
  EXPECT_TRUE(SettingsStore::set(r, -1, false));
  EXPECT_EQ(r.value.text, "");
  EXPECT_FALSE(SettingsStore::set(r, -1, false));
  // The options are empty, apple, pear. Wrapping back from the first lands on the last, and the
  // step of 9 then moves one place forward, from pear to empty.
  EXPECT_TRUE(SettingsStore::set(r, -1, true));
  EXPECT_EQ(r.value.text, "pear");
  EXPECT_TRUE(SettingsStore::set(r, 9, true));  // one place, whatever the size
  EXPECT_EQ(r.value.text, "");

  const Entry with_default = choice_entry("apple");
  SettingsRow odd = row_of(with_default, "banana");  // not an option: starts from the first
  EXPECT_TRUE(SettingsStore::set(odd, 1, false));
  EXPECT_EQ(odd.value.text, "pear");
  EXPECT_FALSE(SettingsStore::set(odd, 1, false));

  // Extras follow the entry's own options, so apple is 0, pear 1 and plum 2; option 3 lies past
  // the end and is refused.
  const ExtraOption extras[] = {{"plum", "Plum!"}};
  EXPECT_TRUE(SettingsStore::apply_edit(odd, RowEdit::select(2), extras));
  EXPECT_EQ(odd.value.text, "plum");
  EXPECT_FALSE(SettingsStore::apply_edit(odd, RowEdit::select(3), extras));
  EXPECT_FALSE(SettingsStore::apply_edit(odd, RowEdit::select(2), extras));  // unchanged
}

TEST(SettingsStoreEdit, FractionsRoundHalfAwayAndStayInsideTheRange) {
  struct Case {
    std::int64_t min, max;
    float f;
    std::int64_t want;
  } cases[] = {
      {0, 3, 0.5f, 2},      {0, 100, 0.994f, 99}, {0, 100, 0.995f, 100}, {-10, 10, 0.25f, -5},
      {0, 100, 1.7f, 100},  {0, 100, -0.3f, 0},   {5, 9, std::numeric_limits<float>::quiet_NaN(), 5},
      {0, 100, std::numeric_limits<float>::infinity(), 100},
  };
  // The value is min + f * (max - min), rounded and kept in the range: 0..3 at 0.5 gives 1.5 and
  // so 2, and -10..10 at 0.25 gives -10 + 5 = -5. NaN compares false with both bounds, so an
  // ordinary clamp would not catch it; it has to end at min. The start 7 is none of the wanted
  // values, so a skipped edit would be noticed.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " at " << c.f);
    const Entry e = range_entry(c.min, c.max);
    SettingsRow r = row_of(e, "7");
    SettingsStore::apply_edit(r, RowEdit::set(c.f));
    EXPECT_EQ(number(r), c.want);
  }
  const Entry e = range_entry(0, 100);
  SettingsRow r = row_of(e, "40");
  // 0.4 of 0..100 is the present 40, so no change is reported; the step after it adds 5, as for
  // other wide ranges.
  EXPECT_FALSE(SettingsStore::apply_edit(r, RowEdit::set(0.4f)));
  EXPECT_TRUE(SettingsStore::apply_edit(r, RowEdit::step(1)));
  EXPECT_EQ(number(r), 45);
}

TEST(SettingsStoreEdit, TextsAndPathsNeverStep) {
  const Entry& font = *find_entry("font");
  SettingsRow r = row_of(font, "/x.ttf");
  EXPECT_FALSE(SettingsStore::set(r, 1, true));
  EXPECT_FALSE(SettingsStore::apply_edit(r, RowEdit::select(0)));
  EXPECT_FALSE(SettingsStore::apply_edit(r, RowEdit::set(1.0f)));
  EXPECT_EQ(SettingsStore::value_words(r, UiLanguage::English), RowControl{});
}

TEST(SettingsStoreWords, ControlsOfEachKind) {
  const Entry b = bool_entry();
  EXPECT_EQ(SettingsStore::value_words(row_of(b, "on"), UiLanguage::English),
            (RowControl{RowControl::Choices{1, {"Off", "On"}}}));

  const Entry pct = range_entry(0, 100);
  EXPECT_EQ(SettingsStore::value_words(row_of(pct, "25"), UiLanguage::English),
            (RowControl{RowControl::Slider{"25", "%", 0.25f}}));
  // A number with a word of its own shows the word and no unit.
  EXPECT_EQ(SettingsStore::value_words(row_of(pct, "0"), UiLanguage::English),
            (RowControl{RowControl::Slider{"Off", "", 0.0f}}));
  EXPECT_EQ(SettingsStore::value_words(row_of(pct, "x"), UiLanguage::English),
            (RowControl{RowControl::Slider{"(not set)", "", 0.0f}}));
  // A span below 2 divides by 1.
  const Entry tiny = range_entry(-5, -4);
  EXPECT_EQ(SettingsStore::value_words(row_of(tiny, "-4"), UiLanguage::English),
            (RowControl{RowControl::Slider{"-4", "%", 1.0f}}));

  const Entry c = choice_entry("");
  const ExtraOption extras[] = {{"plum", "Plum!"}, {"pear", "Extra pear"}};
  // An extra with the value of an own option replaces that option's word, so pear reads "Extra
  // pear". Each extra is still appended at the end, which lists those words twice.
  EXPECT_EQ(SettingsStore::value_words(row_of(c, ""), UiLanguage::English, extras),
            (RowControl{RowControl::Choices{0, {"(not set)", "Apple", "Extra pear", "Plum!", "Extra pear"}}}));
  // A value outside the options selects none of them here, while a step in set treats it as the
  // first.
  EXPECT_EQ(SettingsStore::value_words(row_of(c, "banana"), UiLanguage::English),
            (RowControl{RowControl::Choices{std::nullopt, {"(not set)", "Apple", "Pear"}}}));
}

TEST(SettingsStoreWords, TranslatedLabelsGroupsAndCapitals) {
  SettingsStore store = collect_entry_values(Settings::defaults_with_sources());
  const auto [label, help] = store.entry_texts("volume_master", UiLanguage::English);
  EXPECT_EQ(label, find_entry("volume_master")->label);
  EXPECT_EQ(help, find_entry("volume_master")->help);
  EXPECT_EQ(group_label(UiLanguage::English, Group::Touch), "Touch controls");
  EXPECT_NE(group_label(UiLanguage::Russian, Group::Sound), "Sound");
  EXPECT_EQ(choice_label(UiLanguage::English, *find_entry("volume_master"), "0"), "Off");
  EXPECT_EQ(choice_label(UiLanguage::English, *find_entry("volume_master"), "1"), std::nullopt);

  struct Case {
    std::string_view in, out;
  } caps[] = {{"", ""}, {"abc", "Abc"}, {"Abc", "Abc"}, {"1a", "1a"}, {"ßa", "SSa"},
              {"éclair", "Éclair"}, {"яблоко", "Яблоко"}, {"ǆx", "Ǆx"}, {"あい", "あい"}};
  // The first character takes its full upper case form, which can be longer: ß becomes SS.
  // Accented and Cyrillic letters have more than one byte, so changing just the first byte would
  // break them. Digits and kana have no case and stay.
  for (const Case& c : caps) EXPECT_EQ(capitalize_first(c.in), c.out) << c.in;
}

TEST(SettingsStoreVisibility, RowsAndSectionsByState) {
  Settings settings = Settings::defaults_with_sources();
  SettingsStore store = collect_entry_values(settings);
  // Visible rows follow the current state and dev_active, so both can be changed on one store
  // without collecting the values again.
  EXPECT_EQ(store.state, 2);
  EXPECT_THAT(store.visible_keys(), Not(Contains("game_dir")));
  EXPECT_THAT(store.visible_keys(), Not(Contains("invuln")));  // developer rows hidden
  EXPECT_THAT(store.sections(), ElementsAre(Group::Sound, Group::Display, Group::Accessibility, Group::Touch,
                                            Group::Language, Group::GameData, Group::Keyboard, Group::Gamepad));
  store.dev_active = true;
  EXPECT_THAT(store.visible_keys(), Contains("invuln"));
  EXPECT_THAT(store.sections(), ElementsAre(Group::Sound, Group::Display, Group::Accessibility, Group::Touch,
                                            Group::Language, Group::GameData, Group::Keyboard, Group::Gamepad,
                                            Group::StartGame, Group::Cheats, Group::Tools));

  store.dev_active = false;
  store.state = 0;
  EXPECT_THAT(store.sections(), ElementsAre(Group::Sound, Group::Display, Group::Accessibility, Group::Language));
  EXPECT_THAT(store.section_keys(Group::Sound),
              ElementsAre("volume_master", "volume_bgm", "volume_se", "mute_unfocused", "now_playing"));
  // A section without visible rows is missing from sections() and gives an empty key list.
  EXPECT_TRUE(store.section_keys(Group::Touch).empty());
  EXPECT_TRUE(store.section_keys(Group::GameData).empty());
  store.state = 1;
  EXPECT_THAT(store.sections(),
              ElementsAre(Group::Sound, Group::Display, Group::Accessibility, Group::Touch, Group::Language));
  EXPECT_THAT(store.section_keys(Group::Touch), ElementsAre("touch_opacity"));
}

}  // namespace
}  // namespace velk
