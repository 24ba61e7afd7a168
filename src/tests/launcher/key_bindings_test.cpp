/*
 * Tests the key binding section of the launcher: short key names, conflict warnings, presets, and
 * the chips and buttons that edit a row. The first tests call the functions directly. The last one
 * drives the painted page, where a click changes the launcher's state at once but the new texts
 * appear only after another frame. A row keeps its keys as one comma-separated text, and
 * key_capture holds the name of the row that waits for a key.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "launcher/frame.hpp"
#include "launcher/key_bindings.hpp"
#include "launcher/pad_bindings.hpp"
#include "ui_harness.hpp"

namespace velk::key_bindings_tests {
namespace {

using render::PointRect;
using testing::UiHarness;

const FrameGeometry TALL{1600, 12000, {}, 1};

// Clears the config folder, so nothing stored there can reach the launcher.
Launcher fresh() {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  return Launcher(s);
}

// The key must name an existing row, since the lookup is dereferenced unchecked. The value goes
// through SettingsStore::assign, not straight into the row.
void set_text(Launcher& l, std::string_view key, std::string text) {
  SettingsRow& row = *l.rows.row(key);
  Value v = row.value;
  v.text = std::move(text);
  SettingsStore::assign(row, std::move(v));
}

// The n-th painted copy (from 0, painting order, outlines skipped) of a text, and a text on its line.
std::optional<PointRect> nth(const UiHarness& h, std::string_view text, std::size_t n) {
  std::vector<PointRect> seen;
  // Outlined text is painted as several copies slightly apart. A copy counts only if its top is
  // more than 3 away from the last counted one: tops at 100, 100.5 and 140 give two entries. Equal
  // texts side by side on one line therefore count once.
  for (const render::Shape& s : h.ui.last_shapes)
    if (s.kind == render::Shape::Kind::Text && s.galley && s.galley->text == text &&
        (seen.empty() || std::fabs(seen.back().y0 - s.rect.y0) > 3))
      seen.push_back(s.rect);
  if (n >= seen.size()) return std::nullopt;
  return seen[n];
}

TEST(KeyBindings, ShortNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"KeyA", "A"},        {"Digit5", "5"},          {"ArrowUp", "Up"},       {"Tab", "Tab"},
      {"Home", "Home"},     {"Space", "Space"},       {"Enter", "Enter"},      {"Numpad8", "Num8"},
      {"NumpadAdd", "NumAdd"}, {"NumpadEnter", "NumEnter"}, {"Escape", "Esc"}, {"ShiftLeft", "LShift"},
      {"ShiftRight", "RShift"}, {"ControlLeft", "LCtrl"}, {"ControlRight", "RCtrl"}, {"Backspace", "Backspace"},
      {"PageUp", "PageUp"}, {"CapsLock", "CapsLock"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(key_short_name(in), out) << in;
}

TEST(KeyBindings, ConflictsNameTheOtherRowsInOrder) {
  // Code 29 is shared by Shot, Enter and Bomb, code 4 by Left and Bomb. Bomb meets Shot and Enter
  // through 29 and Left through 4, and names them in row order.
  const std::vector<std::vector<std::uint8_t>> lists = {{29}, {40, 29}, {4}, {29, 4}};
  const std::vector<std::string> labels = {"Shot", "Enter", "Left", "Bomb"};
  EXPECT_EQ(binding_conflicts(lists, labels),
            (std::vector<std::string>{"Enter, Bomb", "Shot, Bomb", "Bomb", "Shot, Enter, Left"}));
}

TEST(KeyBindings, PresetsWriteTheRowsAndEndTheCapture) {
  Launcher l = fresh();
  l.key_capture = "key_bomb";
  apply_key_preset(l, 1);
  EXPECT_EQ(l.rows.row("key_up")->value.text, "KeyW,ArrowUp,Numpad8");
  EXPECT_EQ(l.rows.row("key_pause")->value.text, "Escape");
  EXPECT_FALSE(l.key_capture);
  EXPECT_TRUE(l.rows.row("key_shot")->edited);
  // Preset 0 must match the defaults exactly, or the rows would stay marked as edited.
  apply_key_preset(l, 0);
  for (const KeyPreset& p : KEY_PRESETS) {
    EXPECT_EQ(l.rows.row(p.key)->value.text, p.original);
    EXPECT_FALSE(l.rows.row(p.key)->edited) << "the original keys are the defaults: " << p.key;
  }
}

TEST(KeyBindings, ChipsPlusAndTheCaptureInTheSection) {
  UiHarness h(fresh(), TALL);
  Launcher& l = h.launcher();
  set_text(l, "key_left", "KeyA,KeyB,KeyC,KeyD");
  set_text(l, "key_bomb", "KeyX");
  l.pad_capture = Launcher::PadCapture{"pad_shot", std::chrono::steady_clock::now()};
  h.frame();
  // The keyboard rows come before the pad rows of the same names.
  const auto shot = nth(h, "Shot", 0), bomb = nth(h, "Bomb", 0), left = nth(h, "Left", 0);
  ASSERT_TRUE(shot && bomb && left);
  EXPECT_FALSE(h.beside(*left, "+")) << "four keys: no +";
  EXPECT_TRUE(h.beside(*left, "D  \u00D7"));
  // "+" starts a capture and ends the pad one; "+" on another row moves it there.
  h.click_on(h.beside(*shot, "+"));
  EXPECT_EQ(l.key_capture, "key_shot");
  EXPECT_FALSE(l.pad_capture);
  h.frame();
  EXPECT_TRUE(h.beside(*shot, "press a key\u2026"));
  h.click_on(h.beside(*bomb, "+"));
  EXPECT_EQ(l.key_capture, "key_bomb");
  h.frame();
  h.click_on(h.beside(*bomb, "Cancel"));
  EXPECT_FALSE(l.key_capture);
  // A chip removes its key; the last one leaves "none" and "Not bound".
  h.click_on(h.beside(*bomb, "X  \u00D7"));
  // The text becomes "none" and not empty, because an empty key text stands for the default keys.
  EXPECT_EQ(l.rows.row("key_bomb")->value.text, "none");
  h.frame();
  EXPECT_TRUE(h.beside(*bomb, "Not bound"));
  h.click_on(h.beside(*left, "D  \u00D7"));
  EXPECT_EQ(l.rows.row("key_left")->value.text, "KeyA,KeyB,KeyC");
  h.frame();
  EXPECT_TRUE(h.beside(*left, "+"));
  // A shared key warns on both rows; a text that does not parse shows its message.
  set_text(l, "key_enter", "Enter,KeyZ");
  set_text(l, "key_down", "Bogus");
  h.frame();
  EXPECT_TRUE(h.painted("also bound to: Enter"));
  EXPECT_TRUE(h.painted("also bound to: Shot"));
  EXPECT_TRUE(h.painted("Bogus: not a bindable key name (KeyZ, ArrowUp, ShiftLeft\u2026)"));
}

}  // namespace
}  // namespace velk::key_bindings_tests
