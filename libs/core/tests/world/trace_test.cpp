/*
 * Checks what a frame trace records about a world. The tests fill a world's state by hand, call
 * trace_frame and read the records back from globals.trace; nothing is recorded while that
 * optional is empty. A record copies counters and flags, uses up the posted events and widens
 * signed values to 64 bits, so -1 reads as MINUS_ONE. A restart of the calc chain inside
 * update_frame adds a record of its own.
 */
#include <gtest/gtest.h>

#include <bit>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/world/trace.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using testing::make_test_world;
constexpr std::uint64_t MINUS_ONE = ~std::uint64_t{0};

// A calc task that answers Restart once per frame, then Next.
void restart_once_per_frame(World& w) {
  // The flag lives in the closure and flips on each call: the first call of a frame restarts the
  // chain, the second lets it finish and leaves the flag ready for the next frame.
  w.task_code[TaskKind::Hud].calc = [restarted = false](World&, TaskKey, std::uint8_t) mutable {
    restarted = !restarted;
    return restarted ? TaskStatus::Restart : TaskStatus::Next;
  };
  ASSERT_TRUE(w.register_task(Chain::Calc, 15, 0, TaskKind::Hud));
}

TEST(FrameTrace, WithoutATraceStateNothingIsReadOrCleared) {
  auto t = make_test_world();
  restart_once_per_frame(*t);
  // Both events are posted up front so that clearing them would show after the traced call and
  // after a whole frame with a restart.
  t->state.globals.menu_event = MenuEvent{true, 1, 2};
  t->state.globals.trace_result_state = ResultEvent{true, 3};
  t->trace_frame();
  t->update_frame();
  EXPECT_TRUE(t->state.globals.menu_event.posted);
  EXPECT_TRUE(t->state.globals.trace_result_state.posted);
  EXPECT_FALSE(t->state.globals.trace);
}

TEST(FrameTrace, EventsShowInOneRecordAndCalcNumbersFollowTheRestarts) {
  auto t = make_test_world();
  restart_once_per_frame(*t);
  GameGlobals& g = t->state.globals;
  g.trace.emplace().calc_count = 10;
  g.menu_event = MenuEvent{true, 4, -7};
  g.trace_result_state = ResultEvent{true, 9};

  t->trace_frame();
  t->trace_frame();
  t->update_frame();  // one Restart record
  t->trace_frame();
  const auto& r = g.trace->records;
  ASSERT_EQ(r.size(), 4u);
  // The cursor -7 widens to 2^64 - 7, which is MINUS_ONE - 6. This first record uses the events
  // up, so the later three show MINUS_ONE in their place.
  EXPECT_EQ(std::tuple(r[0].menu_mode, r[0].menu_cursor, r[0].event_value), std::tuple(4u, MINUS_ONE - 6, 9u));
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(std::tuple(r[i].menu_mode, r[i].menu_cursor, r[i].event_value), std::tuple(MINUS_ONE, MINUS_ONE, MINUS_ONE));
  }
  // A record carries calc_count + 1. The count starts at 10 and trace_frame leaves it alone, so
  // two calls both give 11; the restart record also gets 11 but moves the count to 11, so the last
  // call gives 12.
  const std::uint64_t calc_numbers[] = {11, 11, 11, 12};
  const std::uint64_t origins[] = {MINUS_ONE, MINUS_ONE, 0, MINUS_ONE};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r[i].calc_number, calc_numbers[i]) << i;
    EXPECT_EQ(r[i].origin, origins[i]) << i;
  }
  EXPECT_EQ(g.trace->calc_count, 11u);
}

