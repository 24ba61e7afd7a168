/*
 * Checks the launcher's Replays tab at two levels: helpers for row texts, button flow, export and
 * delete are called directly, while sorting, importing, watching and confirmed deletion run
 * through a UiHarness that draws frames and receives keys or clicks. TabFixture owns the temporary
 * folders and the fake dialogs that answer the pickers, so it has to outlive the harness it makes.
 * An action changes launcher state in the frame that receives its input, but the text it leads to
 * is looked up after one more frame. Results are read from launcher state, painted shapes and the
 * files on disk.
 */
#include "launcher/replays_tab.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fake_dialogs.hpp"
#include "ui_harness.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/replay_writer.hpp"
#include "velk/testing/save_replays.hpp"

namespace velk::replays_tab_tests {
namespace {

namespace fs = std::filesystem;
using imui::Key;
using testing::UiHarness;

// A save folder with the synthetic replays and, when asked, a game folder.
struct TabFixture {
  // Both folders exist in each fixture; without game data the game folder is just left empty.
  testing::TempDir saves, game;
  testing::FakeDialogs dialogs;

  explicit TabFixture(bool game_data = true, bool replays = true) {
    if (game_data) testing::write_game_folder(game.path(), {.pack = true});
    if (replays) testing::write_save_replays(saves / "replay");
  }
  Launcher launcher() const {
    Settings s = Settings::built_in();
    s.paths.config_dir.reset();
    s.set_by_key(SettingSource::CommandLine, "game_dir", game.path().string());
    s.set_by_key(SettingSource::CommandLine, "save_dir", saves.path().string());
    Launcher l(s);
    l.active_tab = 1;
    return l;
  }
  // A harness on the Replays tab, its dialogs this fixture's.
  std::unique_ptr<UiHarness> harness(FrameGeometry g = {1280, 960, {}, 1}) {
    // The tab belongs to the harness's ui, so the dialogs can be attached only after construction.
    // The extra frame then draws the tab with them in place. The tab keeps a plain pointer to this
    // fixture's member.
    Launcher l = launcher();
    auto h = std::make_unique<UiHarness>(std::move(l), g);
    h->ui.replays()->dialogs = &dialogs;
    h->frame();
    return h;
  }
};

ReplaysTab& tab_of(UiHarness& h) { return *h.ui.replays(); }

// Counts whole-text matches, so "Delete" and "Delete…" are counted apart.
std::size_t count(const UiHarness& h, std::string_view text) {
  const std::vector<std::string> t = h.texts();
  return static_cast<std::size_t>(std::count(t.begin(), t.end(), text));
}

// The loop does not stop at a match, so with several equal texts the last one painted gives the
// colour; nullopt means the text was not painted.
std::optional<render::Rgba> colour_of(const UiHarness& h, std::string_view text) {
  std::optional<render::Rgba> c;
  for (const render::Shape& s : h.ui.last_shapes)
    if (s.kind == render::Shape::Kind::Text && s.galley && s.galley->text == text) c = s.colour;
  return c;
}

TEST(ReplaysTab, RowTextsOfTheSyntheticReplays) {
  TabFixture fx;
  // The indices below depend on the order this scan returns: vlk_02.rpy first, the practice replay
  // at 3 and broken.rpy last. The first and last entries agree with the score sort in the toolbar
  // test.
  const auto list = scan_replay_folder(fx.saves / "replay", true);
  ASSERT_EQ(list.size(), 5u);
  const ReplayRowTexts kim = replay_row_texts(list[0], UiLanguage::English);
  EXPECT_EQ(kim.second, "KIM");
  EXPECT_EQ(kim.score, "98,765,430");
  EXPECT_EQ(kim.detail, "vlk_02.rpy · 02/11 · slowdown 12.25%");
  EXPECT_TRUE(replay_row_texts(list[1], UiLanguage::English).title.starts_with("?12 · "));  // shot byte 12
  const ReplayRowTexts practice = replay_row_texts(list[3], UiLanguage::English);
  EXPECT_TRUE(practice.title.ends_with(" · practice")) << practice.title;
  EXPECT_EQ(practice.second, "-");
  const ReplayRowTexts broken = replay_row_texts(list[4], UiLanguage::English);
  EXPECT_EQ(broken, (ReplayRowTexts{"broken.rpy", "damaged or not a velk replay", "", ""}));
  // A damaged entry offers only Delete; Watch and Export video follow the permission and the running export.
  EXPECT_EQ(replay_row_buttons(list[4], true, false, UiLanguage::English).size(), 1u);
  // The permission is given and an export is running: Watch at index 0 stays enabled and Export
  // video at index 1 does not. The last check withdraws the permission, which disables Watch even
  // with no export running.
  const auto buttons = replay_row_buttons(list[0], true, true, UiLanguage::English);
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_TRUE(buttons[0].enabled);
  EXPECT_FALSE(buttons[1].enabled);
  EXPECT_EQ(buttons[3].label, "Delete…");
  EXPECT_FALSE(replay_row_buttons(list[0], false, false, UiLanguage::English)[0].enabled);
}

TEST(ReplaysTab, ButtonsWrapAtTheRowWidth) {
  const float widths[] = {50, 100, 60, 70};
  // All four need 280 points plus three gaps of 22.4, 347.2 in total, so 1000 holds them on one
  // line of height 30.4.
  const ButtonFlow wide = flow_row_buttons(widths, 1000, false);
  EXPECT_EQ(wide.height, 30.4f);
  EXPECT_FLOAT_EQ(wide.at[3].x, 50 + 100 + 60 + 3 * 22.4f);
  // 50 + 22.4 + 100 = 172.4 fits in 180; the third starts a line, the fourth follows it.
  const ButtonFlow narrow = flow_row_buttons(widths, 180, false);
  EXPECT_FLOAT_EQ(narrow.at[1].x, 72.4f);
  // The third button would end at 172.4 + 22.4 + 60 = 254.8, past 180. On the new line the fourth
  // ends at 60 + 22.4 + 70 = 152.4, so two lines of 30.4 are enough.
  EXPECT_FLOAT_EQ(narrow.at[2].x, 0);
  EXPECT_FLOAT_EQ(narrow.at[2].y, 30.4f);
  EXPECT_FLOAT_EQ(narrow.at[3].y, 30.4f);
  EXPECT_FLOAT_EQ(narrow.height, 60.8f);
  // A button wider than the row still takes its own line; touch stops 28 short of the edge.
  const float one[] = {500};
  EXPECT_EQ(flow_row_buttons(one, 100, false).at[0].x, 0);
  const float pair[] = {100, 100};
  // With a gap of 22.4 the pair needs 222.4 points, which fits in 250 but not in 250 - 28 = 222.
  // The wrapped touch button also shows the taller touch line of 48.
  EXPECT_FLOAT_EQ(flow_row_buttons(pair, 250, true).at[1].y, 48);
  EXPECT_FLOAT_EQ(flow_row_buttons(pair, 250, false).at[1].y, 0);
  // The width limit lies between 400 and 420 and applies to touch only. The 400-point page in the
  // narrow touch test depends on this.
  EXPECT_TRUE(narrow_touch_row(true, 400));
  EXPECT_FALSE(narrow_touch_row(true, 420));
  EXPECT_FALSE(narrow_touch_row(false, 400));
}

TEST(ReplaysTab, ToolbarKeysImportAndSort) {
  TabFixture fx;
  testing::TempDir elsewhere;
  testing::write_file(elsewhere / "new run.rpy", testing::sample_replay_file());
  fx.dialogs.files = {elsewhere / "new run.rpy"};
  auto h = fx.harness();
  Launcher& l = h->launcher();
  EXPECT_TRUE(h->painted("Replays · 5"));
  // The toolbar and every row are focus targets, in drawing order.
  std::vector<LauncherTarget> targets;
  // Other kinds of target are filtered out, so the comparison covers only the sort choice and the
  // rows. The damaged row 4 is a target too, although activating it does nothing.
  for (const LauncherTarget& t : l.frame_targets)
    if (t.kind == LauncherTarget::Kind::Choice || t.kind == LauncherTarget::Kind::Replay) targets.push_back(t);
  EXPECT_EQ(targets, (std::vector<LauncherTarget>{LauncherTarget::choice("rp_sort"), LauncherTarget::replay(0),
                                                  LauncherTarget::replay(1), LauncherTarget::replay(2),
                                                  LauncherTarget::replay(3), LauncherTarget::replay(4)}));
  l.input_mode = InputMode::Keys;
  l.focus = LauncherTarget::choice("rp_sort");
  h->frame({Key::Right});
  EXPECT_TRUE(tab_of(*h).sort_by_score);
  // The list is an optional, so this must hold before the dereferences below. Changing the order
  // leaves a sorted list in place by the end of the same frame.
  ASSERT_TRUE(tab_of(*h).replay_list);
  EXPECT_EQ(tab_of(*h).replay_list->front().file_name, "vlk_02.rpy");
  EXPECT_EQ(tab_of(*h).replay_list->back().file_name, "broken.rpy");  // damaged stays last
  h->frame({Key::Left});
  EXPECT_FALSE(tab_of(*h).sort_by_score);
  EXPECT_EQ(tab_of(*h).replay_list->front().file_name, "practice_4a.rpy");

  // The focus was last set to the sort choice; Z there opens the import picker, while Left and
  // Right change the order.
  h->frame({Key::Z});
  ASSERT_EQ(fx.dialogs.open_requests.size(), 1u);
  const FileDialogRequest& r = fx.dialogs.open_requests[0];
  EXPECT_EQ(r.title, "Import replays…");
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].name, "rpy");
  EXPECT_EQ(r.filters[0].extensions, (std::vector<std::string>{"rpy", "RPY"}));
  EXPECT_FALSE(r.start_folder);
  EXPECT_EQ(l.replay_status, "1 replays imported");
  // The space in "new run.rpy" becomes an underscore in the imported copy's name.
  EXPECT_TRUE(fs::exists(fx.saves / "replay" / "new_run.rpy"));
  h->frame();
  EXPECT_TRUE(h->painted("Replays · 6"));
  EXPECT_TRUE(h->painted("1 replays imported"));

