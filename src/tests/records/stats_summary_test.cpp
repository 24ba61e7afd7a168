/*
 * Feeds event lines to the statistics summary and checks its counters, its best scores and its
 * capped, sorted lists. The order of events matters: a Start opens a run, later events add to it,
 * and an End or another Start closes it. Typed events become text through stats_event_line, and
 * damaged lines are spliced in as raw text. The table cases work on strings in memory, while the
 * last test reads a file to cover block reads and the line limit.
 */
#include "records/stats_summary.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

using namespace stats;

// Stamps the events t0, t0 + 1 and so on. The start times in the expected run records follow from
// this: a Start in fourth place has time 103.
std::string lines(std::initializer_list<StatsEvent> events, std::uint64_t t0 = 100) {
  std::string out;
  std::uint64_t t = t0;
  for (const StatsEvent& e : events) out += stats_event_line(e, t++) + "\n";
  return out;
}

Start story(std::uint8_t shot = 0, std::uint8_t diff = 1, std::uint8_t stage = 0) {
  return Start{PlayMode::Story, shot, diff, stage};
}

TEST(StatsSummary, FoldingTheEventsOfAFile) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const StatsSummary&)> check;
  };
  const Case cases[] = {
      {"a death in stage 12 counts in the ninth tally", lines({Death{12}, Bomb{3}}),
       [](const StatsSummary& s) {
         // Stage numbers past the last tally are counted in it, so 12 lands at index 8 instead of
         // outside the array.
         EXPECT_EQ(s.stages[8].deaths, 1u);
         EXPECT_EQ(s.stages[3].bombs, 1u);  // outside a run too
         EXPECT_EQ(s.runs, 0u);
       }},
      {"two starts: the first is closed unfinished by the second", lines({story(0, 1, 0), Stage{2}, Death{2}, story(3, 2, 1)}),
       [](const StatsSummary& s) {
         EXPECT_EQ(s.runs, 2u);
         EXPECT_EQ(s.total_frames, 0u);
         ASSERT_EQ(s.last_runs.size(), 2u);
         // The newest run comes first, so the older one is at index 1. Its stage is 2, taken from
         // the Stage event and not from the 0 of its Start, and the fourth field is its one death.
         EXPECT_EQ(s.last_runs[1], (RunRecord{100, 0, 0, 1, 0, 0, 0, 1, 2, RUN_UNFINISHED, 0}));
         EXPECT_EQ(s.last_runs[0], (RunRecord{103, 0, 0, 0, 0, 0, 3, 2, 1, RUN_UNFINISHED, 0}));
         // An unfinished run still enters its pair of shot and difficulty.
         EXPECT_EQ(s.pairs.size(), 2u);
       }},
      {"an end without a run changes nothing", lines({End{500, 60, 1, RunEndReason::Quit}}),
       [](const StatsSummary& s) {
         EXPECT_EQ(s.runs, 0u);
         EXPECT_EQ(s.total_frames, 0u);
         EXPECT_TRUE(s.pairs.empty());
       }},
      {"a finished run", lines({Start{PlayMode::Practice, 2, 3, 4}, Bomb{4}, Continue{4}, Death{5}, End{1230, 7384, 5, RunEndReason::Ending}}),
       [](const StatsSummary& s) {
         ASSERT_EQ(s.last_runs.size(), 1u);
         // The stage is the 5 given by End, not the 4 the run started in; the final 1 is practice
         // mode.
         EXPECT_EQ(s.last_runs[0], (RunRecord{100, 1230, 7384, 1, 1, 1, 2, 3, 5, 1, 1}));
         EXPECT_EQ(s.total_frames, 7384u);
         EXPECT_EQ(s.pairs.at({2, 3}), (PairStats{1, 1230}));
       }},
      {"best score per pair, pairs in shot then difficulty order",
       lines({story(1, 0), End{50, 1, 0, {}}, story(1, 0), End{70, 1, 0, {}}, story(0, 4), End{10, 1, 0, {}}, story(1, 0), End{60, 1, 0, {}}}),
       [](const StatsSummary& s) {
         ASSERT_EQ(s.pairs.size(), 2u);
         EXPECT_EQ(s.pairs.begin()->first, (std::pair<std::uint8_t, std::uint8_t>{0, 4}));
         // Three runs scored 50, 70 and 60: the pair keeps the highest, not the latest.
         EXPECT_EQ(s.pairs.at({1, 0}), (PairStats{3, 70}));
         EXPECT_EQ(s.runs, 4u);
       }},
      {"captures without a declaration are not counted; the latest non-empty name wins",
       lines({SpellEnd{9, true}, Spell{12, 0, "A"}, Spell{12, 0, ""}, SpellEnd{12, false}, Spell{3, 0, "x"}, Spell{3, 0, "y"},
              SpellEnd{3, true}, SpellEnd{3, true}, Spell{4, 0, "z"}, SpellEnd{4, true}}),
       [](const StatsSummary& s) {
         ASSERT_EQ(s.failed_cards.size(), 1u);  // card 3 was captured as often as tried, card 4 too
         // Card 12 was declared twice and never captured; its second, empty name does not erase
         // "A".
         EXPECT_EQ(s.failed_cards[0], (CardTally{"A", 2, 0, 12}));
       }},
      {"failures order the cards, ties by card number",
       lines({Spell{30, 0, ""}, Spell{30, 0, ""}, Spell{30, 0, ""}, Spell{30, 0, ""}, Spell{7, 0, ""}, Spell{7, 0, ""},
              Spell{7, 0, ""}, Spell{7, 0, ""}, Spell{8, 0, ""}, Spell{8, 0, ""}, Spell{8, 0, ""}, Spell{8, 0, ""}, Spell{8, 0, ""},
              SpellEnd{8, true}, SpellEnd{8, true}, Spell{1, 0, ""}}),
       [](const StatsSummary& s) {
         ASSERT_EQ(s.failed_cards.size(), 4u);
         // Cards 7 and 30 both have 4 failures. Card 30 was declared first, so only the tie rule
         // can put 7 ahead.
         EXPECT_EQ(s.failed_cards[0].card, 7);
         EXPECT_EQ(s.failed_cards[1].card, 30);
         EXPECT_EQ(s.failed_cards[2].card, 8);  // 5 attempts, 2 captures: 3 failures
         EXPECT_EQ(s.failed_cards[3].card, 1);
       }},
      {"bad lines are skipped, the lines around them count",
       lines({story()}) + R"({"ev":"death","stage":0,"t":1,"v":2})" "\n" +
           R"({"ev":"start","mode":"demo","shot":0,"diff":0,"stage":0,"t":1,"v":1})" "\n\xff\xfe\n" +
           lines({Death{0}, End{0, 0, 0, RunEndReason::Menu}}),
       [](const StatsSummary& s) {
         // The unknown mode opens no run and the death with "v":2 is not counted, yet the run
         // opened before them stays open and takes the valid death and the end.
         ASSERT_EQ(s.last_runs.size(), 1u);
         EXPECT_EQ(s.last_runs[0].deaths, 1u);
         EXPECT_EQ(s.last_runs[0].end_reason, 0);
       }},
  };
  for (const Case& c : cases) {
    // The checks run inside lambdas, so the trace is what tells which case failed.
    SCOPED_TRACE(c.name);
    c.check(summarize_stats_text(c.text));
  }

  // 14 failed cards keep the 10 with the most failures; 25 runs the 20 newest, newest first.
  std::string many;
  // Card n is declared n + 1 times and never captured, giving 1 to 14 failures. The ten kept are
  // cards 13 down to 4.
  for (std::uint16_t card = 0; card < 14; ++card)
    for (int i = 0; i <= card; ++i) many += stats_event_line(Spell{card, 0, ""}, 1) + "\n";
  // The run number serves as start time and score, so the 20 newest of 25 are runs 24 down to 5.
  for (std::uint64_t run = 0; run < 25; ++run) many += stats_event_line(story(), run) + "\n" + stats_event_line(End{run, 1, 0, {}}, run) + "\n";
  const StatsSummary s = summarize_stats_text(many);
  ASSERT_EQ(s.failed_cards.size(), 10u);
  EXPECT_EQ(s.failed_cards.front().card, 13);
  EXPECT_EQ(s.failed_cards.back().card, 4);
  ASSERT_EQ(s.last_runs.size(), 20u);
  EXPECT_EQ(s.last_runs.front().start_time, 24u);
  EXPECT_EQ(s.last_runs.back().start_time, 5u);
  // The cap applies only to the list; the totals still include the runs that dropped out of it.
  EXPECT_EQ(s.runs, 25u);
  EXPECT_EQ(s.total_frames, 25u);
}

