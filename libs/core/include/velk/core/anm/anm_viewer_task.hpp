// The ANM viewer as a task of the World (kind 3): started in place of the
// game when the `anm` setting is given, it runs its VMs in the calc chain and
// updates their transforms in the draw chain.
#pragma once

#include <cstdint>
#include <string_view>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"

namespace velk::core {

struct World;

inline constexpr std::uint16_t ANM_VIEWER_CALC_PRIORITY = 4;
inline constexpr std::uint16_t ANM_VIEWER_DRAW_PRIORITY = 3;

// Creates the viewer from the `anm` value (placed and interrupted by the
// World's `anm_pos`, `anm_int` and `anm_mode` options), keeps it in the World
// and registers it in both chains. A failed load or registration is handed back.
Expected<void, Error> start_anm_viewer(World& world, std::string_view anm_value);

}  // namespace velk::core