  // A cancelled picker changes nothing.
  fx.dialogs.files.clear();
  h->frame({Key::Z});
  // The second request proves that the picker did open, so the unchanged status comes from its
  // empty answer and not from an ignored key.
  EXPECT_EQ(fx.dialogs.open_requests.size(), 2u);
  EXPECT_EQ(l.replay_status, "1 replays imported");
}

TEST(ReplaysTab, WatchNeedsGameDataAndValidRowsAndSetsTheReplayRow) {
  {
    // The game folder is set but empty, which is enough to forbid watching. The key path is
    // checked as well as the colour: Z must neither return Play nor fill the replay row.
    TabFixture fx(false);
    auto h = fx.harness();
    EXPECT_FALSE(watch_allowed(h->launcher()));
    EXPECT_EQ(colour_of(*h, "Watch"), replays_style::DISABLED);
    h->launcher().input_mode = InputMode::Keys;
    h->launcher().focus = LauncherTarget::replay(0);
    EXPECT_EQ(h->frame({Key::Z}), LauncherAction::None);
    EXPECT_TRUE(h->launcher().rows.row("replay")->value.text.empty());
  }
  TabFixture fx;
  auto h = fx.harness();
  Launcher& l = h->launcher();
  EXPECT_TRUE(watch_allowed(l));
  EXPECT_EQ(colour_of(*h, "Watch"), replays_style::TEXT);
  // An invalid row forbids watching, as it forbids Play.
  SettingsRow* volume = l.rows.row("volume_master");
  ASSERT_TRUE(volume);
  const Value kept = volume->value;
  // The row takes the unacceptable value and becomes invalid instead of refusing it. The kept
  // value has to go back afterwards, since the Play check below needs all rows valid.
  volume->set_value(Value::parse(volume->entry->kind, "9999"));
  EXPECT_FALSE(watch_allowed(l));
  volume->set_value(kept);

  l.input_mode = InputMode::Keys;
  l.focus = LauncherTarget::replay(1);
  EXPECT_EQ(h->frame({Key::Z}), LauncherAction::Play);
  const SettingsRow* replay = l.rows.row("replay");
  EXPECT_EQ(replay->value.text, (fx.saves / "replay" / "vlk_01.rpy").string());
  EXPECT_TRUE(replay->edited);
  // The damaged row's activation does nothing.
  l.focus = LauncherTarget::replay(4);
  EXPECT_EQ(h->frame({Key::Z}), LauncherAction::None);
}

