/*
 * Checks the enemy manager as a task inside a whole World: what its start sets up, what its
 * removal gives back, and how the Calc chain drives it. The worlds come from make_enemy_world with
 * recording services, and most tests step them with run_chain. The last test also steps a cloned
 * state by calling update directly, and compares the two.
 */
#include <gtest/gtest.h>

#include "enemy_fixture.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/enemy_world.hpp"

namespace velk::core {
namespace {

using testing::EclTimelineAssembler;

TEST(EnemyTask, TheStartStepsLoadTheSpritesAndRemovalUnloadsThem) {
  auto w = testing::make_enemy_world(assemble_ecl({}), testing::EnemyWorldStart{4, 12, 3, 0});
  World& world = *w.t;
  ASSERT_TRUE(world.state.enemies);
  const EnemyManager& m = *world.state.enemies;
  EXPECT_EQ(std::tuple(m.stage, m.practice_card, m.damage_per_frame), std::tuple(std::uint64_t{4}, std::int16_t{12}, 3));
  // Only the upper bounds of these two start values are checked, not exact numbers.
  EXPECT_LT(m.kill_count, 3);
  EXPECT_LT(m.drop_cursor, 8);
  EXPECT_TRUE(world.state.anm.loaded(7));
  EXPECT_TRUE(world.state.anm.loaded(8));
  std::vector<std::tuple<Chain, std::uint16_t, std::uint8_t>> entries;
  // Calc is read before Draw, and the expected list relies on that order. The manager has two Draw
  // entries, told apart by their phase.
  for (Chain c : {Chain::Calc, Chain::Draw})
    for (const TaskEntry& e : world.state.tasks.chain(c))
      if (e.kind == TaskKind::EnemyManager) entries.emplace_back(c, e.priority, e.phase);
  EXPECT_EQ(entries, (std::vector<std::tuple<Chain, std::uint16_t, std::uint8_t>>{
                         {Chain::Calc, 11, 0}, {Chain::Draw, 8, 0}, {Chain::Draw, 11, 1}}));
  // Removing the calc entry unloads both enemy sprite slots.
  world.unregister_task(TaskKind::EnemyManager);
  world.dispatch_remove();
  EXPECT_FALSE(world.state.anm.loaded(7));
  EXPECT_FALSE(world.state.anm.loaded(8));
}

TEST(EnemyTask, ExtraStepsRunEnemiesAndBulletsFirst) {
  auto w = testing::make_enemy_world(assemble_ecl({}), testing::EnemyWorldStart{0, 0, 0, 3});
  World& world = *w.t;
  (void)world.run_chain(Chain::Calc);
  // Three extra steps and the ordinary one make 4. The bullets service is called for the extra
  // steps alone, and since extra_steps is used up, the next run adds one frame and no call.
  EXPECT_EQ(world.state.enemies->frame.current, 4);
  EXPECT_EQ(w.services->named("bullets").size(), 3u);
  EXPECT_EQ(world.state.enemies->extra_steps, 0);
  (void)world.run_chain(Chain::Calc);
  EXPECT_EQ(world.state.enemies->frame.current, 5);
  EXPECT_EQ(w.services->named("bullets").size(), 3u);
}

TEST(EnemyTask, TheGameOverRecordOpensTheContinueMenu) {
  EclTimelineAssembler t;
  t.at(2, 16, 0).end();
  auto w = testing::make_enemy_world(assemble_ecl({t.take()}));
  World& world = *w.t;
  // These two runs play times 0 and 1, so the record at time 2 is first reached by the third.
  for (int k = 0; k < 2; ++k) (void)world.run_chain(Chain::Calc);
  EXPECT_FALSE(world.state.globals.continue_menu);
  (void)world.run_chain(Chain::Calc);
  EXPECT_TRUE(world.state.globals.continue_menu);
  // The record opens the menu directly, without setting the player's own game_over.
  EXPECT_EQ(world.state.player->game_over, 0);
}

// A copy of the World taken mid-run steps to the same enemy state.
TEST(EnemyTask, ACloneStepsLikeTheOriginal) {
  EclTimelineAssembler t;
  // Records fall at times 0, 5, up to 35. The 17 frames before the clone play four of them; the
  // other four come in the 20 frames after it, so both sides must also spawn alike.
  for (int k = 0; k < 8; ++k) t.at(k * 5, 2, 0, {20.0f, 360.0f, 10.0f, 40, 255, -1});
  t.end();
  auto w = testing::make_enemy_world(assemble_ecl({t.take()}));
  World& world = *w.t;
  auto script = [](EnemyManager&, Enemy& e, std::uint16_t, EclContext& c) -> std::uint8_t {
    // vars[0] marks the first run, so the motion and trail are set once per enemy. The lambda
    // captures nothing, so both sides can use it without sharing state.
    if (c.vars[0] == 0) {
      c.vars[0] = 1;
      e.flags |= 1u << enemy_flag::MOTION_SHIFT;
      e.speed = 1.5f;
      e.angle = 1.2f;
      e.angular_velocity = 0.02f;
      e.trail_flags = 1;
      e.trail_len = 8;
      e.dir_scripts[1] = -1;
    }
    return ECL_RUN_OK;
  };
  w.services->script = script;
  for (int k = 0; k < 17; ++k) (void)world.run_chain(Chain::Calc);
  WorldState copy = world.state.clone();
  testing::RecordingEnemyServices copy_services;
  copy_services.script = script;
  for (int k = 0; k < 20; ++k) {
    (void)world.run_chain(Chain::Calc);
    // Only the enemies are stepped here, while the world runs its full Calc chain. The comparison
    // holds only if nothing else in that chain draws random numbers or changes what the enemies
    // read.
    copy.enemies->update(copy, copy_services);
  }
  ASSERT_TRUE(copy.enemies);
  EXPECT_TRUE(*copy.enemies == *world.state.enemies);
  EXPECT_EQ(copy.rng.state, world.state.rng.state);
  std::size_t alive = 0;
  for (const auto& e : copy.enemies->enemies) alive += e->alive();
  // Guards against a match between two nearly empty pools.
  EXPECT_GT(alive, 3u);
}

}  // namespace
}  // namespace velk::core
