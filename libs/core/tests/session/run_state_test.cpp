/*
 * Exercises the score roll, the extend grant, the gauge step and the run reset directly on a plain
 * RunState, with no World around them. The extend tests hand grant_extend a context built from
 * ExtendFixture, then read the side effects back from the fixture. Each test starts from default
 * state and sets just the fields its rule depends on, so the order of calls matters within a test
 * but not between tests.
 */
#include <gtest/gtest.h>

#include "velk/core/session/run_state.hpp"

#include <type_traits>
#include "velk/core/session/sound.hpp"
#include "velk/core/world/rng.hpp"

namespace velk::core {
namespace {

TEST(RollScoreDisplay, StepsNeverShrinkAndLandOnTheScore) {
  RunState r;
  r.score = 1'000'000;
  roll_score_display(r);
  // The first roll covers 1/32 of the distance: 1,000,000 / 32 = 31,250.
  EXPECT_EQ(r.shown_score, 31'250);
  std::int64_t last = r.score_step;
  int frames = 1;
  while (r.shown_score != r.score) {
    roll_score_display(r);
    // The call that lands on the score also zeroes the step, so that frame is left out of the
    // comparison.
    if (r.shown_score != r.score) {
      EXPECT_GE(r.score_step, last);
    }
    last = r.score_step;
    ASSERT_LT(++frames, 1000);
  }
  EXPECT_EQ(r.score_step, 0);
  EXPECT_EQ(r.high_score, 1'000'000);

  RunState cont;  // a continue: the score fell below the shown one
  cont.shown_score = 500;
  cont.score = 1;
  cont.high_score = 0;
  cont.continues_used = 1;
  roll_score_display(cont);
  // A shown score above the real one drops to it in a single call instead of rolling down.
  EXPECT_EQ(cont.shown_score, 1);
  EXPECT_EQ(cont.high_score, 1);
  EXPECT_EQ(cont.high_score_continues, 1);

  RunState capped;
  capped.score = 5'000'000'000;
  roll_score_display(capped);
  EXPECT_EQ(capped.score, SCORE_MAX);
}

struct ExtendFixture {
  SeQueue se;
  GaugeRecord gauge{50, 1000, 0, 90};
  std::uint8_t lives_flash = 0;
  std::uint8_t bombs_flash = 0;
  GameRng rng;
  // The context refers to the fixture's own members, so the fixture must outlive it and shows what
  // the grant changed.
  ExtendContext ctx() { return {se, gauge, lives_flash, bombs_flash, rng}; }
};

TEST(GrantExtend, LifeThenBombThenNothing) {
  struct Case {
    float lives, bombs;
    float lives_after, bombs_after;
    std::uint8_t lives_flash, bombs_flash;
    bool granted;
  };
  // A bomb is given only when lives already stand at 8. The carry of 90 plus 200 hundredths makes
  // two whole steps, 50 to 52, with 90 left over.
  for (const Case c : {Case{2, 3, 3, 3, 2, 0, true}, Case{8, 3, 8, 4, 0, 2, true}, Case{8, 8, 8, 8, 0, 0, false}}) {
    ExtendFixture f;
    RunState r;
    r.lives = c.lives;
    r.bombs = c.bombs;
    grant_extend(r, f.ctx());
    EXPECT_EQ(r.lives, c.lives_after);
    EXPECT_EQ(r.bombs, c.bombs_after);
    EXPECT_EQ(f.lives_flash, c.lives_flash);
    EXPECT_EQ(f.bombs_flash, c.bombs_flash);
    EXPECT_EQ(r.frame_points, c.granted ? 200 : 0);
    EXPECT_EQ(f.rng.draws, c.granted ? 4u : 0u);
    EXPECT_EQ(f.gauge, c.granted ? (GaugeRecord{52, 1000, 0, 90}) : (GaugeRecord{50, 1000, 0, 90}));
    EXPECT_EQ(f.se.size(), c.granted ? 1u : 0u);
  }
}

TEST(GrantExtend, NegativeCarryAndClampedGauge) {
  ExtendFixture f;
  f.gauge = {10, 11, 0, -350};
  RunState r;
  grant_extend(r, f.ctx());
  EXPECT_EQ(f.gauge, (GaugeRecord{8, 11, 0, 50}));  // -150 carry: two steps down, 50 left
  // Two steps up from 10 would give 12, so the maximum of 11 holds the value.
  f.gauge = {10, 11, 0, 0};
  grant_extend(r, f.ctx());
  EXPECT_EQ(f.gauge.value, 11);
}

// The extend's gauge is a rank counter: one rule for both, so an extend
// moves the gauge exactly as 200 hundredths move the rank.
TEST(GrantExtend, TheGaugeMovesByTheRanksRule) {
  static_assert(std::is_same_v<GaugeRecord, RankCounter>);
  for (const RankCounter start : {RankCounter{50, 1000, 0, 90}, RankCounter{10, 11, 0, -350}, RankCounter{-5, 0, -9, 99}}) {
    ExtendFixture f;
    f.gauge = start;
    RunState r;
    grant_extend(r, f.ctx());
    RankCounter rank = start;
    rank.add_hundredths(200);
    EXPECT_EQ(f.gauge, rank) << start.value << " " << start.hundredths;
  }
}

TEST(GaugeStepDown, ClampsToTheRange) {
  RunState r;
  r.gauge = -9950;
  gauge_step_down(r);
  // One step is 111, and -9950 - 111 = -10061 lies below the lower bound.
  EXPECT_EQ(r.gauge, -10000);
  r.gauge = 500;
  gauge_step_down(r);
  EXPECT_EQ(r.gauge, 389);
  r.gauge_range = {5, 4};
  // The death test runs the call in a child process, so the abort does not end the test program.
  EXPECT_DEATH(gauge_step_down(r), "min > max. min = 5, max = 4");
}

TEST(RunStateReset, KeepsTheKeptBytes) {
  RunState r;
  r.score = 9;
  r.kept_bytes = {1, 2, 3, 4};
  r.kept_byte = 5;
  r.reset_to_defaults();
  RunState want;
  want.kept_bytes = {1, 2, 3, 4};
  want.kept_byte = 5;
  EXPECT_EQ(r, want);
}

}  // namespace
}  // namespace velk::core