TEST(FrameTrace, PlayerFieldsNeedAPlayerAndAGameManager) {
  auto t = make_test_world();
  WorldState& s = t->state;
  s.globals.trace.emplace();
  s.globals.game_frame = 77;
  s.globals.flags = FLAG_RUNNING;
  s.globals.shot_params.value = 0xFFFFFFFE;  // read as i32 -2
  s.globals.stage_index = 4;
  s.rng.next_u16();
  Player& p = s.player.emplace();
  p.pos[0] = 1.5f;
  p.pos[1] = -2.0f;
  p.run.score = 12345;
  p.graze_count = -1;
  p.run.lives = 2.0f;
  p.run.gauge = -3;
  auto& e = s.enemies.emplace();
  e.at(0).flags = enemy_flag::ALIVE;
  e.at(2).flags = enemy_flag::ALIVE | enemy_flag::HURTS_PLAYER;
  e.spell_card.emplace();
  e.boss_slots = {BossSlot{1, 0}, BossSlot{0, 0}, BossSlot{1, 5}, BossSlot{1, 6}};

  // A player without a game manager: the player fields stay 0.
  t->trace_frame();
  s.game_manager.emplace();
  t->trace_frame();  // no bullet manager: its count stays 0, the enemy fields do not
  s.bullets.emplace().live_count = 300;
  t->trace_frame();

  const auto& r = s.globals.trace->records;
  ASSERT_EQ(r.size(), 3u);
  for (const TraceRecord& x : r) {
    EXPECT_EQ(x.game_frame, 77u);
    EXPECT_EQ(x.rng_state, GameRng::step(0x5678));  // one draw from the wall-clock seed
    // All three records show the same single draw, so tracing takes no number from the generator;
    // doing so would change the game being traced.
    EXPECT_EQ(x.rng_draws, 1u);
    EXPECT_EQ(x.mode_flags, FLAG_RUNNING);
    EXPECT_EQ(x.shot_value, MINUS_ONE - 1);
    EXPECT_EQ(x.stage_index, 4u);
  }
  TraceRecord none = r[0];
  EXPECT_EQ(std::tuple(none.player_x, none.score, none.lives, none.enemy_count, none.boss_active, none.boss_slots),
            std::tuple(0u, 0u, 0u, 0u, 0u, 0u));
  EXPECT_EQ(r[1].player_x, std::bit_cast<std::uint32_t>(1.5f));
  EXPECT_EQ(r[1].player_y, std::bit_cast<std::uint32_t>(-2.0f));
  EXPECT_EQ(r[1].score, 12345u);
  EXPECT_EQ(r[1].graze, MINUS_ONE);
  EXPECT_EQ(r[1].lives, std::bit_cast<std::uint32_t>(2.0f));
  EXPECT_EQ(r[1].player_gauge, MINUS_ONE - 2);
  EXPECT_EQ(r[1].bullet_count, 0u);
  EXPECT_EQ(r[1].enemy_count, 2u);
  EXPECT_EQ(r[1].boss_active, 1u);
  // Bit i stands for slot i: slots 0, 2 and 3 start with 1, giving 1 + 4 + 8 = 13.
  EXPECT_EQ(r[1].boss_slots, 0b1101u);
  EXPECT_EQ(r[2].bullet_count, 300u);
}

TEST(FrameTrace, DemoFieldsOnlyInADemoOfTheGameScene) {
  struct Case {
    std::int32_t scene;
    std::uint32_t flags;
    std::uint64_t demo_frames;
    std::uint64_t demo_index;
  };
  // The globals hold 640 and 2 in each case, so only the scene and the flag decide: with either
  // one wrong the frames read 0 and the index MINUS_ONE.
  const Case cases[] = {{SCENE_GAME, FLAG_DEMO, 640, 2}, {SCENE_GAME, 0, 0, MINUS_ONE}, {1, FLAG_DEMO, 0, MINUS_ONE}};
  for (const Case& c : cases) {
    auto t = make_test_world();
    GameGlobals& g = t->state.globals;
    g.trace.emplace();
    g.current_scene = c.scene;
    g.flags = c.flags;
    g.demo_frames = 640;
    g.demo_index = 2;
    t->trace_frame();
    const TraceRecord& r = g.trace->records.at(0);
    EXPECT_EQ(r.demo_frames, c.demo_frames) << c.scene << " " << c.flags;
    EXPECT_EQ(r.demo_index, c.demo_index) << c.scene << " " << c.flags;
    EXPECT_EQ(r.scene, static_cast<std::uint64_t>(c.scene));
  }
}

}  // namespace
}  // namespace velk::core
