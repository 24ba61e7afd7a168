/*
 * Tests the launcher's navigation without drawing anything: key presses, focus movement, setting
 * steps, activation and help texts. A screen normally registers its targets while it draws; here
 * draw() stands in for that, and press() feeds one frame of keys to launcher_nav_input. That call
 * uses up the registered targets, so a test draws again before the next Up or Down. Actions the
 * launcher can finish itself show in its state or in the returned LauncherAction, while steps and
 * activations of choices and replays are left in pending_request.
 */
#include <gtest/gtest.h>

#include "launcher/hints.hpp"
#include "launcher/launcher.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

using imui::FrameInput;
using imui::Key;
using imui::KeyPress;
using Kind = LauncherTarget::Kind;

// Fills in nothing but the rows, so focus, tabs, captures and input mode start at the launcher's
// own defaults.
Launcher fresh_launcher() {
  Launcher l;
  l.rows = collect_entry_values(Settings::built_in());
  return l;
}

FrameInput keys(std::initializer_list<Key> ks) {
  FrameInput in;
  for (Key k : ks) in.presses.push_back(KeyPress{k});
  return in;
}

// The presses all belong to a single frame, so two keys in one call arrive together.
LauncherAction press(Launcher& l, std::initializer_list<Key> ks) {
  FrameInput in = keys(ks);
  return launcher_nav_input(l, in);
}

// The targets of one drawn frame, as a screen registers them.
void draw(Launcher& l, const std::vector<LauncherTarget>& targets) {
  // Registers every target as neither hovered nor clicked, so drawing does not move the focus.
  for (const LauncherTarget& t : targets) register_nav_target(l, t, false, false);
}

// Up and Down follow this order of registration. The tests use PAGE[2] (fullscreen) and PAGE[3]
// (vsync) by index.
const std::vector<LauncherTarget> PAGE = {
    LauncherTarget::of(Kind::Play), LauncherTarget::of(Kind::Folder), LauncherTarget::row("fullscreen"),
    LauncherTarget::row("vsync"), LauncherTarget::choice("rp_sort")};

// Counts how often the launcher tells a tab to forget what it holds.
struct CountingTab : LauncherTab {
  int forgotten = 0;
  void forget() override { ++forgotten; }
};

TEST(LauncherTarget, EqualityAndDescription) {
  EXPECT_EQ(LauncherTarget::row("a"), LauncherTarget::row("a"));
  EXPECT_NE(LauncherTarget::row("a"), LauncherTarget::row("b"));
  EXPECT_NE(LauncherTarget::row("a"), LauncherTarget::action("a"));
  EXPECT_EQ(LauncherTarget::replay(3), LauncherTarget::replay(3));
  EXPECT_NE(LauncherTarget::replay(3), LauncherTarget::replay(4));
  // Payloads a kind does not carry play no part.
  LauncherTarget play = LauncherTarget::of(Kind::Play);
  // A stray key on a Play target must not make it differ from a plain one, or the focus would no
  // longer match the drawn target.
  play.key = "x";
  EXPECT_EQ(play, LauncherTarget::of(Kind::Play));
  EXPECT_EQ(describe(LauncherTarget::row("scale")), "Row(\"scale\")");
  EXPECT_EQ(describe(LauncherTarget::replay(12)), "Replay(12)");
  EXPECT_EQ(describe(LauncherTarget::of(Kind::SavesCfg)), "SavesCfg");
}

