// The 60-byte configuration record: its layout, validation and encoder.
#include "velk/formats/config.hpp"

#include <cstring>

#include "velk/base/byte_reader.hpp"

namespace velk::formats {
namespace {

// The option bytes at 28..38 in offset order, so that validation, decoding and
// encoding walk one list.
template <class Config>
auto option_fields(Config& c) {
  // The pointers keep the constness of c, so encode reads and validate writes through the same
  // list. The order is the file layout: entry i is byte GAME_CONFIG_OPTIONS_AT + i, and moving one
  // would change the record's format.
  return std::array{&c.starting_lives, &c.option_29,  &c.colour_depth, &c.music_mode,
                    &c.sound_effects,  &c.last_difficulty, &c.window_mode, &c.frame_skip,
                    &c.option_36,      &c.slow_mode,  &c.pad_hold};
}

constexpr std::size_t FORMAT_TAG_AT = 20;
constexpr std::size_t AXIS_AT = 24;
constexpr std::size_t VOLUMES_AT = 39;
constexpr std::size_t RESERVED_41_AT = 41;
constexpr std::size_t RESERVED_48_AT = 48;
constexpr std::size_t LOADED_FLAGS_AT = 56;

}  // namespace

// Writes the format tag itself, so a record made here passes the tag test in validate, but option
// values are not checked against their bounds on this side.
std::array<std::uint8_t, GAME_CONFIG_SIZE> GameConfig::encode() const {
  std::array<std::uint8_t, GAME_CONFIG_SIZE> out{};
  std::uint8_t* p = out.data();
  for (std::size_t i = 0; i < button_slots.size(); ++i) base::store_u16(p + 2 * i, button_slots[i]);
  base::store_u16(p + 18, reserved_18);
  base::store_u32(p + FORMAT_TAG_AT, GAME_CONFIG_FORMAT_TAG);
  base::store_u16(p + AXIS_AT, axis_threshold_x);
  base::store_u16(p + AXIS_AT + 2, axis_threshold_y);
  const auto options = option_fields(*this);
  for (std::size_t i = 0; i < options.size(); ++i) p[GAME_CONFIG_OPTIONS_AT + i] = *options[i];
  p[VOLUMES_AT] = bgm_volume;
  p[VOLUMES_AT + 1] = se_volume;
  std::memcpy(p + RESERVED_41_AT, reserved_41.data(), reserved_41.size());
  std::memcpy(p + RESERVED_48_AT, reserved_48.data(), reserved_48.size());
  base::store_u32(p + LOADED_FLAGS_AT, loaded_flags);
  return out;
}

std::optional<GameConfig> GameConfig::validate(std::span<const std::uint8_t> bytes) {
  // The size must match exactly; both shorter and longer input is refused.
  if (bytes.size() != GAME_CONFIG_SIZE) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  if (base::load_u32(p + FORMAT_TAG_AT) != GAME_CONFIG_FORMAT_TAG) return std::nullopt;
  // Bounds are inclusive and are tested before any field is copied, so one bad option rejects the
  // record instead of being clamped.
  for (std::size_t i = 0; i < GAME_CONFIG_OPTION_BOUNDS.size(); ++i) {
    if (p[GAME_CONFIG_OPTIONS_AT + i] > GAME_CONFIG_OPTION_BOUNDS[i]) return std::nullopt;
  }

  GameConfig c;
  for (std::size_t i = 0; i < c.button_slots.size(); ++i) c.button_slots[i] = base::load_u16(p + 2 * i);
  c.reserved_18 = base::load_u16(p + 18);
  c.axis_threshold_x = base::load_u16(p + AXIS_AT);
  c.axis_threshold_y = base::load_u16(p + AXIS_AT + 2);
  const auto options = option_fields(c);
  for (std::size_t i = 0; i < options.size(); ++i) *options[i] = p[GAME_CONFIG_OPTIONS_AT + i];
  c.bgm_volume = p[VOLUMES_AT];
  c.se_volume = p[VOLUMES_AT + 1];
  std::memcpy(c.reserved_41.data(), p + RESERVED_41_AT, c.reserved_41.size());
  std::memcpy(c.reserved_48.data(), p + RESERVED_48_AT, c.reserved_48.size());
  // Bit 0 is set on every record that loads, so encoding a validated record can differ from its
  // source in that bit: stored flags 4 come back as 5.
  c.loaded_flags = base::load_u32(p + LOADED_FLAGS_AT) | 1u;
  return c;
}

}  // namespace velk::formats
