// The game manager (task kind 4): the referee of a play session, with the
// replay manager's state boxed inside it.
#pragma once

#include <cstdint>
#include <vector>

#include "velk/core/box.hpp"
#include "velk/core/replay.hpp"
#include "velk/core/task.hpp"

namespace velk::core {

struct GameManager {
  std::vector<TaskKey> tasks;
  std::int32_t intro_end_frame = 31;
  Box<ReplayState> replay;
  std::uint32_t flags = 0;
};

}  // namespace velk::core
