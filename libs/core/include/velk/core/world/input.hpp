// The game pad as the game's own configuration maps it: nine assignable
// button slots, analog axes against two thresholds, and the optional rule
// that turns a long hold of the first button into the focus bit.
#pragma once

#include <array>
#include <cstdint>

namespace velk::core {

// Game input bits (one 16-bit word per logic frame).
inline constexpr std::uint16_t INPUT_SHOT = 0x0001;
inline constexpr std::uint16_t INPUT_BOMB = 0x0002;
inline constexpr std::uint16_t INPUT_FOCUS = 0x0004;
inline constexpr std::uint16_t INPUT_PAUSE = 0x0008;
inline constexpr std::uint16_t INPUT_UP = 0x0010;
inline constexpr std::uint16_t INPUT_DOWN = 0x0020;
inline constexpr std::uint16_t INPUT_LEFT = 0x0040;
inline constexpr std::uint16_t INPUT_RIGHT = 0x0080;
inline constexpr std::uint16_t INPUT_SKIP = 0x0100;
inline constexpr std::uint16_t INPUT_CONFIRM = 0x1000;

// The host's raw pad state for one frame: bit n of `buttons` is button n.
struct PadState {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t buttons = 0;
};

// What the mapping reads of the game's configuration record.
struct PadMapping {
  std::uint16_t axis_threshold_x = 600;  // read as signed 16-bit
  std::uint16_t axis_threshold_y = 600;
  std::array<std::uint16_t, 9> button_slots = {0, 1, 2, 4, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 3};
  std::uint8_t pad_hold = 0;
};

// Maps one frame's pad state to game input bits. Only the hold rule has
// state: `hold_counter` is read and changed only while pad_hold is on.
std::uint16_t map_pad_input(const PadMapping& config, const PadState& pad, std::uint16_t& hold_counter);

}  // namespace velk::core
