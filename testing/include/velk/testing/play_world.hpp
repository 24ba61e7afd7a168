// A World in play on the synthetic game folder, standing in for the game
// session's start and the replay task: the player's and the effects' sprite
// files loaded, the shot type installed, the player and effect tasks
// registered (and the bullet manager with task kind 7), and each frame driven by scripted input.
#pragma once

#include <cstdint>

#include "velk/testing/test_world.hpp"

namespace velk::testing {

struct PlayWorldSetup {
  std::uint8_t shot_type = 0;
  std::int32_t difficulty = 1;
  bool trace = true;  // keep the frame trace
  core::CoreOptions options;
  bool bullets = true;  // build the bullet manager and register task kind 7
};

// Builds the World; a missing or broken game file throws std::runtime_error.
TestWorld make_play_world(const PlayWorldSetup& setup = {});

// Fills every pool of the play beside a play world's player: 1535 bullets
// turning in place with behaviour lists in the upper field, 256 active
// lasers along the top edge, 2096 items falling from far above and every
// effect slot live. None of them reaches the player at its start.
void fill_bullet_field(core::World& world);

// One logic frame and one drawn frame with `input` as this frame's game input.
void play_frame(core::World& world, std::uint16_t input);

}  // namespace velk::testing
