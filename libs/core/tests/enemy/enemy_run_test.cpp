/*
 * Tests one enemy's turn in a frame: its scripts, motion, interval shots and direction sprites. A
 * script callback on the recording services stands in for the script interpreter, and its return
 * code decides whether the enemy goes on, loses a context or is removed. Most tests run whole
 * frames; those that need a single turn call run_enemy. While a script runs, the enemy is out of
 * its slot and a placeholder stands there, so code that reaches the slot through the pool sees the
 * placeholder.
 */
#include <gtest/gtest.h>

#include "enemy_fixture.hpp"
#include "velk/core/eclvm/context.hpp"

namespace velk::core {
namespace {

void start_move(Enemy& e, std::array<float, 3> from, std::array<float, 3> delta, std::int32_t frames,
                std::uint32_t easing) {
  e.pos = from;
  e.move_start = from;
  e.move_delta = delta;
  e.move_duration = frames;
  // The timer starts at the full duration, so a move of 30 frames is still running after 29 and
  // ends on the 30th.
  e.move_timer = Timer::at(frames);
  // Both fields are cleared before the new values go in, or old bits would mix with them. Other
  // flags, such as MIRRORED, survive.
  e.flags = (e.flags & ~(enemy_flag::MOTION_MASK | enemy_flag::EASING_MASK)) | (2u << enemy_flag::MOTION_SHIFT) |
            (easing << enemy_flag::EASING_SHIFT);
}

TEST(EnemyRun, AnInterpolatedMoveLandsExactlyMirroredOrNot) {
  for (bool mirrored : {false, true}) {
    for (std::uint32_t easing : {0u, 2u, 5u}) {
      EnemyFixture f;
      Enemy& e = f.place(0, 0.0f, 0.0f);
      e.life = 100;
      if (mirrored) e.flags |= enemy_flag::MIRRORED;
      start_move(e, {30.0f, 40.0f, 0.0f}, {101.3f, -17.7f, 0.0f}, 30, easing);
      f.frames(29);
      EXPECT_NE(f.at(0).motion_mode(), 0u);
      f.frame();
      const Enemy& d = f.at(0);
      EXPECT_EQ(d.motion_mode(), 0u);
      // Exact equality is meant: summing 30 rounded steps could miss the end point, and mirroring
      // must not move it.
      EXPECT_EQ(d.pos, (std::array<float, 3>{30.0f + 101.3f, 40.0f - 17.7f, 0.0f})) << mirrored << easing;
      EXPECT_EQ(d.velocity, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    }
  }
}

TEST(EnemyRun, AngleAndSpeedRunForeverWithoutADuration) {
  EnemyFixture f;
  Enemy& e = f.place(0, 100.0f, 100.0f);
  e.flags |= 1u << enemy_flag::MOTION_SHIFT;
  e.speed = 2.0f;
  // One step takes 3.1 to 3.2, past pi, so the angle wraps on the first frame to about -3.08. A
  // hundred steps turn 10 radians and wrap it twice.
  e.angle = 3.1f;
  e.angular_velocity = 0.1f;
  f.frames(100);
  EXPECT_EQ(f.at(0).motion_mode(), 1u);
  EXPECT_LE(f.at(0).angle, 3.1415927f);
  EXPECT_GE(f.at(0).angle, -3.1415927f);
}

TEST(EnemyRun, ExtraContextsEndOrStayAndTheDepthFollows) {
  EnemyFixture f;
  Enemy& e = f.place(0, 100.0f, 100.0f);
  // The depths 2, 5, 6 and 7 double as labels by which the callback tells the contexts apart.
  e.ecl.depth = 2;
  e.extra_contexts[0].emplace().depth = 5;
  e.extra_contexts[1].emplace().depth = 6;
  e.extra_contexts[2].emplace().depth = 7;
  f.svc.script = [](EnemyManager&, Enemy& en, std::uint16_t, EclContext& c) -> std::uint8_t {
    if (en.running_extra == 0) return ECL_RUN_OK;
    if (c.depth == 6) return ECL_RUN_CONTEXT_END;
    // This context returns OK and is still dropped, because end_extra asks for it; the one with
    // depth 6 is dropped by its return code.
    if (c.depth == 7) en.end_extra = 1;
    return ECL_RUN_OK;
  };
  f.frame();
  const Enemy& d = f.at(0);
  EXPECT_TRUE(d.extra_contexts[0]);
  EXPECT_FALSE(d.extra_contexts[1]);
  EXPECT_FALSE(d.extra_contexts[2]);
  // last_depth comes from the context that ran last, 7, even though that one has ended; the
  // enemy's own context keeps its 2.
  EXPECT_EQ(d.last_depth, 7);
  EXPECT_EQ(d.ecl.depth, 2);
}

TEST(EnemyRun, AScriptThatRemovesItsEnemySkipsTheRest) {
  EnemyFixture f;
  Enemy& e = f.place(0, 100.0f, 100.0f);
  // The extra context, the velocity and the shot interval of 1 would each leave a trace if the
  // turn went on after the removal.
  e.extra_contexts[0].emplace();
  e.velocity = {3.0f, 0.0f, 0.0f};
  e.shot_interval = 1;
  e.interval_shot.emplace();
  int runs = 0;
  f.svc.script = [&](EnemyManager&, Enemy&, std::uint16_t, EclContext&) -> std::uint8_t {
    ++runs;
    return ECL_RUN_REMOVE;
  };
  f.frame();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(f.at(0).alive());
  EXPECT_EQ(f.at(0).pos[0], 100.0f);
  EXPECT_TRUE(f.svc.named("interval_shot").empty());
}

TEST(EnemyRun, ThePlaceholderCarriesTheLinksAndChangesComeBack) {
  EnemyFixture f;
  Enemy& e = f.place(3, 100.0f, 100.0f);
  e.prev = 1;
  e.next = 7;
  int calls = 0;
  f.svc.script = [&](EnemyManager& m, Enemy& en, std::uint16_t i, EclContext& c) -> std::uint8_t {
    Enemy& slot = m.at(i);
    EXPECT_EQ(slot.flags, enemy_flag::ALIVE);
    EXPECT_EQ(c.sub_id, 2);  // the context is out of the enemy, which holds an empty one
    EXPECT_EQ(en.ecl.sub_id, -1);
    // The links are compared on the first call only, since the relinking below changes what the
    // second call sees.
    if (calls++ == 0) {
      EXPECT_EQ(std::tuple(slot.prev, slot.next),
                std::tuple(std::optional<std::uint16_t>{1}, std::optional<std::uint16_t>{7}));
      slot.next = 9;  // a pool walker relinks the entry while the script runs
    }
    return ECL_RUN_OK;
  };
  e.ecl.sub_id = 2;
  EXPECT_EQ(f.m->run_enemy(3, f.s, f.svc), 0);
  // The link written to the placeholder has to be copied back into the enemy, or the change made
  // during the script would be lost.
  EXPECT_EQ(f.at(3).next, std::optional<std::uint16_t>{9});
  EXPECT_EQ(f.at(3).ecl.sub_id, 2);
  EXPECT_EQ(f.m->spare.size(), 1u);
  f.m->run_enemy(3, f.s, f.svc);
  EXPECT_EQ(f.m->spare.size(), 1u);  // the placeholder box is reused
}

TEST(EnemyRun, IntervalShotsFireEveryIntervalAtTheGameSpeed) {
  // At half speed 12 frames count as 6, which passes the interval of 4 once; at full speed 12 / 4
  // = 3 shots.
  for (auto [speed, frames, want] : {std::tuple{1.0f, 12, 3}, std::tuple{0.5f, 12, 1}}) {
    EnemyFixture f;
    f.s.anm.speed = speed;
    Enemy& e = f.place(0, 100.0f, 100.0f);
    e.shot_interval = 4;
    e.interval_shot.emplace();
    f.frames(frames);
    EXPECT_EQ(f.svc.named("interval_shot").size(), static_cast<std::size_t>(want)) << speed;
  }
}

TEST(EnemyRun, DirectionSpritesSwitchOutsideTheDeadZone) {
  struct Case {
    float vx;
    bool mirrored;
    std::uint8_t dir;
  };
  // A speed of 0.01 either way keeps state 0, while 0.02 switches it. Mirroring turns the
  // rightward 0.02 into the leftward state 1.
  for (const Case& c : {Case{-0.01f, false, 0}, Case{0.01f, false, 0}, Case{-0.02f, false, 1}, Case{0.02f, false, 2},
                        Case{0.02f, true, 1}}) {
    EnemyFixture f;
    Enemy& e = f.place(0, 100.0f, 100.0f);
    // The fixture switches direction sprites off by putting -1 in entry 1, so the scripts must be
    // set again here.
    e.dir_scripts = {0, 1, 2, 3, 4, 5};
    e.dir_state = 0;
    e.velocity = {c.vx, 0.0f, 0.0f};
    if (c.mirrored) e.flags |= enemy_flag::MIRRORED;
    f.m->run_enemy(0, f.s, f.svc);
    EXPECT_EQ(f.at(0).dir_state, c.dir) << c.vx << " " << c.mirrored;
  }
}

}  // namespace
}  // namespace velk::core
