// The player (task kind 6): the character the pad steers, with its score
// block, lives, bombs, power and the run record kept between stages.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "velk/core/run_state.hpp"

namespace velk::core {

struct Player {
  float x = 0;
  float y = 0;
  std::uint8_t state = 0;  // 2 while being hit
  std::uint64_t score = 0;  // units of ten points
  std::uint64_t shown_score = 0;
  std::int32_t graze = 0;
  std::int32_t point_items = 0;
  float lives = 0;
  float bombs = 0;
  float power = 0;
  std::int16_t gauge = 0;
  std::int32_t time_points = 0;
  std::uint32_t game_frames = 0;
  RunState run;
};

}  // namespace velk::core
