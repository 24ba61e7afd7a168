// The spell-card banner's set-up (task kind 11).
//
// Minimal until the banner's frame lands: the queued requests are dropped,
// the state built and the task registered at its priorities.
#include "velk/core/spell_banner.hpp"

#include "velk/core/world.hpp"

namespace velk::core {

Expected<TaskKey, Error> SpellBanner::create(World& world) {
  world.state.banner_requests.clear();
  world.state.spell_banner.emplace();
  for (auto [chain, priority] : {std::pair{Chain::Calc, 12}, std::pair{Chain::Draw, 15}}) {
    auto r = world.register_task(chain, static_cast<std::uint16_t>(priority), 0, TaskKind::SpellBanner);
    if (!r) return fail(Error(r.error().display()));
  }
  return TaskKey{TaskKind::SpellBanner, 0};
}

}  // namespace velk::core
