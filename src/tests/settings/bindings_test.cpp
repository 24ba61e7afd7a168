/*
 * Checks how the text of key and pad button settings becomes lists of codes, which messages bad
 * text gives, and some of the default bindings. Both parsers return either a list or an error
 * text, and the tests compare that text exactly because it is meant to be read by the user.
 */
#include "settings/bindings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace velk {
namespace {

using ::testing::ElementsAre;

// Folds both outcomes into one string, so a single table can hold codes and messages. An empty
// string means an accepted, empty list.
std::string result(std::string_view text) {
  auto r = parse_key_list(text);
  if (!r) return r.error();
  std::string out;
  for (KeyCode c : *r) out += (out.empty() ? "" : " ") + std::to_string(c);
  return out;
}

TEST(KeyList, ParsesNamesAndReportsTheFirstBadPiece) {
  // Names and the word "none" depend on case, and spaces around a piece are dropped, the wide
  // U+3000 included. A comma at the end leaves an empty piece, which is refused. A bad name is
  // reported before the count: five pieces with "Bad" among them name that piece and not the limit
  // of 4.
  const struct {
    std::string_view text, out;
  } cases[] = {
      {" none ", ""},
      {"", ""},
      {"KeyZ, KeyX", "29 27"},
      {"ArrowUp,Numpad8", "82 96"},
      {"\u3000Digit0 ,Digit1", "39 30"},
      {"None", "None: not a bindable key name (KeyZ, ArrowUp, ShiftLeft…)"},
      {"keyz", "keyz: not a bindable key name (KeyZ, ArrowUp, ShiftLeft…)"},
      {"KeyZ,", ": not a bindable key name (KeyZ, ArrowUp, ShiftLeft…)"},
      {"F1", "F1: not a bindable key name (KeyZ, ArrowUp, ShiftLeft…)"},
      {"KeyZ,KeyZ", "KeyZ is listed twice"},
      {"KeyA,KeyB,KeyC,KeyD,KeyE", "at most 4 keys"},
      {"KeyA,KeyB,KeyC,Bad,KeyE", "Bad: not a bindable key name (KeyZ, ArrowUp, ShiftLeft…)"},
  };
  for (const auto& c : cases) EXPECT_EQ(result(c.text), c.out) << c.text;
}

TEST(KeyList, EveryNameHasItsOwnCode) {
  std::set<KeyCode> codes;
  for (const KeyName& k : KEY_NAMES) {
    // insert() reports false for a code already seen, so two names sharing a code fail here.
    EXPECT_TRUE(codes.insert(k.code).second) << k.name;
    auto one = parse_key_list(k.name);
    ASSERT_TRUE(one) << k.name;
    EXPECT_THAT(*one, ElementsAre(k.code));
  }
  const KeyMap m = default_key_map();
  EXPECT_THAT(m.focus, ElementsAre(225, 229));
  EXPECT_THAT(m.retry, ElementsAre(21));
}

TEST(PadButtons, ParsesButtonNamesWithTheirMessages) {
  EXPECT_THAT(parse_pad_buttons("South, RightStickLeft").value(),
              ElementsAre(PadButton::South, PadButton::RightStickLeft));
  EXPECT_TRUE(parse_pad_buttons(" none").value().empty());
  // As with keys, the case of a name matters.
  EXPECT_EQ(parse_pad_buttons("south").error(),
            "south: not a bindable pad button (South, East, LeftTrigger2, RightZ…)");
  EXPECT_EQ(parse_pad_buttons("East,East").error(), "East is listed twice");
  EXPECT_EQ(parse_pad_buttons("South,East,West,North,Start").error(), "at most 4 buttons");
  const PadMap m = default_pad_map();
  EXPECT_THAT(m.pause, ElementsAre(PadButton::LeftTrigger));
  // Retry has no pad button by default, although it does have a key.
  EXPECT_TRUE(m.retry.empty());
}

}  // namespace
}  // namespace velk
