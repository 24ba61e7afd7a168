// "velk.cfg": the game's own options (pad buttons, sound, display) as a fixed
// 60-byte record. The loader validates it and falls back to the defaults; every
// save writes the same layout back from the in-memory values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace velk::formats {

inline constexpr std::size_t GAME_CONFIG_SIZE = 60;
inline constexpr std::uint32_t GAME_CONFIG_FORMAT_TAG = 0x00080001;

// Upper bounds of the option bytes at offsets 28 to 38, in offset order; a
// record with any byte above its bound is rejected as a whole.
inline constexpr std::size_t GAME_CONFIG_OPTIONS_AT = 28;
inline constexpr std::array<std::uint8_t, 11> GAME_CONFIG_OPTION_BOUNDS = {6, 3, 1, 2, 1, 5, 1, 2, 2, 1, 1};

// The in-memory record: every field of the file but the format tag, at its
// file width. A default-constructed GameConfig is the game's default record
// (with music mode 1; the loader picks 2 when the music data is missing).
struct GameConfig {
  std::array<std::uint16_t, 9> button_slots = {0, 1, 2, 4, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 3};  // 0xFFFF: no button
  std::uint16_t reserved_18 = 0;
  std::uint16_t axis_threshold_x = 600;
  std::uint16_t axis_threshold_y = 600;
  std::uint8_t starting_lives = 2;   // 28: the lives shown are one more
  std::uint8_t option_29 = 3;        // 29
  std::uint8_t colour_depth = 0;     // 30
  std::uint8_t music_mode = 1;       // 31: 0 off, 1 streamed music data, 2 MIDI
  std::uint8_t sound_effects = 1;    // 32: 0 mutes the per-frame sound-effect flush
  std::uint8_t last_difficulty = 1;  // 33
  std::uint8_t window_mode = 0;      // 34
  std::uint8_t frame_skip = 0;       // 35
  std::uint8_t option_36 = 2;        // 36
  std::uint8_t slow_mode = 0;        // 37
  std::uint8_t pad_hold = 0;         // 38: the held-button rule of the input mapping
  std::uint8_t bgm_volume = 100;     // 39: percent; values above 100 act as 100
  std::uint8_t se_volume = 80;       // 40: percent
  std::array<std::uint8_t, 7> reserved_41{};
  std::array<std::uint8_t, 8> reserved_48{};
  std::uint32_t loaded_flags = 1;    // 56: bit 0 is set whenever a record is loaded

  // The record as "velk.cfg" stores it: every field at its offset, the format
  // tag at 20.
  std::array<std::uint8_t, GAME_CONFIG_SIZE> encode() const;

  // The loader's check: exactly 60 bytes, the format tag, the option bounds.
  // Any failure rejects the whole record (nullopt); a valid record is taken
  // as stored, with bit 0 of `loaded_flags` set.
  static std::optional<GameConfig> validate(std::span<const std::uint8_t> bytes);

  bool operator==(const GameConfig&) const = default;
};

}  // namespace velk::formats
