// The hitbox view's half that reads the game: the collision shapes of the
// player, the enemies, the bullets and the lasers as they stand after the
// logic frames, as quadrilaterals in play-area coordinates. It only reads the
// World, so replays stay the same with the view on.
#pragma once

#include <cstdint>
#include <vector>

#include "velk/render/hitbox_pass.hpp"

namespace velk {

namespace core {
struct World;
struct WorldState;
}  // namespace core

// Clears the list and, unless the mode is off (0), refills it: in mode all
// (2) the enemies, lasers and bullets first, then the graze area, in mode all
// the player's second box, and the hit box last so that it is drawn on top.
// Nothing is collected without a player; an absent manager counts as none.
void collect_hitboxes(const core::WorldState& world, std::uint8_t mode, std::vector<render::HitboxShape>& shapes);
void collect_hitboxes(const core::World& world, std::uint8_t mode, std::vector<render::HitboxShape>& shapes);

// The pass's own list and mode.
void collect_hitboxes(const core::World& world, render::HitboxPass& pass);

}  // namespace velk
