// The laser group: the laser shooter and the enemy's laser handles.
// Not built yet: each instruction of the group is passed over (the pointer
// advances by its size), so scripts that use them still run their other
// instructions in order.
#include "exec.hpp"

namespace velk::core::ecl_detail {

Flow exec_lasers(Exec&) { return Flow::Next; }

}  // namespace velk::core::ecl_detail
