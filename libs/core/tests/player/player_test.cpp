// The player's record and seams: rank, damage areas, graze, hit, the enemy
// hit test and item spawning.
#include <gtest/gtest.h>

#include <memory>

#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/rank.hpp"
#include "velk/core/world/rng.hpp"

namespace velk::core {
namespace {

// The fields run value, maximum, minimum, hundredths. An add carries into the value both ways: 50
// hundredths plus 250 makes 300, so 10 becomes 13 with 0 left, and 0 minus 1 borrows to 9 with 99.
// The clamp applies to the value alone, so 10.20 minus 10.00 ends at the minimum 8 and still keeps
// its 20 hundredths.
TEST(RankCounter, CarriesHundredsBothWaysAndClamps) {
  struct Case {
    RankCounter start;
    std::int32_t add;
    RankCounter want;
  };
  const Case cases[] = {
      {{10, 16, 8, 50}, 49, {10, 16, 8, 99}},
      {{10, 16, 8, 50}, 50, {11, 16, 8, 0}},
      {{10, 16, 8, 50}, 250, {13, 16, 8, 0}},
      {{10, 16, 8, 0}, -1, {9, 16, 8, 99}},
      {{10, 16, 8, 20}, -200, {8, 16, 8, 20}},
      {{10, 16, 8, 20}, -1000, {8, 16, 8, 20}},  // clamped at the minimum
      {{16, 16, 8, 90}, 20, {16, 16, 8, 10}},    // clamped at the maximum
  };
  for (const Case& c : cases) {
    RankCounter r = c.start;
    r.add_hundredths(c.add);
    EXPECT_EQ(r, c.want) << c.add;
  }
  EXPECT_EQ(RankCounter::for_difficulty(1), (RankCounter{10, 16, 8, 0}));
  EXPECT_EQ(RankCounter::for_difficulty(3), (RankCounter{8, 12, 8, 0}));
  EXPECT_EQ(RankCounter::for_difficulty(4), (RankCounter{16, 16, 15, 0}));
  // A maximum of 5 below a minimum of 6 breaks the precondition of the clamp, so even an add of 1
  // has to stop the program with this message.
  RankCounter bad{0, 5, 6, 0};
  EXPECT_DEATH(bad.add_hundredths(1), "min > max. min = 6, max = 5");
}

TEST(DamageAreas, LifetimesAndTheLastSlot) {
  // Frames 0 and 1 take part in one frame of tests, 30 in 30.
  for (const auto& [frames, want] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{30, 30}, std::pair{-1, 1}}) {
    DamageAreas areas{};
    DamageCircle a;
    a.frames_left = frames;
    a.radius = 4;
    a.radius_growth = 1;
    add_area(areas, a);
    // The frame that adds it tests it; each later frame steps first.
    int tested = 1;
    // A hundred steps outlast the longest lifetime of 30, so an area that failed to end would be
    // counted 101 times. With 30 frames the area survives 29 steps, and a lifetime of 0 or below
    // ends at the first step.
    for (int f = 0; f < 100; ++f) {
      step_areas(areas);
      if (areas[0].active) ++tested;
    }
    EXPECT_EQ(tested, want) << frames;
  }
  // With every slot active, a further area replaces the one in the last slot instead of being
  // refused. Slot 190 keeps its value to show that nothing else moves.
  DamageAreas full{};
  for (std::size_t i = 0; i < DAMAGE_AREA_COUNT; ++i) {
    DamageCircle a;
    a.hit_value = static_cast<std::int32_t>(i);
    EXPECT_EQ(add_area(full, a), i);
  }
  DamageCircle late;
  late.hit_value = 999;
  EXPECT_EQ(add_area(full, late), DAMAGE_AREA_COUNT - 1);
  EXPECT_EQ(full[190].hit_value, 190);
  EXPECT_EQ(full[191].hit_value, 999);
  // The search takes the first inactive slot, so freeing slot 7 sends the next area there and the
  // last slot is left alone.
  full[7].active = 0;
  EXPECT_EQ(add_area(full, late), 7u);
}

TEST(DamageAreas, BombAreaEdgesAndTheRequestQueue) {
  auto p = std::make_unique<Player>();
  std::vector<AreaRequest> queue;
  AreaRequest circle;
  circle.list = 0;
  circle.circle.pos = {100, 100};
  circle.circle.radius = 32;
  circle.circle.hit_value = 6;
  AreaRequest box;
  box.list = 2;  // ends the walk: this and the rest are dropped
  AreaRequest enemy;
  enemy.list = 1;
  enemy.circle.radius = 5;
  // The second circle stands behind the box on purpose. If the walk only skipped the unknown list
  // number and went on, bullet_areas[1] would become active. The queue is emptied all the same, so
  // dropped requests do not come back in the next frame.
  queue = {circle, enemy, box, circle};
  p->apply_circle_updates(queue);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(p->bullet_areas[0].active, 1);
  EXPECT_EQ(p->bullet_areas[1].active, 0);
  EXPECT_EQ(p->enemy_areas[0].radius, 5);

  // The centre is at x 100 and the radius is 32, so 132 lies at a distance of exactly 32 and
  // misses, while 31.9 hits. A miss leaves dealt alone; a hit adds one to it and copies the area's
  // hit value into the player.
  EXPECT_FALSE(p->in_bomb_area(132, 100));  // exactly on the radius: outside
  EXPECT_EQ(p->bullet_areas[0].dealt, 0);
  EXPECT_TRUE(p->in_bomb_area(131.9f, 100));
  EXPECT_EQ(p->bullet_areas[0].dealt, 1);
  EXPECT_EQ(p->area_hit_value, 6);

  DamageCircle turned;
  turned.pos = {0, 0};
  // No radius is set here, so the size decides. The box reaches 48 and 400 from its centre, and a
  // quarter turn lays the long side along x: (400, 0) is on its edge and counts, (0, 400) is far
  // past the 48.
  turned.size = {96, 800};
  turned.angle = 1.5707964f;
  turned.hit_value = 3;
  p->bullet_areas[0].active = 0;
  add_area(p->bullet_areas, turned);
  EXPECT_TRUE(p->in_bomb_area(400, 0));
  EXPECT_FALSE(p->in_bomb_area(0, 400));
  DamageCircle flat;
  flat.size = {10, 10};
  flat.pos = {50, 50};
  add_area(p->bullet_areas, flat);
  EXPECT_TRUE(p->in_bomb_area(55, 55));  // on the box's corner
  // The flat box covers 45 to 55 with its edges included. The turned box is still active, but it
  // ends 48 from the x axis, so it cannot answer for this point or the one before.
  EXPECT_FALSE(p->in_bomb_area(55.01f, 50));
}

// Holds everything a player call touches without building a whole world. The context refers to the
// members before it, so they must stay declared above ctx, and a test can read the effect of a
// call straight from flags, rank or freeze.
struct PlayWorld {
  AnmManager anm;
  GameRng rng;
  EffectManager effects;
  SeQueue se;
  std::uint32_t flags = 0;
  RankCounter rank{10, 16, 8, 0};
  // Starts away from zero so that a test can tell a reset by hit from a counter nobody touched.
  std::uint32_t freeze = 7;
  std::vector<AreaRequest> areas;
  ItemManager items;
  PlayerContext ctx{anm, rng, effects, se, flags, rank, freeze, areas, &items};
  std::unique_ptr<Player> player = std::make_unique<Player>();

