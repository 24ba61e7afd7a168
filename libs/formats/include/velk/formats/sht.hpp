// SHT files: the shot data of a player shot type. A 56-byte header of numbers
// for the shot type, then a table of levels, each a list of 56-byte shot
// records ended by -1. The game manager reads two per play session ("ply" NN
// "a.sht" and "ply" NN "as.sht"); the player set-up gives the fields meaning.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"

namespace velk::formats {

inline constexpr std::size_t SHT_HEADER_SIZE = 56;
inline constexpr std::size_t SHT_LEVEL_ENTRY_SIZE = 8;
inline constexpr std::size_t SHT_RECORD_SIZE = 56;
// A level whose list reaches this many records without its -1 is unterminated.
inline constexpr std::size_t SHT_MAX_LEVEL_RECORDS = 4096;
// Several levels may share one record list, so a small file could otherwise
// expand into a huge parse; a file with more records than this in all its
// levels together is treated as unterminated at the level that overflows.
inline constexpr std::size_t SHT_MAX_FILE_RECORDS = 16 * SHT_MAX_LEVEL_RECORDS;

struct ShotRecord {
  std::int32_t first = 0;  // never -1, which ends the list; low half the interval, high half the phase
  std::array<float, 2> offset{};
  std::array<float, 2> size{};
  float angle = 0.0f;
  float speed = 0.0f;
  std::uint16_t damage = 0;
  std::uint16_t star_flag = 0;
  std::uint16_t origin = 0;
  std::uint16_t shot_kind = 0;
  std::uint16_t anim = 0;
  std::uint16_t sound = 0;
  std::int32_t spawn_mode = 0;
  std::int32_t move_type = 0;
  std::int32_t kept = 0;
  std::int32_t hit_mode = 0;

  bool operator==(const ShotRecord&) const = default;
};

struct ShtLevel {
  std::vector<ShotRecord> records;
  std::int32_t value = 0;  // the level's power threshold

  bool operator==(const ShtLevel&) const = default;
};

// The levels in table order and the thirteen header values after the level
// count, at file offsets 4 to 52.
struct ShtFile {
  std::vector<ShtLevel> levels;
  float bombs_per_life = 0.0f;         // 4
  std::int32_t bomb_allowance = 0;     // 8
  float hit_size = 0.0f;               // 12
  float graze_size = 0.0f;             // 16
  float item_speed = 0.0f;             // 20
  float item_size = 0.0f;              // 24
  float collection_line = 0.0f;        // 28
  std::int32_t kept_32 = 0;            // 32
  float speed = 0.0f;                  // 36
  float focus_speed = 0.0f;            // 40
  float diagonal_speed = 0.0f;         // 44
  float focus_diagonal_speed = 0.0f;   // 48
  float kept_52 = 0.0f;                // 52

  bool operator==(const ShtFile&) const = default;
};

Expected<ShtFile, ShtError> parse_sht_file(std::span<const std::uint8_t> bytes);

}  // namespace velk::formats
