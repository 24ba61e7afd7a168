// A small play state for the enemy tests: a player, a bullet manager, an
// enemy manager over an assembled script, and the recording seam.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/testing/ecl_writer.hpp"
#include "velk/testing/recording_enemy_services.hpp"

namespace velk::core {

inline std::shared_ptr<const formats::EclFile> assemble_ecl(std::vector<testing::Bytes> timelines,
                                                            std::size_t sub_count = 4) {
  testing::EclSpec spec;
  for (std::size_t i = 0; i < sub_count; ++i) spec.subs.push_back(testing::EclAssembler().end().take());
  spec.timelines = std::move(timelines);
  auto f = formats::parse_ecl_file(testing::write_ecl(spec));
  if (!f) return nullptr;
  return std::make_shared<const formats::EclFile>(std::move(*f));
}

struct EnemyFixture {
  WorldState s;
  testing::RecordingEnemyServices svc;
  std::unique_ptr<EnemyManager> m;

  explicit EnemyFixture(std::vector<testing::Bytes> timelines = {}, std::int32_t difficulty = 1) {
    s.player.emplace();
    s.bullets.emplace();
    m = std::make_unique<EnemyManager>(assemble_ecl(std::move(timelines)), *s.player, difficulty);
  }

  Player& player() { return *s.player; }
  void frame() { m->update(s, svc); }
  void frames(int n) {
    for (int k = 0; k < n; ++k) frame();
  }
  Enemy& at(std::size_t i) { return m->at(i); }

  // A live enemy in slot `i` at (x, y) whose sprite is 32 x 32, already on
  // screen, with the direction sprites switched off. Made alive by hand, it
  // raises the pool's live end as a spawn does.
  Enemy& place(std::size_t i, float x, float y) {
    Enemy& e = at(i);
    m->live_end = std::max(m->live_end, i + 1);
    e = *m->template_enemy;
    e.index = static_cast<std::uint16_t>(i);
    e.pos = {x, y, 0.0f};
    e.draw_pos = e.pos;
    e.vm.has_sprite = 1;
    e.vm.sprite_size = {32.0f, 32.0f};
    e.flags |= enemy_flag::ENTERED_SCREEN;
    e.dir_scripts[1] = -1;
    return e;
  }
};

}  // namespace velk::core