  PlayWorld() {
    player->load_shot_type(anm, rng, nullptr, nullptr, 0, 0);
    // Loading a shot type can leave the player appearing, and hit does nothing to a player in
    // another state such as PROTECTED, so the state is forced after each load.
    player->state = player_state::ALIVE;
  }
  void type(std::uint8_t t) {
    player->load_shot_type(anm, rng, nullptr, nullptr, t, 0);
    player->state = player_state::ALIVE;
  }
};

TEST(PlayerRecord, ShotTypesSetTheGaugeBoundsAndOptions) {
  struct Case {
    std::uint8_t type;
    std::array<std::int32_t, 7> bounds;  // min, max, low, high, low2, high2, star threshold
    std::array<std::uint8_t, 4> option_states;
  };
  // An inner bound can lie one past the end of the range, which puts it out of reach: type 4 stops
  // at 2000 with its upper inner bound at 2001, and types 7, 9 and 11 stop at -2000 with the lower
  // one at -2001.
  const Case cases[] = {
      {0, {-10000, 10000, -8000, 8000, -2000, 2000, 40}, {0, 0, 0, 0}},
      {3, {-5000, 10000, -3000, 8000, -2000, 2000, 40}, {0, 0, 0, 0}},
      {4, {-10000, 2000, -8000, 8000, -2000, 2001, 27}, {0, 0, 0, 0}},
      {7, {-2000, 10000, -8000, 8000, -2001, 2000, 40}, {1, 0, 0, 0}},
      {9, {-2000, 10000, -8000, 8000, -2001, 2000, 40}, {1, 1, 1, 1}},
      {10, {-5000, 5000, -3000, 3000, -2000, 2000, 27}, {0, 0, 1, 0}},
      {11, {-2000, 10000, -8000, 8000, -2001, 2000, 40}, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    PlayWorld w;
    w.type(c.type);
    const Player& p = *w.player;
    const RunState& r = p.run;
    EXPECT_EQ((std::array<std::int32_t, 7>{r.gauge_range.first, r.gauge_range.second, r.gauge_range_2.first, r.gauge_range_2.second,
                                           r.gauge_range_3.first, r.gauge_range_3.second, p.star_threshold}),
              c.bounds)
        << int(c.type);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(p.options[i].option_state, c.option_states[i]) << int(c.type);
  }
  PlayWorld w;
  // This calls the loader directly, not through type(), because the fixture would overwrite the
  // state that the loader chose.
  w.player->load_shot_type(w.anm, w.rng, nullptr, nullptr, 2, 0x4000);
  EXPECT_EQ(w.player->state, player_state::APPEARING);
  EXPECT_EQ(w.player->state_timer.current, 10);
  EXPECT_EQ(w.player->sht->bomb_allowance, 18);  // the initial header
  // Type 12 is one past the last valid type. The death test runs the call in a child process, so
  // the position checked next still comes from the load of type 2.
  EXPECT_DEATH(w.player->load_shot_type(w.anm, w.rng, nullptr, nullptr, 12, 0), "shot type 0–11");
  EXPECT_EQ(w.player->pos, (std::array<float, 3>{192.0f, 384.0f, 0.49f}));
}

TEST(PlayerGraze, TalliesScoreGaugeAndStarItems) {
  struct Case {
    std::uint8_t type;
    std::int16_t gauge;
    bool bombing, settled, may_drop, from_laser, full_count;
    std::int32_t items, points, score;
    std::int16_t gauge_after;
  };
  // Items drop once the gauge reaches the outer high bound, 8000 for type 0 and 3000 for type 10:
  // three with the full count, one for a laser or without the full count, none when may_drop is
  // off. Type 5 gives two. A low gauge raises the points instead, and a settled focus moves the
  // gauge up by 100, from -8000 to -7900.
  const Case cases[] = {
      {0, 0, false, false, true, false, true, 0, 1, 200, 0},
      {0, -8000, false, true, true, false, true, 0, 3, 200, -7900},
      {0, -3000, false, false, true, false, true, 0, 2, 200, -3000},
      {0, 2000, true, true, true, false, true, 0, 0, 400, 2000},  // bombing: no points, no gauge
      {0, 8000, false, false, true, false, true, 3, 1, 400, 8000},
      {0, 8000, false, false, true, true, true, 1, 1, 400, 8000},
      {0, 8000, false, false, true, false, false, 1, 1, 400, 8000},
      {0, 8000, false, false, false, false, true, 0, 1, 400, 8000},
      {5, 8000, false, false, true, false, true, 2, 1, 400, 8000},
      {4, 2000, false, true, true, false, true, 0, 1, 200, 2000},  // capped at the range maximum; even solo never drops
      {10, 3000, false, false, true, false, true, 3, 1, 400, 3000},
  };
  for (const Case& c : cases) {
    PlayWorld w;
    w.type(c.type);
    Player& p = *w.player;
    p.run.gauge = c.gauge;
    p.bombing = c.bombing;
    p.focus_settled = c.settled;
    const std::int32_t got = p.graze(c.from_laser, c.may_drop, c.full_count, w.ctx, 100, 200);
    EXPECT_EQ(got, c.items) << int(c.type) << " " << c.gauge;
    EXPECT_EQ(p.run.stage_graze, c.points) << int(c.type) << " " << c.gauge;
    EXPECT_EQ(p.run.graze, c.points) << int(c.type) << " " << c.gauge;
    EXPECT_EQ(p.run.score, static_cast<std::int64_t>(c.score)) << int(c.type) << " " << c.gauge;
    EXPECT_EQ(p.run.gauge, c.gauge_after) << int(c.type) << " " << c.gauge;
    // This counts calls, not points, so it stays at 1 where the graze tally rises by 3 or, while
    // bombing, by nothing.
    EXPECT_EQ(p.graze_count, 1);
    EXPECT_EQ(p.rank_points, 6);
    EXPECT_EQ(w.rank.hundredths, 6);
    EXPECT_EQ(p.run.frame_points, 6);  // also while bombing
  }
  // The spark sits between the grazing object and the player.
  PlayWorld w;
  w.player->pos = {200, 300, 0.49f};
  w.player->graze(false, false, false, w.ctx, 100, 100);
  const Effect& spark = w.effects.effects[0];
  EXPECT_EQ(spark.alive, 1);
  EXPECT_EQ(spark.kind, 8);
  EXPECT_EQ(spark.pos, (std::array<float, 3>{150, 200, 0}));
  ASSERT_EQ(w.se.size(), 1u);
  EXPECT_EQ(w.se[0].id, 30);
  // The pan follows the grazed object at x 100, not the spark at 150 or the player at 200.
  EXPECT_EQ(w.se[0].pan(), pan_of(100));
}

TEST(PlayerHit, TheDeathbombWindow) {
  struct Case {
    std::uint8_t type;
    float bombs;
    bool stars_full, spell;
    std::int32_t window;
  };
  // With less than one whole bomb the window is 2 frames, as for type 5 with half a bomb. A spell
  // doubles the window: 6 becomes 12 and 15 becomes 30. That 30 is exactly twice 15, so a full
  // star quota adds nothing for type 1 at three bombs.
  const Case cases[] = {
      {1, 0.0f, false, false, 2},  {1, 1.0f, false, false, 6},  {1, 1.5f, true, false, 13},
      {1, 1.0f, false, true, 12},  {1, 3.0f, false, false, 15}, {1, 3.0f, true, true, 30},
      {0, 3.0f, false, false, 13}, {4, 1.0f, false, false, 5},  {5, 0.5f, false, false, 2},
  };
  for (const Case& c : cases) {
    PlayWorld w;
    w.type(c.type);
    Player& p = *w.player;
    p.run.bombs = c.bombs;
    p.run.star_quota = 10;
    p.run.stage_stars = c.stars_full ? 10 : 9;
    p.spell_active = c.spell;
    // A boss is present in every case, so the step from 6 to 12 frames comes from the spell flag
    // alone.
    p.boss_present = 1;
    // A gauge other than zero makes the reset by hit visible.
    p.run.gauge = 500;
    p.hit(w.ctx);
    EXPECT_EQ(p.bomb_allowance, c.window) << int(c.type) << " " << c.bombs;
    EXPECT_EQ(p.state, player_state::HIT);
    EXPECT_EQ(p.run.gauge, 0);
    EXPECT_EQ(p.hit_this_frame, 1);
    EXPECT_EQ(w.freeze, 0u);
    // The marker effect, flag 0x400 and the second colour go together: they appear only when at
    // least one whole bomb is left to answer the hit.
    const bool marker = c.bombs >= 1.0f;
    EXPECT_EQ(w.effects.effects[effect_slot::WINDOW_MARKER].alive, marker ? 1 : 0);
    EXPECT_EQ(w.flags & 0x400u, marker ? 0x400u : 0u);
    EXPECT_EQ((p.vm.flags & anm_flag::USE_COLOR2) != 0, marker);
  }
}

TEST(PlayerHit, OnlyWhenAliveAndTheCheatKeepsTheDraws) {
  PlayWorld w;
  Player& p = *w.player;
  // An invulnerable player still uses 16 random draws and counts the miss, but stays alive and
  // leaves freeze alone. The draws matter because skipping them would shift every later value of
  // the generator.
  p.invulnerable = 1;
  p.hit(w.ctx);
  EXPECT_EQ(w.rng.draws, 16u);
  EXPECT_EQ(p.miss_count, 1);
  EXPECT_EQ(p.state, player_state::ALIVE);
  EXPECT_EQ(w.freeze, 7u);

  p.invulnerable = 0;
  // A protected player leaves hit before any draw or count, so both numbers stay as the first hit
  // left them.
  p.state = player_state::PROTECTED;
  p.hit(w.ctx);
  EXPECT_EQ(w.rng.draws, 16u);
  EXPECT_EQ(p.miss_count, 1);

  // A mode in which bombing costs nothing: a two-frame window that bombs by itself.
  p.state = player_state::ALIVE;
  w.flags = 0x80;
  p.hit(w.ctx);
  EXPECT_EQ(p.bomb_allowance, 2);
  EXPECT_EQ(p.auto_deathbomb, 1);
  std::size_t bursts = 0;
  for (const Effect& e : w.effects.effects) bursts += e.alive && e.kind == 6;
  EXPECT_EQ(bursts, 16u);
}

TEST(PlayerShots, HitEnemyShotsAreasAndTheStarCharge) {
  PlayWorld w;
  Player& p = *w.player;
  p.state_timer = Timer{4, 0.0f, 5};  // advanced this frame
  for (int i = 0; i < 3; ++i) {
    PlayerShot& s = p.shots[static_cast<std::size_t>(i)];
    s.shot_state = 1;
    s.pos = {100.0f + static_cast<float>(i), 100, 0};
    s.size = {8, 8};
    s.damage = 30;
    s.velocity = {0, -16};
    s.star_flag = -1;
  }
  // This shot is far from the first enemy position. Its 99 damage would stand out in the sum if it
  // were counted, and it stays unspent for the two later calls.
  p.shots[3].shot_state = 1;
  p.shots[3].pos = {300, 300, 0};
  p.shots[3].size = {8, 8};
  p.shots[3].damage = 99;
  // An area with a cap: it gives only what brings its total to the cap.
  DamageCircle a;
  a.pos = {100, 110};
  a.radius = 20;
  a.damage = 25;
  a.damage_cap = 40;
  a.dealt = 20;
  add_area(p.enemy_areas, a);
  std::int32_t charge = 45;
  // Starts as true so that the call has to clear it when the player is not bombing.
  bool bombed = true;
  const std::int32_t dealt =
      PlayerShots::hit_enemy(p, w.anm, &w.items, {100, 100, 0}, {32, 32}, charge, bombed, w.effects, w.rng);
  // Three shots give 30 each. The area could give 25, but it has already dealt 20 of its cap of
  // 40, so only 20 more count; after that its damage is set to 0.
  EXPECT_EQ(dealt, 90 + 20);
  EXPECT_EQ(charge, 45 - 40 + 50);  // one star's worth taken, at most 50 added
  EXPECT_FALSE(bombed);
  EXPECT_EQ(p.enemy_areas[0].dealt, 40);
  EXPECT_EQ(p.enemy_areas[0].damage, 0);
  for (int i = 0; i < 3; ++i) {
    const PlayerShot& s = p.shots[static_cast<std::size_t>(i)];
    EXPECT_EQ(s.shot_state, 2);
    // A shot that hits is slowed to an eighth, from -16 to -2, and its depth changes to 0.1.
    EXPECT_FLOAT_EQ(s.velocity[1], -2.0f);
    EXPECT_FLOAT_EQ(s.pos[2], 0.1f);
  }
  EXPECT_EQ(p.shots[3].shot_state, 1);
  // The gauge was not low: no star item.
  EXPECT_TRUE(w.items.active.empty());

  // A frame on which the player's clock stood still tests nothing.
  p.state_timer = Timer{5, 0.5f, 5};
  // Shot 3 lies right on this position, so the 0 comes from the clock and not from a miss.
  EXPECT_EQ(PlayerShots::hit_enemy(p, w.anm, &w.items, {300, 300, 0}, {32, 32}, charge, bombed, w.effects, w.rng), 0);

  // Bombing: shots deal a fifth, areas mark the enemy bombed, a high gauge adds 6%.
  p.state_timer = Timer{5, 0.0f, 6};
  p.bombing = 1;
  p.run.gauge = 8000;
  DamageCircle box;
  box.pos = {300, 300};
  box.size = {10, 10};
  box.damage = 100;
  add_area(p.enemy_areas, box);
  // The division drops the remainder twice: 99 / 5 gives 19, and 119 * 106 / 100 gives 126.
  EXPECT_EQ(PlayerShots::hit_enemy(p, w.anm, &w.items, {300, 300, 0}, {32, 32}, charge, bombed, w.effects, w.rng),
            (19 + 100) * 106 / 100);
  EXPECT_TRUE(bombed);
}

TEST(PlayerShots, StarItemsComeFromALowGauge) {
  PlayWorld w;
  Player& p = *w.player;
  p.state_timer = Timer{4, 0.0f, 5};
  p.run.gauge = -9000;
  PlayerShot& s = p.shots[0];
  s.shot_state = 1;
  s.pos = {50, 60, 0};
  s.size = {8, 8};
  s.damage = 10;
  s.star_flag = -1;
  // The star threshold of type 0 is 40, so 85 pays for two stars and leaves 5, to which the 10
  // damage of this hit is added.
  std::int32_t charge = 85;
  bool bombed = false;
  PlayerShots::hit_enemy(p, w.anm, &w.items, {50, 60, 0}, {16, 16}, charge, bombed, w.effects, w.rng);
  EXPECT_EQ(charge, 5 + 10);
  ASSERT_EQ(w.items.active.size(), 2u);
  EXPECT_EQ(w.items.items[w.items.active[0]].kind, static_cast<std::uint8_t>(ItemKind::Star));
  EXPECT_EQ(w.items.items[w.items.active[0]].state, 3);
}

TEST(Items, SpawnRemapsAndLaunchModes) {
  AnmManager anm;
  GameRng rng;
  auto items = std::make_unique<ItemManager>();
  // Half a unit past -64 or 448 in x is too far out: no slot is taken and the result is empty.
  EXPECT_FALSE(spawn_item(*items, anm, rng, 0, {-64.5f, 0, 0}, 0, 0, 0));
  EXPECT_FALSE(spawn_item(*items, anm, rng, 0, {448.5f, 0, 0}, 0, 0, 0));

  // At a power of 128 an item of kind 2 turns into a small point item.
  auto slot = spawn_item(*items, anm, rng, 0, {10, 20, 0}, 2, 128.0f, 0);
  ASSERT_TRUE(slot);
  EXPECT_EQ(items->items[*slot].kind, static_cast<std::uint8_t>(ItemKind::PointSmall));
  EXPECT_EQ(items->items[*slot].velocity, (std::array<float, 3>{0, -2.2f, 0}));

  // A graze star is a launched star; a hit player drops it straight.
  const std::uint32_t before = rng.draws;
  slot = spawn_item(*items, anm, rng, 0, {10, 20, 0}, 10, 0, 0);
  ASSERT_TRUE(slot);
  EXPECT_EQ(items->items[*slot].kind, static_cast<std::uint8_t>(ItemKind::Star));
  EXPECT_EQ(items->items[*slot].state, 5);
  EXPECT_EQ(rng.draws - before, 4u);
  const float vx = items->items[*slot].velocity[0];
  EXPECT_GE(vx, -0.6f);
  EXPECT_LT(vx, 0.6f);
  slot = spawn_item(*items, anm, rng, 2, {10, 20, 0}, 7, 0, 0);
  ASSERT_TRUE(slot);
  EXPECT_EQ(items->items[*slot].state, 0);
  EXPECT_EQ(items->items[*slot].velocity, (std::array<float, 3>{0, -0.9f, 0}));

  // Star items look at one slot only: a busy slot loses the star.
  items->items[items->spawn_cursor].alive = 1;
  // The cursor points at the slot just marked busy, so no star appears although later slots are
  // free.
  EXPECT_FALSE(spawn_item(*items, anm, rng, 0, {0, 0, 0}, 7, 0, 0));
  // Other kinds search on; the cursor wraps after the last slot.
  items->spawn_cursor = ITEM_COUNT - 1;
  items->items[ITEM_COUNT - 1].alive = 1;
  // The search starts at the busy last slot, wraps to 0 and passes four busy slots before it finds
  // 4.
  slot = spawn_item(*items, anm, rng, 0, {0, 0, 0}, 1, 0, 2);
  ASSERT_TRUE(slot);
  EXPECT_EQ(*slot, 4u);  // slots 0..2 hold the items above, 3 was marked busy
  EXPECT_EQ(items->items[*slot].velocity, (std::array<float, 3>{0, 0, 0}));  // mode 2: the start position
  EXPECT_GE(items->items[*slot].target[0], 48.0f);
}

}  // namespace
}  // namespace velk::core
