// The logic frame must not allocate in steady state: every global allocation
// of this test program is counted while a frame runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "velk/core/gamemgr.hpp"
#include "velk/core/replay.hpp"
#include "emit_fixture.hpp"
#include "velk/core/emit.hpp"
#include "velk/core/stage.hpp"
#include "velk/core/world.hpp"
#include "velk/testing/test_world.hpp"

namespace {
thread_local long allocations = 0;
}

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The library's nothrow form (std::stable_sort's buffer) must come from the
// same place, since it is released through the replaced delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(n == 0 ? 1 : n);
}
// The replaced new takes its memory from malloc, so free is the matching release.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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
  t->task_code.emit = [](const World&, TaskKey, std::uint8_t, out::DrawList&) {};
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
  stage_draw::StageQuad quad;
  quad.vm = f.vm(0, 0);
  quad.vm.position = {0, 0, 150};
  quad.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
  auto t = testing::make_test_world();
  (void)t->state.anm.load_bytes(t->draw_list, nullptr, 0, "sheet.anm", testing::write_anm({test::sheet(4, 1)}));
  Stage& stage = t->state.stage.emplace();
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

}  // namespace
}  // namespace velk::core