TEST(ReplaysTab, ExportCopiesOutAndIntoItsOwnFolderWithASuffix) {
  TabFixture fx;
  Launcher l = fx.launcher();
  const fs::path source = fx.saves / "replay" / "vlk_01.rpy";
  fx.dialogs.folder = fx.saves / "replay";
  export_replay_copy(l, &fx.dialogs, source, UiLanguage::English);
  EXPECT_EQ(fx.dialogs.folder_titles, std::vector<std::string>{"Export…"});
  // The target folder already holds the source's own name, so the copy gets "_2" before the
  // extension and the source is not overwritten.
  EXPECT_EQ(l.replay_status, "Saved to " + (fx.saves / "replay" / "vlk_01_2.rpy").string());
  EXPECT_FALSE(l.replay_status_error);
  // This folder was never created; the export reports an error for it.
  fx.dialogs.folder = fx.saves / "missing";
  export_replay_copy(l, &fx.dialogs, source, UiLanguage::English);
  EXPECT_TRUE(l.replay_status.starts_with("Export failed: ")) << l.replay_status;
  EXPECT_TRUE(l.replay_status_error);
  fx.dialogs.folder.reset();
  // An empty folder answer stands for a cancelled picker. The marker text shows that the export
  // then returns without writing a status.
  l.replay_status = "kept";
  export_replay_copy(l, &fx.dialogs, source, UiLanguage::English);
  EXPECT_EQ(l.replay_status, "kept");
}

