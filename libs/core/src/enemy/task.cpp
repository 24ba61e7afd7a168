// Task kind 8: the enemy manager's calc, its two draw passes around the
// player and the unloading of the enemy sprites.
#include "velk/core/enemy/enemy_task.hpp"

#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {

namespace {

constexpr std::uint64_t ENEMY_SPRITE_SLOT = 7;
constexpr std::uint64_t STAGE_ENEMY_SPRITE_SLOT = 8;

// The manager is out of the World while its own code runs, and goes back
// when the call ends.
struct TakenManager {
  World& world;
  std::unique_ptr<EnemyManager> manager;
  explicit TakenManager(World& w) : world(w), manager(w.state.enemies.take()) {
    if (!manager) base::panic("enemy manager");
  }
  ~TakenManager() { world.state.enemies.put(std::move(manager)); }
  TakenManager(const TakenManager&) = delete;
  TakenManager& operator=(const TakenManager&) = delete;
};

}  // namespace

void enemy_calc(World& world, EnemyServices& services) {
  {
    TakenManager t(world);
    const std::int32_t extra = t.manager->extra_steps;
    t.manager->extra_steps = 0;
    for (std::int32_t k = 0; k < extra; ++k) {
      t.manager->update(world.state, services);
      if (!world.state.bullets) base::panic("bullet manager");
      services.update_bullets();
    }
    t.manager->update(world.state, services);
  }
  if (!world.state.player) base::panic("no player in this Sys");
  Player& p = *world.state.player;
  const std::uint8_t request = p.game_over;
  p.game_over = 0;
  if (request != 0) world.state.globals.continue_menu = true;
}

void install_enemy_tasks(TaskTable& table, std::shared_ptr<EnemyServices> services) {
  KindCode& k = table[TaskKind::EnemyManager];
  k.calc = [services](World& w, TaskKey, std::uint8_t) {
    if (services) {
      enemy_calc(w, *services);
    } else {
      WorldEnemyServices own(w);
      enemy_calc(w, own);
    }
    return TaskStatus::Next;
  };
  k.draw = [](World& w, TaskKey, std::uint8_t phase) {
    prepare_enemy_draw(w, phase);
    return TaskStatus::Next;
  };
  k.on_remove = [](World& w, TaskKey, Chain chain, std::uint8_t) {
    if (chain != Chain::Calc) return;
    w.state.anm.unload(w.draw_list, ENEMY_SPRITE_SLOT);
    w.state.anm.unload(w.draw_list, STAGE_ENEMY_SPRITE_SLOT);
  };
}

}  // namespace velk::core
