// The bullet manager on the synthetic game folder: volleys as the enemy
// scripts fire them, the behaviour steps, the collision tests, sweeps,
// lasers filled the way the laser instructions fill them, and the items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/play_world.hpp"

namespace velk::core {
namespace {

constexpr float PI_F = 3.1415927f;

struct Field {
  testing::TestWorld t = testing::make_play_world({0, 1, false, {}});
  Field() {
    Player& pl = p();
    pl.state = player_state::ALIVE;
    // No respawn clearing area, and every frame drawn.
    s().circle_updates.clear();
    for (DamageCircle& a : pl.bullet_areas) a.active = 0;
    s().blank_frames = 0;
    s().draw_skip_count = 0;
    place_player(192, 384);
  }
  WorldState& s() { return t->state; }
  BulletManager& m() { return *t->state.bullets; }
  Player& p() { return *t->state.player; }
  void place_player(float x, float y) {
    Player& pl = p();
    pl.pos = {x, y, 0.49f};
    pl.hit_box = {x - 1, y - 1, x + 1, y + 1};
    pl.graze_box = {x - 2, y - 2, x + 2, y + 2};
    pl.item_box = {x - 12, y - 12, x + 12, y + 12};
  }
  void spawn(const BulletShooter& sh) { m().spawn(s().anm, sh, p().pos, s().se_queue, s().rng); }
  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      PlayerContext ctx = PlayerContext::of(s());
      m().update(&p(), ctx, &s().gauge_display);
    }
  }
  std::size_t live() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < BULLET_POOL_SIZE; ++i) n += t->state.bullets->bullets[i].state != 0;
    return n;
  }
};

BulletShooter shooter(std::uint16_t aim, std::int16_t ways, std::int16_t layers = 1) {
  BulletShooter sh;
  sh.pos = {192, 96};
  sh.aim_mode = aim;
  sh.ways = ways;
  sh.layers = layers;
  sh.speed1 = 3;
  sh.speed2 = 1;
  sh.bullet_type = 3;
  return sh;
}

TEST(BulletTypes, EverySizeClassFromTheSpriteHeights) {
  Field f;
  const BulletTypes& types = f.m().shared->types;
  // Body sprites 40, 24, 16, 16 and 8 pixels high.
  struct Row { std::size_t type; std::uint8_t size_class; float hit; std::uint8_t height; };
  for (const Row& r : {Row{0, 0, 24, 40}, Row{1, 1, 10, 24}, Row{8, 2, 5, 24}, Row{2, 4, 4, 16}, Row{3, 3, 6, 16},
                       Row{7, 5, 4, 8}}) {
    EXPECT_EQ(types[r.type].size_class, r.size_class) << r.type;
    EXPECT_EQ(types[r.type].hit_size, r.hit) << r.type;
    EXPECT_EQ(types[r.type].height, r.height) << r.type;
  }
}