TEST(ReplaysTab, DeletingTheOnlyReplayThroughTheConfirmation) {
  TabFixture fx(true, false);
  testing::write_file(fx.saves / "replay" / "only.rpy", testing::sample_replay_file());
  auto h = fx.harness();
  EXPECT_TRUE(h->painted("Replays · 1"));
  const auto del = h->where("Delete…");
  ASSERT_TRUE(del);
  h->click(del->x0 + 4, del->y0 + 4);
  // The click only records the path; the confirmation is painted in the next frame, and the file
  // stays until that is accepted.
  ASSERT_TRUE(tab_of(*h).pending_delete);
  h->frame();
  EXPECT_TRUE(h->painted("Delete only.rpy? This cannot be undone."));
  EXPECT_TRUE(h->launcher().modal_open);
  // Escape closes the confirmation and leaves the launcher open.
  EXPECT_EQ(h->frame({Key::Escape}), LauncherAction::None);
  EXPECT_FALSE(tab_of(*h).pending_delete);
  h->frame();
  EXPECT_FALSE(h->painted("Delete only.rpy? This cannot be undone."));

  h->click(del->x0 + 4, del->y0 + 4);
  h->frame();
  // Without the ellipsis this is the confirmation's button; the row's own button reads "Delete…".
  const auto confirm = h->where("Delete");
  ASSERT_TRUE(confirm);
  h->click(confirm->x0 + 4, confirm->y0 + 4);
  EXPECT_FALSE(fs::exists(fx.saves / "replay" / "only.rpy"));
  EXPECT_EQ(h->launcher().replay_status, "only.rpy deleted");
  h->frame();
  EXPECT_TRUE(h->painted("Replays · 0"));
  EXPECT_TRUE(h->painted("No replays in " + display_path(fx.saves / "replay")));
}

