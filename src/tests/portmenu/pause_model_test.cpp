/*
 * Checks the pause page's data before any drawing: pause_model combines a MenuContext, a MenuModel
 * and a LayoutMode into rows, texts, notes, hints and a selected index. The language travels
 * inside the model, through the settings that model_in builds it from. The tests set selection,
 * hover and confirmation directly on the model instead of sending events. The helpers help_text,
 * stage_line, format_replay_rate and row_equal are also called on their own.
 */
#include "portmenu/pause_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace velk::portmenu {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The language has to be in the settings before create, because the model is built from them.
// Retry and quit are switched on here since the quick items leave them out otherwise. A rejected
// language fails the expectation but still returns a model.
MenuModel model_in(std::string_view language) {
  Settings s = Settings::defaults_with_sources();
  EXPECT_TRUE(s.set_by_key(SettingSource::CommandLine, "language", language));
  MenuModel m = MenuModel::create(s, false);
  m.retry_quit_offered = true;
  return m;
}

std::vector<std::string> labels(const std::vector<QuickRow>& rows) {
  std::vector<std::string> out;
  for (const QuickRow& r : rows) out.push_back(r.label);
  return out;
}

TEST(PauseModel, EnglishSidePageWithRowsTextsAndHints) {
  MenuModel m = model_in("en");
  MenuContext ctx;
  ctx.retry_quit_offered = true;
  ctx.hitbox_mode = 1;
  ctx.stage = StageInfo{"4A", 2, 0};
  ctx.cheats = {"invuln"};
  ctx.extra_note = "Saved x.png";
  // The selection decides both the help text and selected_index below. Speed is never set on this
  // model, so no speed row appears in rows_main.
  m.selected_item = QuickItem::Volume;
  const PauseModel p = pause_model(ctx, m, LayoutMode::Side, false);
  EXPECT_THAT(labels(p.rows_main), ElementsAre("Hitboxes", "Volume", "Screenshot", "Settings"));
  EXPECT_THAT(labels(p.rows_actions), ElementsAre("Give up and retry…", "Quit to title…"));
  EXPECT_THAT(p.rows_side, IsEmpty());
  EXPECT_EQ(p.rows_main[0].kind, 0);
  EXPECT_THAT(p.rows_main[0].choices, ElementsAre("Off", "Player", "All"));
  EXPECT_EQ(p.rows_main[0].selected, 1);
  EXPECT_EQ(p.rows_main[1].kind, 1);
  EXPECT_EQ(p.rows_main[1].slider_text, "100");
  EXPECT_EQ(p.rows_main[1].position, 1.0f);
  EXPECT_EQ(p.rows_main[2].kind, 4);
  EXPECT_EQ(p.rows_main[3].kind, 2);
  EXPECT_EQ(p.rows_actions[0].kind, 3);
  EXPECT_EQ(p.resume_row.subtitle, "");
  EXPECT_EQ(p.title, "Pause");
  EXPECT_EQ(p.stage_line, "Stage 4A · Hard · Arlen & Veska");
  EXPECT_EQ(p.help, find_entry("volume_master")->summary);
  // Stops the test here if a note is absent, since both are indexed next. The cheat note comes
  // before the extra note.
  ASSERT_EQ(p.notes.size(), 2u);
  EXPECT_THAT(p.notes[0], HasSubstr("Cheats on:"));
  EXPECT_EQ(p.notes[1], "Saved x.png");
  EXPECT_EQ(p.device, "Keyboard");
  EXPECT_THAT(p.device_line, HasSubstr("Keyboard · ver "));
  // The index counts the resume row first: Resume 0, Hitboxes 1, Volume 2.
  EXPECT_EQ(p.selected_index, 2);
  EXPECT_EQ(p.confirm_open, 0);
  EXPECT_TRUE(p.keys_input);
  EXPECT_THAT(p.hints, ElementsAre(HintPair{"↑↓", "move"}, HintPair{"←→", "change"}, HintPair{"Z", "select"},
                                   HintPair{"Esc", "resume"}));
}

