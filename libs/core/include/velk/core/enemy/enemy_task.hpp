// Task kind 8 in the World: its calc, draw and remove entries (the game
// manager registers them when a stage starts), and the World's side of the
// enemy seam, which forwards each operation to the family that owns it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "velk/core/enemy/enemy_services.hpp"

namespace velk::core {

struct World;
struct TaskTable;

// Registers kind 8's calc, draw and remove code in the table. The calc
// reaches the other families through `services` when one is given (tests put
// a recording stand-in there), else through the World's own.
void install_enemy_tasks(TaskTable& table, std::shared_ptr<EnemyServices> services = {});

// The kind-8 calc: the pending extra steps (each an enemy frame and a bullet
// frame), the regular enemy frame, then the player's continue request passed
// on to the World.
void enemy_calc(World& world, EnemyServices& services);

// The kind-8 draw preparation for one pass (0 below the player, 1 above).
void prepare_enemy_draw(World& world, std::uint8_t pass);

// The World's side of the enemy seam. Each call goes to its owner: the
// player, the bullet manager, the items, the effects, the ascii layer and the
// dialogue box; an owner the World does not hold yet makes the call do
// nothing (and answer none, zero or false).
class WorldEnemyServices : public EnemyServices {
 public:
  explicit WorldEnemyServices(World& world) : world_(world) {}

  std::uint8_t run_script(EnemyManager& manager, Enemy& enemy, std::uint16_t index, EclContext& context) override;
  void fire_interval_shot(EnemyManager& manager, Enemy& enemy, std::uint16_t index) override;
  void update_bullets() override;
  void player_hit() override;
  std::int32_t player_graze(bool from_laser, bool may_drop, bool full_count, float x, float y) override;
  bool in_bomb_area(float x, float y) override;
  ShotHit shots_hit_enemy(std::array<float, 3> pos, std::array<float, 2> size, std::int32_t& star_charge,
                          bool bombing) override;
  void spawn_item(std::array<float, 3> pos, std::int32_t kind, std::int32_t mode) override;
  std::optional<std::uint64_t> find_ring_slot(std::uint32_t& tries_left) override;
  void spawn_effect(std::uint64_t slot, const EffectSpawn& spawn) override;
  void sweep_bullets(std::int32_t mode) override;
  void cancel_lasers() override;
  void popup_small(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour) override;
  void popup_ring(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour, float scale) override;
  void dialogue_reset(std::int32_t entry) override;

 private:
  World& world_;
};

}  // namespace velk::core
