#include "settings/settings_texts.hpp"

#include <gtest/gtest.h>

#include <set>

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
  EXPECT_EQ(english_setting_text("entry.save_dir.words."), "Port config folder (default)");
  EXPECT_EQ(english_setting_text("entry.replay_rate.words.1/4"), "¼×");
  EXPECT_EQ(english_setting_text("group.touch"), "Touch controls");
  EXPECT_FALSE(english_setting_text("entry.fullscreen.unit"));
  EXPECT_FALSE(english_setting_text("entry.nope.label"));
}

}  // namespace
}  // namespace velk
