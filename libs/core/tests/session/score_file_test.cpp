/*
 * Takes score data through its file form and back: write_score_dat first folds the working clear
 * masks and the elapsed play time into the score record, then encodes it and offers it to the
 * host, and load_score_dat refills the record, the masks and the timer. The writer changes the
 * state it is given, so tests compare against the state after the write. The remaining tests cover
 * rejected input, the byte layout of clear records, play time arithmetic and regrouping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velk/base/log.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/world/world.hpp"
#include "velk/base/byte_reader.hpp"
#include "velk/formats/scoredat.hpp"
#include "velk/testing/scoredat_writer.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using testing::make_test_world;

// Returns the lines logged since the previous call and empties the list. A first call is needed to
// install the hook, because nothing is collected before it. The list is static since the hook
// stays installed after the test ends.
std::vector<std::string> warnings() {
  static std::vector<std::string> seen;
  base::log::set_record_hook([](base::log::Level, std::string_view target, std::string_view message) {
    seen.push_back(std::string(target) + " " + std::string(message));
  });
  return std::exchange(seen, {});
}

TEST(ScoreFile, WrittenBytesReadBackWithTheClearMasksAndPlayTime) {
  auto t = make_test_world();
  GameGlobals& g = t->state.globals;
  g.config_dirty = true;
  g.all_clears[3][2] = 0x7;
  g.no_continue_clears[12][4] = 0x3;
  g.score.last_name.value = 42;
  g.total_timer = 400;
  t.host->game_clock = 1000;
  const std::uint32_t draws = t->state.rng.draws;

  const std::vector<std::uint8_t> bytes = write_score_dat(t->state, t->state.rng, 0, *t.host);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(t.host->saves.at("score.dat"), bytes);
  EXPECT_TRUE(g.score_valid);
  // Each write takes two random draws, which shifts every later draw from the same generator.
  EXPECT_EQ(t->state.rng.draws, draws + 2);
  // The timer stood at 400 and the clock at 1000, so 600 milliseconds are added. The timer then
  // moves to 1000, so a second save does not count them again.
  EXPECT_EQ(g.score.play_status.total_time, (std::array<std::uint32_t, 4>{0, 0, 0, 600}));
  EXPECT_EQ(g.score.clears[3].cleared[2], 0x7);
  EXPECT_EQ(g.score.clears[12].no_continue[4], 0x3);
  EXPECT_EQ(g.total_timer, 1000u);
  // Copied after the write, when the record already holds the masks and the play time.
  const formats::ScoreData written = g.score;

  // Clears the record and both mask tables, so values found after loading must come from the
  // bytes.
  g.score = formats::ScoreData{};
  g.all_clears = all_clear_masks(1);
  g.no_continue_clears = all_clear_masks(1);
  EXPECT_TRUE(load_score_dat(*t, std::span<const std::uint8_t>(bytes), 5000));
  EXPECT_TRUE(g.score_valid);
  EXPECT_EQ(g.score, written);
  EXPECT_EQ(g.all_clears[3][2], 0x7);
  EXPECT_EQ(g.no_continue_clears[12][4], 0x3);
  EXPECT_EQ(g.no_continue_clears[0][0], 1);
  // Loading restarts the timer at the time passed in, so time spent before it is not added to the
  // next save.
  EXPECT_EQ(g.total_timer, 5000u);

  // While saving is off the host refuses the file; the bytes still come back.
  t.host->saves.clear();
  // config_dirty is still true, so the refusal comes from the host alone.
  t.host->saving_off = true;
  EXPECT_FALSE(write_score_dat(t->state, t->state.rng, 1, *t.host).empty());
  EXPECT_TRUE(t.host->saves.empty());
}

TEST(ScoreFile, RejectedOrMissingBytesGiveTheDefaultRecord) {
  auto t = make_test_world();
  GameGlobals& g = t->state.globals;
  // Installs the hook and discards lines left over from earlier.
  warnings();
  for (const bool given : {true, false}) {
    g.score.last_name.value = 7;
    g.all_clears[0][0] = 0x1F;
    g.score_valid = true;
    const std::vector<std::uint8_t> junk = {1, 2, 3};
    const auto bytes = given ? std::optional(std::span<const std::uint8_t>(junk)) : std::nullopt;
    // An absent file is a normal first start and returns true without a warning; bytes that cannot
    // be parsed return false. score_valid is false either way, so the result alone does not tell
    // whether a file was loaded.
    EXPECT_EQ(load_score_dat(*t, bytes, 77), !given);
    EXPECT_FALSE(g.score_valid);
    EXPECT_EQ(g.score, formats::ScoreData::make_default(std::nullopt));
    EXPECT_EQ(g.all_clears[0][0], 1);
    EXPECT_EQ(g.total_timer, 77u);
    const std::vector<std::string> seen = warnings();
    if (given) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_TRUE(seen[0].starts_with("velk_core::gamemgr score.dat: ")) << seen[0];
    } else {
      EXPECT_TRUE(seen.empty());
    }
  }
}

// A CLRD chunk holds the no-continue masks at bytes 12..21 and the cleared
// masks at 22..31; a real file read with the two swapped would show clears
// without continues that never happened.
TEST(ScoreFile, ClearMasksAreReadAndWrittenByTheirPlaceInTheChunk) {
  // The payload starts at chunk byte 12, so payload index i is chunk byte i + 12.
  testing::Bytes payload(24, 0);               // chunk bytes 12..35
  base::store_u16(&payload[0], 0x0102);        // bytes 12..13: no-continue mask, difficulty 0
  base::store_u16(&payload[10], 0x0304);       // bytes 22..23: cleared mask, difficulty 0
  // This byte picks the row of the mask tables; the record's position among the chunks does not.
  payload[21] = 5;                             // byte 33: the record's shot type
  testing::Bytes chunks = testing::score_chunk("VKSK", 1, {});
  const testing::Bytes clrd = testing::score_chunk("CLRD", 4, payload);
  chunks.insert(chunks.end(), clrd.begin(), clrd.end());
  const testing::Bytes file = testing::write_score_dat_chunks(chunks);

  auto t = make_test_world();
  GameGlobals& g = t->state.globals;
  ASSERT_TRUE(load_score_dat(*t, std::span<const std::uint8_t>(file), 0));
  EXPECT_EQ(g.no_continue_clears[5][0], 0x0102);
  EXPECT_EQ(g.all_clears[5][0], 0x0304);

  // A second difficulty with four different values in play, so a swap of the two masks or of
  // neighbouring difficulties changes the result.
  g.no_continue_clears[5][1] = 0x0506;
  g.all_clears[5][1] = 0x0708;
  // Only the returned bytes are used, so it makes no difference whether saving is allowed.
  const std::vector<std::uint8_t> written = write_score_dat(t->state, t->state.rng, 0, *t.host);
  const auto back = formats::parse_score_dat(written, std::nullopt);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->clears[5].no_continue, (std::array<std::uint16_t, 5>{0x0102, 0x0506, 0, 0, 0}));
  EXPECT_EQ(back->clears[5].cleared, (std::array<std::uint16_t, 5>{0x0304, 0x0708, 0, 0, 0}));
}

TEST(ScoreFile, PlayTimeAddsTheElapsedTimeAndRenormalises) {
  using Time = std::array<std::uint32_t, 4>;
  // Times are hours, minutes, seconds and milliseconds. In the fourth case 1500 ms leaves 500 and
  // carries 1; 62 s leaves 2 and carries 1; 121 min leaves 1 and carries 2 hours.
  struct Case {
    Time stored;
    std::optional<std::uint64_t> timer;
    std::uint64_t now;
    Time expected;
  } cases[] = {
      {{1, 2, 3, 4}, std::nullopt, 9000, {1, 2, 3, 4}},       // the clock was not started
      {{1, 2, 3, 4}, 9000, 8000, {1, 2, 3, 4}},               // the clock went back
      {{0, 59, 59, 999}, 10, 11, {1, 0, 0, 0}},               // every field carries
      {{0, 120, 61, 1500}, 0, 0, {2, 1, 2, 500}},             // out-of-range fields from a file
      {{0xFFFFFFFF, 59, 59, 999}, 0, 1, {0xFFFFFFFF, 0, 0, 0}},  // hours stop at the top
  };
  for (const Case& c : cases) {
    WorldState s;
    s.globals.score.play_status.total_time = c.stored;
    s.globals.total_timer = c.timer;
    update_total_time(s, c.now);
    EXPECT_EQ(s.globals.score.play_status.total_time, c.expected) << c.now;
    // The timer takes the current time even when nothing was added, so after a clock that went
    // back counting resumes from the new value.
    EXPECT_EQ(s.globals.total_timer, c.now);
  }
}

TEST(ScoreFile, RegroupingPutsBackTheSpellRecordsOnlyInSlowMode) {
  for (const std::uint8_t slow : {0, 1}) {
    for (const std::uint8_t regroup : {0, 1}) {
      // The writer changes records in place, so each combination needs its own World.
      auto t = make_test_world();
      GameGlobals& g = t->state.globals;
      g.config.slow_mode = slow;
      g.spell_snapshot.emplace(formats::SPELL_CARD_COUNT);
      g.score.spell_cards[5].counters[0][formats::SPELL_ATTEMPTS][0] = 3;
      for (const std::uint8_t difficulty : {3, 1}) {
        HighScoreRecord r = new_hscr_chunk();
        set_high_score_entry(r, 500'000, 0, difficulty, 2, {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'}, "01/02");
        g.score.high_scores.push_back(r);
      }
      write_score_dat(t->state, t->state.rng, regroup, *t.host);
      // Both conditions are required: 3 attempts return to the snapshot's 0 only with slow mode on
      // and regrouping asked for. The order of the high scores depends on regrouping alone.
      const bool restored = slow && regroup;
      EXPECT_EQ(g.score.spell_cards[5].counters[0][formats::SPELL_ATTEMPTS][0], restored ? 0 : 3)
          << int{slow} << " " << int{regroup};
      ASSERT_EQ(g.score.high_scores.size(), 2u);
      // Byte 21 holds the difficulty; the records were added as 3, then 1.
      EXPECT_EQ(g.score.high_scores[0][21], regroup ? 1 : 3) << "groups in difficulty order after regrouping";
    }
  }
}

}  // namespace
}  // namespace velk::core
