#include "velk/testing/enemy_world.hpp"

#include "velk/base/panic.hpp"
#include "velk/core/bullet.hpp"
#include "velk/core/player.hpp"
#include "velk/core/world.hpp"
#include "velk/testing/anm_writer.hpp"

namespace velk::testing {

EnemyWorld make_enemy_world(std::shared_ptr<const formats::EclFile> ecl, core::EnemyTaskStart start) {
  TestWorldSetup setup;
  setup.files.push_back(ArchiveMember{"enemy.anm", sample_anm()});
  setup.files.push_back(ArchiveMember{TEST_STAGE_ENEMY_SPRITES, sample_anm()});
  EnemyWorld w{make_test_world(std::move(setup)), std::make_shared<RecordingEnemyServices>()};
  core::World& world = *w.t;
  world.state.player.emplace();
  world.state.bullets.emplace();
  core::install_enemy_tasks(world.task_code, w.services);
  start.ecl = std::move(ecl);
  if (start.stage_sprites.empty()) start.stage_sprites = TEST_STAGE_ENEMY_SPRITES;
  if (auto r = core::start_enemy_task(world, start); !r) base::panic("test enemy task: " + r.error().display());
  return w;
}

}  // namespace velk::testing
