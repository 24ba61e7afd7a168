// ECL timelines driving the enemy manager: every record of every timeline
// walked for a few seconds of play, spawning, waiting and signalling, with
// the other families behind a recording seam.
#include "enemy_arena.hpp"
#include "fuzz.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/testing/ecl_writer.hpp"
#include "velk/testing/recording_enemy_services.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  using namespace velk;
  auto file = formats::parse_ecl_file(std::vector<std::uint8_t>(data.begin(), data.end()));
  if (!file) return;
  // No placeholder kept ready: this target's enemies run no script, so no
  // run nests in another, and a ready one would leave the run's making of
  // its own placeholder unplayed.
  static fuzz::EnemyArena arena(0);
  core::EnemyManager& m = arena.start(std::make_shared<const formats::EclFile>(std::move(*file)), 1);
  core::WorldState& s = arena.world();
  testing::RecordingEnemyServices services;
  services.record = false;  // the answers are all the play needs
  // Four seconds of play: time enough for records a few seconds apart. The
  // frame counters of the first 16 frames differ from the later ones, so the
  // run goes on at least that long; after that it stops once nothing is left.
  constexpr int FRAMES = 240;
  for (int frame = 0; frame < FRAMES; ++frame) {
    m.update(s, services);
    if (frame >= 20 && fuzz::quiet(m, FRAMES - frame)) break;
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  std::vector<std::vector<std::uint8_t>> seeds = {sample_ecl()};
  EclTimelineAssembler t;
  for (std::uint16_t op = 0; op <= 17; ++op) t.at(op * 3, op, op % 4, {10.0f, 20.0f, 30, 255, 100, 4, 5});
  EclTimelineAssembler w;
  w.at(5, 14, 2).at(9, 13, 3).end();
  seeds.push_back(write_ecl({{EclAssembler().end().take()}, {t.end().take(), w.take()}}));
  return seeds;
}
