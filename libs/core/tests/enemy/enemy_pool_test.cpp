#include <gtest/gtest.h>

#include <memory>

#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/formats/ecl.hpp"

namespace velk::core {
namespace {

// A trail is held only once written: reads of an untouched one give empty
// points and hold nothing; a written one survives copies, deep, and a spawn
// over a box (the template copied in) empties it again.
TEST(EnemyPool, TrailsAreHeldOnceWrittenAndCopiedDeep) {
  Enemy e = Enemy::make_default();
  const Enemy& view = e;
  EXPECT_EQ(view.trail[0].pos[0], TRAIL_EMPTY);
  EXPECT_EQ(view.trail[ENEMY_TRAIL_SIZE - 1], TrailPoint{});
  EXPECT_FALSE(view.trail.held());
  EXPECT_EQ(e, Enemy::make_default());
  e.trail[3] = TrailPoint{{10.0f, 20.0f, 0.5f}, {1.0f, 0.0f, 0.0f}, 0.25f};
  EXPECT_TRUE(view.trail.held());
  EXPECT_NE(e, Enemy::make_default());
  Enemy copy = e;
  EXPECT_EQ(copy, e);
  copy.trail[3].pos[0] = 11.0f;
  EXPECT_EQ(view.trail[3].pos[0], 10.0f);
  Enemy moved = std::move(copy);
  EXPECT_EQ(moved.trail[3].pos[0], 11.0f);
  // A held trail of empty points equals an absent one.
  Enemy blank = Enemy::make_default();
  blank.trail[0] = TrailPoint{};
  EXPECT_TRUE(blank.trail.held());
  EXPECT_EQ(blank, Enemy::make_default());
  e = Enemy::make_default();
  EXPECT_FALSE(view.trail.held());
  EXPECT_EQ(view.trail[3].pos[0], TRAIL_EMPTY);
}

TEST(EnemyPool, BuildsFreeCopiesOfTheTemplateAndACursorPerTimeline) {
  auto ecl = std::make_shared<formats::EclFile>();
  ecl->data.resize(64);
  ecl->timelines = {40, 52};
  Player player;
  player.star_threshold = 37;
  player.pos = {192.0f, 400.0f, 0.49f};
  EnemyManager m(ecl, player, 3);

  EXPECT_EQ(player.run.difficulty, 3);
  EXPECT_EQ(m.player_pos, (std::array<float, 3>{192.0f, 400.0f, 0.49f}));
  ASSERT_EQ(m.cursors.size(), 2u);
  EXPECT_EQ(m.cursors[1], (TimelineCursor{-999, 0.0f, 0, 52}));
  EXPECT_EQ(m.last_possible, 2);
  EXPECT_EQ(m.signals, (std::array<std::int32_t, 4>{-1, -1, -1, -1}));

  const Enemy& t = *m.template_enemy;
  EXPECT_EQ(t.flags, 0x4Du);
  EXPECT_EQ(t.star_charge, 37);
  EXPECT_EQ(t.vm.scale, (std::array<float, 2>{1.0f, 1.0f}));
  EXPECT_EQ(t.trail[95].pos[0], -999.0f);
  EXPECT_EQ(std::tuple(t.life, t.max_life, t.score, t.saved_colour, t.dir_state, t.radius_sq),
            std::tuple(1, 1, 100, -1, std::uint8_t{255}, 1024.0f));
  EXPECT_EQ(std::tuple(t.shooter.shoot_se, t.shooter.change_se), std::tuple(7, 25));
  EXPECT_EQ(t.clock.previous, -999);

  ASSERT_EQ(m.enemies.size(), ENEMY_POOL_SIZE);
  for (const auto& e : m.enemies) EXPECT_EQ(e->flags, 0u);

  // The copy is deep: the pool's boxes are separate records, the script is shared.
  EnemyManager copy = m;
  copy.at(5).life = 99;
  EXPECT_EQ(m.at(5).life, 1);
  EXPECT_EQ(copy.script.file, m.script.file);
}

TEST(EnemyPoolDeathTest, AnIndexOutsideThePoolStopsTheProgram) {
  EnemyManager m;
  EXPECT_DEATH(m.at(480), "enemy index 480 out of range");
}

}  // namespace
}  // namespace velk::core
