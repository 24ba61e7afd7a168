#include "velk/core/front_end.hpp"

#include "velk/core/world.hpp"
#include "velk/core/world_state.hpp"

namespace velk::core {

// Stand-in until the option screens keep a working copy of their own: the
// World's configuration as it is.
formats::GameConfig config_for_saving(const WorldState& state) { return state.globals.config; }

// Minimal until the front-end screens land: the room becomes front-end screen
// 4 and the front-end task is registered at its priorities.
Expected<void, Error> MusicRoom::open(Supervisor&, World& world, MusicRoom room) {
  world.state.front_end = Box<MusicRoom>(std::make_unique<MusicRoom>(room));
  for (auto [chain, priority] : {std::pair{Chain::Calc, 4}, std::pair{Chain::Draw, 3}}) {
    auto r = world.register_task(chain, static_cast<std::uint16_t>(priority), 0, TaskKind::FrontEnd);
    if (!r) return fail(Error(r.error().display()));
  }
  return {};
}


}  // namespace velk::core
