#include <gtest/gtest.h>

#include "launcher/key_capture.hpp"

namespace velk {
namespace {

KeyCode code(std::string_view name) {
  for (const KeyName& k : KEY_NAMES)
    if (k.name == name) return k.code;
  ADD_FAILURE() << name;
  return 0;
}

Launcher launcher_with(std::string_view key, std::string_view text) {
  Launcher l;
  l.rows = collect_entry_values(Settings::built_in());
  SettingsRow* row = l.rows.row(key);
  Value v = row->value;
  v.text = std::string(text);
  SettingsStore::assign(*row, v);
  l.key_capture = std::string(key);
  return l;
}

TEST(KeyCapture, AddsTheKeyAndEndsTheCapture) {
  constexpr KeyCode F5 = 62;  // the window layer's code of F5, which no setting names
  struct Case {
    const char* text;
    KeyCode key;
    const char* after;
    bool still_waiting;
  };
  const Case cases[] = {
      {"KeyZ", code("KeyX"), "KeyZ,KeyX", false},
      {"KeyZ", code("KeyZ"), "KeyZ", false},                             // already bound
      {"KeyA,KeyB,KeyC,KeyD", code("KeyE"), "KeyA,KeyB,KeyC,KeyD", false},  // a fifth key
      {"none", code("KeyX"), "KeyX", false},
      {"KeyZ", F5, "KeyZ", true},                                         // no name: not taken
      {"KeyZ", code("Escape"), "KeyZ,Escape", false},                     // Escape binds
      {"Bogus,KeyZ", code("KeyX"), "KeyX", false},                        // a bad text counts as empty
  };
  for (const Case& c : cases) {
    Launcher l = launcher_with("key_shot", c.text);
    capture_key_binding(l, c.key);
    EXPECT_EQ(l.rows.row("key_shot")->value.text, c.after) << c.text;
    EXPECT_EQ(l.key_capture.has_value(), c.still_waiting) << c.text;
  }
  // The changed flag follows the loaded value: back at the default it is clear.
  Launcher l = launcher_with("key_shot", "none");
  capture_key_binding(l, code("KeyZ"));
  EXPECT_EQ(l.rows.row("key_shot")->value.text, "KeyZ");
  EXPECT_FALSE(l.rows.row("key_shot")->edited);
  // Without a capture nothing happens.
  capture_key_binding(l, code("KeyX"));
  EXPECT_EQ(l.rows.row("key_shot")->value.text, "KeyZ");
}

TEST(KeyCapture, KeyListTextLeavesOutUnnamedCodes) {
  EXPECT_EQ(key_list_text({}), "none");
  const KeyCode list[] = {code("ArrowUp"), 200, code("Numpad8")};
  EXPECT_EQ(key_list_text(list), "ArrowUp,Numpad8");
}

TEST(KeyCapture, ActiveCheatsAreTheRowsOffTheirDefaults) {
  Launcher l;
  l.rows = collect_entry_values(Settings::built_in());
  EXPECT_TRUE(active_cheat_keys(l).empty());
  SettingsStore::set(*l.rows.row("invuln"), 1, false);
  SettingsRow& dmg = *l.rows.row("enemy_dmg");
  Value v = dmg.value;
  v.number = 5;
  SettingsStore::assign(dmg, v);
  EXPECT_EQ(active_cheat_keys(l), (std::vector<std::string_view>{"invuln", "enemy_dmg"}));
}

}  // namespace
}  // namespace velk
