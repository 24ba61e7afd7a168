// The score record the World keeps for "score.dat": high scores, clear masks,
// spell-card histories, play counts and play time. The score file reads it
// from and writes it to the save folder through the GameHost.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velk::core {

struct World;
struct WorldState;
struct GameRng;
class GameHost;

// Hours, minutes, seconds and milliseconds of play since the file was made.
struct TotalTime {
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
  std::uint32_t seconds = 0;
  std::uint32_t millis = 0;
};

inline constexpr std::size_t SPELL_CARD_COUNT = 222;

// The score record's entry for one spell card; the 78 counts are the block
// the check byte is computed from.
struct SpellCardRecord {
  std::array<std::uint8_t, 64> practice_name{};
  std::array<std::uint8_t, 64> practice_text{};
  std::array<std::uint8_t, 48> card_name{};
  std::array<std::uint8_t, 48> second_text{};
  std::array<std::uint32_t, 13> best_bonus{};
  std::array<std::uint32_t, 13> attempts{};
  std::array<std::uint32_t, 13> captures{};
  std::array<std::uint32_t, 13> practice_best_bonus{};
  std::array<std::uint32_t, 13> practice_attempts{};
  std::array<std::uint32_t, 13> practice_captures{};
  std::uint8_t last_difficulty = 0;
  std::uint8_t check = 0;
  std::uint8_t has_record = 0;
};

struct ScoreData {
  TotalTime total_time;
  std::uint64_t play_time = 0;
  std::vector<SpellCardRecord> spell_cards = std::vector<SpellCardRecord>(SPELL_CARD_COUNT);
};

// Adds the time since `total_timer` to the total-time record and restarts the
// timer at `now_ms`; nothing is added when no time is stored or the clock went back.
void update_total_time(WorldState& state, std::uint64_t now_ms);

// Builds "score.dat" from the state (two generator draws scramble it), writes
// it through the host while saving is allowed and returns the bytes.
std::vector<std::uint8_t> write_score_dat(WorldState& state, GameRng& rng, std::uint8_t flag, GameHost& host);

// Puts the score record read from the bytes (or the default without them)
// into the World; false when the bytes were rejected.
bool load_score_dat(World& world, std::optional<std::span<const std::uint8_t>> bytes, std::uint64_t clock_ms);

}  // namespace velk::core
