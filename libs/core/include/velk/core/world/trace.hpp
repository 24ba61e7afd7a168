// The frame trace: a diagnostic mode that appends one fixed-size record per
// traced frame (counters, generator, player, projectile and enemy counts, the
// frame's menu and event values), and carries queues of calc numbers that
// make a traced run follow the timing of a reference run.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace velk::core {

struct World;

// 36 fields of 64 bits: an f32 in the low half with the high half zero,
// narrower integers widened by their signedness.
struct TraceRecord {
  std::uint64_t game_frame = 0;
  std::uint64_t demo_frames = 0;
  std::uint64_t replay_input = 0;
  std::uint64_t rng_state = 0;
  std::uint64_t rng_draws = 0;
  std::uint64_t player_x = 0;
  std::uint64_t player_y = 0;
  std::uint64_t player_state = 0;
  std::uint64_t score = 0;
  std::uint64_t graze = 0;
  std::uint64_t point_items = 0;
  std::uint64_t lives = 0;
  std::uint64_t bombs = 0;
  std::uint64_t power = 0;
  std::uint64_t player_gauge = 0;
  std::uint64_t time_points = 0;
  std::uint64_t bullet_count = 0;
  std::uint64_t enemy_count = 0;
  std::uint64_t shot_value = 0;
  std::uint64_t boss_active = 0;
  std::uint64_t boss_slots = 0;
  std::uint64_t mode_flags = 0;
  std::uint64_t origin = 0;  // -1 from World::trace_frame, 0 from a calc-chain Restart
  std::uint64_t zero_24 = 0;
  std::uint64_t zero_25 = 0;
  std::uint64_t calc_number = 0;
  std::uint64_t scene = 0;
  std::uint64_t zero_28 = 0;
  std::uint64_t menu_mode = 0;
  std::uint64_t menu_cursor = 0;
  std::uint64_t event_value = 0;
  std::uint64_t pause_menu = 0;
  std::uint64_t input = 0;
  std::uint64_t stage_index = 0;
  std::uint64_t stage_hold = 0;
  std::uint64_t demo_index = 0;

  // The snapshot part (the first 22 fields) of the World as it stands; reads
  // and changes nothing else.
  static TraceRecord snapshot(const World& world);

  bool operator==(const TraceRecord&) const = default;
};
static_assert(sizeof(TraceRecord) == 36 * 8);

struct TraceTriple {
  std::array<std::uint64_t, 3> calcs{};
};

struct Trace {
  std::deque<std::uint64_t> due_frames;   // ends of the Supervisor's waits
  std::deque<TraceTriple> due_triples;    // the game manager's stage holds
  std::vector<TraceRecord> records;
  std::uint64_t calc_count = 0;  // Restart records written, plus the starting value
  std::uint32_t wait_length = 14;
};

// Where a record comes from.
enum class TraceOrigin : std::uint8_t { Frame, Restart };

// Writes one complete record of the World into its trace (nothing without a
// trace state): reads and clears the frame's menu and result events; a
// Restart record then advances the calc count.
void write_trace_record(World& world, TraceOrigin origin);

}  // namespace velk::core
