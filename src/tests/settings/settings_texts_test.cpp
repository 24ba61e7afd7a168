/*
 * Checks the table of English setting texts and the notice that lists active cheats. The first
 * test walks the whole table and then looks up single keys; the second builds its expected
 * sentence from the labels of the settings entries, so a reworded label changes both sides
 * together.
 */
#include "settings/settings_texts.hpp"

#include <gtest/gtest.h>

#include <set>

#include "settings/settings.hpp"

namespace velk {
namespace {

TEST(SettingTexts, DottedKeysNameEveryEnglishText) {
  std::set<std::string> keys;
  std::size_t words = 0;
  for (const SettingText& t : english_setting_texts()) {
    EXPECT_TRUE(keys.insert(t.key).second) << t.key;
    EXPECT_FALSE(t.text.empty()) << t.key;
    words += t.key.find(".words.") != std::string::npos;
  }
  EXPECT_EQ(words, 135u);
  EXPECT_EQ(english_setting_text("entry.scale.label"), "Window size");
  EXPECT_EQ(english_setting_text("entry.scale.unit"), "×");
  // The trailing dot belongs to the key: what follows "words." is the setting's value, and here
  // that value is empty.
  EXPECT_EQ(english_setting_text("entry.save_dir.words."), "Port config folder (default)");
  EXPECT_EQ(english_setting_text("entry.replay_rate.words.1/4"), "¼×");
  EXPECT_EQ(english_setting_text("group.touch"), "Touch controls");
  EXPECT_FALSE(english_setting_text("entry.fullscreen.unit"));
  EXPECT_FALSE(english_setting_text("entry.nope.label"));
}

TEST(SettingTexts, CheatsNotice) {
  EXPECT_FALSE(cheats_notice_text(UiLanguage::English, {}).has_value());
  // The unknown key is skipped without leaving a gap, and the labels keep the order of the keys.
  const std::string_view keys[] = {"invuln", "no_such_key", "unlock"};
  const std::string expected = "Cheats on: " + std::string(find_entry("invuln")->label) + ", " +
                               std::string(find_entry("unlock")->label) + ". Scores and replays are not saved.";
  EXPECT_EQ(cheats_notice_text(UiLanguage::English, keys), expected);
}

}  // namespace
}  // namespace velk
