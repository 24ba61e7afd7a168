// The effect pool and the screen effects.
#include <gtest/gtest.h>

#include <memory>

#include "anm_fixture.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using test::AnmWorld;

struct FxWorld : AnmWorld {
  std::unique_ptr<EffectManager> fx = std::make_unique<EffectManager>();
  std::vector<AreaRequest> areas;

  FxWorld() {
    // Every effect script of slot 6 waits for ever.
    std::vector<testing::Bytes> scripts;
    for (int i = 0; i < 105; ++i) scripts.push_back(testing::AnmAssembler().op(79, 0, {100000}).take());
    load_scripts(EFFECT_SPRITE_SLOT, std::move(scripts));
  }
  Effect& spawn(std::size_t slot, std::uint8_t kind, std::array<float, 3> pos = {}, std::array<float, 3> param = {}) {
    EffectSpawn s;
    s.kind = kind;
    s.pos = pos;
    s.param = param;
    Effect* e = spawn_effect(*fx, manager, rng, slot, s);
    EXPECT_NE(e, nullptr);
    return *e;
  }
  void frame(std::uint32_t flags = 0) { fx->update(manager, rng, flags, false, areas); }
};

TEST(Effects, MotionsOfTheMovingKinds) {
  FxWorld w;
  // Kind 17 starts 256 pixels from its anchor and reaches it in 60 frames.
  Effect& conv = w.spawn(600, 17, {100, 100, 5});
  const std::array<float, 3> dir = conv.dir;
  w.frame();
  EXPECT_NEAR(conv.pos[0], 100 + dir[0] * 256, 1e-3);
  EXPECT_EQ(conv.pos[2], 0.0f);
  for (int i = 0; i < 60; ++i) w.frame();
  EXPECT_NEAR(conv.pos[0], 100, 1e-3);
  EXPECT_NEAR(conv.pos[1], 100, 1e-3);

  // A spark of velocity (8, 0) slows by 0.4 a frame.
  Effect& spark = w.spawn(601, 3);
  spark.velocity = {8, 0, 0};
  spark.accel = {-0.4f, 0, 0};
  w.frame();
  w.frame();
  EXPECT_FLOAT_EQ(spark.pos[0], 8 + 7.6f);
  EXPECT_FLOAT_EQ(spark.velocity[0], 7.2f);

  // Anchored kinds with no axis stay on their anchor; a fade ends them after 16 frames.
  Effect& anchored = w.spawn(602, 13, {50, 60, 0});
  anchored.shape.radius = 30;
  anchored.fading = 1;
  for (int i = 0; i < 15; ++i) w.frame();
  EXPECT_EQ(anchored.alive, 1);
  EXPECT_EQ(anchored.pos, (std::array<float, 3>{50, 60, 0}));
  EXPECT_FLOAT_EQ(anchored.vm.scale[0], 2.0f - 1.0f / 16.0f);
  w.frame();
  EXPECT_EQ(anchored.alive, 0);

  // Kind 22 follows the player position of the stage view.
  Effect& follow = w.spawn(603, 22);
  w.fx->stage_view.player = {1, 2, 3};
  w.frame();
  EXPECT_EQ(follow.pos, (std::array<float, 3>{1, 2, 3}));
}

TEST(Effects, FreezeDrawListsAndTheRing) {
  FxWorld w;
  Effect& spark = w.spawn(10, 4);
  spark.velocity = {1, 0, 0};
  Effect& exempt = w.spawn(11, 4);
  exempt.velocity = {1, 0, 0};
  exempt.run_when_frozen = 1;
  w.spawn(12, 13);
  w.spawn(13, 56);  // drawn in front
  w.spawn(14, 64);  // never drawn
  Effect& particle = w.spawn(15, 63);
  particle.motion = effect_motion::STAGE;
  w.frame(0x400);
  EXPECT_EQ(spark.pos[0], 0.0f);
  EXPECT_EQ(spark.timer.current, 0);
  EXPECT_EQ(exempt.pos[0], 1.0f);
  EXPECT_EQ(w.fx->live_count, 6u);
  auto list = [&](std::size_t i) { return std::vector<std::uint16_t>(w.fx->draw_lists[i].view().begin(), w.fx->draw_lists[i].view().end()); };
  EXPECT_EQ(list(0), (std::vector<std::uint16_t>{10, 11}));
  EXPECT_EQ(list(1), (std::vector<std::uint16_t>{15}));
  EXPECT_EQ(list(2), (std::vector<std::uint16_t>{12}));
  EXPECT_EQ(list(3), (std::vector<std::uint16_t>{13}));

  // With every ring slot busy a spark is dropped and the cursor has gone round once.
  for (std::size_t i = 0; i < EFFECT_RING; ++i) w.fx->effects[i].alive = 1;
  w.fx->ring_cursor = 100;
  EffectSpawn s;
  s.kind = 3;
  EXPECT_EQ(spawn_ring_effect(*w.fx, w.manager, w.rng, s), nullptr);
  EXPECT_EQ(w.fx->ring_cursor, 100u);
  w.fx->effects[105].alive = 0;
  EXPECT_EQ(spawn_ring_effect(*w.fx, w.manager, w.rng, s), &w.fx->effects[105]);
  EXPECT_EQ(w.fx->ring_cursor, 106u);
}

