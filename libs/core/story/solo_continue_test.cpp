// A solo character's run with a continue: the solo characters are offered
// once every team has cleared through 6B (the save folder holds such a score
// file); the player goes for the bullets in stage 1 until the game is over,
// takes the continue, and plays the rest of the run safely. The continue
// travels with the run from stage to stage: the conversation after stage 5
// keeps a continued run on the 6A road, the clear goes into the practice
// words only, and the result screen refuses to save the replay.
#include <gtest/gtest.h>

#include "velk/formats/scoredat.hpp"

#include "story_checks.hpp"
#include "story_driver.hpp"

namespace velk::core::story {
namespace {

// A score file in which every team has cleared through 6B on Normal.
testing::Bytes all_teams_cleared() {
  LoadedWorld probe = story_world();
  auto data = formats::ScoreData::make_default(version_list(*probe.world));
  for (std::size_t team = 0; team < 4; ++team) data.clears[team].no_continue[1] |= CLEARED_6B;
  return formats::encode_score_dat(data, 0, 0);
}

TEST(SoloRun, AContinueTravelsWithTheRunAndKeepsItOffTheClearWords) {
  LoadedWorld lw = story_world(all_teams_cleared());
  ASSERT_TRUE(lw.world);
  ASSERT_TRUE(MainMenu::all_teams_cleared(*lw.world, false));
  Plan plan;
  plan.shot_type = 4;  // the first character of team 0 alone
  plan.route = 1;      // would take 6B if a continued run were asked
  plan.die_in_stage = 0;
  plan.game_overs = 1;
  plan.continues = 1;
  const StoryRun run = play_story(lw, plan);
  SCOPED_TRACE(run.road());
  ASSERT_TRUE(run.back_at_title);
  EXPECT_EQ(run.continue_menus, 1);
  EXPECT_EQ(run.scenes(), (std::vector<std::int32_t>{SCENE_TITLE, SCENE_PLAY, SCENE_ENDING, SCENE_GAME_RESULT,
                                                      SCENE_TITLE}));
  EXPECT_EQ(run.stages(), (std::vector<std::string>{"1", "2", "3", "4B", "5", "6A"}));
  // The 6A ending of team 0's pair, then the staff roll.
  EXPECT_EQ(run.endings(), (std::vector<std::int32_t>{1, ENDING_STAFF_ROLL}));
  ASSERT_FALSE(run.sessions.empty());
  for (const Session& s : run.sessions) EXPECT_EQ(s.last.continues_used, 1) << stage_slot_name(s.stage);
  expect_carried(run, lw);

  const auto score = saved_score(lw);
  ASSERT_TRUE(score);
  // Every stage cleared, and the game through 6A, in the practice words; the
  // clear words, which count runs without a continue, keep what they held.
  const std::uint16_t route = route_bits(run) | CLEARED_6A;
  EXPECT_EQ(score->clears[4].cleared[1], route);
  EXPECT_EQ(score->clears[4].no_continue[1], 1);
  EXPECT_EQ(score->clears[12].cleared[1], route);
  expect_name_entered(*score, run, 4, 1, plan.name);
  EXPECT_FALSE(lw.host->saves.contains(replay_slot_path(1)));
}

}  // namespace
}  // namespace velk::core::story
