// The game manager's and the supervisor's registration of a task's calc and
// draw entries, failing on the first entry the World refuses.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <tuple>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core::session_detail {

inline Error registration_error(const TaskError& e) { return Error(e.display()); }

inline Expected<void, Error> register_entries(
    World& world, TaskKind kind, std::initializer_list<std::tuple<Chain, std::uint16_t, std::uint8_t>> entries) {
  for (auto [chain, priority, phase] : entries) {
    auto r = world.register_task(chain, priority, phase, kind);
    if (!r) return fail(registration_error(r.error()));
  }
  return {};
}

}  // namespace velk::core::session_detail