TEST(ReplaysTab, ADeleteFailureNamesThePathAndTheSystemError) {
  TabFixture fx;
  Launcher l = fx.launcher();
  ReplaysTab tab;
  // The list is filled in, though empty, so that the last check can see it dropped. A failed
  // delete clears the pending path and the list.
  tab.replay_list.emplace();
  tab.pending_delete = fx.saves / "replay" / "gone.rpy";
  delete_pending_replay(l, tab, UiLanguage::English);
  // The wording and number are those of ENOENT on Linux, as gone.rpy was never written.
  EXPECT_EQ(l.replay_status, (fx.saves / "replay" / "gone.rpy").string() + ": No such file or directory (os error 2)");
  EXPECT_TRUE(l.replay_status_error);
  EXPECT_FALSE(tab.pending_delete);
  EXPECT_FALSE(tab.replay_list);
}

TEST(ReplaysTab, NoSaveFolderListsNothing) {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  s.paths.save_root.reset();
  Launcher l(s);
  ReplaysTab tab;
  // With no save root the result is an empty list, not an error. The painted message must also
  // differ from the one for a save folder without replays.
  EXPECT_TRUE(ensure_replay_list(l, tab).empty());
  l.active_tab = 1;
  UiHarness h(std::move(l), {1280, 960, {}, 1});
  EXPECT_TRUE(h.painted("Replays · 0"));
  EXPECT_TRUE(h.painted("No replays: there is no save folder"));
  EXPECT_FALSE(h.painted("No replays in "));
}

TEST(ReplaysTab, NarrowTouchRowsShowButtonsOnlyWhenFocused) {
  TabFixture fx;
  auto h = fx.harness();
  Launcher& l = h->launcher();
  // The tab drawn into a page 400 points wide.
  struct NarrowPage : LauncherTab {
    // Forwards to the harness's real tab, so its list and state stay the ones tab_of reads; only
    // the page's right edge is changed.
    ReplaysTab* tab = nullptr;
    void forget() override { tab->forget(); }
    LauncherAction draw(Launcher& launcher, LauncherFrame& frame, render::PointRect page) override {
      page.x1 = page.x0 + 400;
      return tab->draw(launcher, frame, page);
    }
  } narrow;
  narrow.tab = h->ui.replays();
  l.replays_tab = &narrow;
  for (int i = 0; i < 2; ++i) {
    h->ui.input.touch = true;
    h->frame();
  }
  ASSERT_EQ(l.input_mode, InputMode::Touch);
  EXPECT_EQ(count(*h, "Watch"), 0u);
  EXPECT_EQ(count(*h, "Delete…"), 0u);
  EXPECT_EQ(count(*h, "\u203A"), 5u);
  // A tap on a row focuses it instead of watching; then its buttons show.
  const auto title = h->where(replay_row_texts(tab_of(*h).replay_list->at(0), UiLanguage::English).title);
  ASSERT_TRUE(title);
  // The tap is spelled out as a press frame and a release frame, with the touch flag set again
  // before each. Both must return None, since watching would return Play.
  h->ui.pointer.position = {{title->x0 + 4, title->y0 + 4}};
  h->ui.pointer.primary_down = true;
  h->ui.input.touch = true;
  EXPECT_EQ(h->frame(), LauncherAction::None);
  h->ui.pointer.primary_down = false;
  h->ui.input.touch = true;
  EXPECT_EQ(h->frame(), LauncherAction::None);
  EXPECT_EQ(l.focus, LauncherTarget::replay(0));
  h->ui.input.touch = true;
  h->frame();
  // The focused row shows its buttons in place of its arrow, which leaves 5 - 1 = 4 arrows.
  EXPECT_EQ(count(*h, "Watch"), 1u);
  EXPECT_EQ(count(*h, "\u203A"), 4u);
  // The local page is destroyed before the harness, so the launcher must point back to the real
  // tab first or it would keep a dangling pointer.
  l.replays_tab = h->ui.replays();
}

}  // namespace
}  // namespace velk::replays_tab_tests
