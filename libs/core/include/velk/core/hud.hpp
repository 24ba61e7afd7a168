// The HUD (task kind 10): the sidebar with score, lives, bombs and power, the
// banners and the boss gauge; and the parts of it carried across a stage change.
#pragma once

#include <cstdint>

namespace velk::core {

struct Hud {
  std::uint8_t tally_state = 0;
  std::uint8_t no_restore = 0;
};

// HUD parts carried across a stage change.
struct SavedHud {
  std::uint8_t tally_state = 0;
};

}  // namespace velk::core
