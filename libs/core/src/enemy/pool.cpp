// The enemy pool: the template every spawn copies and the 480 boxes built
// once with the manager. A spawn copies the template into the first free box
// and runs the new enemy's script once at once.
#include <algorithm>

#include <fmt/format.h>

#include "velk/base/panic.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "enemy_ops.hpp"

namespace velk::core {

Enemy Enemy::make_default() {
  Enemy e;
  e.vm.reset();
  for (AnmVm& v : e.vm_extra) v.reset();
  return e;
}

namespace {

void build_pool(EnemyManager& m, std::int32_t star_charge) {
  m.template_enemy.emplace(Enemy::make_default());
  m.template_enemy->star_charge = star_charge;
  m.enemies.reserve(ENEMY_POOL_SIZE);
  for (std::size_t i = 0; i < ENEMY_POOL_SIZE; ++i) {
    auto& e = m.enemies.emplace_back(std::make_unique<Enemy>(*m.template_enemy));
    e->flags = 0;
  }
  // The lists are refilled every frame; room for the whole pool up front
  // keeps the frame free of allocations.
  for (auto& l : m.layers) l.reserve(ENEMY_POOL_SIZE);
}

}  // namespace

EnemyManager::EnemyManager() { build_pool(*this, 0); }

EnemyManager::EnemyManager(std::shared_ptr<const formats::EclFile> ecl, Player& player, std::int32_t difficulty_)
    : difficulty(difficulty_) {
  script.file = std::move(ecl);
  build_pool(*this, player.star_threshold);
  player.run.difficulty = difficulty_;
  player_pos = player.pos;
  if (script.file) {
    cursors.reserve(script.file->timelines.size());
    for (std::uint32_t offset : script.file->timelines) cursors.push_back(TimelineCursor{-999, 0.0f, 0, offset});
  }
}

void EnemyManager::out_of_pool(std::size_t index) const {
  base::panic(fmt::format("enemy index {} out of range (pool of {})", index, enemies.size()));
}

std::optional<std::uint16_t> EnemyManager::claim_free() {
  std::size_t slot = 0;
  while (slot < enemies.size() && enemies[slot]->alive()) ++slot;
  if (slot == enemies.size()) {
    pool_full = 1;
    return std::nullopt;
  }
  live_end = std::max(live_end, slot + 1);
  return static_cast<std::uint16_t>(slot);
}

std::optional<std::uint16_t> EnemyManager::spawn(const SpawnRequest& request, WorldState& world,
                                                EnemyServices& services) {
  const std::optional<std::uint16_t> slot = claim_free();
  if (!slot) return std::nullopt;
  const std::uint16_t index = *slot;
  // The template is copied into the entry's own box: a spawn allocates nothing.
  Enemy& e = *enemies[index];
  e = *template_enemy;
  e.index = index;
  if (request.mirrored != 0) e.flags |= enemy_flag::MIRRORED;
  if (request.life >= 0) e.life = request.life;
  e.pos = request.pos;
  if (request.sub >= 0) enemy_detail::start_main_sub(*this, e, request.sub);

  if (run_enemy(index, world, services) == -1) {
    remove_enemy(index, world, services);
    return std::nullopt;
  }
  Enemy& s = at(index);
  s.saved_colour = static_cast<std::int32_t>(s.vm.color);
  s.drop_item = static_cast<std::int8_t>(static_cast<std::uint8_t>(request.item & 0xFF));
  if (request.score >= 0) s.score = request.score;
  s.max_life = s.life;
  s.mark_base_life = s.life;
  return index;
}

}  // namespace velk::core
