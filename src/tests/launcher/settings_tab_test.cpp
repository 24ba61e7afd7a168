/*
 * Paints the settings page in a UI harness and drives it through what is on screen: a test finds a
 * label or chip by its text, clicks it, and checks the row's value, the focus and what the next
 * frame paints. Positions come from the last painted frame, so after a change made directly on the
 * launcher a test calls frame() before it looks for new text. Rules that need no painting, such as
 * which rows are listed or how a value's source is described, are checked on the launcher or a
 * single row.
 */
#include <imgui.h>

#include <gtest/gtest.h>

#include <cmath>

#include "launcher/frame.hpp"
#include "launcher/setting_rows.hpp"
#include "launcher/value_source.hpp"
#include "ui_harness.hpp"
#include "velk/base/panic.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk::settings_tab_tests {
namespace {

using imui::Key;
using Kind = LauncherTarget::Kind;
using testing::UiHarness;

// Tall enough that every row of the page is on screen (8,400 points).
const FrameGeometry TALL{1600, 12000, {}, 1};

// Starts from the built-in settings with the config folder cleared, so the results do not depend
// on a port.cfg of the user running the tests. A game folder, when given, counts as set on the
// command line.
Launcher fresh(const std::optional<std::string>& game_dir = std::nullopt) {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  if (game_dir) s.set_by_key(SettingSource::CommandLine, "game_dir", *game_dir);
  return Launcher(s);
}

// Copies the row's value and swaps only the text, so the value keeps its kind. The text is not
// checked here, which lets a test store an invalid one such as "Bogus". The key must exist, as the
// row pointer is dereferenced unchecked.
void set_text(Launcher& l, std::string_view key, std::string text) {
  SettingsRow& row = *l.rows.row(key);
  Value v = row.value;
  v.text = std::move(text);
  SettingsStore::assign(row, std::move(v));
}

// The last painted copy of `text` on the row whose label is `label`.
std::optional<PointRect> on_row(const UiHarness& h, std::string_view label, std::string_view text) {
  // The label's top edge stands for the row: a text belongs to it when its own top is less than 24
  // points away. With the label at 100, a chip at 110 matches and one at 130 does not. This is how
  // "On" or "Default", painted on several rows, is tied to one of them.
  const auto row = h.where(label);
  if (!row) return std::nullopt;
  std::optional<PointRect> found;
  for (const render::Shape& s : h.ui.last_shapes)
    if (s.kind == render::Shape::Kind::Text && s.galley && s.galley->text == text && std::fabs(s.rect.y0 - row->y0) < 24)
      found = s.rect;
  return found;
}

// Clicks just inside the top left corner of the text. When the text was not found, the ASSERT
// leaves only this helper: the test is marked failed but its remaining lines still run.
void click_on(UiHarness& h, std::optional<PointRect> r) {
  ASSERT_TRUE(r.has_value());
  h.click(r->x0 + 3, r->y0 + 6);
}

std::size_t count_painted(const UiHarness& h, std::string_view text) {
  std::size_t n = 0;
  for (const std::string& t : h.texts()) n += t == text;
  return n;
}

// Keeps the order in which the rows are listed, so comparing with an expected list checks the
// order as well as the set.
std::vector<std::string_view> keys_of(const Launcher& l, Group g) {
  std::vector<std::string_view> out;
  for (std::size_t i : visible_group_rows(l, g)) out.push_back(l.rows.rows[i].entry->key);
  return out;
}

TEST(SettingsTab, ListedRowsFollowTheDeveloperToggle) {
  Launcher l = fresh();
  l.developer_shown = false;
  using V = std::vector<std::string_view>;
  const std::pair<Group, V> off[] = {
      {Group::GameData, {"save_dir", "stats", "font", "soundfont"}},
      {Group::Language, {"language", "game_text"}},
      {Group::Sound, {"volume_master", "volume_bgm", "volume_se", "mute_unfocused", "now_playing", "audio_buffer"}},
      {Group::Accessibility, {"color_filter", "brightness", "hitboxes"}},
      {Group::Touch, {"touch", "touch_move", "touch_side", "touch_sens", "touch_focus", "touch_autofire", "touch_opacity"}},
      {Group::StartGame, {}},
      {Group::Cheats, {}},
      {Group::Tools, {}},
  };
  for (const auto& [group, keys] : off) EXPECT_EQ(keys_of(l, group), keys) << static_cast<int>(group);
  // These longer groups are checked by count alone, so adding or removing a listed setting means
  // changing the number here.
  EXPECT_EQ(keys_of(l, Group::Keyboard).size(), 12u);
  EXPECT_EQ(keys_of(l, Group::Gamepad).size(), 8u);
  EXPECT_EQ(keys_of(l, Group::Display).size(), 13u);
  l.developer_shown = true;
  EXPECT_EQ(keys_of(l, Group::Cheats), (V{"invuln", "unlock", "enemy_dmg", "bomb", "clrd", "screen_fx"}));
  EXPECT_EQ(keys_of(l, Group::StartGame).size(), 11u);
  EXPECT_EQ(keys_of(l, Group::Tools).size(), 25u);
  // Never rows: the game folder (its own row), and the rows of other platforms.
  for (std::size_t g = 0; g < GROUP_COUNT; ++g)
    for (std::string_view k : keys_of(l, static_cast<Group>(g)))
      EXPECT_TRUE(k != "game_dir" && k != "screen_margin" && k != "touch_layout") << k;

  // Off, the developer groups draw nothing, not even a heading.
  UiHarness h(fresh(), TALL);
  // The harness has already painted a frame when it was built, so the switched toggle shows only
  // after another one.
  h.launcher().developer_shown = false;
  h.frame();
  EXPECT_TRUE(h.painted("Touch controls"));
  EXPECT_FALSE(h.painted("Start game"));
  EXPECT_FALSE(h.painted("Cheats/debug"));
  click_on(h, on_row(h, "Developer", "On"));
  h.frame();
  EXPECT_TRUE(h.painted("Cheats/debug"));
  EXPECT_TRUE(h.painted("Recording/tools"));
}

TEST(SettingsTab, GameTextChoicesComeFromTheInstalledPacks) {
  Launcher l = fresh();
  auto pack = [](std::string lang, std::string title) {
    InstalledPack p;
    p.language = std::move(lang);
    p.title = std::move(title);
    return p;
  };
  // Covers the labelling rules: of two packs for "en" the first title is used, "ja" adds no extra
  // entry, and a pack without a title shows its bare language code.
  l.installed_packs = {pack("en", "First"), pack("en", "Second"), pack("ja", "Japanese"), pack("ru", "")};
  // None of these values adds an entry of its own, so the list stays at the two extras whatever is
  // selected.
  for (const char* value : {"", "ja", "follow", "en"}) {
    set_text(l, "game_text", value);
    const auto extras = game_text_extras(l, UiLanguage::English);
    ASSERT_EQ(extras.size(), 2u) << value;
    EXPECT_EQ(extras[0].label, "en \u2014 First");
    EXPECT_EQ(extras[1].label, "ru");
  }
  // No pack provides "de", so the stored value gets an entry of its own at the end and stays
  // visible as the current choice.
  set_text(l, "game_text", "de");
  const auto extras = game_text_extras(l, UiLanguage::English);
  ASSERT_EQ(extras.size(), 3u);
  EXPECT_EQ(extras[2].value, "de");
  EXPECT_EQ(extras[2].label, "de (not installed: original text)");
}

// Gives the same answer from both pickers, none meaning cancelled. The count shows whether a click
// opened a dialog at all.
struct FakeDialog : PathDialog {
  int calls = 0;
  std::optional<std::filesystem::path> answer;
  std::optional<std::filesystem::path> pick_file(std::string_view, std::string_view,
                                                 std::span<const std::string_view>) override {
    ++calls;
    return answer;
  }
  std::optional<std::filesystem::path> pick_folder(std::string_view) override {
    ++calls;
    return answer;
  }
};

TEST(SettingsTab, PathRowsDefaultAndDialog) {
  FakeDialog dialog;
  Launcher l = fresh();
  l.path_dialog = &dialog;
  SettingsRow& save = *l.rows.row("save_dir");
  Value v = save.value;
  v.text = "/srv/saves";
  SettingsStore::assign(save, v);
  // The launcher is moved into the harness here, so rows are looked up again through h.launcher()
  // from now on instead of through the reference taken above.
  UiHarness h(std::move(l), TALL);
  EXPECT_TRUE(on_row(h, "Save folder", "/srv/saves"));
  // "Default" empties the path without a dialog; the row then shows the empty value's label and no "Default".
  click_on(h, on_row(h, "Save folder", "Default"));
  EXPECT_EQ(h.launcher().rows.row("save_dir")->value.text, "");
  EXPECT_EQ(dialog.calls, 0);
  h.frame();
  EXPECT_TRUE(on_row(h, "Save folder", "Port config folder (default)"));
  EXPECT_FALSE(on_row(h, "Save folder", "Default"));
  // A click on the row opens the dialog: cancelled, nothing changes; chosen, the path is stored.
  click_on(h, h.where("Save folder"));
  EXPECT_EQ(dialog.calls, 1);
  EXPECT_EQ(h.launcher().rows.row("save_dir")->value.text, "");
  // The launcher holds a pointer to this dialog, so the new answer applies from the next click.
  dialog.answer = "/home/x/saves";
  click_on(h, h.where("Save folder"));
  EXPECT_EQ(h.launcher().rows.row("save_dir")->value.text, "/home/x/saves");
  EXPECT_EQ(h.launcher().focus, LauncherTarget::row("save_dir"));
}

TEST(SettingsTab, ChipsAndLabelClicks) {
  UiHarness h(fresh(), TALL);
  Launcher& l = h.launcher();
  // A chip selects; a bool row's label toggles.
  click_on(h, on_row(h, "Play statistics", "Off"));
  EXPECT_FALSE(l.rows.row("stats")->value.flag);
  EXPECT_EQ(l.focus, LauncherTarget::row("stats"));
  click_on(h, h.where("Play statistics"));
  EXPECT_TRUE(l.rows.row("stats")->value.flag);
  // A choice row's label at its last choice selects the first.
  set_text(l, "touch_side", "left");
  h.frame();
  click_on(h, h.where("Button side"));
  EXPECT_EQ(l.rows.row("touch_side")->value.text, "right");
  // A number row's label changes nothing.
  const auto volume = l.rows.row("volume_master")->value.number;
  click_on(h, h.where("Master volume"));
  EXPECT_EQ(l.rows.row("volume_master")->value.number, volume);
}

TEST(SettingsTab, ResetArmsThenResetsTheListedRows) {
  UiHarness h(fresh(), TALL);
  Launcher& l = h.launcher();
  SettingsStore::set(*l.rows.row("stats"), 1, true);
  SettingsStore::set(*l.rows.row("invuln"), 1, false);  // a developer row, not listed while the toggle is off
  l.developer_shown = false;
  h.frame();
  // The position is found once and used for the later clicks too, because the label changes to
  // "Reset to defaults?" when armed and a search for the old text would fail.
  const auto reset = h.where("Reset to defaults...");
  ASSERT_TRUE(reset);
  click_on(h, reset);
  EXPECT_TRUE(l.reset_armed);
  EXPECT_TRUE(h.painted("Reset to defaults?"));
  // The pointer on another row disarms it.
  h.ui.pointer.position = {{reset->x0 + 3, reset->y0 - 60}};
  h.ui.input.pointer = true;
  h.frame();
  EXPECT_FALSE(l.reset_armed);
  // Still off: arming and disarming reset nothing.
  EXPECT_FALSE(l.rows.row("stats")->value.flag);
  // The pointer disarmed the row, so the first click arms it again and the second one resets.
  click_on(h, reset);
  click_on(h, reset);
  EXPECT_FALSE(l.reset_armed);
  EXPECT_TRUE(l.rows.row("stats")->value.flag);
  EXPECT_TRUE(l.rows.row("invuln")->value.flag);
}

TEST(SettingsTab, InvalidValuesAskOnceToBeFixedAndKeepPlayOff) {
  testing::TempDir game;
  // With game data present, a missing folder cannot be the reason for Play being held back below.
  testing::write_game_folder(game.path());
  UiHarness h(fresh(game.path().string()), TALL);
  Launcher& l = h.launcher();
  EXPECT_FALSE(h.painted("fix the marked values"));
  l.developer_shown = true;
  h.frame();
  // Typed into the screenshot size field: stored at every key stroke, its message shown under it.
  // The field starts at the value column (the label column further right), 8 below the row's top.
  const auto label = h.where("Screenshot size");
  ASSERT_TRUE(label);
  h.click(label->x0 + l.label_width + 10, label->y0 + 4);
  // ImGui::GetIO() works on a global current context, so the harness's own has to be selected
  // before a character is queued. It is selected again before the next one, so as not to rely on
  // what the frame left current.
  ImGui::SetCurrentContext(h.ui.ui.context.get());
  ImGui::GetIO().AddInputCharacter('z');
  h.frame();
  EXPECT_EQ(l.rows.row("shot_size")->value.text, "z");
  ImGui::SetCurrentContext(h.ui.ui.context.get());
  ImGui::GetIO().AddInputCharacter('z');
  h.frame();
  EXPECT_EQ(l.rows.row("shot_size")->value.text, "zz");
  const auto error = row_value_error(*l.rows.row("shot_size"));
  ASSERT_TRUE(error);
  EXPECT_TRUE(h.painted(*error));
  set_text(l, "key_up", "Bogus");
  h.frame();
  // Two rows are invalid by now, shot_size ("zz") and key_up ("Bogus"), yet the line appears once.
  EXPECT_EQ(count_painted(h, "fix the marked values"), 1u);
  l.focus = LauncherTarget::of(Kind::Play);
  l.input_mode = InputMode::Keys;
  // Z is pressed with Play focused; None means that the launcher did not start the game.
  EXPECT_EQ(h.frame({Key::Z}), LauncherAction::None);
  // Once the field lets go of the keyboard, fixed values clear the line.
  click_on(h, h.where("Game data"));
  set_text(l, "key_up", "ArrowUp");
  set_text(l, "shot_size", "");
  h.frame();
  EXPECT_FALSE(h.painted("fix the marked values"));
}

// Records the calls and answers with fixed messages. Both methods write the status kind through
// `l`, so it has to be set before the first click on a saves row.
struct FakeSaves : SavesActions {
  Launcher* l = nullptr;
  std::vector<std::string> calls;
  void export_saves(std::string& status) override {
    calls.push_back("export");
    status = "3 files saved to /tmp/z.zip";
    l->saves_status_kind = 0;
  }
  void import_saves(bool with_settings, std::string& status) override {
    calls.push_back(with_settings ? "import with settings" : "import");
    status = "Import failed, nothing changed: bad zip";
    l->saves_status_kind = 1;
  }
};

TEST(SettingsTab, SavesRowsCallTheSavesActions) {
  UiHarness h(fresh(), TALL);
  FakeSaves saves;
  saves.l = &h.launcher();
  h.launcher().saves = &saves;
  h.frame();
  EXPECT_FALSE(h.painted("3 files saved to /tmp/z.zip"));
  click_on(h, h.where("Export saves..."));
  h.frame();
  EXPECT_TRUE(h.painted("3 files saved to /tmp/z.zip"));
  // The "On" chip of the settings toggle focuses its row and turns it on; the import then takes the settings.
  click_on(h, on_row(h, "Also import the settings", "On"));
  EXPECT_TRUE(h.launcher().saves_import_cfg);
  EXPECT_EQ(h.launcher().focus, LauncherTarget::of(Kind::SavesCfg));
  click_on(h, h.where("Import saves..."));
  // Checks the order too, and that the toggle reached the import as its argument.
  EXPECT_EQ(saves.calls, (std::vector<std::string>{"export", "import with settings"}));
  h.frame();
  EXPECT_TRUE(h.painted("Import failed, nothing changed: bad zip"));
}

TEST(SettingsTab, ValueSourceNotes) {
  struct Case {
    SettingSource source;
    bool edited;
    std::optional<SourceNote> note;
  };
  // The edited flag wins over the source: a command line value changed in the launcher reads
  // "changed". For touch_sens the notes name VELK_TOUCH_SENS, in capitals with a prefix, and
  // --touch-sens, with a hyphen for the underscore.
  const Case cases[] = {
      {SettingSource::Default, false, std::nullopt},
      {SettingSource::Bundled, false, SourceNote{"bundled", NOTE_WEAK}},
      {SettingSource::PortCfg, false, SourceNote{"port.cfg", NOTE_WEAK}},
      {SettingSource::Env, false, SourceNote{"set by VELK_TOUCH_SENS", NOTE_OVERRIDE}},
      {SettingSource::CommandLine, false, SourceNote{"set by --touch-sens", NOTE_OVERRIDE}},
      {SettingSource::CommandLine, true, SourceNote{"changed", NOTE_CHANGED}},
      {SettingSource::SettingsScreen, false, SourceNote{"changed", NOTE_CHANGED}},
  };
  for (const Case& c : cases) {
    SettingsRow row = entry_value(*find_entry("touch_sens"), "100", c.source);
    row.edited = c.edited;
    EXPECT_EQ(value_source_note(row, UiLanguage::English), c.note) << static_cast<int>(c.source);
  }
}

TEST(SettingsTabDeathTest, AValueOfAnotherKindIsABrokenInvariant) {
  SettingsRow row = entry_value(*find_entry("save_dir"), "", SettingSource::Default);
  // Forces a tag that does not fit the kind of the save_dir entry, which parsing would not
  // produce.
  row.value.tag = ValueTag::Text;
  // The call ends the process, so gtest runs it in a child process and compares the exit status
  // and the error output.
  EXPECT_EXIT(expect_value_kind(row), ::testing::ExitedWithCode(base::PANIC_EXIT_STATUS),
              "internal error: entered unreachable code: Value::parse follows the entry kind");
}

}  // namespace
}  // namespace velk::settings_tab_tests