TEST(PauseModel, ConfirmationWideLayoutAndJapanese) {
  MenuModel m = model_in("en");
  m.wide = true;
  m.speed = SpeedRatio{1, 4};
  // 1 asks about quitting, 0 would ask about retrying and 2 means nothing is asked. Focus 1 is the
  // answer that carries out the action, so the help describes quitting.
  m.confirm = 1;
  m.confirm_focus = 1;
  MenuContext ctx;
  ctx.speed = SpeedRatio{1, 4};
  ctx.stage = StageInfo{"Extra", 4, 0};
  ctx.pad_name = "Pad";
  const PauseModel p = pause_model(ctx, m, LayoutMode::Wide, false);
  EXPECT_THAT(labels(p.rows_side), ElementsAre("Volume", "Hitboxes", "Speed", "Screenshot"));
  EXPECT_THAT(p.rows_main, IsEmpty());
  EXPECT_EQ(p.rows_side[2].selected, -1);  // 1:4 is no choice of the row
  EXPECT_THAT(p.rows_side[2].choices, ElementsAre("1×", "¾×", "½×"));
  EXPECT_EQ(p.stage_line, "Extra");  // no shot type in the wide layout
  EXPECT_EQ(p.ask, "Quit to title?");
  EXPECT_EQ(p.act, "Quit to title");
  EXPECT_EQ(p.help, "End this run and go back to the title screen.");
  // While a confirmation is open no quick item counts as selected.
  EXPECT_EQ(p.selected_index, -1);
  EXPECT_EQ(p.confirm_open, 1);
  // The pad name in the context turns the key names into button glyphs, although the model itself
  // was made for keys.
  EXPECT_THAT(p.hints, ElementsAre(HintPair{"↑↓", "move"}, HintPair{"Ⓐ", "select"}, HintPair{"Ⓑ", "back"}));
  EXPECT_EQ(stage_line(UiLanguage::English, ctx.stage, true), "Extra · Arlen & Veska");

  MenuModel ja = model_in("ja");
  // An empty context has no stage, so the Japanese page shows the word Pause in that line, while
  // the Russian one below leaves it blank.
  const PauseModel pj = pause_model(MenuContext{}, ja, LayoutMode::Overlay, false);
  EXPECT_EQ(pj.stage_line, "Pause");
  EXPECT_EQ(pj.resume_row.subtitle, "Return to Game");
  ASSERT_EQ(pj.rows_actions.size(), 2u);
  EXPECT_EQ(pj.rows_actions[0].subtitle, "Give up and Retry");
  EXPECT_EQ(pj.rows_actions[1].subtitle, "Quit and Return to Title");
  MenuModel ru = model_in("ru");
  const PauseModel pr = pause_model(MenuContext{}, ru, LayoutMode::Overlay, true);
  EXPECT_EQ(pr.stage_line, "");
  EXPECT_TRUE(pr.language_ru);
  EXPECT_THAT(pr.hints, IsEmpty());  // touch input without a pad
}

TEST(PauseModel, HelpByInputKindAndRowEquality) {
  MenuModel m = model_in("en");
  m.input_kind = InputKind::Pointer;
  // With pointer input the help follows the hover, not the selected item. Index 0 is Resume.
  m.hover = {HoverTarget::Kind::PauseItem, 0};
  EXPECT_EQ(help_text(m, UiLanguage::English), "Close this menu and return to the stage.");
  m.hover = {HoverTarget::Kind::Answer, 0};
  EXPECT_EQ(help_text(m, UiLanguage::English), std::nullopt);  // no confirmation open
  m.input_kind = InputKind::Touch;
  EXPECT_EQ(help_text(m, UiLanguage::English), std::nullopt);
  EXPECT_EQ(format_replay_rate(UiLanguage::English, 2, 1), "2×");

  QuickRow a;
  a.label = "Volume";
  a.position = 0.5f;
  QuickRow b = a;
  EXPECT_TRUE(row_equal(a, b));
  b.choices = {"x"};
  EXPECT_FALSE(row_equal(a, b));
  // NaN never compares equal to itself, so two rows that both hold it count as different. The
  // choices are cleared next to leave the position as the only cause.
  a.position = b.position = std::numeric_limits<float>::quiet_NaN();
  b.choices.clear();
  EXPECT_FALSE(row_equal(a, b));
}

}  // namespace
}  // namespace velk::portmenu
