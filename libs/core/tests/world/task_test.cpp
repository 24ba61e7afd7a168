#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "velk/core/world/task.hpp"

namespace velk::core::task_tests {
namespace {

// A dispatch table whose calc and draw code is given per kind by the test,
// and which logs every call as "calc Hud/0", "remove Hud calc", ...
struct ScriptedDispatch : TaskDispatch {
  using Fn = std::function<TaskStatus(TaskKey, std::uint8_t)>;
  std::map<TaskKind, Fn> calcs, draws;
  std::function<Expected<void, TaskError>(TaskKey)> register_step;
  std::vector<std::string> log;

  static std::string name(TaskKey k) { return fmt::format("{}/{}", static_cast<int>(k.kind), k.index); }

  Expected<void, TaskError> on_register(TaskKey key, Chain chain) override {
    log.push_back("register " + name(key) + (chain == Chain::Calc ? " calc" : " draw"));
    if (register_step) return register_step(key);
    return {};
  }
  TaskStatus calc(TaskKey key, std::uint8_t phase) override {
    log.push_back(fmt::format("calc {} {}", name(key), phase));
    auto it = calcs.find(key.kind);
    return it == calcs.end() ? TaskStatus::Next : it->second(key, phase);
  }
  TaskStatus draw(TaskKey key, std::uint8_t phase) override {
    log.push_back(fmt::format("draw {} {}", name(key), phase));
    auto it = draws.find(key.kind);
    return it == draws.end() ? TaskStatus::Next : it->second(key, phase);
  }
  void emit(TaskKey key, std::uint8_t) override { log.push_back("emit " + name(key)); }
  void on_remove(TaskKey key, Chain chain, std::uint8_t) override {
    log.push_back("remove " + name(key) + (chain == Chain::Calc ? " calc" : " draw"));
  }
  void on_restart() override { log.push_back("restart"); }

