// Bullets in play on the synthetic game folder: a 24-way ring every 10
// frames from (192, 96) for 600 frames, the field swept at frame 400. The
// frame trace and the draw log of frame 300 are written into the build
// folder for a reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/play_world.hpp"

namespace velk::core {
namespace {

TEST(PlayEndToEnd, BulletRing) {
  auto t = testing::make_play_world({});
  World& w = *t;
  WorldState& s = w.state;
  BulletShooter ring;
  ring.pos = {192, 96};
  ring.aim_mode = static_cast<std::uint16_t>(AimMode::Ring);
  ring.ways = 24;
  ring.layers = 1;
  ring.speed1 = 2;
  ring.speed2 = 2;
  ring.bullet_type = 3;
  ring.flags = BULLET_FLAG_SHOOT_SE;
  ring.shoot_se = 3;
  const auto dir = std::filesystem::canonical("/proc/self/exe").parent_path();
  std::string frame_300;
  for (int frame = 0; frame < 600; ++frame) {
    if (frame % 10 == 0) s.bullets->spawn(s.anm, ring, s.player->pos, s.se_queue, s.rng);
    if (frame == 400) s.bullets->sweep(s.anm, s.rng, *s.player, 1);
    if (frame == 300) w.draw_log.draw_log = output::DrawLogFrames{};
    testing::play_frame(w, 0);
    if (frame == 300) {
      const auto& frames = std::get<output::DrawLogFrames>(w.draw_log.draw_log).frames;
      ASSERT_EQ(frames.size(), 1u);
      frame_300 = frames[0];
      w.draw_log.draw_log = output::DrawLogOff{};
    }
  }
  const auto& records = s.globals.trace->records;
  ASSERT_EQ(records.size(), 600u);
  // The count rises while rings leave the area more slowly than they come.
  EXPECT_GT(records[100].bullet_count, records[20].bullet_count);
  EXPECT_GT(records[399].bullet_count, 24u);
  // The sweep turns every bullet into an item; the next rings cancel at once.
  EXPECT_LT(records[400].bullet_count, records[399].bullet_count);
  EXPECT_GT(s.bullets->items.collected + s.bullets->items.active.size(), 0u);
  EXPECT_EQ(s.bullets->spawn_calls, 60u);
  // The synthetic bullet scripts leave the sprites' option word clear: the
  // bullets keep their upright sprites, none is turned to its heading.
  EXPECT_NE(frame_300.find("\nR "), std::string::npos);
  EXPECT_EQ(frame_300.find("\nQ "), std::string::npos);

  std::ofstream(dir / "bullet_ring_frame_300.txt") << frame_300;
  std::ofstream trace(dir / "bullet_ring_trace.txt");
  for (const TraceRecord& r : records) {
    trace << r.game_frame << " bullets=" << r.bullet_count << " state=" << r.player_state << " score=" << r.score
          << " rng=" << r.rng_state << " draws=" << r.rng_draws << "\n";
  }
  std::cout << "frame trace and draw log: " << (dir / "bullet_ring_*.txt").string() << "\n";
}

}  // namespace
}  // namespace velk::core
