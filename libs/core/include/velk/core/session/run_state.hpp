// The run record: what a run carries from one stage to the next (score,
// lives, bombs, power, graze and point-item counts, the gauge and the
// continue bookkeeping). The World keeps one copy between sessions; during a
// session the player holds the live copy, which the game manager copies back
// when the session ends. The helpers here are the game's own rules for the
// displayed score, extends and the gauge.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "velk/core/world/rank.hpp"

namespace velk::core {

struct GameRng;
class SeQueue;

// Indices into `RunState::run_counters`.
inline constexpr std::size_t RUN_COUNTER_PAUSES = 0;
inline constexpr std::size_t RUN_COUNTER_STARS = 1;  // the time orbs of the run
inline constexpr std::size_t RUN_COUNTER_MISSES = 2;
inline constexpr std::size_t RUN_COUNTER_BOMBS = 3;
inline constexpr std::size_t RUN_COUNTER_LAST_SPELLS = 4;  // bombs in the deathbomb window
// The human rate is the first of these over the second: the frames played
// unfocused among the frames counted.
inline constexpr std::size_t RUN_COUNTER_HUMAN_FRAMES = 5;
inline constexpr std::size_t RUN_COUNTER_COUNTED_FRAMES = 6;
// How far the run got: the frames in which the stage ran (not held, paused,
// in the continue menu or skipped by slow mode). The result panel's
// achievement rate sets it against a whole game's count.
inline constexpr std::size_t RUN_COUNTER_PROGRESS = 7;

inline constexpr std::int64_t SCORE_MAX = 999'999'999;

// One score event of the run, appended by the enemy side.
struct ScoreEvent {
  std::uint32_t kind = 0;
  std::uint32_t value = 0;
  bool operator==(const ScoreEvent&) const = default;
};

struct RunState {
  std::vector<ScoreEvent> score_events;
  std::int64_t score = 0;
  std::pair<std::int32_t, std::int32_t> gauge_range{-10000, 10000};
  // The gauge's zone bounds, set by the shot type with the range: outside
  // gauge_range_2 (low, high) the gauge is in its outer zones, outside
  // gauge_range_3 (low2, high2) in its middle ones.
  std::pair<std::int32_t, std::int32_t> gauge_range_2{-8000, 8000};
  std::pair<std::int32_t, std::int32_t> gauge_range_3{-2000, 2000};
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
  std::int32_t stage_stars = 0;  // star items toward the stage's quota
  std::int32_t star_quota = 0;
  std::int32_t star_tally = 0;  // star items collected in the stage
  float lives = 2.0f;
  float bombs = 3.0f;
  float power = 0.0f;
  std::array<std::uint8_t, 8> player_values{};
  std::int32_t frame_points = 0;
  std::array<std::uint8_t, 20> hud_values{};
  std::int32_t time_count = 0;  // continue-menu openings; 6 on an Extra run
  std::int32_t restored_value = 0;
  std::uint32_t play_frames = 0;
  std::array<std::uint32_t, 8> run_counters{};  // 32 bytes; see RUN_COUNTER_*
  std::int16_t gauge = 0;
  std::int16_t stage_start_gauge = 0;
  std::uint8_t high_score_continues = 0;
  std::uint8_t continues_used = 0;  // continues taken in the run
  std::uint8_t restored_byte = 0;
  std::array<std::uint8_t, 4> kept_bytes{};  // no reset touches these
  std::uint8_t kept_byte = 0;

  // Every field back at its default, except the kept bytes.
  void reset_to_defaults() {
    const auto bytes = kept_bytes;
    const auto byte = kept_byte;
    *this = RunState{};
    kept_bytes = bytes;
    kept_byte = byte;
  }

  bool operator==(const RunState&) const = default;
};

// Raises (or, with a negative n, lowers) the run's star total, wrapping.
inline void add_run_stars(RunState& run, std::int32_t n) {
  run.run_counters[RUN_COUNTER_STARS] += static_cast<std::uint32_t>(n);
}

// The run's misses; a count that wrapped past the signed range reads as 0.
inline std::uint32_t run_misses(const RunState& run) {
  const std::uint32_t v = run.run_counters[RUN_COUNTER_MISSES];
  return v > 0x7FFFFFFFu ? 0u : v;
}

// The gauge an extend raises (the ascii layer's gauge of the stage title)
// moves by the rank's rule: a value within [minimum, maximum] and a carry in
// hundredths of one step.
using GaugeRecord = RankCounter;

// One roll-up step of the shown score toward the score: a 32nd of the gap,
// never smaller than the last step nor larger than 578,910, landing exactly
// on the score; a score below the shown one is reached at once.
void roll_score_display(RunState& run);

// What an extend needs besides the run record.
struct ExtendContext {
  SeQueue& se_queue;
  GaugeRecord& gauge;
  std::uint8_t& lives_flash;
  std::uint8_t& bombs_flash;
  GameRng& rng;
};

// One extend: a life (below 8), else a bomb (below 8), else nothing at all;
// when granted, 200 points, 200 hundredths on the gauge and sound effect 28.
void grant_extend(RunState& run, const ExtendContext& ctx);

// Lowers the gauge by 111 within its range.
void gauge_step_down(RunState& run);

}  // namespace velk::core
