/*
 * Builds a fresh Supervisor in the World's state, replacing any earlier one, then registers its
 * calc and draw entries in table order; a refusal ends the loop and leaves the earlier entries
 * registered.
 */
#include "velk/core/supervisor.hpp"

#include "velk/core/world.hpp"

namespace velk::core {

Expected<void, Error> Supervisor::start(World& world) {
  Supervisor& s = world.state.supervisor.emplace();
  s.slot_test = world.options.slot_test;
  struct Entry {
    Chain chain;
    std::uint16_t priority;
    std::uint8_t phase;
  };
  static constexpr Entry ENTRIES[] = {{Chain::Calc, 0, 0}, {Chain::Draw, 0, 0}, {Chain::Draw, 2, 2}, {Chain::Draw, 16, 16}};
  for (const Entry& e : ENTRIES) {
    auto r = world.register_task(e.chain, e.priority, e.phase, TaskKind::Supervisor);
    if (!r) return fail(Error(r.error().display()));
  }
  return {};
}

}  // namespace velk::core
