/*
 * Tests what happens when enemies die, are cancelled or are removed: drops, score, popups, chain
 * links and boss bookkeeping. Each test sets up slots by hand and calls one manager step directly,
 * such as process_life, die, cancel_all or remove_enemy, without running a frame. Results are read
 * from the recorded service calls, from the player's run data and from the slots themselves.
 * Recorded calls add up within a fixture, so a test that runs a step twice clears them before
 * looking at the second run.
 */
#include <gtest/gtest.h>

#include "enemy_fixture.hpp"

namespace velk::core {
namespace {

TEST(EnemyDeath, TableDropsComeOnEveryThirdKill) {
  EnemyFixture f;
  f.m->kill_count = 0;
  f.m->drop_cursor = 2;
  Player& p = f.player();
  p.run.gauge_range = {-10000, 10000};
  p.run.gauge_range_2 = {-8000, 8000};
  // Four kills are the fewest that show the period: the first and fourth drop, the second and
  // third don't.
  for (int k = 0; k < 4; ++k) {
    Enemy& e = f.place(static_cast<std::size_t>(k), 100.0f, 100.0f);
    // A drop_item of -1 takes the item from the table, while the scattered drops below use -2.
    e.drop_item = -1;
    e.death_effect = -1;
    e.life = 0;
    f.m->process_life(static_cast<std::uint16_t>(k), f.s, f.svc);
  }
  // Kills 1 and 4 drop table entries 2 and 3 (a point and a power item).
  EXPECT_EQ(f.svc.named("item"), (std::vector<std::string>{"item 1 100 100 0", "item 0 100 100 0"}));
  // The kill count rises on each kill, but the cursor moves once per drop: 2 + 2 = 4.
  EXPECT_EQ(std::tuple(f.m->kill_count, f.m->drop_cursor), std::tuple(std::uint16_t{4}, std::uint16_t{4}));
  EXPECT_EQ(f.svc.named("effect").size(), 12u);  // six effects per table drop
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(f.at(static_cast<std::size_t>(k)).alive());
}

TEST(EnemyDeath, ScatteredDropsUseTwoDrawsEachAndFullPowerTurnsThemToPoints) {
  EnemyFixture f;
  f.player().run.power = 128.0f;
  Enemy& e = f.place(0, 100.0f, 100.0f);
  e.drop_item = -2;
  e.drop_extra = 2;
  e.drop_points = 1;
  // The generator's state is kept so that the draws can be replayed and counted afterwards.
  const std::uint16_t before = f.s.rng.state;
  f.m->drop_items(0, false, f.s, f.svc);
  const auto items = f.svc.named("item");
  ASSERT_EQ(items.size(), 3u);
  // Only the start of the text is compared, because the positions that follow depend on the random
  // draws.
  for (const auto& i : items) EXPECT_EQ(i.rfind("item 1 ", 0), 0u) << i;
  GameRng r;
  r.state = before;
  // Three items with two draws each, at two 16-bit steps per draw, make 12 steps. An added or
  // dropped draw would leave a different state and shift later random results.
  for (int k = 0; k < 12; ++k) r.next_u16();
  EXPECT_EQ(f.s.rng.state, r.state);
  EXPECT_EQ(std::tuple(f.at(0).drop_extra, f.at(0).drop_points), std::tuple(0, 0));
}

TEST(EnemyDeath, DeathModes) {
  struct Case {
    std::uint32_t mode;
    bool alive;
    std::int32_t life;
    std::int64_t score;
    std::uint8_t boss_present;
  };
  // An enemy worth 100 pays 100 / 10 = 10 in modes 0 and 1 and nothing in the others. Modes 2 and
  // 5 also leave boss_present set, while mode 3 clears it without paying.
  const Case cases[] = {
      {0, false, 0, 10, 0},
      {1, true, 0, 10, 0},  // a defeated shell
      {2, true, 0, 0, 1},
      {3, true, 1, 0, 0},   // the boss phase ends at life 1 and keeps its slot
      {5, true, 0, 0, 1},
  };
  for (const Case& c : cases) {
    EnemyFixture f;
    Enemy& e = f.place(4, 100.0f, 100.0f);
    // The mode is ORed into the flags, which works because the template's mode bits are zero; over
    // an enemy that already had a mode the bits would mix.
    e.flags |= enemy_flag::BOSS | (c.mode << enemy_flag::DEATH_MODE_SHIFT);
    e.score = 100;
    e.life = 0;
    e.drop_item = -2;
    f.m->boss_slots[0] = {1, 4};
    f.m->boss_present = 1;
    f.m->spell_card.emplace();  // no bullet sweep
    f.m->process_life(4, f.s, f.svc);
    const Enemy& d = f.at(4);
    EXPECT_EQ(std::tuple(d.alive(), d.life, f.player().run.score, f.m->boss_present),
              std::tuple(c.alive, c.life, c.score, c.boss_present))
        << "mode " << c.mode;
    // The slot entry stays present in all five modes, even where boss_present has gone to 0; the
    // two are separate records.
    EXPECT_EQ(f.m->boss_slots[0].present, 1) << "mode " << c.mode;
    if (c.mode == 1) {
      // Masking both bits and comparing with one checks that DEFEATED is set and SHOOTABLE is
      // cleared.
      EXPECT_EQ(d.flags & (enemy_flag::DEFEATED | enemy_flag::SHOOTABLE), enemy_flag::DEFEATED);
    }
    // The death check runs once until life comes back.
    f.svc.calls.clear();
    f.m->process_life(4, f.s, f.svc);
    EXPECT_TRUE(f.svc.calls.empty()) << "mode " << c.mode;
  }
}

// A chain of twelve killed through its head: every member shows the chain
// count, shrinking by a third per member while the player bombs.
TEST(EnemyDeath, AChainKillWhileBombing) {
  EnemyFixture f;
  f.player().bombing = 1;
  f.player().shot_type = 0;
  Enemy& head = f.place(0, 100.0f, 100.0f);
  head.next = 1;
  head.child_count = 2;
  // Each member stands at x = 100 + k, so the x in a ring's text tells which member raised it.
  // Member 1 links back to the head, and member 12 has no next, which ends the chain.
  for (std::uint16_t k = 1; k <= 12; ++k) {
    Enemy& m = f.place(k, 100.0f + k, 100.0f);
    m.prev = static_cast<std::uint16_t>(k - 1);
    if (k < 12) m.next = static_cast<std::uint16_t>(k + 1);
  }
  f.m->die(0, true, f.s, f.svc);
  std::vector<std::string> rings = f.svc.named("ring");
  ASSERT_EQ(rings.size(), 13u);
  // The number shown is the count after the division: 12 / 3 = 4, then 4 / 3 = 1, then 0. The head
  // comes last and shows its child_count of 2.
  EXPECT_EQ(rings[0], "ring 4 101 100 FFFFFF80 1");
  EXPECT_EQ(rings[1], "ring 1 102 100 FFFFFF80 1");
  EXPECT_EQ(rings[2], "ring 0 103 100 FFFFFF80 1");
  EXPECT_EQ(rings[12], "ring 2 100 100 FFF0F00F 2");
  for (std::uint16_t k = 1; k <= 12; ++k) {
    const Enemy& m = f.at(k);
    EXPECT_NE(m.flags & enemy_flag::CHAIN_KILLED, 0u);
    // Members leave with their links cleared, so a later walk can't reach them through this chain.
    EXPECT_FALSE(m.next || m.prev || m.parent);
    EXPECT_EQ(m.drop_item, -2);
  }
  EXPECT_FALSE(f.at(0).next);
  // Star items: n = 2g + 10 from the count before the third is taken (12, 4, 1, 0, ...), then 2 x 2 for the head.
  EXPECT_EQ(f.svc.named("item 7").size(), 26u + 18u + 12u + 10u * 9u + 4u);
  // One cancel area per member and one for the head.
  std::size_t areas = 0;
  for (const auto& a : f.player().bullet_areas) areas += a.active;
  EXPECT_EQ(areas, 13u);
}

TEST(EnemyDeath, AChainWalkStopsOnALoopOfLinks) {
  EnemyFixture f;
  Enemy& head = f.place(0, 100.0f, 100.0f);
  head.next = 1;
  // Slots 1 and 2 point at each other, so no missing link ends the walk. If the walk didn't stop
  // by itself, this test would hang and not fail.
  f.place(1, 100.0f, 100.0f).next = 2;
  f.place(2, 100.0f, 100.0f).next = 1;  // a loop
  f.m->die(0, false, f.s, f.svc);
  EXPECT_NE(f.at(1).flags & enemy_flag::CHAIN_KILLED, 0u);
  EXPECT_NE(f.at(2).flags & enemy_flag::CHAIN_KILLED, 0u);
}

TEST(EnemyDeath, EachCancelStartsItsPopupsAt2000) {
  EnemyFixture f;
  for (std::size_t k = 0; k < 3; ++k) f.place(k, 50.0f, 60.0f).flags |= enemy_flag::GRAZABLE;
  f.place(3, 10.0f, 10.0f).flags2 |= enemy_flag2::CANCEL_PROOF;
  EXPECT_EQ(f.m->cancel_all(f.s, f.svc), 2000 + 2030 + 2060);
  // The score takes a tenth of the popups' sum: 6090 / 10 = 609.
  EXPECT_EQ(f.player().run.score, 609);
  EXPECT_EQ(f.at(3).life, 1);
  // Placing the enemies again copies the template over them, which undoes the first sweep.
  for (std::size_t k = 0; k < 3; ++k) {
    f.place(k, 50.0f, 60.0f).flags |= enemy_flag::GRAZABLE;
    f.at(k).trail_flags = 1;
    f.at(k).trail_len = 7;  // the draw position, then trail entries 0 and 6
  }
  f.svc.calls.clear();
  // Three places for each of three enemies make nine popups, 30 apart. The series starts at 2000
  // again and doesn't go on from 2060.
  EXPECT_EQ(f.m->cancel_all(f.s, f.svc), 2000 + 2030 + 2060 + 2090 + 2120 + 2150 + 2180 + 2210 + 2240);
  EXPECT_EQ(f.svc.named("popup")[0], "popup 2000 50 60 FFFFFFFF");
}

TEST(EnemyDeath, ALongSweepCapsItsPopupsAt8000) {
  EnemyFixture f;
  ASSERT_EQ(f.s.bullets->bullets.size(), BULLET_SLOTS);
  // Popup k is worth 2000 + 20k, so the cap is reached at k = 300, and 400 bullets give 100 capped
  // popups. The colour changes at the same step.
  for (std::size_t k = 0; k < 400; ++k) {
    Bullet& b = f.s.bullets->bullets[k];
    b.pos = {1.0f, 2.0f, 0.0f};
    b.state = 1;
  }
  f.s.bullets->bullets[1536].state = 6;  // the spare is never visited
  f.m->bullets_to_items(f.s, f.svc);
  const auto pops = f.svc.named("popup");
  ASSERT_EQ(pops.size(), 400u);
  EXPECT_EQ(pops[1], "popup 2020 1 2 FFFFFFFF");
  EXPECT_EQ(pops[299], "popup 7980 1 2 FFFFFFFF");
  EXPECT_EQ(pops[300], "popup 8000 1 2 FFFFFF00");
  EXPECT_EQ(pops[399], "popup 8000 1 2 FFFFFF00");
  EXPECT_EQ(f.s.bullets->bullets[0].state, 5);
  EXPECT_EQ(f.s.bullets->bullets[1536].state, 6);
  EXPECT_EQ(f.s.bullets->cancel_window, 10);
  ASSERT_EQ(f.player().events.size(), 1u);
  // 600000 + 897000 + 800000 = 2297000, which the event carries in its upper 32 bits; the score
  // gains a tenth, 229700.
  const std::int64_t sum = 2000LL * 300 + 20LL * (299 * 300 / 2) + 8000LL * 100;
  EXPECT_EQ(f.player().events[0] >> 32, static_cast<std::uint64_t>(sum));
  EXPECT_EQ(f.player().run.score, static_cast<std::int64_t>(sum / 10));
}

TEST(EnemyDeath, RemovalEmptiesTheBossSlotsAndTheLock) {
  EnemyFixture f;
  f.place(9, 100.0f, 100.0f).flags |= enemy_flag::BOSS;
  // Boss slot 2 holds enemy 9, so the removal has to match on the enemy's index and not on the
  // slot's position.
  f.m->boss_slots[2] = {1, 9};
  f.m->boss_present = 1;
  f.player().locked_enemy = 9;
  f.m->remove_enemy(9, f.s, f.svc);
  EXPECT_FALSE(f.at(9).alive());
  EXPECT_EQ(f.m->boss_slots[2], BossSlot{});
  EXPECT_EQ(f.m->boss_present, 0);
  EXPECT_FALSE(f.player().locked_enemy);
}

TEST(EnemyDeath, TheSpellBonusIsPaidOnce) {
  EnemyFixture f;
  f.m->pending_bonus = 1;
  f.m->pending_bonus_value = 123450;
  f.m->pending_bonus_rate = 3;
  f.player().run.stage_stars = 4;
  f.player().run.star_tally = 4;
  f.player().run.point_value = 1000;
  // The second call must find nothing pending; if the bonus stayed pending, the score, the stars
  // and the event count below would all be too high.
  f.m->award_spell_bonus(true, f.s, f.svc);
  f.m->award_spell_bonus(true, f.s, f.svc);
  EXPECT_EQ(f.player().run.score, 12345);
  EXPECT_EQ(f.player().run.stage_stars, 7);
  EXPECT_EQ(f.player().run.star_tally, 7);
  EXPECT_EQ(f.player().run.run_counters[RUN_COUNTER_STARS], 3u);  // the run's star total
  // (3 + (7 & 1)) / 2 * 10, then 3 * 10 from the effect.
  EXPECT_EQ(f.player().run.point_value, 1000 + 20 + 30);
  ASSERT_EQ(f.player().events.size(), 1u);
  EXPECT_EQ(f.player().events[0], (std::uint64_t{123450} << 32) | 2);
}

}  // namespace
}  // namespace velk::core
