// The enemy manager's seam to the other families of the play: the script
// interpreter, the player's hit, graze, bomb-area and shot tests, the bullet
// manager's frame, sweeps and lasers, items, effects, score popups and the
// dialogue box. The enemy side reads and writes the other families' records
// directly (player, bullet manager, effect manager, ascii layer); what goes
// through here is each operation those families own, so that the enemy code
// can be stepped with a recording stand-in and the World forwards each call
// to its owner.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "velk/core/effects/effect.hpp"

namespace velk::core {

struct Enemy;
struct EnemyManager;
struct EclContext;

// What the player's shots and bomb objects did to one box this frame.
struct ShotHit {
  std::int32_t damage = 0;
  bool bomb_hit = false;  // a bomb object (or damage area) dealt some of it
  friend bool operator==(const ShotHit&, const ShotHit&) = default;
};

inline constexpr std::uint32_t EFFECT_RING_TRIES = 512;

class EnemyServices {
 public:
  virtual ~EnemyServices() = default;

  // Runs `context` of the enemy at pool index `index` for one frame through
  // the interpreter. The enemy is out of its pool slot (a placeholder stands
  // there) and the manager is out of the World for the call. Returns
  // ECL_RUN_OK, ECL_RUN_REMOVE (opcode 1: the caller removes the enemy) or
  // ECL_RUN_CONTEXT_END (a return at depth 0 in an extra context).
  virtual std::uint8_t run_script(EnemyManager& manager, Enemy& enemy, std::uint16_t index, EclContext& context) = 0;

  // Fires the enemy's recorded interval shot: its bullet fields are read
  // again into the enemy's shooter and the volley is spawned. Called with the
  // enemy out of its pool slot and its main context out of the enemy.
  virtual void fire_interval_shot(EnemyManager& manager, Enemy& enemy, std::uint16_t index) = 0;

  // One frame of the bullet manager's calc (items, bullets, lasers), for the
  // catch-up steps of the enemy calc. The bullet manager must exist.
  virtual void update_bullets() = 0;

  // The player is hit (the deathbomb window opens). The player must exist.
  virtual void player_hit() = 0;
  // Something passes through the player's graze box at (x, y); returns the
  // star items 0..3 the caller may drop.
  virtual std::int32_t player_graze(bool from_laser, bool may_drop, bool full_count, float x, float y) = 0;
  // Whether (x, y) lies in one of the player's bullet-cancel areas; a hit
  // writes that area's value into the player's `area_hit_value`.
  virtual bool in_bomb_area(float x, float y) = 0;
  // The player's shots and enemy damage areas tested against the box
  // `pos` ± `size` / 2. `star_charge` is the enemy's and is read and updated;
  // `bombing` is the player's bombing byte. Returns the damage and whether a
  // bomb dealt it.
  virtual ShotHit shots_hit_enemy(std::array<float, 3> pos, std::array<float, 2> size, std::int32_t& star_charge,
                                  bool bombing) = 0;

  // Places an item of `kind` at `pos` with the item flag value `mode`, with
  // the player's state and power.
  virtual void spawn_item(std::array<float, 3> pos, std::int32_t kind, std::int32_t mode) = 0;

  // The next free slot of the effect manager's spark ring, trying slots from
  // its cursor while `tries_left` lasts (each try costs one and moves the
  // cursor past the slot). None when no free slot was found.
  virtual std::optional<std::uint64_t> find_ring_slot(std::uint32_t& tries_left) = 0;
  // Initialises effect slot `slot` from the request.
  virtual void spawn_effect(std::uint64_t slot, const EffectSpawn& spawn) = 0;

  // The bullet manager's sweep in `mode` (1 turns bullets into items, 4
  // cancels them). The bullet manager must exist.
  virtual void sweep_bullets(std::int32_t mode) = 0;
  // Every laser cancelled into items.
  virtual void cancel_lasers() = 0;

  // A small score popup of `value` at the play-area point `pos` in `colour` (0xAARRGGBB).
  virtual void popup_small(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour) = 0;
  // A ring popup of `value` at `pos` in `colour` with `scale`.
  virtual void popup_ring(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour, float scale) = 0;

  // The dialogue box starts entry `entry`; nothing without a box or a script.
  virtual void dialogue_reset(std::int32_t entry) = 0;
};

}  // namespace velk::core
