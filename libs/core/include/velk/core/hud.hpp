// The HUD (task kind 10): the sidebar with score, lives, bombs and power, the
// banners and the boss gauge; and the parts of it carried across a stage change.
#pragma once

#include <cstdint>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/anmvm.hpp"
#include "velk/core/task.hpp"

namespace velk::core {

struct World;

struct Hud {
  std::uint8_t tally_state = 0;
  std::uint8_t no_restore = 0;
  AnmVm capture_frame;  // the stage-clear picture's sprite
  std::int32_t timer = 0;

  // Builds the dialogue box and the HUD into the World and registers the HUD
  // task (calc 15, draw 17); `run_start` keeps the previous stage's display
  // from being restored.
  static Expected<TaskKey, Error> create(World& world, bool run_start);
};

// HUD parts carried across a stage change.
struct SavedHud {
  std::uint8_t tally_state = 0;
};

}  // namespace velk::core
