/*
 * Checks the statistics page at two levels. The first tests hand a StatsView, built in memory from
 * event lines and score structures, to stats_page_model and compare the rows it returns. The later
 * ones write stats.jsonl or score.dat into a temporary save folder, open the launcher on its
 * statistics tab and look at painted text, registered targets and the tab's own state. There the
 * order matters: the files are written before open(), and a later change on disk waits for
 * Refresh.
 */
#include "launcher/stats_tab.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "launcher/frame.hpp"
#include "settings/settings.hpp"
#include "ui_harness.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::stats_tab_tests {
namespace {

using Kind = StatsPageRow::Kind;
const UiLanguage EN = UiLanguage::English;

// Returns copies in page order, so the result outlives the rows and tests can compare positions as
// well as texts.
std::vector<std::string> lines_of(const std::vector<StatsPageRow>& rows, Kind kind) {
  std::vector<std::string> out;
  for (const StatsPageRow& r : rows)
    if (r.kind == kind) out.push_back(r.text);
  return out;
}

// Goes from the matching heading to the next table without stopping at other headings, so a
// section without a table yields a later section's. The result is null when no table follows. It
// points into rows and must not be used once that vector is assigned again or destroyed.
const StatsPageRow* table_after(const std::vector<StatsPageRow>& rows, std::string_view heading) {
  for (std::size_t i = 0; i + 1 < rows.size(); ++i)
    if ((rows[i].kind == Kind::Heading || rows[i].kind == Kind::Subheading) && rows[i].text == heading) {
      for (std::size_t j = i + 1; j < rows.size(); ++j)
        if (rows[j].kind == Kind::Table) return &rows[j];
    }
  return nullptr;
}

TEST(StatsTab, DurationsAndDates) {
  // Counts run at 60 frames a second and part seconds are dropped: 7384 / 60 = 123.07, so 2
  // minutes 3 seconds. Hours do not wrap into days: 216000 frames are one hour, so the last case
  // is 30 hours and 59 seconds.
  const std::pair<std::uint64_t, const char*> durations[] = {
      {0, "0:00:00"}, {7384, "0:02:03"}, {216000, "1:00:00"}, {216000 * 30 + 59 * 60, "30:00:59"}};
  for (const auto& [frames, text] : durations) EXPECT_EQ(duration_text(frames), text) << frames;
  EXPECT_EQ(local_date_text(~std::uint64_t{0}), "-");
  // Only the length is compared, because the digits for time 0 depend on the machine's time zone.
  EXPECT_EQ(local_date_text(0).size(), std::string("1970-01-01 00:00").size());
}

TEST(StatsTab, FirstStartWithoutFilesAndWithStatisticsOff) {
  StatsView empty;
  // The score member holds either parsed data or an error text; the text puts a message under the
  // score.dat heading.
  empty.score = std::string("/save/score.dat: No such file or directory (os error 2)");
  const auto rows = stats_page_model(empty, {}, EN);
  ASSERT_EQ(rows.front().kind, Kind::Header);
  EXPECT_EQ(rows.front().text, "Play time 0:00:00 · 0 runs");
  EXPECT_EQ(*rows.front().target, LauncherTarget::action("rp_refresh"));
  EXPECT_EQ(lines_of(rows, Kind::Line),
            (std::vector<std::string>{"No runs recorded yet; every game from now on is.",
                                      "score.dat cannot be read: /save/score.dat: No such file or directory (os error 2)"}));
  EXPECT_EQ(lines_of(rows, Kind::Heading), std::vector<std::string>{"score.dat"});
  EXPECT_EQ(rows.back().colour, stats_style::ERROR_COLOUR);

  // Statistics off and no save folder: both notes, and runs recorded earlier still show.
  StatsView some;
  some.summary = summarize_stats_text(stats_event_line(stats::Start{PlayMode::Story, 0, 1, 0}, 1) + "\n");
  const auto off = stats_page_model(some, {.stats_on = false, .save_folder = false}, EN);
  const auto notes = lines_of(off, Kind::Line);
  // Ends the test if a note is missing, since the next lines index the vector.
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0], "Play statistics are off (Game data › Play statistics): new runs are not recorded.");
  EXPECT_EQ(notes[1], "No save folder: nothing is recorded.");
  EXPECT_EQ(off[1].colour, stats_style::OFF_COLOUR);
  const StatsPageRow* last = table_after(off, "Last 20 runs");
  ASSERT_TRUE(last);
  ASSERT_EQ(last->cells.size(), 1u);
  // An unfinished run: score 0, no time, "unfinished".
  EXPECT_EQ(std::vector<std::string>(last->cells[0].begin() + 1, last->cells[0].end()),
            (std::vector<std::string>{"Game", "Arlen & Veska · Normal", "Stage 1", "0", "0:00:00", "unfinished"}));
  // An empty error text (no save folder) adds no line after the heading.
  EXPECT_EQ(off.back().kind, Kind::Heading);
}