TEST(BulletSpawn, FansRingsAndLayers) {
  struct Case { std::uint16_t aim; std::int16_t ways; float angle2; std::vector<float> offsets; };
  const float down = PI_F / 2;  // the target lies straight below
  for (const Case& c : {Case{0, 5, 0.2f, {0, -0.2f, 0.2f, -0.4f, 0.4f}}, Case{0, 4, 0.2f, {0.1f, -0.1f, 0.3f, -0.3f}},
                        Case{3, 4, 0, {-down, 0, -down + PI_F / 2 * 2, -down + PI_F / 2 * 3}},
                        Case{5, 2, 0, {-down + PI_F / 2, -down + PI_F / 2 + PI_F}}}) {
    Field f;
    BulletShooter sh = shooter(c.aim, c.ways);
    sh.angle2 = c.angle2;
    sh.pos = {192, 96};
    f.spawn(sh);
    for (std::size_t j = 0; j < c.offsets.size(); ++j) {
      EXPECT_NEAR(f.m().bullets[j].angle, wrap_angle(down + c.offsets[j]), 1e-5f) << c.aim << " " << j;
    }
  }
  Field f;
  f.spawn(shooter(1, 1, 3));
  EXPECT_FLOAT_EQ(f.m().bullets[0].speed, 3.0f);
  EXPECT_FLOAT_EQ(f.m().bullets[1].speed, 3.0f - 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(f.m().bullets[2].speed, 3.0f - 4.0f / 3.0f);
  // On the target itself the aim is straight down.
  BulletShooter on = shooter(0, 1);
  on.pos = {f.p().pos[0], f.p().pos[1]};
  f.spawn(on);
  EXPECT_FLOAT_EQ(f.m().bullets[3].angle, down);
  EXPECT_EQ(f.m().bullets[3].pos, (std::array<float, 3>{on.pos[0], on.pos[1], 0.1f}));
}

TEST(BulletSpawn, RandomModesDrawAnglePairFirst) {
  Field f;
  BulletShooter sh = shooter(8, 3);
  sh.angle1 = 1.0f;
  sh.angle2 = -1.0f;
  GameRng copy = f.s().rng;
  f.spawn(sh);
  EXPECT_EQ(f.s().rng.draws - copy.draws, 12u);
  for (int j = 0; j < 3; ++j) {
    const float ra = (static_cast<float>(copy.next_u16()) * 65536.0f + static_cast<float>(copy.next_u16())) * 2.3283064e-10f;
    const float rs = (static_cast<float>(copy.next_u16()) * 65536.0f + static_cast<float>(copy.next_u16())) * 2.3283064e-10f;
    EXPECT_EQ(f.m().bullets[j].angle, wrap_angle(-1.0f + ra * 2.0f));
    EXPECT_EQ(f.m().bullets[j].speed, 1.0f + rs * 2.0f);
  }
}

TEST(BulletSpawn, CursorPoolLimitsFlashCancelWindowAndSound) {
  Field f;
  BulletManager& m = f.m();
  // The cursor wraps from 1535 to 0.
  m.spawn_cursor = 1535;
  m.bullets[1535].state = 1;
  f.spawn(shooter(1, 1));
  EXPECT_EQ(m.bullets[0].state, 1);
  EXPECT_EQ(m.spawn_cursor, 1u);
  // A full pool cuts the volley short and stays silent.
  for (std::size_t i = 0; i < BULLET_POOL_SIZE; ++i) m.bullets[i].state = i < 1530 ? 1 : 0;
  f.s().se_queue.clear();
  BulletShooter loud = shooter(1, 10);
  loud.flags = BULLET_FLAG_SHOOT_SE;
  loud.shoot_se = 3;
  f.spawn(loud);
  EXPECT_EQ(f.live(), BULLET_POOL_SIZE);
  EXPECT_TRUE(f.s().se_queue.empty());
  // Above 1535 live bullets a call does nothing but count.
  m.live_count = 1536;
  const auto calls = m.spawn_calls;
  f.spawn(loud);
  EXPECT_EQ(m.spawn_calls, calls + 1);
  EXPECT_TRUE(f.s().se_queue.empty());
  // No bullets but the sound when there are no ways.
  Field g;
  BulletShooter none = loud;
  none.ways = 0;
  g.spawn(none);
  ASSERT_EQ(g.s().se_queue.size(), 1u);
  EXPECT_EQ(g.s().se_queue[0].id, 3u);
  EXPECT_EQ(g.live(), 0u);
  // A flashing spawn starts four steps back; the cancel window spares 0x1000.
  BulletShooter flash = shooter(1, 1);
  flash.angle1 = 0;
  flash.flags = 0x4 | 0x8;
  g.spawn(flash);
  EXPECT_EQ(g.m().bullets[0].state, 3);
  EXPECT_EQ(g.m().bullets[0].flash_vm, 2u);
  EXPECT_FLOAT_EQ(g.m().bullets[0].pos[0], 192.0f - 4 * 3.0f);
  g.m().cancel_window = 10;
  g.spawn(shooter(1, 1));
  BulletShooter safe = shooter(1, 1);
  safe.flags = BULLET_FLAG_UNCANCELLABLE;
  g.spawn(safe);
  EXPECT_EQ(g.m().bullets[1].state, 5);
  EXPECT_EQ(g.m().bullets[2].state, 1);
}

// The walks over the pool stop at the highest slot ever taken: a volley taken
// far up an otherwise untouched pool is still moved, counted, copied with the
// spare beside it and cancelled.
TEST(BulletSpawn, AVolleyFarUpAnUntouchedPoolIsWalkedCopiedAndCancelled) {
  Field f;
  BulletManager& m = f.m();
  const BulletManager& view = m;
  m.spawn_cursor = 1400;
  f.spawn(shooter(1, 2));
  ASSERT_EQ(view.bullets[1400].state, 1);
  ASSERT_EQ(view.bullets[1401].state, 1);
  const std::array<float, 3> at = view.bullets[1401].pos;
  f.update();
  EXPECT_EQ(view.live_count, 2u);
  EXPECT_NE(view.bullets[1401].pos, at);
  std::size_t drawn = 0;
  for (const BulletDrawList& l : view.draw_lists) drawn += l.size();
  EXPECT_EQ(drawn, 2u);
  const BulletManager copy = view;
  for (std::size_t i : {std::size_t{1400}, std::size_t{1401}, BULLET_POOL_SIZE}) {
    EXPECT_EQ(std::memcmp(&copy.bullets[i], &view.bullets[i], sizeof(Bullet)), 0) << i;
  }
  EXPECT_EQ(copy.bullets[BULLET_POOL_SIZE].state, static_cast<std::uint16_t>(BulletState::Spare));
  m.sweep(f.s().anm, f.s().rng, f.p(), 4);
  EXPECT_EQ(view.bullets[1400].state, 5);
  EXPECT_EQ(view.bullets[1401].state, 5);
}

TEST(BulletSpawn, ColourOffsetsNeverWrapASprite) {
  Field f;
  const BulletType& type = f.m().shared->types[3];
  struct Case { std::int16_t colour; std::uint16_t body; };
  for (const Case& c : {Case{2, static_cast<std::uint16_t>(type.sprites[0].sprite + 2)}, Case{-3, type.sprites[0].sprite},
                        Case{-32768, type.sprites[0].sprite}, Case{30000, type.sprites[0].sprite}}) {
    BulletShooter sh = shooter(1, 1);
    sh.colour = c.colour;
    f.m().bullets[0].state = 0;
    f.m().spawn_cursor = 0;
    f.spawn(sh);
    EXPECT_EQ(f.m().bullets[0].sprites[0].sprite, c.body) << c.colour;
    EXPECT_EQ(f.m().bullets[0].base_sprite, type.sprites[0].sprite);
  }
  // A ChangeType offset below zero keeps the new type's own sprite.
  BulletShooter sh = shooter(1, 1);
  sh.flags = bullet_ex::CHANGE_TYPE;
  sh.ex[0] = {0, 0, 2, -5, bullet_ex::CHANGE_TYPE, 0};
  f.m().bullets[0].state = 0;
  f.m().spawn_cursor = 0;
  f.spawn(sh);
  EXPECT_EQ(f.m().bullets[0].sprites[0].sprite, f.m().shared->types[2].sprites[0].sprite);
  EXPECT_EQ(f.m().bullets[0].size_class, f.m().shared->types[2].size_class);
}

// A single bullet of `sh` fired from (x, y) at angle 0.
std::size_t fire(Field& f, BulletShooter sh, float x, float y) {
  sh.pos = {x, y};
  sh.aim_mode = 1;
  sh.ways = 1;
  sh.layers = 1;
  const std::size_t slot = f.m().spawn_cursor;
  f.spawn(sh);
  return slot;
}

TEST(BulletMove, OffScreenRuleHoldAndTurns) {
  Field f;
  BulletShooter sh = shooter(1, 1);
  sh.speed1 = 10;
  const std::size_t plain = fire(f, sh, 380, 200);
  BulletShooter held = sh;
  held.flags = bullet_ex::HOLD_ON_SCREEN;
  held.ex[0] = {0, 0, 60, 0, bullet_ex::HOLD_ON_SCREEN, 0};
  const std::size_t hold = fire(f, held, 380, 200);
  BulletShooter turning = sh;
  turning.flags = bullet_ex::TURN_RELATIVE;
  turning.ex[0] = {0, -999, 1000, 1, bullet_ex::TURN_RELATIVE, 0};
  const std::size_t turn = fire(f, turning, 380, 200);
  f.update(2);
  EXPECT_EQ(f.m().bullets[plain].state, 0);  // left in the frame it went out
  EXPECT_NE(f.m().bullets[hold].state, 0);
  EXPECT_NE(f.m().bullets[turn].state, 0);
  f.update(57);
  EXPECT_NE(f.m().bullets[hold].state, 0);
  f.update(1);  // the hold has run out: freed in the first frame without it
  EXPECT_EQ(f.m().bullets[hold].state, 0);
  // The turning bullet slows but stays out; it is freed on its 128th frame outside.
  int frames_out = 0;
  Field g;
  const std::size_t t2 = fire(g, turning, 380, 200);
  while (g.m().bullets[t2].state != 0 && frames_out < 400) {
    g.update();
    ++frames_out;
  }
  EXPECT_EQ(frames_out, 129);  // one frame inside, then 128 outside
}

TEST(BulletMove, BurstWrapsAndWaits) {
  Field f;
  BulletShooter sh = shooter(1, 1);
  sh.speed1 = 1;
  sh.flags = bullet_ex::BURST;
  sh.ex[0] = {0, 0, 0, 0, bullet_ex::BURST, 0};
  const std::size_t burst = fire(f, sh, 100, 200);
  f.update();
  EXPECT_FLOAT_EQ(f.m().bullets[burst].velocity[0], 6.0f);
  f.update(16);
  EXPECT_NE(f.m().bullets[burst].active, 0u);
  f.update();
  EXPECT_EQ(f.m().bullets[burst].active, 0u);
  // WrapX and WrapY share a timer: together they expire twice as fast.
  BulletShooter both = shooter(1, 1);
  both.speed1 = 0;
  both.flags = bullet_ex::WRAP_X | bullet_ex::WRAP_Y;
  both.ex[0] = {0, 0, 10, 0, bullet_ex::WRAP_X, 1};
  both.ex[1] = {0, 0, 10, 0, bullet_ex::WRAP_Y, 1};
  const std::size_t wraps = fire(f, both, 100, 200);
  BulletShooter one = both;
  one.ex[1] = {};
  const std::size_t wrap = fire(f, one, 100, 200);
  f.update(5);
  EXPECT_EQ(f.m().bullets[wraps].active & bullet_ex::WRAP_X, bullet_ex::WRAP_X);
  f.update(1);
  EXPECT_EQ(f.m().bullets[wraps].active & bullet_ex::WRAP_X, 0u);
  EXPECT_NE(f.m().bullets[wrap].active, 0u);
  f.update(5);
  EXPECT_EQ(f.m().bullets[wrap].active, 0u);
  // A wrapping bullet comes in on the other side.
  f.m().bullets[wrap].active = bullet_ex::WRAP_X;
  f.m().bullets[wrap].wrap_timer = Timer::at(5);
  f.m().bullets[wrap].pos[0] = -1;
  f.update();
  EXPECT_FLOAT_EQ(f.m().bullets[wrap].pos[0], 383.0f);
}

TEST(BulletCollide, GrazeFromAge16AndHitReleasesItems) {
  Field f;
  BulletShooter still = shooter(1, 1);
  still.speed1 = 0;
  // Beside the player, inside the graze square but not the hit box.
  const std::size_t b = fire(f, still, 192 + 8, 384);
  const auto grazes = f.p().graze_count;
  f.update(16);
  EXPECT_EQ(f.p().graze_count, grazes);
  f.update();
  EXPECT_EQ(f.p().graze_count, grazes + 1);
  EXPECT_EQ(f.m().bullets[b].grazed, 1);
  f.update(5);
  EXPECT_EQ(f.p().graze_count, grazes + 1);  // once per bullet
  // A hit cancels the bullet and sends the items flying to the player back.
  ASSERT_TRUE(spawn_item(f.m().items, f.s().anm, f.s().rng, 0, {100, 100, 0}, 1, 0, 1));
  const std::size_t h = fire(f, still, 192, 384);
  f.update();
  EXPECT_EQ(f.m().bullets[h].state, 5);
  EXPECT_EQ(f.p().state, player_state::HIT);
  EXPECT_EQ(f.p().hit_this_frame, 0);
  EXPECT_EQ(f.m().items.items[0].state, 0);
  EXPECT_EQ(f.m().items.items[0].velocity, (std::array<float, 3>{0, -0.9f, 0}));
}

TEST(BulletSweep, ModesMirrorAndSpeedScale) {
  Field f;
  for (int k = 0; k < 3; ++k) fire(f, shooter(1, 1), 100 + 10 * k, 100);
  f.m().sweep(f.s().anm, f.s().rng, f.p(), 1);
  EXPECT_EQ(f.live(), 0u);
  EXPECT_EQ(f.m().items.active.size(), 3u);
  EXPECT_EQ(f.m().items.items[f.m().items.active[0]].kind, 6);
  EXPECT_EQ(f.m().cancel_window, 10);
  fire(f, shooter(1, 1), 100, 100);
  EXPECT_EQ(f.m().bullets[f.m().spawn_cursor - 1].state, 5);  // the window cancels it at once
  Field g;
  const std::size_t b = fire(g, shooter(1, 1), 100, 100);
  g.m().sweep(g.s().anm, g.s().rng, g.p(), 4);
  EXPECT_EQ(g.m().bullets[b].state, 5);
  EXPECT_TRUE(g.m().items.active.empty());
  // Mirror: a bullet crossing out of A is reflected and scaled about the centre.
  Field h;
  const std::size_t mb = fire(h, shooter(1, 1), 99, 100);  // moving +x at 3
  Bullet& bb = h.m().bullets[mb];
  bb.pos[0] = 101;
  MirrorParams mp;
  mp.a = {0, 100, 0, 448};
  mp.b = {100, 384, 0, 448};
  mp.b_previous = mp.b;
  mp.centre = {100, 100};
  mp.r1 = 2;
  mp.r2 = 1;
  h.m().mirror_crossings(mp);
  EXPECT_EQ(bb.mirror_cooldown, 2);
  EXPECT_FLOAT_EQ(bb.velocity[0], -3.0f);
  EXPECT_FLOAT_EQ(bb.pos[0], 100.5f);  // (101 - 100) * r2 / r1 + 100
  EXPECT_NEAR(bb.angle, PI_F, 1e-6f);
  h.m().mirror_crossings(mp);
  EXPECT_EQ(bb.mirror_cooldown, 1);
  h.m().scale_speeds(h.s().anm, 0.5f);
  EXPECT_FLOAT_EQ(bb.velocity[0], -1.5f);
  EXPECT_FLOAT_EQ(bb.speed, 3.0f);
}

// A laser slot filled as the laser instructions fill it.
Laser& laser(Field& f, std::size_t slot, bool alpha_style = false) {
  Laser& l = f.m().lasers[slot];
  l = Laser::make_default();
  l.beam_vm.set_script(f.s().anm, f.s().rng, BULLET_SPRITE_SLOT, 61);
  l.source_vm.set_script(f.s().anm, f.s().rng, BULLET_SPRITE_SLOT, 61);
  l.origin = {50, 50, 0};
  l.angle = 0;
  l.start = 0;
  l.end = 0;
  l.max_length = 40;
  l.width = 20;
  l.speed = 2;
  l.warn_frames = 60;
  l.hit_from = 1000;
  l.active_frames = 30;
  l.fade_frames = 10;
  l.hit_until = 0;
  l.laser_flags = alpha_style ? 1 : 0;
  l.alive = 1;
  return l;
}

// The pools hand out slots nobody has used as zero bytes, while a slot freed
// in play keeps what its last bullet, item or laser left. Taking either kind
// of slot must give the same record: volleys with flashes and steps, their
// frames, a sweep that turns them into items and a laser, played in a fresh
// field and in one whose free slots all hold leftovers, end byte for byte
// alike in every slot the fresh field wrote.
TEST(BulletSpawn, AFreshSlotPlaysLikeOneFreedInPlay) {
  Field fresh;
  Field used;
  Bullet left = Bullet::make_default();
  left.pos = {7, 8, 9};
  left.velocity = {1, 2, 3};
  left.flags = 0xFFFFFFFFu;
  left.active = 0xFFFFFFFFu;
  left.ex[0] = {1, 2, 3, 4, bullet_ex::ACCELERATE, 1};
  left.ex_cursor = 2;
  left.hold_frames = 5;
  left.offscreen_frames = 90;
  left.grazed = left.bombed = left.no_collide = left.toggle_state = 1;
  left.sprites[2].flags = anm_flag::VISIBLE | anm_flag::ENABLED;
  left.state = 0;
  Item gone{};
  gone.pos = {5, 6, 7};
  gone.kind = 3;
  gone.state = 2;
  gone.vm.flags = anm_flag::VISIBLE;
  Laser ended = Laser::make_default();
  ended.width = 5;
  ended.phase = 2;
  ended.laser_flags = 4;
  BulletManager& um = used.m();
  for (std::size_t i = 0; i < BULLET_POOL_SIZE; ++i) {
    if (um.bullets[i].state == 0) um.bullets[i] = left;
  }
  for (Item& it : um.items.items) {
    if (it.alive == 0) it = gone;
  }
  for (Laser& l : um.lasers) {
    if (l.alive == 0) l = ended;
  }
  for (Field* f : {&fresh, &used}) {
    BulletShooter ring = shooter(3, 12, 3);
    ring.flags = 0x2 | bullet_ex::ACCELERATE;
    ring.ex[0] = {0.05f, 0.3f, 30, 0, bullet_ex::ACCELERATE, 0};
    f->spawn(ring);
    f->update(10);
    f->spawn(shooter(0, 5));
    f->update(10);
    f->m().sweep(f->s().anm, f->s().rng, f->p(), 1);
    laser(*f, 0);
    f->update(20);
  }
  const BulletManager& fm = fresh.m();
  auto written = [](const auto& record) {
    const auto* b = reinterpret_cast<const unsigned char*>(&record);
    return std::any_of(b, b + sizeof(record), [](unsigned char c) { return c != 0; });
  };
  auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
  std::size_t bullets = 0, items = 0;
  for (std::size_t i = 0; i < BULLET_POOL_SIZE; ++i) {
    if (!written(fm.bullets[i])) continue;
    ++bullets;
    EXPECT_TRUE(same(fm.bullets[i], um.bullets[i])) << "bullet " << i;
  }
  for (std::size_t i = 0; i < ITEM_COUNT; ++i) {
    if (!written(fm.items.items[i])) continue;
    ++items;
    // By value: an item's record has padding (inside its optionals), which
    // a whole-record copy fills with whatever the stack held.
    EXPECT_TRUE(fm.items.items[i] == um.items.items[i]) << "item " << i;
  }
  EXPECT_GE(bullets, 41u);  // 36 + 5 taken
  EXPECT_GE(items, 41u);
  EXPECT_TRUE(same(fm.lasers[0], um.lasers[0]));
  EXPECT_EQ(fm.items.active, um.items.active);
  EXPECT_EQ(fm.live_count, um.live_count);
  EXPECT_EQ(fresh.s().rng.draws, used.s().rng.draws);
  EXPECT_EQ(fresh.p().run.score, used.p().run.score);
}

TEST(Lasers, PhasesGrowthAndLimits) {
  Field f;
  f.place_player(300, 400);
  Laser& l = laser(f, 0);
  f.update(31);  // t = 0 .. 30
  EXPECT_FLOAT_EQ(l.current_width, 1.2f);
  f.update(1);
  EXPECT_FLOAT_EQ(l.current_width, 20.0f * 31.0f / 60.0f);
  EXPECT_FLOAT_EQ(l.end, 64.0f);
  EXPECT_FLOAT_EQ(l.start, 24.0f);  // the beam keeps its maximum length
  f.update(29);
  EXPECT_EQ(l.phase, 1);  // phase 1 began in the frame the warning ended
  EXPECT_EQ(l.timer.current, 1);
  f.update(30);
  EXPECT_EQ(l.phase, 2);
  EXPECT_EQ(l.timer.current, 1);
  f.update(9);
  EXPECT_EQ(l.alive, 1);
  f.update(1);
  EXPECT_EQ(l.alive, 0);
  // A laser whose near end is 640 away is gone at once.
  Laser& far = laser(f, 1);
  far.start = 700;
  far.end = 700;
  f.update();
  EXPECT_EQ(far.alive, 0);
  // The alpha style fades in over the warning and out over the fade.
  Laser& a = laser(f, 2, true);
  f.update(30);
  EXPECT_EQ(a.beam_vm.color >> 24, 29u * 255 / 60);
  a.phase = 2;
  a.timer = Timer::at(5);
  f.update();
  EXPECT_EQ(a.beam_vm.color >> 24, 255u - 5 * 255 / 10);
}

TEST(Lasers, HitGrazeEvery20FramesAndCancel) {
  Field f;
  f.place_player(150, 60);  // beside the beam: inside the 48-pixel graze margin
  Laser& l = laser(f, 0);
  l.warn_frames = 0;
  l.max_length = 400;
  l.start = 0;
  l.end = 200;
  l.speed = 0;
  l.active_frames = 100;
  const auto grazes = f.p().graze_count;
  f.update();
  EXPECT_EQ(f.p().graze_count, grazes + 1);  // t = 0
  f.update(19);
  EXPECT_EQ(f.p().graze_count, grazes + 1);
  f.update();
  EXPECT_EQ(f.p().graze_count, grazes + 2);  // t = 20
  f.place_player(150, 50);
  f.update();
  EXPECT_EQ(f.p().state, player_state::HIT);
  // Cancelling: items every 32 pixels from start while below end, bit 2 spares.
  Field g;
  Laser& c = laser(g, 0);
  c.start = 0;
  c.end = 100;
  c.max_length = 400;
  Laser& kept = laser(g, 1);
  kept.laser_flags = 4;
  g.m().cancel_lasers(g.s().anm, g.s().rng, 0, 1, true, 0, false);
  EXPECT_EQ(c.phase, 2);
  EXPECT_EQ(c.hit_until, 0);
  EXPECT_EQ(kept.phase, 0);
  ASSERT_EQ(g.m().items.active.size(), 4u);  // d = 0, 32, 64, 96
  EXPECT_FLOAT_EQ(g.m().items.items[g.m().items.active[3]].pos[0], 50.0f + 96.0f);
  g.m().cancel_lasers(g.s().anm, g.s().rng, 0, 4, false, 0, false);
  EXPECT_EQ(kept.phase, 2);
  EXPECT_EQ(g.m().items.active.size(), 4u);
}

// An item of `kind` at (x, y) resting in the falling state.
Item& item(Field& f, std::uint8_t kind, float x, float y) {
  const auto slot = spawn_item(f.m().items, f.s().anm, f.s().rng, 0, {x, y, 0}, kind, f.p().run.power, 0);
  EXPECT_TRUE(slot);
  Item& it = f.m().items.items[*slot];
  it.velocity = {0, 0, 0};
  return it;
}

// The player above the collection line, where items count at full value,
// takes one item of `kind` in one update.
void pick_up_above_the_line(Field& f, std::uint8_t kind) {
  const float y = f.p().sht->collection_line - 20;
  f.place_player(192, y);
  item(f, kind, 192, y);
  f.update();
}

TEST(Items, PointValueBelowTheLineAndExtends) {
  Field f;
  Player& p = f.p();
  p.run.point_value = 10000;
  p.run.extend_index = -1;
  p.run.gauge = 10;
  p.run.gauge_range_2.first = 0;
  const float line = p.sht->collection_line;
  f.place_player(192, line + 100);
  f.p().focused = 0;
  item(f, 1, 192, line + 100);
  const auto score = p.run.score;
  f.s().se_queue.clear();
  f.update();
  EXPECT_EQ(p.run.score - score, 400);  // 5000 - 10 * 100 = 4000 points
  ASSERT_EQ(f.s().se_queue.size(), 1u);
  EXPECT_EQ(f.s().se_queue[0].id, 21u);
  p.run.gauge_range_2.first = 100;  // the low gauge doubles it
  item(f, 1, 192, line + 100);
  f.update();
  EXPECT_EQ(p.run.score - score, 400 + 800);
  // The extends: the sixth waits for 9999 point items, the seventh for 10499.
  p.run.extend_index = 4;
  p.run.next_extend = 0;
  p.run.point_items = 5000;
  p.run.lives = 2;
  item(f, 1, 192, line + 100);
  f.update();
  EXPECT_EQ(p.run.extend_index, 5);
  EXPECT_EQ(p.run.next_extend, 9999);
  EXPECT_EQ(p.run.lives, 3.0f);
  p.run.point_items = 9999;
  item(f, 1, 192, line + 100);
  f.update();
  EXPECT_EQ(p.run.next_extend, 10499);
}

// Pickups score into the run record, the one the panel rolls up and the game
// end keeps; the point counters and the extends run on the same record.
TEST(Items, PickupsScoreIntoTheRunRecord) {
  struct Row { std::uint8_t kind; std::int64_t tens; const char* what; };
  for (const Row& r : {Row{0, 1, "small power"}, Row{1, 1000, "point at full value"}, Row{4, 100, "full power"},
                       Row{6, 30, "graze bonus"}, Row{7, 500, "star: half the run's point items"},
                       Row{8, 100, "small point"}}) {
    Field f;
    Player& p = f.p();
    p.run.point_value = 10000;
    p.run.point_items = 1000;
    p.run.score = 70;
    pick_up_above_the_line(f, r.kind);
    EXPECT_EQ(p.run.score, 70 + r.tens) << r.what;
  }
  struct Extend {
    std::int32_t difficulty, index, items, next;
    std::int32_t index_after, next_after;
    float lives_after;
  };
  for (const Extend& e : {Extend{1, 0, 99, 100, 1, 250, 3}, Extend{1, 0, 98, 100, 0, 100, 2},
                          Extend{4, 0, 199, 200, 1, 666, 3}, Extend{1, 5, 9998, 9999, 6, 10499, 3},
                          Extend{1, -1, 5000, 100, -1, 100, 2}}) {
    Field f;
    Player& p = f.p();
    p.run.difficulty = e.difficulty;
    p.run.extend_index = e.index;
    p.run.point_items = e.items;
    p.run.stage_point_items = 7;
    p.run.next_extend = e.next;
    p.run.lives = 2;
    pick_up_above_the_line(f, 1);
    const std::string at = std::to_string(e.difficulty) + "/" + std::to_string(e.items);
    EXPECT_EQ(p.run.point_items, e.items + 1) << at;
    EXPECT_EQ(p.run.stage_point_items, 8) << at;
    EXPECT_EQ(p.run.extend_index, e.index_after) << at;
    EXPECT_EQ(p.run.next_extend, e.next_after) << at;
    EXPECT_EQ(p.run.lives, e.lives_after) << at;
  }
}

// The star and graze counters the items read and raise are the run's: the ones a
// stage start resets and the replay's stage header saves.
TEST(Items, StarAndGrazeItemsUseTheRunsCounters) {
  // stage_stars counts toward the quota and sets the popup's colour; star_tally
  // counts the stage's stars and its parity before the pickup sets the point
  // value's raise.
  struct Star {
    std::int32_t tally, stars, quota;
    std::int32_t point_value_after;
    std::uint32_t colour;
  };
  for (const Star& c : {Star{4, 9, 10, 10010, 0xDFFFFFFFu}, Star{5, 9, 10, 10000, 0xDFFFFFFFu},
                        Star{0, 10, 10, 10010, 0xDFFFEF80u}, Star{3, 2, 10, 10000, 0xDFFFFFFFu}}) {
    Field f;
    Player& p = f.p();
    p.run.point_value = 10000;
    p.run.star_tally = c.tally;
    p.run.star_quota = c.quota;
    p.run.stage_stars = c.stars;
    pick_up_above_the_line(f, 7);
    const std::string at = std::to_string(c.tally) + "/" + std::to_string(c.stars);
    EXPECT_EQ(p.run.stage_stars, c.stars + 1) << at;
    EXPECT_EQ(p.run.star_tally, c.tally + 1) << at;
    EXPECT_EQ(p.run.point_value, c.point_value_after) << at;
    EXPECT_EQ(f.s().ascii_layer.popups[POPUP_SMALL_COUNT].colour, c.colour) << at;  // the first large popup
  }
  // A full quota counter wraps to 0 and leaves the tally and the point value alone.
  {
    Field f;
    Player& p = f.p();
    p.run.point_value = 10000;
    p.run.star_tally = 6;
    p.run.star_quota = 10;
    p.run.stage_stars = INT32_MAX;
    pick_up_above_the_line(f, 7);
    EXPECT_EQ(p.run.stage_stars, 0);
    EXPECT_EQ(p.run.star_tally, 6);
    EXPECT_EQ(p.run.point_value, 10000);
  }
  // The graze bonus grows with the run's graze count.
  struct Graze { std::int32_t graze; std::int64_t tens; };
  for (const Graze& c : {Graze{0, 30}, Graze{4000, 130}, Graze{999999, 25029}, Graze{-1200, 1}}) {
    Field f;
    Player& p = f.p();
    p.run.graze = c.graze;
    p.run.stage_graze = 7;
    pick_up_above_the_line(f, 6);
    EXPECT_EQ(p.run.score, c.tens) << c.graze;
  }
}

TEST(Items, FullPowerSweepsAndConvertsPowerItems) {
  Field f;
  Player& p = f.p();
  p.run.power = 120;
  f.place_player(192, 300);
  fire(f, shooter(1, 1), 50, 50);
  Item& other = item(f, 0, 20, 200);
  item(f, 2, 192, 300);
  f.update();
  EXPECT_EQ(p.run.power, 128.0f);
  EXPECT_EQ(other.kind, static_cast<std::uint8_t>(ItemKind::PointSmall));
  ASSERT_FALSE(p.events.empty());
  EXPECT_EQ(p.events.back(), 257u);
  EXPECT_EQ(f.live(), 0u);  // swept into a score item
  const Popup& pop = f.s().ascii_layer.popups[0];
  ASSERT_TRUE(pop.glyphs);
  EXPECT_EQ(pop.colour, 0xFFFFC0A0u);
  EXPECT_EQ((*pop.glyphs)[0], 10);
  // Below 464 in the falling state an item is lost and costs rank.
  Field g;
  const RankCounter before = g.s().rank;
  Item& low = item(g, 1, 20, 470);
  g.update();
  EXPECT_EQ(low.alive, 0);
  EXPECT_EQ(g.s().rank.hundredths, (before.hundredths + 97) % 100);
}

TEST(Items, StarsFeedTheCardBonus) {
  Field f;
  f.place_player(192, 300);
  EnemyManager& e = f.s().enemies.emplace(nullptr, f.p(), 1);
  e.spell_card.emplace();
  e.spell_card->bonus = 1000;
  e.spell_card->bonus_max = 10000;
  // Two stars: the first is below the maximum (+66 on the step), the second caps.
  f.p().stars_this_frame = 0;
  item(f, 7, 192, 300).state = 0;
  item(f, 7, 192, 300).state = 0;
  testing::play_frame(*f.t, 0);
  EXPECT_EQ(e.spell_card->bonus, 10000);
  EXPECT_EQ(e.spell_card->bonus_step, 66);
  EXPECT_EQ(f.p().stars_this_frame, 0);
  // Without a card the second record, unless it is closed.
  e.spell_card.reset();
  e.last_possible = 2;
  e.last_bonus = 5;
  e.last_bonus_max = 100000;
  item(f, 7, 192, 300).state = 0;
  testing::play_frame(*f.t, 0);
  EXPECT_EQ(e.last_bonus, 5);
  e.last_possible = 1;
  item(f, 7, 192, 300).state = 0;
  testing::play_frame(*f.t, 0);
  EXPECT_EQ(e.last_bonus, 8005);
}

TEST(Items, ArrowsAboveTheField) {
  Field f;
  Item& it = item(f, 1, 100, -8.5f);
  it.state = 2;  // gliding keeps it in place for the test
  it.velocity = it.pos;
  it.target = it.pos;
  testing::play_frame(*f.t, 0);
  EXPECT_EQ(it.normal_sprite, 0);
  EXPECT_EQ(it.vm.sprite, 1 + 182);
  EXPECT_EQ(it.vm.color >> 24, 223u);
  EXPECT_EQ(it.vm.position[1], 24.0f);
  it.pos[1] = -200;
  it.velocity = it.pos;
  it.target = it.pos;
  testing::play_frame(*f.t, 0);
  EXPECT_EQ(it.vm.color >> 24, 64u);
  it.pos[1] = -8;
  it.velocity = it.pos;
  it.target = it.pos;
  testing::play_frame(*f.t, 0);
  EXPECT_EQ(it.normal_sprite, 1);
  EXPECT_EQ(it.vm.sprite, 1 + 172);
  EXPECT_EQ(it.vm.color, 0xFFFFFFFFu);
  EXPECT_EQ(it.vm.position[1], 8.0f);
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

TEST(BulletEmit, ItemsLasersAndBulletsLastToFirst) {
  Field f;
  World& w = *f.t;
  Item& it = item(f, 1, 50, 100);
  it.state = 2;
  Laser& near = laser(f, 0);  // start 0: body and source
  near.end = 40;
  Laser& far = laser(f, 1);  // start 20 and moving: body only
  far.start = 20;
  far.end = 60;
  BulletShooter still = shooter(1, 1);
  still.speed1 = 0;
  fire(f, still, 100, 200);
  fire(f, still, 200, 200);
  f.update();  // fills the draw lists
  ASSERT_EQ(w.task_code[TaskKind::BulletManager].draw(w, {TaskKind::BulletManager, 0}, 0), TaskStatus::Next);
  output::DrawList list;
  emit_frame(w, {TaskKind::BulletManager, 0}, 0, list);
  std::vector<float> xs;  // the bullets' centres, in normalised device units
  std::size_t quads = 0;
  for (const auto& c : list.commands) {
    if (const auto* s = std::get_if<output::SpriteVerts>(&c)) {
      ++quads;
      xs.push_back((s->vertices[0].x + s->vertices[3].x) / 2);
    } else if (std::holds_alternative<output::TexRect>(c) || std::holds_alternative<output::TexQuad>(c) ||
               std::holds_alternative<output::TexQuadAlt>(c)) {
      ++quads;
    }
  }
  EXPECT_EQ(quads, 1u + 2u + 1u + 2u);
  ASSERT_GE(xs.size(), 2u);
  // The later bullet of the list (x 200) is drawn before the earlier one.
  EXPECT_GT(xs[xs.size() - 2], xs[xs.size() - 1]);
}

// A bullet's sprite turns with its heading (angle + a quarter turn) only while
// the sprite's option word is set; otherwise it keeps the rotation its script
// gave it and draws upright.
TEST(BulletEmit, OnlyASpriteWithItsOptionWordSetTurnsWithTheHeading) {
  Field f;
  World& w = *f.t;
  BulletShooter still = shooter(1, 1);
  still.speed1 = 0;
  const std::size_t turning = fire(f, still, 100, 200);
  const std::size_t upright = fire(f, still, 300, 200);
  f.m().bullets[turning].sprites[0].layer = 1;
  f.update();
  ASSERT_EQ(w.task_code[TaskKind::BulletManager].draw(w, {TaskKind::BulletManager, 0}, 0), TaskStatus::Next);
  const Bullet& t = f.m().bullets[turning];
  const Bullet& u = f.m().bullets[upright];
  ASSERT_EQ(t.state, 1);
  ASSERT_EQ(u.state, 1);
  EXPECT_EQ(t.sprites[0].rotation[2], wrap_angle(t.angle + PI_F / 2));
  EXPECT_NE(t.sprites[0].rotation[2], 0.0f);
  EXPECT_EQ(u.sprites[0].rotation[2], 0.0f) << "heading " << u.angle;

  output::DrawList list;
  emit_frame(w, {TaskKind::BulletManager, 0}, 0, list);
  std::vector<const output::SpriteVerts*> quads;
  for (const auto& c : list.commands)
    if (const auto* s = std::get_if<output::SpriteVerts>(&c)) quads.push_back(s);
  ASSERT_EQ(quads.size(), 2u);
  // Drawn last to first: the upright bullet, then the turning one.
  const auto& up = quads[0]->vertices;
  const auto& turned = quads[1]->vertices;
  EXPECT_EQ(up[0].y, up[1].y);
  EXPECT_EQ(up[0].x, up[2].x);
  EXPECT_NE(turned[0].y, turned[1].y);
}

}  // namespace
}  // namespace velk::core
