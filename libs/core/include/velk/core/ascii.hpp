// The ascii manager (task kind 2): the in-game menus (pause, continue), the
// popups' motion and the status texts of the ascii layer.
#pragma once

#include <cstdint>
#include <utility>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"

namespace velk::core {

struct World;
struct GaugeRecord;
struct AnmManager;
struct GameRng;

struct AsciiManager {
  std::uint8_t pause_state = 0;

  // Builds the manager into the World and registers its task: calc 1, draw
  // 14 (phase 0) and 20 (phase 1).
  static Expected<void, Error> create(World& world);
  // Sets up the gauge display of a session's stage title with its range.
  static void init_text_vm(GaugeRecord& gauge, AnmManager& anm, GameRng& rng, std::pair<std::int32_t, std::int32_t> range);
};

}  // namespace velk::core
