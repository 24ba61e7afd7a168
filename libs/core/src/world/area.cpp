/*
 * Places damage circles in a fixed set of slots and ages them.
 */
#include "velk/core/world/area.hpp"

#include "velk/base/cast.hpp"

namespace velk::core {

std::size_t add_area(DamageAreas& areas, const DamageCircle& area) {
  // If no earlier slot is free, the last is overwritten, even when active.
  std::size_t i = 0;
  while (i < DAMAGE_AREA_COUNT - 1 && areas[i].active == 1) ++i;
  areas[i] = area;
  areas[i].active = 1;
  return i;
}

void step_areas(DamageAreas& areas) {
  for (DamageCircle& a : areas) {
    if (a.active == 0) continue;
    if (a.frames_left < 0) {
      a.active = 0;
      continue;
    }
    // The old count decides: an area with 1 left grows once more, then ends.
    const std::int32_t before = a.frames_left;
    a.frames_left = base::wrapping_sub(a.frames_left, 1);
    a.radius += a.radius_growth;
    a.size[0] += a.size_growth[0];
    a.size[1] += a.size_growth[1];
    if (before <= 1) a.active = 0;
  }
}

}  // namespace velk::core
