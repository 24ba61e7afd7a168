// The ascii manager (task kind 2): the in-game menus (pause, continue), the
// popups' motion and the status texts of the ascii layer.
#pragma once

#include <cstdint>

namespace velk::core {

struct AsciiManager {
  std::uint8_t pause_state = 0;
};

}  // namespace velk::core
