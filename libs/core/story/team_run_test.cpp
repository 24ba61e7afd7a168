// Each team's whole game from the title: Start, the six stages of its route
// (4A or 4B as its shot type decides, then 6A), its good ending and the staff
// roll, the result screen with a name typed and the replay saved, and the
// title again. Then the saved replay is played back from its first stage to
// its last and retraces the live run frame by frame.
#include <gtest/gtest.h>

#include "velk/core/session/score.hpp"

#include "story_checks.hpp"
#include "story_driver.hpp"

namespace velk::core::story {
namespace {

struct Team {
  std::uint8_t shot_type;
  const char* fourth;  // the fourth stage of its route
};

class TeamRun : public ::testing::TestWithParam<Team> {};

TEST_P(TeamRun, PlaysEveryStageIntoItsGoodEndingAndTheStaffRollAndSaves) {
  const Team team = GetParam();
  LoadedWorld lw = story_world();
  ASSERT_TRUE(lw.world);
  Plan plan;
  plan.shot_type = team.shot_type;
  const StoryRun run = play_story(lw, plan);
  SCOPED_TRACE(run.road());
  ASSERT_TRUE(run.back_at_title);

  EXPECT_EQ(run.scenes(), (std::vector<std::int32_t>{SCENE_TITLE, SCENE_PLAY, SCENE_ENDING, SCENE_GAME_RESULT,
                                                      SCENE_TITLE}));
  EXPECT_EQ(run.stages(), (std::vector<std::string>{"1", "2", "3", team.fourth, "5", "6A"}));
  // The team's good ending ("end0Tb.end"), then the staff roll it chains to.
  EXPECT_EQ(run.endings(), (std::vector<std::int32_t>{team.shot_type * 3 + 1, ENDING_STAFF_ROLL}));
  expect_carried(run, lw);
  expect_scored_in_every_stage(run);
  EXPECT_EQ(run.continue_menus, 0);

  // The score file: every stage of the route cleared, and the game cleared
  // through 6A, in both words of the team and of the all-teams row.
  const auto score = saved_score(lw);
  ASSERT_TRUE(score);
  const std::uint16_t route = route_bits(run) | CLEARED_6A;
  for (std::size_t row : {std::size_t{team.shot_type}, std::size_t{12}}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(score->clears[row].no_continue[1], route);
    EXPECT_EQ(score->clears[row].cleared[1], route);
  }
  expect_name_entered(*score, run, team.shot_type, 1, plan.name);

  // The title again: spell practice opens after a clear through 6A; the
  // Extra stage wants a clear through 6B.
  EXPECT_FALSE(MainMenu::entry_locked(*lw.world, 2));
  EXPECT_TRUE(MainMenu::entry_locked(*lw.world, 1));

  expect_replay_retraces(lw, run, 1);
}

INSTANTIATE_TEST_SUITE_P(Teams, TeamRun,
                         ::testing::Values(Team{0, "4B"}, Team{1, "4A"}, Team{2, "4A"}, Team{3, "4B"}),
                         [](const auto& info) { return "Team" + std::to_string(info.param.shot_type); });

}  // namespace
}  // namespace velk::core::story
