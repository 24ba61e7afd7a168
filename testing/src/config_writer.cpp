/*
 * Encodes a game config into its byte record and supplies a sample to encode.
 */
#include "velk/testing/config_writer.hpp"

namespace velk::testing {

Bytes write_config(const formats::GameConfig& config) {
  const auto record = config.encode();
  return {record.begin(), record.end()};
}

formats::GameConfig sample_config() {
  formats::GameConfig c;
  // Two slots hold 0xFFFF beside ordinary numbers, and the reserved fields below are filled too,
  // so a round trip that drops them shows a difference.
  c.button_slots = {3, 2, 1, 0, 5, 0xFFFF, 7, 0xFFFF, 4};
  c.reserved_18 = 0x1234;
  c.axis_threshold_x = 300;
  c.axis_threshold_y = 0xFE00;
  c.starting_lives = 6;
  c.option_29 = 0;
  c.colour_depth = 1;
  c.music_mode = 2;
  c.sound_effects = 0;
  c.last_difficulty = 5;
  c.window_mode = 1;
  c.frame_skip = 2;
  c.option_36 = 1;
  c.slow_mode = 1;
  c.pad_hold = 1;
  c.bgm_volume = 255;
  c.se_volume = 0;
  c.reserved_41 = {1, 2, 3, 4, 5, 6, 7};
  c.reserved_48 = {0xA0, 0, 0, 0, 0, 0, 0, 0xFF};
  c.loaded_flags = 0x80000001;
  return c;
}

}  // namespace velk::testing