TEST(SettingsStep, Table) {
  struct Case {
    const char* key;
    const char* start;
    std::int32_t d;
    bool wrap;
    const char* after;
    bool changed;
  };
  // Steps that pass the end of a range are clamped: 198 + 5 stops at 200, and 2 - 5 stops at 0. A
  // step that leaves the value as it was reports no change. Wrapping is meant for activation,
  // where a single key has to reach every choice.
  const Case cases[] = {
      {"fullscreen", "off", -1, false, "off", false},  // Left sets off, not a toggle
      {"fullscreen", "off", +1, false, "on", true},
      {"fullscreen", "on", +1, true, "off", true},     // activation toggles
      {"language", "auto", -1, false, "auto", false},  // stops at the first choice
      {"language", "ru", +1, false, "ru", false},      // and at the last
      {"language", "ru", +1, true, "auto", true},      // activation wraps
      {"language", "ja", -1, false, "auto", true},
      {"scale", "2", +1, false, "3", true},            // short range: by 1
      {"scale", "4", +1, false, "4", false},
      {"screen_margin", "10", +1, false, "15", true},  // long range: by 5
      {"screen_margin", "198", +1, false, "200", true},
      {"screen_margin", "2", -1, false, "0", true},
      {"screen_margin", "10", +1, true, "10", false},  // numbers never wrap
      {"screen_margin", "", +1, false, "", false},     // unset stays unset
      {"key_up", "ArrowUp", +1, true, "ArrowUp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.start);
    const Entry* e = find_entry(c.key);
    ASSERT_NE(e, nullptr);
    // The start text is the row's loaded value, so edited afterwards tells whether the step moved
    // away from it.
    SettingsRow row = entry_value(*e, c.start, SettingSource::Default);
    EXPECT_EQ(SettingsStore::set(row, c.d, c.wrap), c.changed);
    EXPECT_EQ(row.value.to_text(), c.after);
    EXPECT_EQ(row.edited, c.changed);
  }
}

TEST(LauncherNav, FirstKeyTakesThePointersTargetWithoutMoving) {
  Launcher l = fresh_launcher();
  l.focus = LauncherTarget::of(Kind::Play);
  l.remembered_target = PAGE[2];
  draw(l, PAGE);
  // Outside keys mode the first Down only switches the mode and takes over the remembered target.
  // A plain move from the old focus, Play, would have ended on Folder.
  press(l, {Key::Down});
  EXPECT_EQ(l.input_mode, InputMode::Keys);
  EXPECT_EQ(l.focus, PAGE[2]);
  EXPECT_TRUE(l.scroll_to_focus);
  EXPECT_TRUE(l.frame_targets.empty());  // emptied for this frame's registrations
  // The press emptied the list of targets, so the page is registered again before the next move.
  draw(l, PAGE);
  press(l, {Key::Down});
  EXPECT_EQ(l.focus, PAGE[3]);
}

TEST(LauncherNav, ListEndsScrollThePageAndKeepTheFocus) {
  Launcher l = fresh_launcher();
  l.input_mode = InputMode::Keys;
  l.focus = PAGE.back();
  draw(l, PAGE);
  press(l, {Key::Down});
  EXPECT_EQ(l.focus, PAGE.back());
  // The scroll is handed out as a pending offset, negative for Down and positive for Up, and
  // reading it clears it.
  EXPECT_FLOAT_EQ(imui::restore_page_scroll(l.frame), -94.0f);
  EXPECT_FLOAT_EQ(imui::restore_page_scroll(l.frame), 0.0f);  // taken once

  l.focus = PAGE.front();
  draw(l, PAGE);
  press(l, {Key::Up});
  EXPECT_EQ(l.focus, PAGE.front());
  EXPECT_FLOAT_EQ(imui::restore_page_scroll(l.frame), 94.0f);

  // A focus that is no longer drawn: Up and Down go to the first target.
  l.focus = LauncherTarget::row("gone");
  draw(l, PAGE);
  press(l, {Key::Up});
  EXPECT_EQ(l.focus, PAGE.front());

  // Nothing drawn: the focus goes.
  press(l, {Key::Down});
  EXPECT_FALSE(l.focus.has_value());
}

TEST(LauncherNav, LeftRightStepRowsAndQueueChoices) {
  Launcher l = fresh_launcher();
  l.input_mode = InputMode::Keys;
  l.focus = LauncherTarget::row("vsync");  // on by default
  // Nothing is drawn before these presses: Left and Right act on the focus itself, whereas Up and
  // Down need the frame's targets.
  press(l, {Key::Right});
  EXPECT_TRUE(l.rows.row("vsync")->value.flag);
  press(l, {Key::Left});
  EXPECT_FALSE(l.rows.row("vsync")->value.flag);
  press(l, {Key::Left});
  EXPECT_FALSE(l.rows.row("vsync")->value.flag);

  l.focus = LauncherTarget::of(Kind::Developer);
  press(l, {Key::Right});
  EXPECT_TRUE(l.developer_shown);
  press(l, {Key::Left});
  EXPECT_FALSE(l.developer_shown);

  l.focus = LauncherTarget::choice("rp_sort");
  press(l, {Key::Left});
  // A choice is no settings row, so the launcher cannot step it here. It leaves a request with the
  // direction, -1 for Left.
  ASSERT_TRUE(l.pending_request.has_value());
  EXPECT_EQ(l.pending_request->target, LauncherTarget::choice("rp_sort"));
  EXPECT_EQ(l.pending_request->step, -1);
}

TEST(LauncherNav, TabsEscapeAndWhatBlocksTheKeys) {
  Launcher l = fresh_launcher();
  // The launcher is given the addresses of these locals, so they must stay alive while it handles
  // input.
  CountingTab replays, stats;
  l.replays_tab = &replays;
  l.stats_tab = &stats;
  // Unlike the first Down, a tab key acts at once even outside keys mode. The three tabs form a
  // ring: Q goes from 0 to 2, then E goes to 0 and on to 1.
  press(l, {Key::Q});
  EXPECT_EQ(l.active_tab, 2);
  EXPECT_EQ(l.input_mode, InputMode::Keys);
  press(l, {Key::E});
  EXPECT_EQ(l.active_tab, 0);
  press(l, {Key::E});
  EXPECT_EQ(l.active_tab, 1);
  // Each of the three switches tells both tabs to forget, whichever tab is left or entered.
  EXPECT_EQ(replays.forgotten, 3);
  EXPECT_EQ(stats.forgotten, 3);

  l.focus = LauncherTarget::of(Kind::Back);
  // Escape wins over another key pressed in the same frame, even with Back focused.
  EXPECT_EQ(press(l, {Key::Z, Key::Escape}), LauncherAction::Quit);
  EXPECT_EQ(press(l, {Key::Enter}), LauncherAction::Back);

  // A text field being edited, or a key capture, takes every key.
  FrameInput editing = keys({Key::Escape, Key::Q});
  editing.text_editing = true;
  EXPECT_EQ(launcher_nav_input(l, editing), LauncherAction::None);
  EXPECT_EQ(l.active_tab, 1);
  // During a capture Escape is a key that can be bound, so it must not quit the launcher.
  l.key_capture = "key_up";
  EXPECT_EQ(press(l, {Key::Escape}), LauncherAction::None);
  l.key_capture.reset();

  // Modifiers held: no navigation.
  FrameInput ctrl;
  // The two presses set different modifier flags; either one alone is enough for the key to be
  // ignored.
  ctrl.presses.push_back(KeyPress{Key::E, true});
  ctrl.presses.push_back(KeyPress{Key::Escape, false, false, true});
  EXPECT_EQ(launcher_nav_input(l, ctrl), LauncherAction::None);
  EXPECT_EQ(l.active_tab, 1);
}

TEST(LauncherNav, InputModesAndHover) {
  Launcher l = fresh_launcher();
  FrameInput touch;
  touch.touch = true;
  begin_launcher_input(l, touch);
  EXPECT_EQ(l.input_mode, InputMode::Touch);
  EXPECT_TRUE(l.frame.touch_style);
  // In touch mode nothing hovers, but a tap focuses.
  register_nav_target(l, PAGE[2], true, true);
  EXPECT_FALSE(l.hovered_target.has_value());
  EXPECT_EQ(l.focus, PAGE[2]);
  EXPECT_FALSE(is_nav_focused(l, PAGE[2]));

  FrameInput idle;  // no new input keeps the mode
  begin_launcher_input(l, idle);
  EXPECT_EQ(l.input_mode, InputMode::Touch);

  FrameInput moved;
  moved.pointer = true;
  begin_launcher_input(l, moved);
  EXPECT_EQ(l.input_mode, InputMode::Pointer);
  EXPECT_FALSE(l.frame.touch_style);
  register_nav_target(l, PAGE[3], true, false);
  // In pointer mode the hovered target counts as focused, although l.focus still holds PAGE[2]
  // from the tap.
  EXPECT_TRUE(is_nav_focused(l, PAGE[3]));
  EXPECT_FALSE(is_nav_focused(l, PAGE[2]));  // the focus shows in keys mode only
}

TEST(LauncherActivate, Targets) {
  testing::TempDir dir("launcher");
  Launcher l = fresh_launcher();
  // With no focus there is nothing to activate.
  EXPECT_EQ(activate_launcher_target(l), LauncherAction::None);

  l.focus = LauncherTarget::of(Kind::Play);
  l.rows.row("game_dir")->set_value(Value::parse(find_entry("game_dir")->kind, dir.path().string()));
  EXPECT_EQ(activate_launcher_target(l), LauncherAction::None);  // no game data
  // The folder is looked at again on each activation, so the same launcher can play as soon as the
  // file exists. Its content does not matter for this check.
  testing::write_file(dir / "velk.dat", testing::bytes_of("x"));
  EXPECT_EQ(activate_launcher_target(l), LauncherAction::Play);
  SettingsRow& key_up = *l.rows.row("key_up");
  key_up.set_value(Value::parse(key_up.entry->kind, "ArrowUp,NoSuchKey"));
  EXPECT_EQ(activate_launcher_target(l), LauncherAction::None);  // a bad row blocks Play
  key_up.set_value(Value::parse(key_up.entry->kind, "ArrowUp"));
  EXPECT_EQ(activate_launcher_target(l), LauncherAction::Play);

  l.focus = LauncherTarget::row("language");
  l.rows.row("language")->set_value(Value::parse(find_entry("language")->kind, "ru"));
  activate_launcher_target(l);
  // Activation steps with wrapping, so the last language goes round to the first. Numbers never
  // wrap, which is why scale stays as it is below.
  EXPECT_EQ(l.rows.row("language")->value.text, "auto");
  l.focus = LauncherTarget::row("scale");
  activate_launcher_target(l);
  EXPECT_EQ(l.rows.row("scale")->value.to_text(), "1");

  // Reset: the first activation only arms; the second puts back every row but the folder.
  l.rows.row("vsync")->set_value(Value::parse(find_entry("vsync")->kind, "off"));
  // vsync was just turned off to show when the reset really happens: it stays off after the first
  // activation and is on again after the second.
  l.focus = LauncherTarget::of(Kind::Reset);
  activate_launcher_target(l);
  EXPECT_TRUE(l.reset_armed);
  EXPECT_FALSE(l.rows.row("vsync")->value.flag);
  activate_launcher_target(l);
  EXPECT_FALSE(l.reset_armed);
  EXPECT_TRUE(l.rows.row("vsync")->value.flag);
  EXPECT_EQ(l.rows.row("game_dir")->value.text, dir.path().string());

  l.focus = LauncherTarget::of(Kind::Back);
  EXPECT_EQ(activate_launcher_target(l), LauncherAction::Back);
  l.focus = LauncherTarget::of(Kind::Exit);
  EXPECT_EQ(activate_launcher_target(l), LauncherAction::Quit);
  l.focus = LauncherTarget::replay(2);
  EXPECT_EQ(activate_launcher_target(l), LauncherAction::None);
  ASSERT_TRUE(l.pending_request.has_value());
  EXPECT_EQ(l.pending_request->target, LauncherTarget::replay(2));
  // Step 0 marks an activation, as opposed to the -1 that Left leaves on a choice.
  EXPECT_EQ(l.pending_request->step, 0);
  l.focus = LauncherTarget::of(Kind::SavesCfg);
  activate_launcher_target(l);
  EXPECT_TRUE(l.saves_import_cfg);
}

TEST(LauncherActivate, RowValueError) {
  struct Case {
    const char* key;
    const char* text;
    bool error;
  };
  const Case cases[] = {
      {"screen_margin", "", false},  // unset number: the default
      {"key_up", "", false},         // empty text: the default
      {"key_up", "ArrowUp,NoSuchKey", true},
      {"key_up", "  ArrowUp  ", false},
      {"fullscreen", "on", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.text);
    const Entry* e = find_entry(c.key);
    // An error from this check is what keeps Play from starting. Blanks around a key name are
    // allowed, but one unknown name makes the whole row bad.
    const SettingsRow row = entry_value(*e, c.text, SettingSource::Default);
    EXPECT_EQ(row_value_error(row).has_value(), c.error);
  }
}

TEST(LauncherHints, HelpTexts) {
  Launcher l = fresh_launcher();
  // A fresh launcher has no game folder, so Play's help says what is needed first.
  EXPECT_EQ(target_help_text(l, LauncherTarget::of(Kind::Play), UiLanguage::English),
            "Select the game folder first");
  // rfind from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(target_help_text(l, LauncherTarget::of(Kind::SavesCfg), UiLanguage::English).rfind("port.cfg rows", 0),
            0u);
  EXPECT_EQ(target_help_text(l, LauncherTarget::of(Kind::Exit), UiLanguage::English), "Close the launcher.");
  EXPECT_EQ(target_help_text(l, LauncherTarget::row("vsync"), UiLanguage::English),
            help_first_letter(find_entry("vsync")->help));
  EXPECT_EQ(target_help_text(l, LauncherTarget::row("no_such_row"), UiLanguage::English), "");

  struct Case {
    const char* in;
    const char* out;
  };
  // Only the first letter is raised, and it may take several bytes or grow, as ß becomes SS. Text
  // that starts with port.cfg keeps its small letter because that is a file name. A leading blank
  // is kept and stops the change, but a text of blanks alone becomes empty.
  const Case cases[] = {{"", ""},           {"   ", ""},          {"abc", "Abc"},
                        {"port.cfg x", "port.cfg x"}, {"élan", "Élan"}, {"ßx", "SSx"},
                        {"да", "Да"},         {" abc", " abc"}};
  for (const Case& c : cases) EXPECT_EQ(help_first_letter(c.in), c.out) << c.in;
}

