#include "velk/core/world.hpp"

namespace velk::core {

// Each kind's module adds its entry here as it is built.
TaskTable default_task_table() { return TaskTable{}; }

}  // namespace velk::core
