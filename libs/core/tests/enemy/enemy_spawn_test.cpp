/*
 * Checks how enemies get into the pool, first by direct calls to spawn and then through timeline
 * records played by the frames. A script set in the fixture's services acts as the enemy's sub, so
 * a test can change the enemy during the first run, which spawn makes before it returns. The
 * timeline tests assemble records, hand them to the fixture, step frames and then read the pool,
 * the signals and the cursors. The last test builds its data by hand, as it needs malformed
 * records.
 */
#include <gtest/gtest.h>

#include "enemy_fixture.hpp"
#include "velk/core/eclvm/context.hpp"

namespace velk::core {
namespace {

using testing::EclTimelineAssembler;

TEST(EnemySpawn, RequestValuesAndTheFirstRun) {
  // want_life is compared with life, max_life and mark_base_life alike, since all three must end
  // at the same value: a requested 40 gives 40 in each, and a negative request leaves 1 in each.
  struct Case {
    std::int32_t life, item, score;
    std::int32_t want_life, want_drop, want_score;
  };
  const Case cases[] = {
      {-1, 0, -1, 1, 0, 100},      // negative life and score keep the template's
      {40, 255, 500, 40, -1, 500},  // item byte 255 is the drop table
      {40, 254, 0, 40, -2, 0},      // 254: nothing
      {40, 0x1203, 7, 40, 3, 7},    // only the low byte counts
  };
  for (const Case& c : cases) {
    EnemyFixture f;
    SpawnRequest q;
    q.sub = 1;
    q.pos = {10.0f, 20.0f, 0.0f};
    q.life = c.life;
    q.item = c.item;
    q.score = c.score;
    auto i = f.m->spawn(q, f.s, f.svc);
    ASSERT_TRUE(i);
    const Enemy& e = f.at(*i);
    EXPECT_EQ(std::tuple(e.life, e.max_life, e.mark_base_life, e.drop_item, e.score),
              std::tuple(c.want_life, c.want_life, c.want_life, c.want_drop, c.want_score));
    EXPECT_EQ(e.ecl.sub_id, 1);
    EXPECT_EQ(e.pos, (std::array<float, 3>{10.0f, 20.0f, 0.0f}));
  }
}

TEST(EnemySpawn, TheRequestIsWrittenAfterTheFirstRunAndMaxLifeTakesWhatItLeft) {
  EnemyFixture f;
  std::vector<std::uint16_t> seen_flags;
  f.svc.script = [&](EnemyManager& m, Enemy& e, std::uint16_t index, EclContext&) {
    // The running enemy is out of its slot: a bare live placeholder stands there.
    seen_flags.push_back(static_cast<std::uint16_t>(m.at(index).flags));
    e.life = 300;
    e.score = 9;
    e.drop_item = 5;
    return ECL_RUN_OK;
  };
  SpawnRequest q;
  q.sub = 0;
  // Item 255 must replace the 5 stored by the script with -1, which shows that the request is
  // applied after the run. Score -1 asks for no change, so the script's 9 stays.
  q.item = 255;
  q.score = -1;
  q.mirrored = 1;
  auto i = f.m->spawn(q, f.s, f.svc);
  ASSERT_TRUE(i);
  const Enemy& e = f.at(*i);
  EXPECT_EQ(seen_flags, std::vector<std::uint16_t>{1});
  EXPECT_EQ(std::tuple(e.life, e.max_life, e.mark_base_life, e.score, e.drop_item), std::tuple(300, 300, 300, 9, -1));
  EXPECT_NE(e.flags & enemy_flag::MIRRORED, 0u);
}

TEST(EnemySpawn, AFirstRunThatEndsTheEnemyLeavesTheEntryFree) {
  EnemyFixture f;
  f.svc.script = [](EnemyManager&, Enemy&, std::uint16_t, EclContext&) { return ECL_RUN_REMOVE; };
  // The caller gets an empty result, not the index of a dead entry, so the result has to be tested
  // before it is used.
  EXPECT_FALSE(f.m->spawn(SpawnRequest{}, f.s, f.svc));
  EXPECT_FALSE(f.at(0).alive());
}

TEST(EnemySpawn, AFullPoolRefusesAndSaysSoUntilTheNextFrame) {
  EnemyFixture f;
  for (std::size_t k = 0; k < ENEMY_POOL_SIZE; ++k) ASSERT_TRUE(f.m->spawn(SpawnRequest{}, f.s, f.svc));
  EXPECT_FALSE(f.m->spawn(SpawnRequest{}, f.s, f.svc));
  EXPECT_EQ(f.m->pool_full, 1);
  f.s.globals.flags = 0;
  // Clearing ALIVE by hand frees the entries without changing pool_full, so the drop to 0 below
  // comes from the frame itself.
  for (auto& e : f.m->enemies) e->flags &= ~enemy_flag::ALIVE;
  f.frame();
  EXPECT_EQ(f.m->pool_full, 0);
}

// A sub whose first frame spawns a child of the same sub: the nesting ends
// when the pool is full, every entry taken once.
TEST(EnemySpawn, NestedFirstFrameSpawnsAreBoundedByThePool) {
  EnemyFixture f;
  std::size_t runs = 0;
  f.svc.script = [&](EnemyManager& m, Enemy&, std::uint16_t, EclContext&) {
    ++runs;
    // The result is ignored on purpose. Each call takes its entry before running the script, so
    // the recursion goes one entry deeper each time; the call made by the last enemy finds no
    // entry, runs no script and sets pool_full.
    m.spawn(SpawnRequest{}, f.s, f.svc);
    return ECL_RUN_OK;
  };
  EXPECT_TRUE(f.m->spawn(SpawnRequest{}, f.s, f.svc));
  EXPECT_EQ(runs, ENEMY_POOL_SIZE);
  EXPECT_EQ(f.m->pool_full, 1);
  for (std::size_t k = 0; k < ENEMY_POOL_SIZE; ++k) EXPECT_TRUE(f.at(k).alive()) << k;
}

// ---- timelines ----

std::vector<std::array<float, 3>> spawned_positions(EnemyFixture& f) {
  // Positions come out in pool order, not spawn order. The two agree as long as the entries were
  // filled from the front and none was freed in between.
  std::vector<std::array<float, 3>> out;
  for (const auto& e : f.m->enemies)
    if (e->alive()) out.push_back(e->pos);
  return out;
}

TEST(EnemyTimeline, SameTimeRecordsRunInOneFramePassedOnesAreSkipped) {
  EclTimelineAssembler t;
  // The five frames below play times 0 to 4. Time 0 spawns x 1 and 2, time 3 spawns x 3 and then
  // passes over the record for time 1, and time 4 spawns x 5.
  t.at(0, 0, -1, {1.0f, 0.0f, -1, 0, -1})
      .at(0, 0, -1, {2.0f, 0.0f, -1, 0, -1})
      .at(3, 0, -1, {3.0f, 0.0f, -1, 0, -1})
      .at(1, 0, -1, {4.0f, 0.0f, -1, 0, -1})  // already past when it is reached
      .at(4, 0, -1, {5.0f, 0.0f, -1, 0, -1})
      .end();
  EnemyFixture f({t.take()});
  f.frame();
  EXPECT_EQ(spawned_positions(f).size(), 2u);
  f.frames(4);
  std::vector<float> xs;
  for (const auto& p : spawned_positions(f)) xs.push_back(p[0]);
  EXPECT_EQ(xs, (std::vector<float>{1.0f, 2.0f, 3.0f, 5.0f}));
}

TEST(EnemyTimeline, SignalsFillEmptyEntriesAndAWaitEmptiesTheMatches) {
  EclTimelineAssembler a;
  // The first post writes 5 into all four entries, as they are empty. The second finds no empty
  // entry, so its 6 is lost and the other timeline's wait goes on.
  a.at(0, 14, 5).at(0, 14, 6).end();
  EclTimelineAssembler b;
  b.at(1, 13, 6).end();  // nothing posted with 6: waits
  EnemyFixture f({a.take(), b.take()});
  f.frames(3);
  EXPECT_EQ(f.m->signals, (std::array<std::int32_t, 4>{5, 5, 5, 5}));
  EXPECT_EQ(f.m->cursors[1].time, 1);  // held
  // -1 marks an empty entry. The wait for 6 matches the last entry and empties it, leaves both 5s
  // alone, and lets the held clock go from 1 to 2.
  f.m->signals = {5, -1, 5, 6};
  f.frame();
  EXPECT_EQ(f.m->signals, (std::array<std::int32_t, 4>{5, -1, 5, -1}));
  EXPECT_EQ(f.m->cursors[1].time, 2);
}

TEST(EnemyTimeline, ClockStepsWithTheGameSpeedAndStalls) {
  EclTimelineAssembler t;
  t.at(100, 13, 1).end();
  EclTimelineAssembler w;
  w.at(0, 13, 1).end();
  EnemyFixture f({t.take(), w.take()});
  f.s.anm.speed = 0.5f;
  f.frames(4);
  EXPECT_EQ(f.m->cursors[0].time, 2);  // one frame every second update
  EXPECT_EQ(f.m->cursors[1].time, 0);  // the wait holds its clock
  EXPECT_EQ(f.m->cursors[1].prev_time, -1);
  f.s.anm.speed = 1.0f;
  // With this flag set, a held clock does not just stand still but goes back by one: time from 0
  // to -1 and prev_time from -1 to -2.
  f.s.anm.clock_reset = 1;
  f.frame();
  EXPECT_EQ(std::tuple(f.m->cursors[1].prev_time, f.m->cursors[1].time), std::tuple(-2, -1));
}

TEST(EnemyTimeline, RefusedSpawnsDrawNothingButTheForcedSpawnComes) {
  EclTimelineAssembler t;
  t.at(0, 2, 0, {0.0f, 100.0f, 50.0f, -1, 0, -1})  // random x: refused while a boss is present
      .at(0, 15, 0, {7.0f, 8.0f, -1, 0, -1})
      .at(0, 9, 64)                               // player power and four draws
      .end();
  EnemyFixture f({t.take()});
  f.m->boss_present = 1;
  const std::uint16_t before = f.s.rng.state;
  f.frame();
  // Four draws replayed from the saved state give the expected end state. Had the refused spawn
  // drawn its random x before being turned away, the manager's generator would be further on.
  GameRng expect;
  expect.state = before;
  for (int k = 0; k < 4; ++k) expect.next_u16();
  EXPECT_EQ(f.s.rng.state, expect.state);
  const auto pos = spawned_positions(f);
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_EQ(pos[0][0], 7.0f);
  EXPECT_EQ(f.player().run.power, 64.0f);
}

TEST(EnemyTimeline, TheDifficultyMaskAndDropsOfOp11) {
  EclTimelineAssembler t;
  t.at(0, 0, 0, {1.0f, 0.0f, -1, 0, -1}, 0x01)  // easy only
      .at(0, 11, 0, {2.0f, 0.0f, -1, 3, 4, -1}, 0x04)
      .end();
  // Difficulty 2 selects mask bit 1 << 2 = 0x04, so the first record is passed over and the second
  // one's enemy lands in entry 0.
  EnemyFixture f({t.take()}, 2);
  f.frame();
  const auto pos = spawned_positions(f);
  ASSERT_EQ(pos.size(), 1u);
  const Enemy& e = f.at(0);
  EXPECT_EQ(std::tuple(e.pos[0], e.drop_item, e.drop_points, e.drop_extra), std::tuple(2.0f, -1, 3, 4));
}

TEST(EnemyTimeline, BrokenRecordsIdleOrStepByAtLeastEight) {
  // A record with a size byte of 0 steps by 8; the next record starts there.
  testing::Bytes raw = EclTimelineAssembler().at(0, 20, 0).end().take();
  raw[6] = 0;
  auto ecl = std::make_shared<formats::EclFile>();
  const std::size_t at = 16;
  ecl->data.assign(at, 0);
  // Only eight bytes are copied, so the spawn record starts at 16 + 8 = 24, just where the
  // smallest step from offset 16 leads.
  ecl->data.insert(ecl->data.end(), raw.begin(), raw.begin() + 8);
  const testing::Bytes spawn = EclTimelineAssembler().at(0, 0, -1, {9.0f, 0.0f, -1, 0, -1}).take();
  ecl->data.insert(ecl->data.end(), spawn.begin(), spawn.end());
  ecl->data.insert(ecl->data.end(), {1, 0, 0, 0, 0, 0});  // a record cut short: the timeline idles there
  // The second timeline starts at the final six bytes, so the cut record is the first thing it
  // meets.
  ecl->timelines = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(ecl->data.size() - 6)};
  WorldState s;
  // The player has to exist before the manager is built, because the constructor call dereferences
  // it.
  s.player.emplace();
  s.bullets.emplace();
  testing::RecordingEnemyServices svc;
  EnemyManager m(ecl, *s.player, 0);
  m.update(s, svc);
  m.update(s, svc);
  EXPECT_TRUE(m.at(0).alive());
  EXPECT_EQ(m.at(0).pos[0], 9.0f);
  EXPECT_EQ(m.cursors[1].time, 0);  // never advanced
  EXPECT_EQ(m.cursors[1].prev_time, -999);
}

}  // namespace
}  // namespace velk::core
