/*
 * Sets up a test world with just enough in it to run enemies from a given script. It creates the
 * player and bullets, installs the enemy tasks with recording services, loads the sprites, then
 * builds the enemy manager and registers its tasks. The services are handed back with the world,
 * so a test can look at what the enemies asked for.
 */
#include "velk/testing/enemy_world.hpp"

#include <tuple>

#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/anm_writer.hpp"

namespace velk::testing {

namespace {
constexpr const char* STAGE_ENEMY_SPRITES = "stg1enm.anm";
}

EnemyWorld make_enemy_world(std::shared_ptr<const formats::EclFile> ecl, EnemyWorldStart start) {
  TestWorldSetup setup;
  setup.files.push_back(ArchiveMember{"enemy.anm", sample_anm()});
  setup.files.push_back(ArchiveMember{STAGE_ENEMY_SPRITES, sample_anm()});
  EnemyWorld w{make_test_world(std::move(setup)), std::make_shared<RecordingEnemyServices>()};
  core::World& world = *w.t;
  core::WorldState& s = world.state;
  // Must come before the enemy manager, which is built from *s.player.
  s.player.emplace();
  s.bullets.emplace();
  core::install_enemy_tasks(world.task_code, w.services);

  const formats::GameContent& c = *world.content;
  // Both slots get the same sample sprites under different names.
  for (auto [slot, name] : {std::pair{std::uint64_t{7}, "enemy.anm"}, std::pair{std::uint64_t{8}, STAGE_ENEMY_SPRITES}}) {
    if (auto r = s.anm.load(world.draw_list, c.source, c.overrides.get(), slot, name); !r)
      base::panic("test enemy world: " + r.error().display());
  }
  s.enemy_clock_hold = 0;
  auto& m = s.enemies.emplace(std::move(ecl), *s.player, s.globals.difficulty);
  m.stage = start.stage;
  m.practice_card = start.practice_card;
  m.damage_per_frame = start.damage_per_frame;
  m.extra_steps = start.extra_steps;
  // Two draws from the world's generator, giving 0 to 2 and 0 to 7. Adding, dropping or swapping a
  // draw changes everything random that follows for a given seed.
  m.kill_count = static_cast<std::uint16_t>(s.rng.next_u16() % 3);
  m.drop_cursor = static_cast<std::uint16_t>(s.rng.next_u16() & 7);
  // One task kind is registered three times: once for calculation and twice for drawing, where the
  // phase tells the two passes apart.
  for (auto [chain, priority, phase] : {std::tuple{core::Chain::Calc, std::uint16_t{11}, std::uint8_t{0}},
                                        std::tuple{core::Chain::Draw, std::uint16_t{8}, std::uint8_t{0}},
                                        std::tuple{core::Chain::Draw, std::uint16_t{11}, std::uint8_t{1}}}) {
    if (auto r = world.register_task(chain, priority, phase, core::TaskKind::EnemyManager); !r)
      base::panic("test enemy world: " + r.error().display());
  }
  return w;
}

}  // namespace velk::testing