TEST(Effects, BurstRingsQueueTheirFlashAndAreasOnce) {
  FxWorld w;
  Effect& burst = w.spawn(effect_slot::BOMB_FIRST, 36, {192, 224, 0}, {0, 0, 0});
  // At half speed the clock stands at 40 for two calls: one flash only.
  w.manager.speed = 0.5f;
  for (int i = 0; i < 90; ++i) w.frame();
  EXPECT_GE(burst.timer.current, 41);
  ASSERT_EQ(w.fx->screen_requests.size(), 1u);
  EXPECT_EQ(w.fx->screen_requests[0].type, 3);
  EXPECT_EQ(static_cast<std::uint32_t>(w.fx->screen_requests[0].param2), 0x8FF08080u);
  ASSERT_EQ(w.areas.size(), 8u);
  EXPECT_EQ(w.areas[0].list, 1);
  EXPECT_EQ(w.areas[0].circle.damage, 60);
  EXPECT_EQ(w.areas[0].circle.period, 4);
  EXPECT_EQ(w.areas[0].circle.frames_left, 70);
  EXPECT_EQ(w.areas[1].list, 0);
  EXPECT_EQ(w.areas[1].circle.frames_left, 100);
  // The ring's radius as it stood after frame 39.
  const float r39 = 192.0f - 384.0f * (1.0f - 39.0f / 40.0f) * (1.0f - 39.0f / 40.0f);
  EXPECT_FLOAT_EQ(w.areas[1].circle.size[0], 4.0f * (r39 * 0.7071067f));

  // Kind 37 in slot 644 slides toward 192, in 647 toward 288.
  FxWorld v;
  Effect& a = v.spawn(644, 37);
  Effect& b = v.spawn(647, 37);
  for (int i = 0; i < 50; ++i) v.frame();
  EXPECT_NEAR(a.shape.radius, 191.8464f, 1e-3);
  EXPECT_NEAR(b.shape.radius, 287.808f, 1e-3);
  v.frame();
  EXPECT_NEAR(a.shape.radius, 191.8464f, 1e-3);
  EXPECT_EQ(v.fx->screen_requests.size(), 4u);  // two pairs of a shake and a flash
}

TEST(Effects, ResetKeepsScreenEffectsAndTheOption) {
  FxWorld w;
  w.spawn(5, 3);
  w.fx->option = 2;
  w.fx->push_screen_request(3, 30, 1, 0x7F00FF00, 0);
  w.fx->screen_effects.push_back(ScreenRequest{});
  w.fx->reset();
  EXPECT_EQ(w.fx->effects[5].alive, 0);
  EXPECT_EQ(w.fx->option, 2);
  EXPECT_EQ(w.fx->screen_requests.size(), 1u);
  EXPECT_EQ(w.fx->screen_effects.size(), 1u);
}

// Runs an instance until it finishes; returns the values it took.
struct ScreenRun {
  AnmManager anm;
  GameRng rng;
  bool signal = false;
  ScreenContext ctx{anm, rng, 0, 0, 0, 100, false, signal};

  std::vector<float> run(ScreenRequest& fx, int cap = 400) {
    std::vector<float> values;
    for (int i = 0; i < cap; ++i) {
      const TaskStatus st = screen_effect_step(fx, ctx);
      values.push_back(fx.value);
      if (st == TaskStatus::Remove) break;
    }
    return values;
  }
};

ScreenRequest request(std::uint8_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2 = 0, std::int32_t p3 = 0) {
  ScreenRequest r;
  r.type = type;
  r.param0 = p0;
  r.param1 = p1;
  r.param2 = p2;
  r.param3 = p3;
  return r;
}

