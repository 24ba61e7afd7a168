// The spell-card banner's set-up (task kind 11).
//
// Minimal until the in-game overlays land: the queued requests are dropped,
// the state built and the task registered at its priorities.
#include "velk/core/dialogue.hpp"

#include "velk/core/world.hpp"

namespace velk::core {

Expected<TaskKey, Error> Dialogue::create(World& world) {
  world.state.dialogue_requests.clear();
  world.state.dialogue.emplace();
  for (auto [chain, priority] : {std::pair{Chain::Calc, 12}, std::pair{Chain::Draw, 15}}) {
    auto r = world.register_task(chain, static_cast<std::uint16_t>(priority), 0, TaskKind::Dialogue);
    if (!r) return fail(Error(r.error().display()));
  }
  return TaskKey{TaskKind::Dialogue, 0};
}

}  // namespace velk::core