TEST(LauncherHints, RowFitAndHoverChanged) {
  const float three[] = {60, 50, 40};
  // The first two hints need 60 + 50 plus a gap of 18.2, which is 128.2. The third would bring it
  // to 128.2 + 18.2 + 40 = 186.4, more than 150. Hints are dropped whole from the end, so a width
  // of 59.9 leaves none.
  HintFit fit = fit_hint_row(three, 150);
  EXPECT_EQ(fit.count, 2u);
  EXPECT_FLOAT_EQ(fit.width, 128.2f);
  EXPECT_EQ(fit_hint_row(three, 59.9f).count, 0u);
  EXPECT_EQ(fit_hint_row(three, 1000).count, 3u);
  EXPECT_EQ(fit_hint_row({}, 100).count, 0u);

  Launcher l = fresh_launcher();
  EXPECT_FALSE(hover_changed(l));
  // hover_changed reports a new target once and stores it as remembered_target, the one the first
  // key press takes over. Asking twice in a frame would therefore lose the change.
  l.hovered_target = LauncherTarget::row("a");
  EXPECT_TRUE(hover_changed(l));
  EXPECT_FALSE(hover_changed(l));
  l.hovered_target = LauncherTarget::row("b");
  EXPECT_TRUE(hover_changed(l));
  EXPECT_EQ(l.remembered_target, LauncherTarget::row("b"));
}

}  // namespace
}  // namespace velk
