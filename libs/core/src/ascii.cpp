// The ascii manager's set-up.
//
// Minimal until the in-game overlays land: the manager is built and its
// task registered at its priorities; the menus and popups are theirs.
#include "velk/core/ascii.hpp"

#include <tuple>

#include "velk/core/run_state.hpp"
#include "velk/core/world.hpp"

namespace velk::core {

Expected<void, Error> AsciiManager::create(World& world) {
  world.state.ascii.emplace();
  for (auto [chain, priority, phase] : {std::tuple{Chain::Calc, 1, 0}, std::tuple{Chain::Draw, 14, 0}, std::tuple{Chain::Draw, 20, 1}}) {
    auto r = world.register_task(chain, static_cast<std::uint16_t>(priority), static_cast<std::uint8_t>(phase), TaskKind::Ascii);
    if (!r) return fail(Error(r.error().display()));
  }
  return {};
}

}  // namespace velk::core