// Builds a single practice run through the log's text form, while the score part is filled in
// directly. Indices count from 0 but are shown from 1, so card 17 appears as 018 and stage 2 as
// Stage 3.
StatsView full_view() {
  StatsView v;
  std::string text;
  auto add = [&](const StatsEvent& e) { text += stats_event_line(e, 1000) + "\n"; };
  add(stats::Start{PlayMode::Practice, 4, 2, 3});
  add(stats::Spell{17, 3, ""});
  add(stats::End{52'000, 7384, 3, RunEndReason::Retry});
  v.summary = summarize_stats_text(text);
  // An empty name makes the page fall back to the number, as in "Card No. 18".
  v.card_names.assign(CARD_NAME_COUNT, "");
  v.card_names[1] = "Named";
  ScoreView s;
  s.high_scores.push_back(HighScoreGroup{1, 0, {{"ALICE", "03/07", 12'345'670, STAGE_ALL_CLEAR}, {"", "03/08", 10, 2}}});
  // Character 0 on difficulty 1: these two masks are shown as "A* B" in the Normal column.
  s.clears[0][1] = ClearCell{0xC000, 0x8000};
  for (std::uint16_t c = 0; c < 3; ++c) {
    CardHistoryRow r;
    r.card = c;
    s.card_rows.push_back(r);
  }
  // Column 3 belongs to one character and column 12 to all of them. The figures differ, so a test
  // can tell which column was read.
  s.card_rows[1].game[3] = {2, 5};
  s.card_rows[1].game[12] = {4, 9};
  v.score = s;
  return v;
}

TEST(StatsTab, ThePageOfAFullView) {
  const StatsView v = full_view();
  // Not const: the vector is replaced further down, and table pointers taken before that are not
  // used afterwards.
  auto rows = stats_page_model(v, {}, EN);
  EXPECT_EQ(rows.front().text, "Play time 0:02:03 · 1 runs");
  const StatsPageRow* failed = table_after(rows, "Most failed spell cards");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->cells, (std::vector<std::vector<std::string>>{{"018", "Card No. 18", "1", "0 / 1"}}));
  const StatsPageRow* pairs = table_after(rows, "Runs by character and difficulty");
  EXPECT_EQ(pairs->cells, (std::vector<std::vector<std::string>>{{"Arlen", "Hard", "1", "52,000"}}));
  // The log holds a single run, so the table does not shrink to the stages played.
  EXPECT_EQ(table_after(rows, "Deaths and bombs per stage")->cells.size(), 9u);
  const StatsPageRow* scores = table_after(rows, "High scores");
  ASSERT_TRUE(scores);
  EXPECT_TRUE(scores->headings.empty());
  EXPECT_EQ(scores->cells[0], (std::vector<std::string>{"1.", "ALICE", "12,345,670", "All clear", "03/07"}));
  EXPECT_EQ(scores->cells[1], (std::vector<std::string>{"2.", "-", "10", "Stage 3", "03/08"}));
  EXPECT_NE(std::find(lines_of(rows, Kind::Line).begin(), lines_of(rows, Kind::Line).end(), "Normal · Arlen & Veska"),
            lines_of(rows, Kind::Line).end());
  const StatsPageRow* clears = table_after(rows, "Clear flags");
  EXPECT_EQ(clears->headings, (std::vector<std::string>{"", "Easy", "Normal", "Hard", "Lunatic", "Extra"}));
  EXPECT_EQ(clears->cells[0], (std::vector<std::string>{"Arlen & Veska", "-", "A* B", "-", "-", "-"}));
  EXPECT_EQ(clears->cells.size(), 12u);

  const StatsPageRow* cards = table_after(rows, "Spell card history (captured / attempts)");
  // The default filter reads column 12, and the two cards without attempts are left out.
  EXPECT_EQ(cards->cells, (std::vector<std::vector<std::string>>{{"002", "Named", "4 / 9", "0 / 0"}}));
  // Filter 3 reads column 3 and selects the fourth chip after "All characters"; the toggle lists every card.
  rows = stats_page_model(v, {.card_filter = 3, .all_cards_shown = true}, EN);
  cards = table_after(rows, "Spell card history (captured / attempts)");
  ASSERT_EQ(cards->cells.size(), 3u);
  EXPECT_EQ(cards->cells[1][2], "2 / 5");
  EXPECT_EQ(cards->cells[0][1], "Card No. 1");
  std::vector<const StatsPageRow*> choices;
  for (const StatsPageRow& r : rows)
    if (r.kind == Kind::Choice) choices.push_back(&r);
  ASSERT_EQ(choices.size(), 2u);
  // Chip 0 is "All characters", so filter n sits at chip n + 1, and twelve characters make 13
  // chips.
  EXPECT_EQ(choices[0]->selected, 4u);
  EXPECT_EQ(choices[0]->choices.size(), 13u);
  EXPECT_EQ(choices[0]->choices[4], "Hazel & Wenna");
  EXPECT_EQ(*choices[0]->target, LauncherTarget::choice("st_shot"));
  EXPECT_EQ(choices[1]->selected, 1u);
  EXPECT_EQ(*choices[1]->target, LauncherTarget::choice("st_cards_all"));
}

// The tab through the launcher's frames, over a save folder on disk.
struct TabFixture {
  testing::TempDir save;
  StatsTab tab;
  // Declared last and so destroyed first, because its launcher points to tab. It is optional so
  // that files can be written before open() builds it.
  std::optional<testing::UiHarness> h;

  // The temporary stream closes at the end of the statement, so the line is on disk before the
  // next frame.
  void append(const StatsEvent& e, std::uint64_t t) {
    std::ofstream(save / "stats.jsonl", std::ios::app) << stats_event_line(e, t) << "\n";
  }
  // The tab must stay in place while the harness lives. A frame has been drawn by the time this
  // returns: tests look for painted text straight after it.
  void open() {
    Settings s = Settings::built_in();
    s.paths.config_dir.reset();
    s.set_by_key(SettingSource::CommandLine, "save_dir", save.path().string());
    Launcher l(s);
    l.stats_tab = &tab;
    l.active_tab = 2;
    h.emplace(std::move(l), FrameGeometry{1280, 960});
  }
  bool registered(const LauncherTarget& t) const {
    const auto& targets = h->ui.launcher.frame_targets;
    return std::find(targets.begin(), targets.end(), t) != targets.end();
  }
};

TEST(StatsTab, AFrameOfTheTabRegistersItsRowsAndRefreshReloads) {
  TabFixture f;
  f.append(stats::Start{PlayMode::Story, 0, 1, 0}, 10);
  f.append(stats::End{500, 60, 0, RunEndReason::Menu}, 11);
  f.open();
  testing::UiHarness& h = *f.h;
  ASSERT_TRUE(f.tab.stats_view);
  EXPECT_TRUE(h.painted("Play time 0:00:01 · 1 runs"));
  EXPECT_TRUE(h.painted("Refresh"));
  EXPECT_TRUE(h.painted("Runs by character and difficulty"));
  EXPECT_TRUE(f.registered(LauncherTarget::action("rp_refresh")));
  EXPECT_FALSE(f.registered(LauncherTarget::choice("st_shot")));  // no score file: no card history

  // The Refresh row is 47 high: its focus frame when focused.
  h.launcher().focus = LauncherTarget::action("rp_refresh");
  h.launcher().input_mode = InputMode::Keys;
  h.frame();
  int focus_frames = 0;
  // Counts the filled rectangles 47 high; a total of 1 means that no other fill shares the height.
  for (const render::Shape& s : h.ui.last_shapes)
    focus_frames += s.kind == render::Shape::Kind::Fill && std::abs(s.rect.height() - 47) < 0.01f;
  EXPECT_EQ(focus_frames, 1);

  // A run appended on disk shows after Refresh, at the top of the last runs.
  f.append(stats::Start{PlayMode::Spell, 2, 0, 8}, 20);
  h.frame();
  EXPECT_TRUE(h.painted("Play time 0:00:01 · 1 runs"));  // the view is kept between frames
  // Z activates the focused row, which is still Refresh.
  h.frame({imui::Key::Z});
  EXPECT_TRUE(h.painted("Spell practice"));  // that same frame shows the new data
  // The new run has no End yet, so it raises the run count but not the play time.
  EXPECT_TRUE(h.painted("Play time 0:00:01 · 2 runs"));
  // A tab switch drops the view.
  f.tab.forget();
  EXPECT_FALSE(f.tab.stats_view);
}

TEST(StatsTab, TheFilterAndToggleRowsStepAndCycle) {
  TabFixture f;
  {
    formats::ScoreData d = formats::ScoreData::make_default(std::nullopt);
    const auto bytes = formats::encode_score_dat(d, 1, 2);
    std::ofstream(f.save / "score.dat", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
  }
  f.open();
  testing::UiHarness& h = *f.h;
  const LauncherTarget filter = LauncherTarget::choice("st_shot"), toggle = LauncherTarget::choice("st_cards_all");
  EXPECT_TRUE(f.registered(filter));
  EXPECT_TRUE(f.registered(toggle));
  EXPECT_TRUE(h.painted("All characters"));
  EXPECT_TRUE(h.painted("Show cards never attempted"));

  // One request and the state expected after it. The steps share one tab, so each starts from the
  // result of the one before; checking both fields shows that one row leaves the other alone.
  struct Step {
    LauncherTarget target;
    std::int8_t step;
    // 12 means "All characters", the first chip, so a step right from it gives 0 and a step left
    // from 0 gives 12.
    std::uint8_t filter;
    bool all;
  };
  const Step steps[] = {
      {filter, +1, 0, false},   // All characters → the first character
      {filter, -1, 12, false},  // back to All characters
      {filter, -1, 12, false},  // Left on the first choice stays
      {filter, 0, 0, false},    // activation moves on
      {toggle, 0, 0, true},
      {toggle, +1, 0, true},    // Right on the last stays
      {toggle, 0, 0, false},    // activation wraps to the first
  };
  for (const Step& s : steps) {
    // Stands in for a key press; the next frame must take the request even when the step changes
    // nothing.
    h.launcher().pending_request = PendingRequest{s.target, s.step};
    h.frame();
    EXPECT_FALSE(h.launcher().pending_request) << describe(s.target) << " " << int(s.step);
    EXPECT_EQ(f.tab.card_filter, s.filter) << describe(s.target) << " " << int(s.step);
    EXPECT_EQ(f.tab.all_cards_shown, s.all) << describe(s.target) << " " << int(s.step);
  }
  // With the toggle on, every card of the score file is listed.
  f.tab.all_cards_shown = true;
  h.frame();
  // Numbers are shown from 1, so this is the row of card index 221.
  EXPECT_TRUE(h.painted("222"));
}

}  // namespace
}  // namespace velk::stats_tab_tests
