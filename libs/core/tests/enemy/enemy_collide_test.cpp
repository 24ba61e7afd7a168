/*
 * Tests how damage lowers an enemy's life and how enemies meet the player and the player's shots.
 * The damage tests call apply_damage directly, with no frame run, so nothing else changes life in
 * between. The collision tests place enemies, run frames, and then read the service calls recorded
 * by the fixture together with the player's and the enemies' state. Recorded calls are matched by
 * name, so their counts are part of what is checked.
 */
#include <gtest/gtest.h>

#include "enemy_fixture.hpp"

namespace velk::core {
namespace {

TEST(EnemyDamage, ApplyDamageRules) {
  struct Case {
    const char* name;
    std::int32_t damage;
    bool card, bomb, bombed_in_card, invulnerable, boss;
    std::int32_t life_lost;
    std::int64_t score;
  };
  // Score follows the capped damage and not the life lost: 100 is cut to 70 and pays 70 / 5 = 14,
  // and 21 pays 4. Under a card 21 costs 21 / 7 = 3 life, while 6 still costs 1.
  const Case cases[] = {
      {"plain hit capped at 70", 100, false, false, false, false, false, 70, 14},
      {"card, small volley", 6, true, false, false, false, false, 1, 1},
      {"card, volley of 21", 21, true, false, false, false, false, 3, 4},
      {"card, bomb before bombing in it", 10, true, true, false, false, false, 0, 2},
      {"card, bomb after bombing", 10, true, true, true, false, false, 4, 2},
      {"card, small bomb hit", 2, true, true, true, false, false, 1, 0},
      {"invulnerable boss", 70, false, false, false, true, true, 7, 14},
      {"invulnerable enemy", 70, false, false, false, true, false, 0, 14},
      {"nothing below 1", 0, false, false, false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    EnemyFixture f;
    Enemy& e = f.place(0, 100.0f, 100.0f);
    e.life = 1000;
    if (c.boss) e.flags |= enemy_flag::BOSS;
    if (c.invulnerable) e.invulnerable = Timer::at(5);
    // The bombed mark lives inside the card, so bombed_in_card has an effect only in rows that
    // also set card.
    if (c.card) f.m->spell_card.emplace().bombed = c.bombed_in_card ? 1 : 0;
    f.m->apply_damage(0, c.damage, c.bomb, f.s);
    EXPECT_EQ(1000 - f.at(0).life, c.life_lost) << c.name;
    EXPECT_EQ(f.player().run.score, c.score) << c.name;
    // The hit mark depends on the incoming damage, so it is set even in the rows where no life is
    // lost.
    EXPECT_EQ(f.at(0).hit_this_frame, c.damage > 0 ? 1 : 0) << c.name;
  }
}

TEST(EnemyDamage, AChildSharesWithItsParentDownToTheHighestMark) {
  EnemyFixture f;
  Enemy& parent = f.place(0, 100.0f, 100.0f);
  parent.life = 1000;
  // From 1000, half of 40 would give 980. That passes 990 but is far from 500, so the result shows
  // which mark holds.
  parent.life_marks = {500, 990, -1, -1};
  f.place(1, 100.0f, 100.0f).parent = 0;
  f.m->apply_damage(1, 40, false, f.s);
  EXPECT_EQ(f.at(0).life, 990);  // 20 would cross the mark at 990
  f.at(0).life_marks = {-1, -1, -1, -1};
  f.m->apply_damage(1, 40, false, f.s);
  EXPECT_EQ(f.at(0).life, 970);
  // The call still passes false for bomb; the player's own bombing state is what keeps the parent
  // at 970.
  f.player().bombing = 1;
  f.m->apply_damage(1, 40, false, f.s);
  EXPECT_EQ(f.at(0).life, 970);
}

TEST(EnemyCollision, AGrazableBodyGrazesEverySixthFrameAndLosesNoLife) {
  EnemyFixture f;
  Player& p = f.player();
  p.pos = {192.0f, 300.0f, 0.0f};
  p.hit_box = {190.0f, 298.0f, 194.0f, 302.0f};
  p.graze_box = {180.0f, 288.0f, 204.0f, 312.0f};
  Enemy& e = f.place(0, 192.0f, 300.0f);
  e.flags |= enemy_flag::GRAZABLE;
  e.life = 100;
  // Thirteen frames are needed to reach clock time 12; twelve would end at 11 with two grazes.
  f.frames(13);
  // Clock times 0 (coming from the unset -999), 6 and 12.
  EXPECT_EQ(f.svc.named("graze").size(), 3u);
  EXPECT_EQ(f.svc.named("hit").size(), 13u);
  EXPECT_EQ(f.at(0).life, 100);
  EXPECT_EQ(p.area_hit_value, 6);
}

TEST(EnemyCollision, ContactCostsAnOrdinaryEnemyTenAndFlag2ClearIsHarmless) {
  EnemyFixture f;
  Player& p = f.player();
  p.hit_box = {190.0f, 298.0f, 194.0f, 302.0f};
  f.place(0, 192.0f, 300.0f).life = 100;
  Enemy& harmless = f.place(1, 192.0f, 300.0f);
  harmless.flags &= ~enemy_flag::HURTS_PLAYER;
  harmless.life = 100;
  f.frame();
  EXPECT_EQ(f.svc.named("hit").size(), 1u);
  EXPECT_EQ(std::tuple(f.at(0).life, f.at(1).life), std::tuple(90, 100));
}

TEST(EnemyCollision, HomingPrefersTheNearerBossThenTheLowestEnemy) {
  EnemyFixture f;
  Player& p = f.player();
  p.pos = {100.0f, 400.0f, 0.0f};
  auto target_after = [&](auto setup) {
    EnemyFixture g;
    g.player().pos = p.pos;
    setup(g);
    // Seeding a far-off x and clearing the found mark means a returned x has to come from this
    // frame.
    g.player().homing_target = {-999.0f, 0.0f, 0.0f};
    g.player().homing_found = 0;
    g.frame();
    return g.player().homing_target[0];
  };
  // The plain enemy at (101, 200) is closer to the player than either boss and still loses to
  // them.
  EXPECT_EQ(target_after([](EnemyFixture& g) {
              g.place(0, 300.0f, 50.0f).flags |= enemy_flag::BOSS;
              g.place(1, 120.0f, 60.0f).flags |= enemy_flag::BOSS;
              g.place(2, 101.0f, 200.0f);
            }),
            120.0f);
  // Slot 2 is slightly nearer the player (about 168 against 170), but slot 1 wins with its larger
  // y of 250. Slot 3 is lower still and is passed over because it can't be shot.
  EXPECT_EQ(target_after([](EnemyFixture& g) {
              g.place(0, 300.0f, 50.0f);
              g.place(1, 20.0f, 250.0f);
              g.place(2, 150.0f, 240.0f);
              g.place(3, 100.0f, 300.0f).flags &= ~enemy_flag::SHOOTABLE;
            }),
            20.0f);
}

TEST(EnemyCollision, ShotBoxesAddTheSecondBoxScaledByShotType) {
  for (auto [shot_type, want] : {std::pair{std::uint8_t{0}, 10 + 5}, std::pair{std::uint8_t{3}, 10 + 1}}) {
    EnemyFixture f;
    f.player().shot_type = shot_type;
    Enemy& e = f.place(0, 100.0f, 100.0f);
    e.life = 1000;
    e.shot_size = {40.0f, 40.0f};
    e.star_charge = 3;
    // One result per box, in query order: the second box's 9 counts as 5 with shot type 0 and as 1
    // with type 3.
    f.svc.shot_results = {{10, false}, {9, false}};
    f.frame();
    EXPECT_EQ(1000 - f.at(0).life, want) << int(shot_type);
    EXPECT_EQ(f.svc.named("shots")[1], "shots 100 100 40 40 3 0");
  }
}

}  // namespace
}  // namespace velk::core
