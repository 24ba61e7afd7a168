/*
 * Builds small world states by hand and checks the rectangles that collect_hitboxes lists for the
 * hit box display. Mode 0 lists nothing, mode 1 the player's graze and hit boxes, and mode 2 adds
 * enemies, lasers, bullets and the player's item box. The player's shapes come last, so the tests
 * take them off the end and compare what remains. Each shape has four corners stored as x, y
 * pairs. The list passed in is cleared and refilled, and its storage is kept from call to call.
 */
#include "platform/hitbox.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world_state.hpp"

namespace velk::hitbox_tests {
namespace {

using render::HitboxShape;
namespace kind = render::hitbox_kind;
namespace ef = core::enemy_flag;

// A state with a player at (100, 300): hit box 4 wide, graze box 40, item box 60.
core::WorldState with_player() {
  core::WorldState w;
  auto& p = w.player.emplace();
  // Boxes are given as left, top, right, bottom. All three share the centre but differ in size, so
  // a mixed-up box shows in the corners.
  p.hit_box = {98, 298, 102, 302};
  p.graze_box = {80, 280, 120, 320};
  p.item_box = {70, 270, 130, 330};
  return w;
}

std::vector<std::uint8_t> kinds(const std::vector<HitboxShape>& shapes) {
  std::vector<std::uint8_t> out;
  for (const auto& s : shapes) out.push_back(s.kind);
  return out;
}

core::Enemy& add_enemy(core::WorldState& w, std::uint32_t flags, float x, float y) {
  if (!w.enemies) w.enemies.emplace();
  auto& e = w.enemies->enemies.emplace_back();
  // The pool holds optional slots: emplace_back adds an empty one and this call fills it with an
  // enemy.
  e.emplace();
  e->flags = flags;
  e->draw_pos = {x, y, 0};
  e->hit_size = {30, 24, 0};
  return *e;
}

TEST(CollectHitboxes, PlayerShapesByModeAndNothingWithoutAPlayer) {
  // The list starts with a stale shape, so finding it empty proves that it was cleared even though
  // there is no player.
  std::vector<HitboxShape> shapes{HitboxShape{}};
  core::WorldState empty;
  collect_hitboxes(empty, 2, shapes);
  EXPECT_TRUE(shapes.empty());

  core::WorldState w = with_player();
  w.bullets.emplace();
  for (int i = 0; i < 200; ++i) {
    w.bullets->bullets[i].state = 1;
    w.bullets->bullets[i].hit_size = 4;
  }
  collect_hitboxes(w, 0, shapes);
  EXPECT_TRUE(shapes.empty());
  // Mode player: the graze area, grown by 20, then the hit box, whatever flies.
  collect_hitboxes(w, 1, shapes);
  ASSERT_EQ(kinds(shapes), (std::vector<std::uint8_t>{kind::GRAZE, kind::PLAYER}));
  // The graze box spans 80 to 120 and 280 to 320; 20 more on each side gives 60 to 140 and 260 to
  // 340. The corners run top left, top right, bottom right, bottom left.
  EXPECT_EQ(shapes[0].corners, (std::array<float, 8>{60, 260, 140, 260, 140, 340, 60, 340}));
  EXPECT_EQ(shapes[1].corners, (std::array<float, 8>{98, 298, 102, 298, 102, 302, 98, 302}));
  // Mode all without enemies or lasers: the bullets, then the three player boxes.
  collect_hitboxes(w, 2, shapes);
  ASSERT_EQ(shapes.size(), 203u);
  EXPECT_EQ(shapes[199].kind, kind::BULLET);
  // 200 bullets fill places 0 to 199 and the player's shapes 200 to 202. The middle one is the
  // item box, whose left edge is 70.
  EXPECT_EQ(kinds(std::vector(shapes.end() - 3, shapes.end())),
            (std::vector<std::uint8_t>{kind::GRAZE, kind::PLAYER_SECOND, kind::PLAYER}));
  EXPECT_EQ(shapes[201].corners[0], 70);
}

TEST(CollectHitboxes, EnemiesByFlagMaskAndTheBombExemption) {
  struct Case {
    std::uint32_t flags;
    bool bombing;
    std::vector<std::uint8_t> want;  // before the three player boxes
  };
  const std::uint32_t base = ef::ALIVE | ef::SHOOTABLE;
  // SHOOTABLE brings the full box and HURTS_PLAYER the reduced one, each on its own, but neither
  // without ALIVE. NO_SPRITE, NO_COLLISION and PHASED_OUT each hide the enemy outright, while
  // NO_COLLISION_IN_BOMB does so only during a bomb.
  const Case cases[] = {
      {base, false, {kind::ENEMY}},
      {base | ef::HURTS_PLAYER, false, {kind::ENEMY, kind::ENEMY_REDUCED}},
      {ef::ALIVE | ef::HURTS_PLAYER, false, {kind::ENEMY_REDUCED}},
      {ef::ALIVE, false, {}},
      {base & ~ef::ALIVE, false, {}},
      {base | ef::NO_SPRITE, false, {}},
      {base | ef::NO_COLLISION, false, {}},
      {base | ef::PHASED_OUT, false, {}},
      // Bits outside the mask do not matter.
      {base | ef::BOSS | ef::DAMAGEABLE | ef::GRAZABLE, false, {kind::ENEMY}},
      {base | ef::NO_COLLISION_IN_BOMB, false, {kind::ENEMY}},
      {base | ef::NO_COLLISION_IN_BOMB, true, {}},
      {base, true, {kind::ENEMY}},
  };
  for (const Case& c : cases) {
    core::WorldState w = with_player();
    w.player->bombing = c.bombing ? 1 : 0;
    add_enemy(w, c.flags, 50, 60);
    std::vector<HitboxShape> shapes;
    collect_hitboxes(w, 2, shapes);
    // The comparison below steps back three places from the end, which would leave the vector if
    // fewer shapes had come.
    ASSERT_GE(shapes.size(), 3u);
    EXPECT_EQ(kinds(std::vector(shapes.begin(), shapes.end() - 3)), c.want) << std::hex << c.flags << c.bombing;
  }
}

TEST(CollectHitboxes, EnemyBoxSizesSecondBoxAndPoolOrder) {
  core::WorldState w = with_player();
  add_enemy(w, ef::ALIVE | ef::SHOOTABLE | ef::HURTS_PLAYER, 50, 60).shot_size = {10, 8};
  w.enemies->enemies.emplace_back();  // an empty slot is skipped
  add_enemy(w, ef::ALIVE | ef::SHOOTABLE, 200, 100).shot_size = {0, 50};  // no width: no second box
  std::vector<HitboxShape> shapes;
  collect_hitboxes(w, 2, shapes);
  // The order goes enemy by enemy and not kind by kind: all shapes of the first come before the
  // second's.
  ASSERT_EQ(kinds(shapes), (std::vector<std::uint8_t>{kind::ENEMY, kind::ENEMY_SECOND, kind::ENEMY_REDUCED,
                                                      kind::ENEMY, kind::GRAZE, kind::PLAYER_SECOND, kind::PLAYER}));
  // Sizes are full widths around the centre: 30 by 24 at (50, 60) gives 35 to 65 and 48 to 72. The
  // second box takes 10 by 8 from shot_size, and the reduced one is 20 by 16.
  EXPECT_EQ(shapes[0].corners, (std::array<float, 8>{35, 48, 65, 48, 65, 72, 35, 72}));
  EXPECT_EQ(shapes[1].corners, (std::array<float, 8>{45, 56, 55, 56, 55, 64, 45, 64}));
  EXPECT_EQ(shapes[2].corners, (std::array<float, 8>{40, 52, 60, 52, 60, 68, 40, 68}));  // two thirds
  EXPECT_EQ(shapes[3].corners[0], 185);
}

TEST(CollectHitboxes, LasersByPhaseWithBothLengthRules) {
  struct Case {
    const char* name;
    std::uint8_t phase;
    std::int32_t timer;
    std::uint8_t flags;
    std::int32_t fade;
    float start;
    bool shown;
    float t0, t1;  // the covered distances along the beam
  };
  // Beam from 100 to 300 (200 long), stored length 120, hits from frame 10 until 50.
  const Case cases[] = {
      {"warning before it can hit", 0, 9, 1, 0, 100, false, 0, 0},
      {"warning once it can hit, 30% shorter", 0, 10, 1, 0, 100, true, 130, 270},
      {"warning, plain style: half the stored length", 0, 10, 0, 0, 100, true, 170, 230},
      {"active from the origin: the whole beam", 1, 0, 0, 0, 0, true, 0, 300},
      {"active, starting off the origin", 1, 0, 0, 0, 100, true, 130, 270},
      {"fading while it can hit", 2, 49, 1, 0, 100, true, 130, 270},
      {"fading, plain style with a fade time", 2, 49, 0, 5, 100, true, 170, 230},
      {"fading, plain style without a fade time", 2, 49, 0, 0, 100, true, 130, 270},
      {"fading past its end time", 2, 50, 1, 0, 100, false, 0, 0},
      {"another phase", 3, 20, 1, 0, 100, false, 0, 0},
  };
  // The shortened spans keep the beam's middle at 200. Taking 30% off 200 leaves 140, so 130 to
  // 270; half the stored length of 120 is 60, so 170 to 230. A beam that starts at its origin is
  // not shortened.
  for (const Case& c : cases) {
    core::WorldState w = with_player();
    w.bullets.emplace();
    core::Laser& l = w.bullets->lasers[7];
    l.alive = 1;
    l.phase = c.phase;
    l.timer.current = c.timer;
    l.laser_flags = c.flags;
    l.fade_frames = c.fade;
    l.start = c.start;
    l.end = 300;
    l.max_length = 60 * 2;
    l.width = 16;
    // The first frame counts and the last does not: the table shows a warning at 10 but not at 9,
    // and a fading laser at 49 but not at 50.
    l.hit_from = 10;
    l.hit_until = 50;
    l.origin = {10, 20, 0};
    l.angle = 0;
    std::vector<HitboxShape> shapes;
    collect_hitboxes(w, 2, shapes);
    // A visible laser adds one shape in front of the three player boxes.
    ASSERT_EQ(shapes.size(), c.shown ? 4u : 3u) << c.name;
    if (!c.shown) continue;
    EXPECT_EQ(shapes[0].kind, kind::LASER);
    const auto& k = shapes[0].corners;
    // At angle 0 the beam runs along x from its origin at 10, so a distance of 130 lands at x =
    // 140. Across it, 16 / 4 puts the edges 4 above and below y = 20.
    EXPECT_NEAR(k[0], 10 + c.t0, 1e-3) << c.name;
    EXPECT_NEAR(k[2], 10 + c.t1, 1e-3) << c.name;
    EXPECT_NEAR(k[1], 16, 1e-3) << c.name;  // a quarter of the width to either side
    EXPECT_NEAR(k[5], 24, 1e-3) << c.name;
  }
  // A dead laser shows nothing; a turned one turns its rectangle.
  core::WorldState w = with_player();
  w.bullets.emplace();
  core::Laser& l = w.bullets->lasers[0];
  l.alive = 1;
  l.phase = 1;
  l.end = 100;
  l.width = 8;
  l.angle = static_cast<float>(M_PI / 2);
  l.origin = {50, 50, 0};
  // The copy differs only in its alive field, so that alone must keep it off the list.
  w.bullets->lasers[1] = l;
  w.bullets->lasers[1].alive = 0;
  std::vector<HitboxShape> shapes;
  collect_hitboxes(w, 2, shapes);
  ASSERT_EQ(shapes.size(), 4u);
  // Pointing down: from (52, 50) to (52, 150) and back along x = 48.
  const auto& k = shapes[0].corners;
  // A quarter turn takes an offset (x, y) to (-y, x): the first corner, at distance 0 and 2 to the
  // side, moves from (0, -2) to (2, 0), which the origin shifts to (52, 50).
  EXPECT_NEAR(k[0], 52, 1e-4);
  EXPECT_NEAR(k[1], 50, 1e-4);
  EXPECT_NEAR(k[2], 52, 1e-4);
  EXPECT_NEAR(k[3], 150, 1e-4);
  EXPECT_NEAR(k[4], 48, 1e-4);
  EXPECT_NEAR(k[7], 50, 1e-4);
}

TEST(CollectHitboxes, BulletsOnlyWhileFlyingAndColliding) {
  core::WorldState w = with_player();
  w.bullets.emplace();
  auto& b = w.bullets->bullets;
  // Of these states only 1 is shown. The last bullet has it too but is ruled out by no_collide,
  // which leaves the one at (10, 40); its size of 6 reaches 3 to each side.
  const std::uint16_t states[] = {0, 1, 2, 5, 1};
  for (std::size_t i = 0; i < 5; ++i) {
    b[i].state = states[i];
    b[i].hit_size = 6;
    b[i].pos = {float(10 * i), 40, 0};
  }
  b[4].no_collide = 1;
  std::vector<HitboxShape> shapes;
  collect_hitboxes(w, 2, shapes);
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[0].corners, (std::array<float, 8>{7, 37, 13, 37, 13, 43, 7, 43}));
}

TEST(CollectHitboxes, TheListKeepsItsStorage) {
  render::HitboxPass pass(2);
  // The pass reserves its list up front. An unchanged capacity after a filling and a clearing call
  // shows that the vector was reused and not replaced by a new one.
  const std::size_t cap = pass.shapes.capacity();
  EXPECT_GE(cap, render::HITBOX_LIST_CAPACITY);
  core::WorldState w = with_player();
  collect_hitboxes(w, 2, pass.shapes);
  collect_hitboxes(core::WorldState{}, 2, pass.shapes);
  EXPECT_TRUE(pass.shapes.empty());
  EXPECT_EQ(pass.shapes.capacity(), cap);
}

}  // namespace
}  // namespace velk::hitbox_tests
