/*
 * Runs two ordered task chains, Calc and Draw, calling each entry's code through TaskDispatch.
 * That code may register or remove tasks, so the loop works on a copy of the entry and finds its
 * place again by serial number. Removal has two steps: the entry leaves its chain and is queued in
 * removed_tasks, then dispatch_remove calls the remove step once the key is no longer in
 * running_tasks.
 */
#include "velk/core/world/task.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velk/base/panic.hpp"

namespace velk::core {
namespace {

// Pushes a key for the duration of one scheduler call into a kind's code.
class Running {
 public:
  Running(TaskChains& t, TaskKey key) : t_(t) { t_.running_tasks.push_back(key); }
  ~Running() {
    if (!t_.running_tasks.empty()) t_.running_tasks.pop_back();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  TaskChains& t_;
};

std::size_t find_serial(const std::vector<TaskEntry>& chain, std::uint64_t serial, bool& found) {
  for (std::size_t p = 0; p < chain.size(); ++p) {
    if (chain[p].serial == serial) {
      found = true;
      return p;
    }
  }
  found = false;
  return 0;
}

// A status past Restart would match no case in run_chain and leave its index unmoved, so it panics
// here.
TaskStatus checked(TaskStatus s) {
  if (static_cast<std::uint8_t>(s) > static_cast<std::uint8_t>(TaskStatus::Restart)) {
    base::panic(fmt::format("task callback returned status {}", static_cast<unsigned>(s)));
  }
  return s;
}

}  // namespace

bool TaskChains::is_running(const TaskKey& key) const {
  return std::find(running_tasks.begin(), running_tasks.end(), key) != running_tasks.end();
}

bool kind_has_register_step(TaskKind kind) {
  switch (kind) {
    case TaskKind::AnmViewer:
    case TaskKind::ReplayManager:
    case TaskKind::Player:
    case TaskKind::BulletManager:
    case TaskKind::EnemyManager:
    case TaskKind::Stage: return false;
    default: return true;
  }
}

bool kind_has_remove_step(TaskKind kind) {
  switch (kind) {
    case TaskKind::Supervisor:
    case TaskKind::Ascii:
    case TaskKind::AnmViewer:
    case TaskKind::ReplayManager: return false;
    default: return true;
  }
}

// The serial is used up and the entry inserted even when an error is returned: the error says that
// the register step failed, or was skipped because the key was already running.
Expected<std::uint64_t, TaskError> register_task(TaskChains& tasks, TaskDispatch& code, Chain chain,
                                                 std::uint16_t priority, std::uint8_t phase, TaskKind kind,
                                                 std::uint64_t index) {
  const std::uint64_t serial = tasks.next_task_serial++;
  const TaskKey key{kind, index};
  Expected<std::uint64_t, TaskError> result = serial;
  if (tasks.is_running(key)) {
    result = fail(TaskError{TASK_REGISTERED_WHILE_RUNNING});
  } else {
    Running running(tasks, key);
    // A task with entries on both chains gets its register step from the Calc one only; a
    // ScreenEffect gets it for each chain.
    const bool step = kind_has_register_step(kind) && (chain == Chain::Calc || kind == TaskKind::ScreenEffect);
    if (step) {
      if (auto r = code.on_register(key, chain); !r) result = fail(std::move(r.error()));
    }
  }
  // Looked up after on_register, which may itself have changed the chain. Equal priorities keep
  // their order of registration: a new 5 in 3, 5, 7 goes between 5 and 7.
  auto& entries = tasks.chain(chain);
  const auto at = std::find_if(entries.begin(), entries.end(), [&](const TaskEntry& e) { return e.priority > priority; });
  entries.insert(at, TaskEntry{kind, index, serial, priority, phase});
  return result;
}

void dispatch_remove(TaskChains& tasks, TaskDispatch& code) {
  std::size_t j = 0;
  while (j < tasks.removed_tasks.size()) {
    const RemovedTask r = tasks.removed_tasks[j];
    // A task still inside one of its own calls stays queued until a later dispatch_remove finds it
    // finished.
    if (tasks.is_running(r.key)) {
      ++j;
      continue;
    }
    // Erased before the step runs, so a nested dispatch_remove cannot run the same removal twice.
    tasks.removed_tasks.erase(tasks.removed_tasks.begin() + static_cast<std::ptrdiff_t>(j));
    {
      Running running(tasks, r.key);
      const bool step = kind_has_remove_step(r.key.kind) && (r.chain == Chain::Calc || r.key.kind == TaskKind::ScreenEffect);
      if (step) code.on_remove(r.key, r.chain, r.phase);
    }
    // The step may have changed the list: look at it again from the start.
    j = 0;
  }
}

// Takes out every entry of the key on both chains first and runs the remove steps afterwards,
// since a step may change the chains and invalidate the iterator.
void unregister_task(TaskChains& tasks, TaskDispatch& code, TaskKind kind, std::uint64_t index) {
  const TaskKey key{kind, index};
  for (Chain c : {Chain::Calc, Chain::Draw}) {
    auto& entries = tasks.chain(c);
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->key() == key) {
        tasks.removed_tasks.push_back(RemovedTask{it->key(), c, it->phase});
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  dispatch_remove(tasks, code);
}

ChainResult run_chain(TaskChains& tasks, TaskDispatch& code, Chain chain, bool emit_pass) {
  std::size_t i = 0;
  while (i < tasks.chain(chain).size()) {
    const TaskEntry entry = tasks.chain(chain)[i];
    TaskStatus status;
    {
      Running running(tasks, entry.key());
      if (chain == Chain::Calc) {
        status = checked(code.calc(entry.key(), entry.phase));
      } else {
        status = checked(code.draw(entry.key(), entry.phase));
        // Comes before the status is acted on, so a task that asks for its removal still emits in
        // this pass.
        if (emit_pass) code.emit(entry.key(), entry.phase);
      }
    }
    // Running has ended by now, so a removal the task queued for itself can go through.
    dispatch_remove(tasks, code);

    bool found = false;
    const std::size_t p = find_serial(tasks.chain(chain), entry.serial, found);
    switch (status) {
      case TaskStatus::Remove:
        if (found) {
          auto& entries = tasks.chain(chain);
          entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(p));
          tasks.removed_tasks.push_back(RemovedTask{entry.key(), chain, entry.phase});
          dispatch_remove(tasks, code);
          i = p;
        }
        break;
      // If only this entry was erased, its successor has moved into slot i, so i must stay.
      case TaskStatus::Next: i = found ? p + 1 : i; break;
      case TaskStatus::Again: i = found ? p : i; break;
      case TaskStatus::StopChain: return ChainResult::Continue;
      case TaskStatus::Quit: return ChainResult::Quit;
      case TaskStatus::ResetToTitle: return ChainResult::ResetToTitle;
      case TaskStatus::Restart:
        // Draw treats Restart like Next; Calc starts again from its first entry within the same
        // call.
        if (chain == Chain::Draw) {
          i = found ? p + 1 : i;
        } else {
          code.on_restart();
          i = 0;
        }
        break;
    }
  }
  return ChainResult::Continue;
}

}  // namespace velk::core
