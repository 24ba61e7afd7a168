// The per-run block: the state of a run that outlives one play session. The
// World holds one copy, which carries it from one session to the next; during
// a session the Player holds the live copy. The game manager's start moves
// the World's copy into the new Player and its removal copies it back.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace velk::core {

// One score event of the run, appended by the enemy side.
struct ScoreEvent {
  std::uint32_t kind = 0;
  std::uint32_t value = 0;
  bool operator==(const ScoreEvent&) const = default;
};

struct RunState {
  std::vector<ScoreEvent> score_events;
  std::int64_t score = 0;
  std::pair<std::int32_t, std::int32_t> gauge_range = {-10000, 10000};
  std::pair<std::int32_t, std::int32_t> gauge_range_2 = {-8000, 8000};
  std::pair<std::int32_t, std::int32_t> gauge_range_3 = {-2000, 2000};
  std::int64_t shown_score = 0;
  std::int64_t score_step = 0;
  std::int64_t high_score = 100000;
  std::int32_t difficulty = 1;
  std::int32_t stage_graze = 0;
  std::int32_t graze = 0;
  std::int32_t point_value = 100000;
  std::int32_t stage_point_items = 0;
  std::int32_t point_items = 0;
  std::int32_t extend_index = 0;
  std::int32_t next_extend = 100;
  std::int32_t stage_stars = 0;
  std::int32_t star_quota = 0;
  std::int32_t star_tally = 0;
  float lives = 2.0f;
  float bombs = 3.0f;
  float power = 0.0f;
  std::array<std::uint8_t, 8> player_values{};
  std::int32_t frame_points = 0;
  std::array<std::uint8_t, 20> hud_values{};
  std::int32_t time_count = 0;
  std::int32_t restored_value = 0;
  std::uint32_t play_frames = 0;
  std::array<std::uint8_t, 32> run_counters{};
  std::int16_t gauge = 0;
  std::int16_t stage_start_gauge = 0;
  std::uint8_t high_score_continues = 0;
  std::uint8_t continues_used = 0;
  std::uint8_t restored_byte = 0;
  std::array<std::uint8_t, 4> kept_bytes{};
  std::uint8_t kept_byte = 0;

  bool operator==(const RunState&) const = default;
};

}  // namespace velk::core
