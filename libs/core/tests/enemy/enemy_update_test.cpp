#include <gtest/gtest.h>

#include <map>

#include "enemy_fixture.hpp"
#include "velk/core/eclvm/context.hpp"

namespace velk::core {
namespace {

TEST(EnemyUpdate, TheFrozenWorldFlagStopsAfterThePlayerInputs) {
  EnemyFixture f;
  Enemy& e = f.place(3, 100.0f, 100.0f);
  e.velocity = {1.0f, 0.0f, 0.0f};
  f.s.globals.flags = 0x400;
  f.player().pos = {50.0f, 60.0f, 0.0f};
  f.frames(3);
  EXPECT_EQ(f.at(3).pos[0], 100.0f);
  EXPECT_EQ(f.at(3).clock.current, 0);
  EXPECT_EQ(f.m->player_pos, (std::array<float, 3>{50.0f, 60.0f, 0.0f}));
  EXPECT_EQ(f.m->frame.current, 0);
  EXPECT_EQ(f.player().frames_played, 3);
}

TEST(EnemyUpdate, AFrozenEnemyKeepsItsClockAndSkipsItsScripts) {
  EnemyFixture f;
  f.place(1, 100.0f, 100.0f).flags2 |= enemy_flag2::FROZEN;
  Enemy& bomb_frozen = f.place(2, 100.0f, 100.0f);
  bomb_frozen.flags |= enemy_flag::FREEZE_WITH_PLAYER;
  bomb_frozen.velocity = {1.0f, 0.0f, 0.0f};
  f.at(1).clock = Timer{4, 0.0f, 5};
  f.at(2).clock = Timer{4, 0.0f, 5};
  f.player().bombing = 1;
  int runs = 0;
  f.svc.script = [&](EnemyManager&, Enemy&, std::uint16_t, EclContext&) {
    ++runs;
    return ECL_RUN_OK;
  };
  f.frames(3);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(f.at(1).clock.current, 5);
  EXPECT_EQ(f.at(2).clock.current, 5);
  EXPECT_EQ(f.at(2).pos[0], 100.0f);
  f.s.anm.clock_reset = 1;  // the step flag steps a held clock back
  f.frame();
  EXPECT_EQ(f.at(1).clock.current, 4);
  f.s.anm.clock_reset = 0;
  f.player().bombing = 0;
  f.frame();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(f.at(2).clock.current, 5);  // back to 4 with the step flag, then one tick
}

TEST(EnemyUpdate, APhasingEnemyFollowsThePlayersFocus) {
  EnemyFixture f;
  Enemy& e = f.place(0, 96.0f, 100.0f);
  e.flags |= enemy_flag::PHASES;
  e.layer = 2;
  f.player().focus_settled = 1;
  f.frame();
  EXPECT_EQ(f.svc.named("effect"), std::vector<std::string>{"effect 0 31 96 100 80303080 1"});
  EXPECT_EQ(std::tuple(f.at(0).layer, f.at(0).rank_bits), std::tuple(std::uint8_t{0}, std::uint8_t{64}));
  EXPECT_NE(f.at(0).flags & enemy_flag::PHASED_OUT, 0u);
  EXPECT_EQ(f.at(0).vm.color2 & 0xFFFFFFu, 0x2020C0u);  // the phased-out tint
  f.frame();
  EXPECT_EQ(f.svc.named("effect").size(), 1u);  // stays out without a new effect
  f.player().focus_settled = 0;
  f.frame();
  EXPECT_EQ(f.svc.named("effect").back(), "effect 1 30 96 100 80803030 1");
  EXPECT_EQ(std::tuple(f.at(0).layer, f.at(0).rank_bits), std::tuple(std::uint8_t{2}, std::uint8_t{32}));
  EXPECT_EQ(f.at(0).flags & enemy_flag::PHASED_OUT, 0u);
}

TEST(EnemyUpdate, OffScreenRemovalWaitsForEntryAndForTheTrail) {
  EnemyFixture f;
  Enemy& below = f.place(0, 192.0f, 500.0f);
  below.flags &= ~enemy_flag::ENTERED_SCREEN;  // spawned below and never came in
  Enemy& plain = f.place(1, 192.0f, 470.0f);
  plain.velocity = {0.0f, 0.0f, 0.0f};
  Enemy& trailed = f.place(2, 100.0f, 460.0f);
  trailed.velocity = {0.0f, 10.0f, 0.0f};
  trailed.trail_flags = 1;
  trailed.trail_len = 4;
  for (auto& t : trailed.trail) t.pos = {100.0f, 430.0f, 0.0f};
  f.frame();
  EXPECT_TRUE(f.at(0).alive());
  EXPECT_FALSE(f.at(1).alive());
  f.frames(2);
  EXPECT_TRUE(f.at(2).alive());  // its oldest trail point is still inside
  f.frame();
  EXPECT_FALSE(f.at(2).alive());
}

// A boss with life marks 1000 and 500 at life 900 crosses the first mark on
// its next frame: life back to 1000, the mark's sub starts, the other
// enemies die and its scripts run again in the same frame.
TEST(EnemyUpdate, ACrossedLifeMarkChangesPhaseInTheSameFrame) {
  EnemyFixture f;
  Enemy& boss = f.place(5, 192.0f, 100.0f);
  boss.flags |= enemy_flag::BOSS;
  boss.life = 900;
  boss.life_marks = {1000, 500, -1, -1};
  boss.life_mark_subs = {2, 3, -1, -1};
  boss.extra_contexts[1].emplace();
  boss.shot_interval = 9;
  Enemy& minion = f.place(6, 100.0f, 100.0f);
  minion.death_sub = 3;
  std::map<std::uint16_t, int> runs;
  f.svc.script = [&](EnemyManager&, Enemy&, std::uint16_t i, EclContext&) {
    ++runs[i];
    return ECL_RUN_OK;
  };
  f.frame();
  const Enemy& b = f.at(5);
  EXPECT_EQ(std::tuple(b.life, b.mark_base_life, b.life_marks[0], b.ecl.sub_id), std::tuple(1000, 1000, -1, 2));
  EXPECT_EQ(runs[5], 3);  // main and one extra context, then the main again
  EXPECT_FALSE(b.extra_contexts[1]);
  EXPECT_EQ(b.shot_interval, 0);
  EXPECT_EQ(b.rank_speed, (std::array<float, 2>{-0.5f, 0.5f}));
  EXPECT_EQ(f.player().state, 3);
  EXPECT_EQ(f.player().state_timer.current, 70);
  // The minion got life 0 and its death sub; its own death check ran later in the pool walk.
  EXPECT_FALSE(f.at(6).alive());
}

TEST(EnemyUpdate, ATimeOutTakesTheLargestMarkAndSweepsTheBullets) {
  EnemyFixture f;
  Enemy& e = f.place(2, 192.0f, 100.0f);
  e.flags |= enemy_flag::BOSS;  // a phase change kills every other enemy
  e.life = 1500;
  e.life_marks = {500, 1000, 1000, -1};
  e.timeout_time = 3;
  e.timeout_sub = 1;
  e.death_sub = 2;
  f.m->spell_card.emplace();
  f.frames(3);
  EXPECT_EQ(f.at(2).timeout_time, 3);
  f.frame();
  const Enemy& t = f.at(2);
  EXPECT_EQ(std::tuple(t.life, t.mark_base_life), std::tuple(1000, 1000));
  EXPECT_EQ(t.life_marks, (std::array<std::int32_t, 4>{500, 1000, -1, -1}));  // the later of the tie
  EXPECT_EQ(std::tuple(t.timeout_time, t.timeout_sub, t.ecl.sub_id, t.seconds_left), std::tuple(-1, 2, 1, 0));
  EXPECT_EQ(t.clock.current, 1);  // restarted at 0, then this frame's tick
  EXPECT_EQ(std::tuple(f.m->spell_card->possible, f.m->spell_card->timed_out, f.m->spell_card->bonus),
            std::tuple(std::uint8_t{0}, std::uint8_t{1}, 0));
  EXPECT_EQ(f.svc.named("sweep"), std::vector<std::string>{"sweep 4"});
}

TEST(EnemyUpdate, ContinuousHitsFlashEverySecondFrameWithTheHitSound) {
  EnemyFixture f;
  f.place(0, 192.0f, 100.0f).life = 100000;
  std::vector<bool> flashed;
  std::vector<std::uint32_t> sounds;
  for (int k = 0; k < 4; ++k) {
    f.svc.shot_results.push_back({5, false});
    f.frame();
    flashed.push_back((f.at(0).vm.flags & anm_flag::USE_COLOR2) != 0);
    sounds.push_back(f.s.se_queue.size());
    f.s.se_queue.clear();
  }
  EXPECT_EQ(flashed, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(sounds, (std::vector<std::uint32_t>{1, 0, 1, 0}));
  EXPECT_EQ(f.at(0).vm.color2 & 0xFFFFFFu, 0xFF6080u);
}

TEST(EnemyUpdate, TheRankRisesWhenTheMovedFrameCountMeetsThePeriod) {
  EnemyFixture f;
  f.player().run.lives = 9.0f;  // period 2400 - 2160 = 240
  f.s.rank = RankCounter{10, 16, 8, 40};
  f.m->frame = Timer{239, 0.0f, 239};
  f.frame();  // the counter has not moved since the last frame
  EXPECT_EQ(f.s.rank.value, 10);
  f.m->frame = Timer{239, 0.0f, 240};
  f.frame();
  EXPECT_EQ(std::tuple(f.s.rank.value, f.s.rank.hundredths, f.player().rank_points), std::tuple(11, 40, 100));
}

// The frame lets go of a lock on a free entry wherever the entry lies among
// the live ones, and keeps a lock on a live one (both far from the player's
// x, so that neither takes the lock itself).
TEST(EnemyUpdate, ALockOnAFreeEntryIsLetGoWhereverItLies) {
  const struct {
    std::uint64_t locked;
    bool kept;
  } cases[] = {{0, false}, {3, false}, {4, true}, {5, false}, {8, false}, {9, true}, {10, false}, {ENEMY_POOL_SIZE - 1, false}};
  for (const auto& c : cases) {
    EnemyFixture f;
    f.place(4, 20.0f, 100.0f);
    f.place(9, 30.0f, 100.0f);
    f.player().locked_enemy = c.locked;
    f.frame();
    EXPECT_EQ(f.player().locked_enemy.has_value(), c.kept) << "locked on " << c.locked;
  }
}

// The walk stops at the pool's live end, which follows the last live entry
// down when enemies go and up when one spawns, also during the walk; the
// free entries past it are still let go of by a lock.
TEST(EnemyUpdate, TheWalkFollowsTheLiveEndBothWays) {
  EnemyFixture f;
  EXPECT_EQ(f.m->live_end, ENEMY_POOL_SIZE);  // a new manager walks the whole pool
  for (std::size_t i : {0, 1, 2, 9}) f.place(i, 20.0f + 10.0f * static_cast<float>(i), 100.0f);
  f.frame();
  EXPECT_EQ(f.m->live_end, 10u);
  f.at(9).flags &= ~enemy_flag::ALIVE;
  f.frame();
  EXPECT_EQ(f.m->live_end, 3u);

  // Entry 1 spawns into the first free entry, 3, past the live end: the child
  // runs once at its spawn and once more when the walk gets to it.
  std::map<std::uint16_t, int> runs;
  bool spawned = false;
  f.svc.script = [&](EnemyManager& m, Enemy&, std::uint16_t i, EclContext&) {
    ++runs[i];
    if (i == 1 && !spawned) {
      spawned = true;
      EXPECT_EQ(m.spawn(SpawnRequest{-1, {15.0f, 100.0f, 0.0f}}, f.s, f.svc), std::optional<std::uint16_t>(3));
    }
    return ECL_RUN_OK;
  };
  f.frame();
  EXPECT_EQ(runs, (std::map<std::uint16_t, int>{{0, 1}, {1, 1}, {2, 1}, {3, 2}}));
  EXPECT_EQ(f.m->live_end, 4u);

  for (const auto& [locked, kept] : {std::pair<std::uint64_t, bool>{3, true}, {4, false}, {ENEMY_POOL_SIZE - 1, false}}) {
    f.player().locked_enemy = locked;
    f.frame();
    EXPECT_EQ(f.player().locked_enemy.has_value(), kept) << "locked on " << locked;
  }
  for (std::size_t i = 0; i < 4; ++i) f.at(i).flags &= ~enemy_flag::ALIVE;
  f.frame();
  EXPECT_EQ(f.m->live_end, 0u);
}

TEST(EnemyUpdate, TheEndOfFramePublishesBossSpellAndDialogueBytes) {
  EnemyFixture f;
  Enemy& b = f.place(7, 150.0f, 80.0f);
  b.flags |= enemy_flag::BOSS;
  f.m->boss_slots[0] = {1, 7};
  f.m->spell_card.emplace();
  f.player().locked_enemy = 7;
  f.frame();
  const BulletManager& bm = *f.s.bullets;
  EXPECT_EQ(std::tuple(bm.boss_present, bm.spell_active, bm.dialogue_active),
            std::tuple(std::uint8_t{1}, std::uint8_t{1}, std::uint8_t{0}));
  EXPECT_EQ(std::tuple(f.player().boss_present, f.player().spell_active, f.player().bomb_blocked),
            std::tuple(std::uint8_t{1}, std::uint8_t{1}, std::uint8_t{0}));
  EXPECT_EQ(f.player().locked_draw_pos, (std::array<float, 3>{150.0f, 80.0f, 0.0f}));
  EXPECT_EQ(f.s.effects.boss_target, 1);
  EXPECT_EQ(f.m->boss_life_ratio, 1.0f);
  EXPECT_EQ(f.m->frame.current, 1);
  // The layer lists hold the drawable enemies of the frame.
  EXPECT_EQ(f.m->layers[0], std::vector<std::uint64_t>{7});
}

}  // namespace
}  // namespace velk::core
