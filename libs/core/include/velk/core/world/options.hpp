// The settings the game core reads, copied from the program's settings when a
// session starts. An unset setting is an absent option.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velk::core {

// A screen effect pushed by the game manager when `game_frame` reaches `frame`.
struct ScreenFxRequest {
  std::uint64_t frame = 0;
  std::uint8_t kind = 0;
  std::array<std::int32_t, 4> params{};
};

struct CoreOptions {
  std::optional<std::uint32_t> stage;
  std::uint32_t stage_frame = 0;
  std::optional<std::uint8_t> player;  // shot type
  std::optional<std::uint32_t> rank;
  std::optional<float> power;
  std::uint8_t continues = 0;
  std::optional<std::string> ending;  // shot type with ending letter, or a file name
  std::optional<std::string> replay;
  // The `replay` setting as the user gave it, before its value in messages:
  // "VELK_REPLAY=" from the environment, "--replay " from the command line.
  std::string replay_option = "VELK_REPLAY=";
  std::uint8_t replay_speed = 0;
  std::optional<std::uint32_t> replay_save;
  std::optional<std::uint16_t> seed;
  std::optional<std::int64_t> bomb;
  std::uint32_t enemy_dmg = 0;
  bool invuln = false;
  bool unlock = false;
  std::optional<ScreenFxRequest> screen_fx_request;
  std::optional<std::string> input;
  std::optional<std::vector<std::uint16_t>> clrd;
  std::optional<std::int64_t> slot_test;
  std::optional<std::string> anm;
  std::vector<std::pair<std::uint64_t, std::int16_t>> anm_int;
  std::vector<float> anm_pos;
  std::optional<std::int32_t> anm_mode;
  std::optional<std::string> font;  // the dialogue font's file path
  bool se_log = false;
};

}  // namespace velk::core
