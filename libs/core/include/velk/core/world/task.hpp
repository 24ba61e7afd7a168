// The cooperative task scheduler of the game core. All game logic runs as
// tasks on two chains (calc, once per logic frame; draw, once per drawn frame)
// of prioritised entries. The scheduler owns only the chains: each kind keeps
// its state in a field of the World and its code is reached through a
// TaskDispatch table, so the walk can be tested with any table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velk/base/expected.hpp"

namespace velk::core {

enum class TaskKind : std::uint64_t {
  Supervisor = 0,
  FrontEnd = 1,
  Ascii = 2,
  AnmViewer = 3,
  GameManager = 4,
  ReplayManager = 5,
  Player = 6,
  BulletManager = 7,
  EnemyManager = 8,
  Stage = 9,
  Hud = 10,
  SpellBanner = 11,
  EffectManager = 12,
  ScreenEffect = 13,
};
inline constexpr std::size_t TASK_KIND_COUNT = 14;

// A task's identity. The index selects the screen effect for ScreenEffect and
// is ignored for every other kind, so the HUD is one task however many
// entries it has.
struct TaskKey {
  TaskKind kind = TaskKind::Supervisor;
  std::uint64_t index = 0;

  friend bool operator==(const TaskKey& a, const TaskKey& b) {
    return a.kind == b.kind && (a.kind != TaskKind::ScreenEffect || a.index == b.index);
  }
};

enum class Chain : std::uint8_t { Calc = 0, Draw = 1 };

struct TaskEntry {
  TaskKind kind = TaskKind::Supervisor;
  std::uint64_t index = 0;
  std::uint64_t serial = 0;    // unique per registration within one World
  std::uint16_t priority = 0;  // smaller runs first
  std::uint8_t phase = 0;      // handed to the callback; no part of the order

  TaskKey key() const { return {kind, index}; }
};

// An entry that has left its chain and whose on-remove step has not run yet.
struct RemovedTask {
  TaskKey key;
  Chain chain = Chain::Calc;
  std::uint8_t phase = 0;
};

// What a calc or draw callback returns; values above 6 are a broken invariant.
enum class TaskStatus : std::uint8_t {
  Remove = 0,
  Next = 1,
  Again = 2,
  StopChain = 3,
  Quit = 4,
  ResetToTitle = 5,
  Restart = 6,
};

// The result of walking a chain: go on, quit the game, reset to the title.
enum class ChainResult : std::uint8_t { Continue = 0, Quit = 1, ResetToTitle = 2 };

// The failure of a registration: the text of an on-register step's error, or
// the scheduler's own refusal.
struct TaskError {
  std::string message;
  std::string display() const { return message; }
};

inline constexpr const char* TASK_REGISTERED_WHILE_RUNNING = "task registered while its own callback is running";

// The scheduler's fields of the World: both chains, the deferred removals,
// the stack of executing tasks and the serial counter. Deep-copied with the
// rest of the World's state.
struct TaskChains {
  std::vector<TaskEntry> calc_chain;
  std::vector<TaskEntry> draw_chain;
  std::vector<RemovedTask> removed_tasks;
  std::vector<TaskKey> running_tasks;
  std::uint64_t next_task_serial = 0;

  std::vector<TaskEntry>& chain(Chain c) { return c == Chain::Calc ? calc_chain : draw_chain; }
  const std::vector<TaskEntry>& chain(Chain c) const { return c == Chain::Calc ? calc_chain : draw_chain; }
  bool is_running(const TaskKey& key) const;
};

// The code of the task kinds as the scheduler reaches it. The World
// implements this by a jump on the kind into each kind's module; tests fill
// it with recording stubs.
class TaskDispatch {
 public:
  virtual ~TaskDispatch() = default;

  // The kind's on-register step; only for calc registrations, and for
  // ScreenEffect on both chains. Kinds without one return success.
  virtual Expected<void, TaskError> on_register(TaskKey key, Chain chain) = 0;
  virtual TaskStatus calc(TaskKey key, std::uint8_t phase) = 0;
  // A draw callback that decides nothing else returns Next.
  virtual TaskStatus draw(TaskKey key, std::uint8_t phase) = 0;
  // The emitter pass after each draw callback, while the World's emit pass is on.
  virtual void emit(TaskKey key, std::uint8_t phase) = 0;
  // The kind's on-remove step for an entry that left the given chain.
  virtual void on_remove(TaskKey key, Chain chain, std::uint8_t phase) = 0;
  // Calc chain Restart: register pending screen effects, write a trace record.
  virtual void on_restart() = 0;
};

// Registers one entry and returns its serial. The serial is consumed and the
// entry inserted (after every entry of equal priority) even when the result
// is an error: the task's own callback is running, or its on-register step failed.
Expected<std::uint64_t, TaskError> register_task(TaskChains& tasks, TaskDispatch& code, Chain chain,
                                                 std::uint16_t priority, std::uint8_t phase, TaskKind kind,
                                                 std::uint64_t index);

// Removes every entry of the task from both chains and runs the on-remove
// steps that can run now.
void unregister_task(TaskChains& tasks, TaskDispatch& code, TaskKind kind, std::uint64_t index);

// Walks the chain once. The walk finds the current entry again by its serial
// after every callback, so callbacks may register and unregister entries on
// the chain being walked.
ChainResult run_chain(TaskChains& tasks, TaskDispatch& code, Chain chain, bool emit_pass);

// Runs the on-remove steps of removed tasks that are not executing now.
void dispatch_remove(TaskChains& tasks, TaskDispatch& code);

// Whether the kind has an on-register (on-remove) step at all; the others'
// state is built (torn down) by the code that registers (removes) them.
bool kind_has_register_step(TaskKind kind);
bool kind_has_remove_step(TaskKind kind);

}  // namespace velk::core
