// The logic frame must not allocate in steady state: every global allocation
// of this test program is counted while a frame runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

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

}  // namespace
}  // namespace velk::core
