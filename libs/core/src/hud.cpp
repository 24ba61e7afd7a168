// The HUD's set-up.
//
// Minimal until the in-game overlays land: the dialogue box and the HUD are
// built and the task registered at its priorities.
#include "velk/core/hud.hpp"

#include "velk/core/dialogue.hpp"
#include "velk/core/world.hpp"

namespace velk::core {

Expected<TaskKey, Error> Hud::create(World& world, bool run_start) {
  world.state.dialogue_box.emplace();
  Hud& hud = world.state.hud.emplace();
  hud.tally_state = 2;
  hud.no_restore = run_start ? 1 : 0;
  for (auto [chain, priority] : {std::pair{Chain::Calc, 15}, std::pair{Chain::Draw, 17}}) {
    auto r = world.register_task(chain, static_cast<std::uint16_t>(priority), 0, TaskKind::Hud);
    if (!r) return fail(Error(r.error().display()));
  }
  return TaskKey{TaskKind::Hud, 0};
}

}  // namespace velk::core
