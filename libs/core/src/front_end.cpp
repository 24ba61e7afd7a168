#include "velk/core/front_end.hpp"

#include "velk/core/world_state.hpp"

namespace velk::core {

// Stand-in until the option screens keep a working copy of their own: the
// World's configuration as it is.
formats::GameConfig config_for_saving(const WorldState& state) { return state.globals.config; }

}  // namespace velk::core
