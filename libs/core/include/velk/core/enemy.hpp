// The enemy manager (task kind 8): the enemies of the stage, the boss and the
// spell-card state, driven by the stage's enemy script.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velk::formats {
struct EclFile;
}

namespace velk::core {

inline constexpr std::uint64_t ENEMY_ACTIVE = 1;  // bit 0 of an enemy's flag word
inline constexpr std::uint64_t NO_BOSS = ~std::uint64_t{0};

struct Enemy {
  std::uint64_t flags = 0;
  float x = 0;
  float y = 0;
};

struct EnemyManager {
  std::vector<Enemy> enemies;
  std::uint64_t boss = NO_BOSS;  // all ones: no current boss
  std::uint16_t boss_index = 0;
  std::array<std::uint16_t, 4> boss_slots{};
  std::shared_ptr<const formats::EclFile> script;
  // While any is set, a fast replay runs no extra logic frame.
  std::array<std::uint8_t, 4> busy_flags{};
};

}  // namespace velk::core
