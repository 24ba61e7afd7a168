// The second final stage and the Extra stage, by play alone: once a team has
// cleared 6A, the conversation after stage 5 of its next run takes the other
// road, to 6B, with that stage's own ending and staff roll; the clear through
// 6B opens Extra start on the title, where the same team then plays the Extra
// stage to its clear (no ending: the result screen follows at once).
#include <gtest/gtest.h>

#include "story_checks.hpp"
#include "story_driver.hpp"

namespace velk::core::story {
namespace {

constexpr std::uint16_t EXTRA_STAGE_BIT = 1u << 8;

TEST(Route6B, AfterA6AClearTheNextRunTakes6BItsEndingAndOpensTheExtraStage) {
  LoadedWorld lw = story_world();
  ASSERT_TRUE(lw.world);
  EXPECT_TRUE(MainMenu::entry_locked(*lw.world, 1));
  Plan plan;
  plan.shot_type = 0;
  const StoryRun first = play_story(lw, plan);
  ASSERT_TRUE(first.back_at_title) << first.road();
  EXPECT_EQ(first.stages().back(), "6A");
  EXPECT_TRUE(MainMenu::entry_locked(*lw.world, 1));  // a clear through 6A does not open it


  plan.route = 1;  // the second answer wherever a conversation asks
  const StoryRun run = play_story(lw, plan);
  SCOPED_TRACE(run.road());
  ASSERT_TRUE(run.back_at_title);
  EXPECT_EQ(run.scenes(), (std::vector<std::int32_t>{SCENE_PLAY, SCENE_ENDING, SCENE_GAME_RESULT, SCENE_TITLE}));
  EXPECT_EQ(run.stages(), (std::vector<std::string>{"1", "2", "3", "4B", "5", "6B"}));
  EXPECT_EQ(run.endings(), (std::vector<std::int32_t>{2, ENDING_STAFF_ROLL_6B}));  // "end00c.end"
  expect_carried(run, lw);
  expect_scored_in_every_stage(run);

  const auto score = saved_score(lw);
  ASSERT_TRUE(score);
  const std::uint16_t route = route_bits(first) | route_bits(run) | CLEARED_6A | CLEARED_6B;
  for (std::size_t row : {std::size_t{0}, std::size_t{12}}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(score->clears[row].no_continue[1], route);
    EXPECT_EQ(score->clears[row].cleared[1], route);
  }
  expect_name_entered(*score, run, 0, 1, plan.name);
  expect_replay_retraces(lw, run, 1);  // saved over the first run's

  EXPECT_FALSE(MainMenu::entry_locked(*lw.world, 1));

  Plan extra;
  extra.title_entry = 1;
  extra.shot_type = 0;
  const StoryRun ex = play_story(lw, extra);
  SCOPED_TRACE(ex.road());
  ASSERT_TRUE(ex.back_at_title);
  EXPECT_EQ(ex.scenes(), (std::vector<std::int32_t>{SCENE_PLAY, SCENE_GAME_RESULT, SCENE_TITLE}));
  EXPECT_EQ(ex.stages(), (std::vector<std::string>{"Extra"}));
  EXPECT_TRUE(ex.endings().empty());
  ASSERT_EQ(ex.sessions.size(), 1u);
  EXPECT_EQ(ex.sessions[0].start.lives, 2.0f);  // an Extra run starts with two lives
  EXPECT_EQ(ex.sessions[0].start.time_count, 6);

  // The Extra clear: the stage's bit in both words, and the Extra mark in the
  // team's clear word and in the all-teams practice word.
  const auto after = saved_score(lw);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->clears[0].no_continue[4], 1 | EXTRA_STAGE_BIT | 0x8000);
  EXPECT_EQ(after->clears[0].cleared[4], 1 | EXTRA_STAGE_BIT);
  EXPECT_EQ(after->clears[12].no_continue[4], 1 | EXTRA_STAGE_BIT);
  EXPECT_EQ(after->clears[12].cleared[4], 1 | EXTRA_STAGE_BIT | 0x8000);
  // The first run's words stay.
  EXPECT_EQ(after->clears[0].no_continue[1], route);
  expect_name_entered(*after, ex, 0, 4, extra.name);
  expect_replay_retraces(lw, ex, 1);

  // The 6A clear opened spell practice, whose card list holds the cards the
  // runs met: stage 1's first card can be practised.
  ASSERT_FALSE(MainMenu::entry_locked(*lw.world, 2));
  ASSERT_GT(lw.world->state.globals.score.spell_cards[0].counters[0][1][12], 0);
  Plan practice;
  practice.title_entry = 2;
  practice.stop_when_play_starts = true;
  const StoryRun card = play_story(lw, practice);
  EXPECT_EQ(card.stages(), (std::vector<std::string>{"1"})) << card.road();
  EXPECT_NE(lw.world->state.globals.flags & FLAG_SPELL_PRACTICE, 0u);
  EXPECT_EQ(lw.world->state.globals.practice_card, 0);
}

}  // namespace
}  // namespace velk::core::story
