// A test World in play for the enemy family: the player and the bullet
// manager emplaced, the sample sprites as "enemy.anm" and the stage's enemy
// sprites, and the enemy task started the way the game manager starts it.
// The kind-8 calc reaches the other families through a recording seam.
#pragma once

#include <memory>

#include "velk/core/enemy_task.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/testing/recording_enemy_services.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::testing {

inline constexpr const char* TEST_STAGE_ENEMY_SPRITES = "stg1enm.anm";

struct EnemyWorld {
  TestWorld t;
  std::shared_ptr<RecordingEnemyServices> services;
};

// Panics when the start fails (the test data is the test's own).
EnemyWorld make_enemy_world(std::shared_ptr<const formats::EclFile> ecl, core::EnemyTaskStart start = {});

}  // namespace velk::testing
