// Damage areas: the short-lived circles and rotated boxes through which the
// player's bombs act on the field. The player keeps two fixed lists of them
// (one hurts enemies, one cancels bullets); other tasks queue AreaRequests
// that the player moves into its lists at the start of its frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velk::core {

inline constexpr std::size_t DAMAGE_AREA_COUNT = 192;

struct DamageCircle {
  std::array<float, 2> pos{};
  std::array<float, 2> size{};         // box width and height (when radius is 0)
  std::array<float, 2> size_growth{};  // added to size every frame
  float radius = 0;                    // > 0: a circle; otherwise a box
  float radius_growth = 0;
  float angle = 0;  // box rotation, radians
  std::int32_t frames_left = 0;
  std::int32_t hit_value = 0;  // what a hit on a bullet area reports (the item a cancelled bullet leaves)
  std::int32_t damage = 0;     // per hit on an enemy
  std::int32_t dealt = 0;      // damage dealt (enemy areas) or hits (bullet areas)
  std::int32_t damage_cap = 0;  // > 0: no more damage once dealt reaches it
  std::int32_t period = 0;      // > 0: counts only when frames_left is a multiple of it
  std::uint8_t active = 0;
  std::uint8_t no_spark = 0;

  friend bool operator==(const DamageCircle&, const DamageCircle&) = default;
};

using DamageAreas = std::array<DamageCircle, DAMAGE_AREA_COUNT>;

// One queued area: `list` odd goes to the enemy areas, even to the bullet
// areas (2 ends the walk of the queue).
struct AreaRequest {
  std::uint8_t list = 0;
  DamageCircle circle;

  friend bool operator==(const AreaRequest&, const AreaRequest&) = default;
};

// Writes `area` (made active) into the first entry that is not active, or
// into the last entry when all are; returns the index used.
std::size_t add_area(DamageAreas& areas, const DamageCircle& area);

// One frame of every active area: inactive when frames_left < 0, otherwise
// frames_left - 1, radius and size grow, and the area ends when frames_left
// was 0 or 1 before the step.
void step_areas(DamageAreas& areas);

}  // namespace velk::core
