// A test World in play for the enemy family, started with the game manager's
// enemy steps: the player and the bullet manager emplaced, the sample sprites
// as "enemy.anm" and as the stage's enemy sprites in ANM slots 7 and 8, the
// enemy-clock hold cleared, the manager built and its two random draws, and
// kind 8's three entries. The kind-8 calc reaches the other families through
// a recording seam.
#pragma once

#include <cstdint>
#include <memory>

#include "velk/core/enemy/enemy_task.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/testing/recording_enemy_services.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::testing {

// The values the game manager copies into a new manager.
struct EnemyWorldStart {
  std::uint64_t stage = 0;
  std::int16_t practice_card = 0;
  std::int32_t damage_per_frame = 0;
  std::int32_t extra_steps = 0;
};

struct EnemyWorld {
  TestWorld t;
  std::shared_ptr<RecordingEnemyServices> services;
};

// Panics when a step fails (the test data is the test's own).
EnemyWorld make_enemy_world(std::shared_ptr<const formats::EclFile> ecl, EnemyWorldStart start = {});

}  // namespace velk::testing
