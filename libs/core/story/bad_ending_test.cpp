// The bad ending: a team on the 6B road (it has cleared 6A before: the save
// folder holds that score file) that loses its last life there gets no
// continue; the game goes to the bad ending of the team at once, then to the
// result screen. Only the stages cleared on the way are recorded.
#include <gtest/gtest.h>

#include "velk/formats/scoredat.hpp"

#include "story_checks.hpp"
#include "story_driver.hpp"

namespace velk::core::story {
namespace {

// A score file in which team 1 has cleared 6A on Normal.
testing::Bytes team1_cleared_6a() {
  LoadedWorld probe = story_world();
  auto data = formats::ScoreData::make_default(version_list(*probe.world));
  constexpr std::uint16_t ROUTE_6A = 0x7F | CLEARED_6A;  // stages 1 to 6A (both fourth stages seen)
  data.clears[1].no_continue[1] = ROUTE_6A;
  data.clears[1].cleared[1] = ROUTE_6A;
  return formats::encode_score_dat(data, 0, 0);
}

TEST(BadEnding, AGameOverOn6BEndsTheRunInTheTeamsBadEnding) {
  LoadedWorld lw = story_world(team1_cleared_6a());
  ASSERT_TRUE(lw.world);
  Plan plan;
  plan.shot_type = 1;
  plan.route = 1;
  plan.die_in_stage = 7;  // 6B
  plan.game_overs = 1;
  const StoryRun run = play_story(lw, plan);
  SCOPED_TRACE(run.road());
  ASSERT_TRUE(run.back_at_title);
  EXPECT_EQ(run.continue_menus, 0);  // 6B offers none: the menu gives way to the ending at once
  EXPECT_EQ(run.scenes(), (std::vector<std::int32_t>{SCENE_TITLE, SCENE_PLAY, SCENE_ENDING, SCENE_GAME_RESULT,
                                                      SCENE_TITLE}));
  EXPECT_EQ(run.stages(), (std::vector<std::string>{"1", "2", "3", "4A", "5", "6B"}));
  ASSERT_FALSE(run.endings().empty());
  EXPECT_EQ(run.endings().front(), 3);  // "end01a.end"
  expect_carried(run, lw);

  const auto score = saved_score(lw);
  ASSERT_TRUE(score);
  // 6B was not cleared: the words keep what they held.
  EXPECT_EQ(score->clears[1].no_continue[1], 0x7F | CLEARED_6A);
  EXPECT_EQ(score->clears[1].cleared[1], 0x7F | CLEARED_6A);
  expect_name_entered(*score, run, 1, 1, plan.name);
  expect_replay_retraces(lw, run, 1);
}

}  // namespace
}  // namespace velk::core::story