  std::vector<std::string> take() { return std::exchange(log, {}); }
};

constexpr auto Hud = TaskKind::Hud;
constexpr auto Player = TaskKind::Player;
constexpr auto Stage = TaskKind::Stage;
constexpr auto Fx = TaskKind::ScreenEffect;
constexpr auto Calc = Chain::Calc;
constexpr auto Draw = Chain::Draw;

std::vector<int> kinds(const std::vector<TaskEntry>& chain) {
  std::vector<int> out;
  for (const auto& e : chain) out.push_back(static_cast<int>(e.kind));
  return out;
}

TEST(TaskScheduler, EqualPrioritiesRunInRegistrationOrderAndSmallerFirst) {
  TaskChains t;
  ScriptedDispatch d;
  ASSERT_TRUE(register_task(t, d, Draw, 3, 0, TaskKind::FrontEnd, 0));
  ASSERT_TRUE(register_task(t, d, Draw, 3, 0, TaskKind::AnmViewer, 0));
  ASSERT_TRUE(register_task(t, d, Draw, 1, 1, TaskKind::FrontEnd, 0));
  EXPECT_TRUE(d.take().empty());  // draw registrations run no on-register step
  EXPECT_EQ(run_chain(t, d, Draw, true), ChainResult::Continue);
  EXPECT_EQ(d.take(), (std::vector<std::string>{"draw 1/0 1", "emit 1/0", "draw 1/0 0", "emit 1/0", "draw 3/0 0", "emit 3/0"}));
  EXPECT_EQ(run_chain(t, d, Draw, false), ChainResult::Continue);
  EXPECT_EQ(d.take().size(), 3u);  // no emitter pass when it is off
  EXPECT_EQ(t.next_task_serial, 3u);
}

TEST(TaskScheduler, EntriesRegisteredDuringTheWalkRunByWhereTheyLand) {
  TaskChains t;
  ScriptedDispatch d;
  register_task(t, d, Calc, 9, 0, Player, 0);
  d.calcs[Player] = [&](TaskKey, std::uint8_t) {
    if (t.calc_chain.size() == 1) {
      register_task(t, d, Calc, 8, 0, Stage, 0);  // in front: first runs next frame
      register_task(t, d, Calc, 15, 0, Hud, 0);   // behind: runs this frame
    }
    return TaskStatus::Next;
  };
  run_chain(t, d, Calc, true);
  // The stage has no on-register step: its state is built by whoever registers it.
  EXPECT_EQ(d.take(), (std::vector<std::string>{"calc 6/0 0", "register 10/0 calc", "calc 10/0 0"}));
  EXPECT_EQ(kinds(t.calc_chain), (std::vector<int>{9, 6, 10}));
  run_chain(t, d, Calc, true);
  EXPECT_EQ(d.take(), (std::vector<std::string>{"calc 9/0 0", "calc 6/0 0", "calc 10/0 0"}));
}

TEST(TaskScheduler, RemovalRulesAndDeferredOnRemoveSteps) {
  TaskChains t;
  ScriptedDispatch d;
  register_task(t, d, Calc, 9, 0, Player, 0);
  register_task(t, d, Calc, 15, 0, Hud, 0);
  register_task(t, d, Draw, 17, 0, Hud, 0);
  d.take();
  // The player unregisters itself and goes on: its on-remove steps wait until
  // its callback has returned, and the walk goes on at the same position.
  d.calcs[Player] = [&](TaskKey, std::uint8_t) {
    unregister_task(t, d, Player, 0);
    d.log.push_back("player callback returns");
    return TaskStatus::Next;
  };
  // The HUD returns Remove after unregistering itself: nothing more is removed.
  d.calcs[Hud] = [&](TaskKey, std::uint8_t) {
    unregister_task(t, d, Hud, 7);  // any index names the one HUD task
    return TaskStatus::Remove;
  };
  run_chain(t, d, Calc, true);
  EXPECT_EQ(d.take(), (std::vector<std::string>{"calc 6/0 0", "player callback returns", "remove 6/0 calc",
                                                "calc 10/0 0", "remove 10/0 calc"}));
  EXPECT_TRUE(t.calc_chain.empty());
  EXPECT_TRUE(t.draw_chain.empty());  // the draw entry left too; draw removals run no step
  EXPECT_TRUE(t.removed_tasks.empty());
  EXPECT_TRUE(t.running_tasks.empty());
}

TEST(TaskScheduler, ScreenEffectsAreSeparateTasksWithStepsOnBothChains) {
  TaskChains t;
  ScriptedDispatch d;
  for (std::uint64_t i : {4u, 5u}) {
    register_task(t, d, Calc, 3, 0, Fx, i);
    register_task(t, d, Draw, 0, 0, Fx, i);
  }
  EXPECT_EQ(d.take(), (std::vector<std::string>{"register 13/4 calc", "register 13/4 draw", "register 13/5 calc",
                                                "register 13/5 draw"}));
  unregister_task(t, d, Fx, 5);
  EXPECT_EQ(d.take(), (std::vector<std::string>{"remove 13/5 calc", "remove 13/5 draw"}));
  ASSERT_EQ(t.calc_chain.size(), 1u);
  EXPECT_EQ(t.calc_chain[0].index, 4u);
}

TEST(TaskScheduler, AgainStopQuitResetAndRestart) {
  TaskChains t;
  ScriptedDispatch d;
  register_task(t, d, Calc, 9, 0, Player, 0);
  register_task(t, d, Calc, 15, 0, Hud, 0);
  register_task(t, d, Draw, 9, 0, Player, 0);
  register_task(t, d, Draw, 17, 0, Hud, 0);
  d.take();
  int runs = 0;
  d.calcs[Player] = [&](TaskKey, std::uint8_t) { return ++runs < 3 ? TaskStatus::Again : TaskStatus::Next; };
  run_chain(t, d, Calc, true);
  EXPECT_EQ(runs, 3);

  const struct {
    TaskStatus status;
    ChainResult result;
  } enders[] = {{TaskStatus::StopChain, ChainResult::Continue},
                {TaskStatus::Quit, ChainResult::Quit},
                {TaskStatus::ResetToTitle, ChainResult::ResetToTitle}};
  for (const auto& e : enders) {
    d.take();
    d.calcs[Player] = [&](TaskKey, std::uint8_t) { return e.status; };
    EXPECT_EQ(run_chain(t, d, Calc, true), e.result);
    EXPECT_EQ(d.take(), std::vector<std::string>{"calc 6/0 0"});  // the HUD never ran
  }

  // Restart on the calc chain starts over after the restart hook; on the draw chain it is Next.
  bool restarted = false;
  d.calcs[Player] = [&](TaskKey, std::uint8_t) { return std::exchange(restarted, true) ? TaskStatus::Next : TaskStatus::Restart; };
  run_chain(t, d, Calc, true);
  EXPECT_EQ(d.take(), (std::vector<std::string>{"calc 6/0 0", "restart", "calc 6/0 0", "calc 10/0 0"}));
  d.draws[Player] = [&](TaskKey, std::uint8_t) { return TaskStatus::Restart; };
  run_chain(t, d, Draw, false);
  EXPECT_EQ(d.take(), (std::vector<std::string>{"draw 6/0 0", "draw 10/0 0"}));
  TaskChains empty;
  EXPECT_EQ(run_chain(empty, d, Calc, true), ChainResult::Continue);
}

TEST(TaskScheduler, RegisteringARunningTaskFailsButStillInsertsTheEntry) {
  TaskChains t;
  ScriptedDispatch d;
  register_task(t, d, Calc, 15, 0, Hud, 0);
  Expected<std::uint64_t, TaskError> inner = 0;
  d.calcs[Hud] = [&](TaskKey, std::uint8_t) {
    if (t.calc_chain.size() == 1) inner = register_task(t, d, Calc, 15, 0, Hud, 0);
    return TaskStatus::Next;
  };
  d.take();
  run_chain(t, d, Calc, true);
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().display(), "task registered while its own callback is running");
  EXPECT_EQ(t.calc_chain.size(), 2u);
  EXPECT_EQ(t.next_task_serial, 2u);
  // The refused registration ran no on-register step; the new entry ran behind the first.
  EXPECT_EQ(d.take(), (std::vector<std::string>{"calc 10/0 0", "calc 10/0 0"}));

  // An on-register failure is returned and the entry is inserted all the same.
  d.register_step = [](TaskKey) -> Expected<void, TaskError> { return fail(TaskError{"cannot load ascii.anm"}); };
  auto failed = register_task(t, d, Calc, 1, 0, TaskKind::Ascii, 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "cannot load ascii.anm");
  EXPECT_EQ(t.calc_chain.front().kind, TaskKind::Ascii);
  EXPECT_EQ(t.next_task_serial, 3u);
}

TEST(TaskSchedulerDeathTest, AStatusAboveRestartIsABrokenInvariant) {
  TaskChains t;
  ScriptedDispatch d;
  register_task(t, d, Calc, 15, 0, Hud, 0);
  d.calcs[Hud] = [](TaskKey, std::uint8_t) { return static_cast<TaskStatus>(7); };
  EXPECT_EXIT(run_chain(t, d, Calc, true), testing::ExitedWithCode(101), "status 7");
}

}  // namespace
}  // namespace velk::core::task_tests