TEST(ScreenEffects, FadesAndFlashes) {
  ScreenRun s;
  ScreenRequest zero = request(0, 0, 0xFFFFFF);
  EXPECT_EQ(s.run(zero), (std::vector<float>{255, 0}));
  EXPECT_EQ(zero.state, SCREEN_FINISHED);

  ScreenRequest fade = request(0, 70, 0xFFFFFF);
  const auto v = s.run(fade);
  EXPECT_EQ(v.size(), 71u);
  EXPECT_EQ(v.front(), 255.0f);
  EXPECT_EQ(v.back(), 0.0f);

  // Two flashes of 8 frames from alpha 0x80: the second starts one frame in.
  ScreenRequest flash = request(3, 8, 2, static_cast<std::int32_t>(0x80FF0000u));
  const auto f = s.run(flash);
  ASSERT_EQ(f.size(), 17u);
  EXPECT_EQ(f[0], 128.0f);
  EXPECT_EQ(f[7], 128.0f - 112.0f);
  EXPECT_EQ(f[8], 0.0f);
  EXPECT_EQ(f[9], 128.0f - 16.0f);
  EXPECT_EQ(flash.state, SCREEN_FINISHED);

  // A fade-in holds its time while paused; the cut counter ends it at once.
  ScreenRequest in = request(2, 10, 0);
  s.ctx.paused = true;
  for (int i = 0; i < 5; ++i) screen_effect_step(in, s.ctx);
  EXPECT_EQ(in.timer.current, 0);
  s.ctx.paused = false;
  screen_effect_step(in, s.ctx);
  EXPECT_EQ(in.timer.current, 1);
  s.ctx.cut = 1;
  EXPECT_EQ(screen_effect_step(in, s.ctx), TaskStatus::Remove);
  ScreenRequest odd = request(8, 10, 0);
  s.ctx.cut = 0;
  EXPECT_EQ(screen_effect_step(odd, s.ctx), TaskStatus::Remove);
}

TEST(ScreenEffects, ShakesHoldWhileFrozen) {
  ScreenRun s;
  ScreenRequest shake = request(1, 16, 8, 0);
  s.ctx.freeze = 1;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(screen_effect_step(shake, s.ctx), TaskStatus::Next);
  EXPECT_EQ(shake.timer.current, 0);
  EXPECT_EQ(s.rng.draws, 0u);
  s.ctx.freeze = 0;
  screen_effect_step(shake, s.ctx);
  EXPECT_EQ(s.rng.draws, 4u);
  const float x = s.anm.draw_offset[0];
  EXPECT_TRUE(x == 0.0f || x == 7.5f || x == -7.5f) << x;
  EXPECT_EQ(s.run(shake).size(), 15u);

  // The enveloped shake ends at once in the first frames of a stage.
  ScreenRequest env = request(7, 4, 2, 3, 2);
  s.ctx.game_frame = 1;
  EXPECT_EQ(screen_effect_step(env, s.ctx), TaskStatus::Remove);
  env = request(7, 4, 2, 3, 2);
  s.ctx.game_frame = 10;
  EXPECT_EQ(s.run(env).size(), 7u);
}

TEST(ScreenEffects, SceneFadeAndSceneClearThroughTheirTasks) {
  auto t = testing::make_test_world();
  World& w = *t;
  EffectManager::scene_fade(w);
  // Fourteen frames of darkening, then the white fade that signals it.
  for (int i = 0; i < 14; ++i) w.run_chain(Chain::Calc);
  EXPECT_EQ(w.state.effects.screen_effects[0].value, 27.0f);  // trunc(13 * 128 / 60): each step reads t first
  Supervisor sup;
  sup.texture = w.draw_list.create_render_target();
  sup.loading_vms.resize(2);
  EffectManager::scene_clear(&sup, w);
  EXPECT_FALSE(sup.texture);
  EXPECT_EQ(sup.loading_vms[1].pending_interrupt, 1);
  EXPECT_TRUE(w.state.effects.scene_signal);
  ASSERT_EQ(w.state.effects.screen_effects.size(), 2u);
  EXPECT_EQ(w.state.effects.screen_effects[1].refs, 2);
  int frames = 0;
  while (w.state.effects.screen_effects[0].state == SCREEN_RUNNING && frames < 50) {
    w.run_chain(Chain::Calc);
    w.run_chain(Chain::Draw);
    ++frames;
  }
  EXPECT_EQ(frames, 10);  // the fade-out: 128 down to 0 in 8 frames, finishing in the tenth step
  EXPECT_FALSE(w.state.effects.scene_signal);
  // Both entries gone: the slot is free and the next request reuses it.
  w.run_chain(Chain::Draw);
  EXPECT_EQ(w.state.effects.screen_effects[0].state, SCREEN_EFFECT_FREE);
  EXPECT_EQ(w.state.effects.screen_effects[1].state, SCREEN_RUNNING);
  w.state.effects.push_screen_request(3, 30, 1, 0, 0);
  w.state.effects.push_screen_request(2, 30, 0, 0, 0);
  w.spawn_screen_effect_tasks();
  ASSERT_EQ(w.state.effects.screen_effects.size(), 3u);
  EXPECT_EQ(w.state.effects.screen_effects[0].type, 3);
  EXPECT_EQ(w.state.effects.screen_effects[0].refs, 2);
  EXPECT_EQ(w.state.effects.screen_effects[2].type, 2);
}

}  // namespace
}  // namespace velk::core
