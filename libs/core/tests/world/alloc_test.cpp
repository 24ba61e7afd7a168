// The logic frame must not allocate in steady state: every global allocation
// of this test program is counted while a frame runs.
#include <gtest/gtest.h>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/session/replay.hpp"
#include "emit_fixture.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/core/session/content_loader.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/counting_new.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"

#include "velk/testing/play_world.hpp"
#include "velk/testing/silent_audio.hpp"
#include "velk/testing/test_world.hpp"

#include "loaded_world.hpp"

using velk::testing::allocations;

namespace velk::core {
namespace {

TEST(LogicFrame, WalksTheChainsWithoutAllocating) {
  auto t = testing::make_test_world();
  t->state.player.emplace();  // the player task's frame runs for real
  for (TaskKind k : {TaskKind::Supervisor, TaskKind::GameManager, TaskKind::Player, TaskKind::Hud}) {
    t->task_code[k] = KindCode{};  // the walk alone
    ASSERT_TRUE(t->register_task(Chain::Calc, static_cast<std::uint16_t>(k), 0, k));
    ASSERT_TRUE(t->register_task(Chain::Draw, static_cast<std::uint16_t>(k), 0, k));
  }
  t->task_code[TaskKind::Hud].calc = [n = 0](World&, TaskKey, std::uint8_t) mutable {
    return ++n % 2 ? TaskStatus::Again : TaskStatus::Next;
  };
  t->task_code.emit = [](const World&, TaskKey, std::uint8_t, output::DrawList&) {};
  t->state.globals.current_scene = 1;
  for (int i = 0; i < 3; ++i) {
    t->update_frame();
    t->draw_frame();
  }
  const long before = allocations;
  for (int i = 0; i < 10; ++i) {
    t->update_frame();
    t->draw_frame();
  }
  EXPECT_EQ(allocations - before, 0);
}

// A recorded stage's words and frame-rate log are reserved when the stage
// starts, so that no recorded frame allocates.
TEST(LogicFrame, RecordsReplayFramesWithoutAllocating) {
  auto t = testing::make_test_world();
  auto setup = create_replay_manager(*t, false, RunState{});
  ASSERT_TRUE(setup);
  t->state.game_manager.emplace().replay.emplace(setup->state);
  t->state.globals.flags = FLAG_RUNNING;
  t->update_frame();
  const long before = allocations;
  for (int i = 0; i < 3000; ++i) {
    t->state.input = static_cast<std::uint16_t>(i);
    t->update_frame();
  }
  EXPECT_EQ(allocations - before, 0);
  EXPECT_EQ(t->state.globals.replay->stages[0]->inputs.size(), 3002u);
}

// Sprite quads and stage quads are built in place in the command vector: once
// the list has grown to a frame's size, a frame of them allocates nothing.
TEST(EmitQuads, AllocateNothingOnceTheListHasGrown) {
  test::EmitFixture f;
  f.load(0, {test::sheet(4, 1)});
  std::vector<AnmVm> vms;
  for (int i = 0; i < 200; ++i) vms.push_back(f.vm(0, static_cast<std::uint16_t>(i % 4), float(i % 600), float(i % 400)));
  auto t = testing::make_test_world();
  (void)t->state.anm.load_bytes(t->draw_list, nullptr, 0, "sheet.anm", testing::write_anm({test::sheet(4, 1)}));
  Stage& stage = t->state.stage.emplace();
  stage.quad_vms = {f.vm(0, 0)};
  stage.quad_cameras[0].view_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
  const stage_draw::StageQuad quad{0, 0, {0, 0, 150}};
  stage.draw_records[0].assign(50, StageDrawRecord{quad});
  auto frame = [&] {
    f.list.commands.clear();
    for (std::int64_t mode = 0; mode <= 5; ++mode) {
      for (const AnmVm& vm : vms) emit_vm_quad(f.manager, f.list, vm, mode, {0, 0}, 0.5f);
    }
    emit_frame(*t, {TaskKind::Stage, 0}, 0, f.list);
  };
  frame();
  const long before = allocations;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(allocations - before, 0);
  EXPECT_GT(f.list.commands.size(), 1000u);
}

// A running bomb with every bomb object and both area lists full, beside a
// full effect pool: the player's and the effects' frames allocate nothing.
TEST(LogicFrame, AFullBombBesideAFullEffectPoolDoesNotAllocate) {
  auto t = testing::make_play_world({11, 1, false, {}});
  World& w = *t;
  w.task_code.emit = [](const World&, TaskKey, std::uint8_t, output::DrawList&) {};
  w.state.globals.current_scene = 2;
  auto frame = [&](std::uint16_t input) {
    w.state.replay_input_prev = w.state.replay_input;
    w.state.replay_input = input;
    w.update_frame();
    w.draw_frame();
    w.draw_list.commands.clear();
    w.state.globals.game_frame += 1;
  };
  for (int i = 0; i < 3; ++i) frame(0x01);
  frame(0x03);  // the bomb starts
  Player& p = *w.state.player;
  ASSERT_EQ(p.bombing, 1);
  for (BombObject& o : p.bomb_objects) {
    o = p.bomb_objects[0];
    o.enemy_area.reset();
    o.bullet_area.reset();
  }
  for (DamageCircle& a : p.enemy_areas) a = DamageCircle{{100, 100}, {}, {}, 30, 0, 0, 1000, 6, 1, 0, 0, 1, 1, 0};
  p.bullet_areas = p.enemy_areas;
  for (Effect& e : w.state.effects.effects) {
    e = Effect{};
    e.alive = 1;
    e.kind = 3;
    e.velocity = {0.1f, 0.1f, 0};
  }
  for (int i = 0; i < 3; ++i) frame(0x01);
  const long before = allocations;
  for (int i = 0; i < 60; ++i) frame(0x01);
  EXPECT_EQ(allocations - before, 0);
  EXPECT_EQ(p.bombing, 1);
  EXPECT_EQ(w.state.effects.live_count, EFFECT_COUNT);
  std::size_t objects = 0;
  for (const BombObject& o : p.bomb_objects) objects += o.state != 0;
  EXPECT_EQ(objects, BOMB_OBJECTS);
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

// A World loaded from the synthetic folder, playing its first stage: ten
// logic and drawn frames in a row allocate nothing once it runs.
TEST(LogicFrame, PlaysTheFirstStageWithoutAllocating) {
  CoreOptions o;
  o.stage = 0;
  o.seed = 7;
  LoadedWorld loaded =
      load_world({.options = o, .audio = std::make_unique<testing::SilentAudio>(), .use_saves = false});
  ASSERT_TRUE(loaded.world);
  std::unique_ptr<World>& w = loaded.world;
  auto step = [&] {
    w->update_frame();
    w->draw_frame();
    w->draw_list.commands.clear();  // what the renderer's submit leaves
    w->draw_list.texture_ops.clear();
  };
  for (int i = 0; i < 120; ++i) step();
  ASSERT_FALSE(w->state.globals.stage_hold);
  const long before = allocations;
  for (int i = 0; i < 10; ++i) step();
  EXPECT_EQ(allocations - before, 0);
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

// Every pool of the play full beside the player (bullets with behaviour
// lists, lasers, items, effects), a volley with its sound asked for every
// frame: 60 logic and drawn frames allocate nothing once warmed up.
TEST(LogicFrame, FullBulletLaserAndItemPoolsDoNotAllocate) {
  auto t = testing::make_play_world({0, 1, false, {}});
  World& w = *t;
  w.state.globals.current_scene = 2;
  testing::fill_bullet_field(w);
  BulletShooter volley;
  volley.pos = {192, 40};
  volley.ways = 4;
  volley.layers = 1;
  volley.speed1 = 1;
  volley.flags = BULLET_FLAG_SHOOT_SE;
  volley.shoot_se = 3;
  auto frame = [&] {
    WorldState& s = w.state;
    s.bullets->spawn(s.anm, volley, s.player->pos, s.se_queue, s.rng);
    s.replay_input_prev = s.replay_input;
    s.replay_input = 0;
    w.update_frame();
    w.draw_frame();
    w.draw_list.commands.clear();
    s.globals.game_frame += 1;
  };
  for (int i = 0; i < 5; ++i) frame();
  const long before = allocations;
  for (int i = 0; i < 60; ++i) frame();
  EXPECT_EQ(allocations - before, 0);
  EXPECT_GE(w.state.bullets->live_count, BULLET_POOL_SIZE - 1);
  EXPECT_EQ(w.state.bullets->items.live_count, ITEM_COUNT);
  std::size_t lasers = 0;
  for (const Laser& l : w.state.bullets->lasers) lasers += l.alive;
  EXPECT_EQ(lasers, LASER_COUNT);
}

}  // namespace
}  // namespace velk::core
