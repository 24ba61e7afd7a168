/*
 * Tests which enemies a draw pass takes, in what order, and where their sprites are put. The first
 * test runs a frame and then asks for each pass's selection. The other two skip the update: they
 * fill a slot and the manager's layer list by hand, call prepare_enemy_draw and read the sprite
 * positions back. The enemy must be listed in a layer of the requested pass for its sprites to be
 * placed.
 */
#include <gtest/gtest.h>

#include "enemy_fixture.hpp"
#include "velk/core/enemy/enemy_task.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/enemy_world.hpp"

namespace velk::core {
namespace {

TEST(EnemyDraw, EachPassTakesItsTwoLayersHighestIndexFirst) {
  EnemyFixture f;
  f.place(3, 10.0f, 10.0f).layer = 0;
  f.place(9, 10.0f, 10.0f).layer = 0;
  f.place(4, 10.0f, 10.0f).layer = 1;
  f.place(5, 10.0f, 10.0f).layer = 2;
  f.place(6, 10.0f, 10.0f).layer = 7;  // counts as layer 3
  f.place(8, 10.0f, 10.0f).layer = 3;
  f.frame();
  // Set after the frame, so slot 4 is dropped by emit_enemy_layer itself and not by the update
  // before it.
  f.at(4).flags |= enemy_flag::NO_SPRITE;  // left out by the selection
  std::vector<std::uint16_t> lower;
  std::vector<std::uint16_t> upper;
  emit_enemy_layer(lower, *f.m, 0);
  emit_enemy_layer(upper, *f.m, 1);
  EXPECT_EQ(lower, (std::vector<std::uint16_t>{9, 3}));
  // Layer order comes before index order: slot 5 on layer 2 precedes slots 8 and 6 on layer 3.
  EXPECT_EQ(upper, (std::vector<std::uint16_t>{5, 8, 6}));
}

TEST(EnemyDraw, TheMainSpriteStandsOnTheNewestAfterimageOfTheWalk) {
  struct Case {
    std::int32_t len, step;
    std::vector<std::size_t> empty;
    float x, z;
  };
  // The walk starts at entry len - 1 and goes down by step, and the last usable entry gives the
  // place. With entry 7 empty, the one before it in the walk, 15, is used.
  const Case cases[] = {
      {96, 8, {}, 7.0f, 0.3f},   // 95, 87, ..., 7
      {96, 8, {7}, 15.0f, 0.3f},  // an empty entry is passed over
      {96, 0, {}, 1.0f, 0.3f},    // a step of 0 counts as 1; entry 0 is never used
      {1, 1, {}, 100.0f, 0.25f},  // too short: the enemy's own place
  };
  for (const Case& c : cases) {
    auto w = testing::make_enemy_world(assemble_ecl({}));
    World& world = *w.t;
    EnemyManager& m = *world.state.enemies;
    Enemy& e = m.at(0);
    e = *m.template_enemy;
    e.set_main_sprite(world.state.anm, world.state.rng, 0);
    e.draw_pos = {100.0f, 50.0f, 0.0f};
    e.vm.position2 = {1.0f, 2.0f, 0.0f};
    e.trail_flags = trail_flag::FADE;
    e.trail_len = c.len;
    e.trail_step = c.step;
    // Each point's x is its own index, so the final x tells which entry was chosen.
    for (std::size_t k = 0; k < ENEMY_TRAIL_SIZE; ++k) e.trail[k].pos = {static_cast<float>(k), 50.0f, 0.0f};
    for (std::size_t k : c.empty) e.trail[k].pos[0] = TRAIL_EMPTY;
    m.layers[0] = {0};
    prepare_enemy_draw(world, 0);
    // For the first row x is 7 + 1 + 32 = 40: the entry, the sprite's own offset and a fixed
    // shift. The z also differs, 0.3 on an afterimage and 0.25 at the enemy's own place.
    EXPECT_EQ(m.at(0).vm.position, (std::array<float, 3>{c.x + 1.0f + 32.0f, 52.0f + 16.0f, c.z})) << c.len << " " << c.step;
  }
}

TEST(EnemyDraw, ExtraSpritesTurnOppositeWaysAndCanShareTheMainOffset) {
  auto w = testing::make_enemy_world(assemble_ecl({}));
  World& world = *w.t;
  EnemyManager& m = *world.state.enemies;
  Enemy& e = m.at(2);
  e = *m.template_enemy;
  e.set_main_sprite(world.state.anm, world.state.rng, 0);
  for (AnmVm& x : e.vm_extra) {
    x.set_script(world.state.anm, world.state.rng, 7, 0);
    x.layer = 1;
    // This offset must not show up in the result: with it x would be 10 + 5 + 32 = 47, but the
    // shared main offset gives 10 - 3 + 32 = 39.
    x.position2 = {5.0f, 5.0f, 0.0f};
  }
  e.vm.position2 = {-3.0f, 4.0f, 0.0f};
  e.flags2 |= enemy_flag2::SHARED_OFFSET;
  e.angle = 0.5f;
  e.draw_pos = {10.0f, 20.0f, 0.0f};
  // Pass 0 covers layers 0 and 1, so an enemy listed in layer 1 is prepared by the call below.
  m.layers[1] = {2};
  prepare_enemy_draw(world, 0);
  EXPECT_EQ(e.vm_extra[0].rotation[2], 0.5f);
  EXPECT_EQ(e.vm_extra[1].rotation[2], -0.5f);
  EXPECT_EQ(e.vm_extra[1].position, (std::array<float, 3>{39.0f, 40.0f, 0.3f}));
  EXPECT_EQ(e.vm.position, (std::array<float, 3>{39.0f, 40.0f, 0.25f}));
}

}  // namespace
}  // namespace velk::core