TEST(StatsSummary, TheFileIsReadInBlocksAndAnOverlongLineIsSkippedWhole) {
  testing::TempDir dir;
  const auto path = dir / "stats.jsonl";
  {
    // The inner block closes the stream, so the whole file is written before it is read.
    std::ofstream out(path, std::ios::binary);
    out << lines({story()});
    // A valid event padded past the line limit; it spans several read blocks.
    out << R"({"ev":"death","stage":1,"t":1,"v":1,"pad":")" << std::string(3 * 64 * 1024, 'x') << "\"}\n";
    out << lines({Death{2}, End{10, 20, 2, RunEndReason::Retry}});
    out << lines({story(5)});
  }
  const StatsSummary s = read_stats_summary(path);
  // The long line must be dropped up to its newline: stage 1 stays at 0, and the death on the next
  // line still counts towards the run opened before it.
  EXPECT_EQ(s.stages[1].deaths, 0u);
  EXPECT_EQ(s.stages[2].deaths, 1u);
  ASSERT_EQ(s.last_runs.size(), 2u);
  EXPECT_EQ(s.last_runs[1].end_reason, 2);
  // The last run has no End, but a run still open when the input stops is listed too.
  EXPECT_EQ(s.last_runs[0].shot, 5);
  // A folder in the file's place, and no file at all, read as no events.
  std::filesystem::create_directory(dir / "folder.jsonl");
  EXPECT_EQ(read_stats_summary(dir / "folder.jsonl").runs, 0u);
  EXPECT_EQ(read_stats_summary(dir / "missing.jsonl").runs, 0u);
}

}  // namespace
}  // namespace velk
