// The player in play on the synthetic game folder: shot type 0 shoots from
// the start and bombs at frame 100. The frame trace and the draw logs of
// frames 100 to 140 are written into the build folder for a reader.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>

#include "velk/core/effects/effect.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/play_world.hpp"

namespace velk::core {
namespace {

// Bits of one input word, which the loop combines with OR, so shooting goes on while moving and
// bombing.
constexpr std::uint16_t SHOT = 0x01;
constexpr std::uint16_t BOMB = 0x02;
constexpr std::uint16_t LEFT = 0x40;

TEST(PlayEndToEnd, BombWhileShooting) {
  auto t = testing::make_play_world({});
  World& w = *t;
  // Keeps one text per drawn frame, so frames[f] below belongs to frame f; frames 0 to 140 make
  // 141 entries.
  w.draw_log.draw_log = output::DrawLogFrames{};
  std::size_t most_shots = 0;
  for (int frame = 0; frame <= 140; ++frame) {
    std::uint16_t input = SHOT;
    // The button is held for four frames, 100 to 103, yet bombs_used must be 1 at the end: holding
    // it starts one bomb.
    if (frame >= 100 && frame < 104) input |= BOMB;
    if (frame >= 30 && frame < 40) input |= LEFT;
    testing::play_frame(w, input);
    const Player& p = *w.state.player;
    std::size_t shots = 0;
    for (const PlayerShot& s : p.shots) shots += s.shot_state != 0;
    most_shots = std::max(most_shots, shots);
    // The last frame before the bomb button goes down.
    if (frame == 99) {
      EXPECT_EQ(p.bombing, 0);
      EXPECT_EQ(p.state, player_state::PROTECTED);  // 240 frames of protection after appearing
    }
    if (frame == 100) {
      EXPECT_EQ(p.bombing, 1);
      EXPECT_EQ(p.bomb_character, 0);  // Arlen, unfocused
      EXPECT_EQ(p.bomb_duration, 200);
      EXPECT_EQ(p.run.bombs, 2.0f);
      EXPECT_EQ(p.state, player_state::PROTECTED);
      std::size_t orbs = 0;
      for (const BombObject& o : p.bomb_objects) orbs += o.state == 1;
      EXPECT_EQ(orbs, 16u);
      // An ASSERT and not an EXPECT, because back() on an empty container is undefined. The get
      // below gives null if the newest request is of another kind.
      ASSERT_FALSE(w.state.banner_requests.empty());
      const auto* spell = w.state.banner_requests.back().get<BannerRequest::PlayerSpell>();
      ASSERT_NE(spell, nullptr);
      EXPECT_EQ(spell->name_key, 3);
    }
  }
  const Player& p = *w.state.player;
  EXPECT_GT(most_shots, 0u);
  EXPECT_LT(p.pos[0], 192.0f);  // it moved left
  EXPECT_EQ(p.bombs_used, 1);
  std::size_t areas = 0;
  for (const DamageCircle& a : p.bullet_areas) areas += a.active;
  EXPECT_GT(areas, 0u);

  // Finds the directory of the running binary through Linux's /proc, so the files land there
  // whatever the working directory is.
  const auto dir = std::filesystem::canonical("/proc/self/exe").parent_path();
  const auto& frames = std::get<output::DrawLogFrames>(w.draw_log.draw_log).frames;
  ASSERT_EQ(frames.size(), 141u);
  std::ofstream dumps(dir / "play_end_to_end_bomb_frames.txt");
  for (std::size_t f = 100; f <= 140; ++f) dumps << frames[f];
  std::ofstream trace(dir / "play_end_to_end_bomb_trace.txt");
  for (const TraceRecord& r : w.state.globals.trace->records) {
    // The trace keeps x, y and bombs as the raw bits of a float in integer fields. Printed without
    // the bit_cast, 1.0f would show as 1065353216.
    trace << r.game_frame << " x=" << std::bit_cast<float>(static_cast<std::uint32_t>(r.player_x))
          << " y=" << std::bit_cast<float>(static_cast<std::uint32_t>(r.player_y)) << " state=" << r.player_state
          << " score=" << r.score << " bombs=" << std::bit_cast<float>(static_cast<std::uint32_t>(r.bombs))
          << " rng=" << r.rng_state << " draws=" << r.rng_draws << "\n";
  }
  std::cout << "frame trace and draw logs: " << (dir / "play_end_to_end_bomb_*.txt").string() << "\n";
}

}  // namespace
}  // namespace velk::core
