#include "velk/core/world/input.hpp"

namespace velk::core {
namespace {

bool pressed(const PadState& pad, std::uint16_t button) { return button < 32 && ((pad.buttons >> button) & 1u) != 0; }

}  // namespace

std::uint16_t map_pad_input(const PadMapping& config, const PadState& pad, std::uint16_t& hold_counter) {
  std::uint16_t out = 0;
  for (std::size_t i = 0; i < config.button_slots.size(); ++i) {
    if (pressed(pad, config.button_slots[i])) out = static_cast<std::uint16_t>(out | (1u << i));
  }
  // A threshold of 0x8000 or more is negative, so the positive direction wins.
  const std::int32_t tx = static_cast<std::int16_t>(config.axis_threshold_x);
  const std::int32_t ty = static_cast<std::int16_t>(config.axis_threshold_y);
  if (pad.x > tx) {
    out |= INPUT_RIGHT;
  } else if (pad.x < -tx) {
    out |= INPUT_LEFT;
  }
  if (pad.y > ty) {
    out |= INPUT_DOWN;
  } else if (pad.y < -ty) {
    out |= INPUT_UP;
  }
  if (config.pad_hold != 0) {
    // Focus from the tenth held frame on; after a hold of 11 frames or more
    // it lingers for one frame after the release.
    const std::uint16_t n = hold_counter;
    if (pressed(pad, config.button_slots[0])) {
      if (n < 20) {
        hold_counter = static_cast<std::uint16_t>(n + 1);
        if (n >= 9) out |= INPUT_FOCUS;
      } else {
        out |= INPUT_FOCUS;
      }
    } else if (n <= 10) {
      hold_counter = 0;
    } else {
      hold_counter = static_cast<std::uint16_t>(n - 10);
      out |= INPUT_FOCUS;
    }
  }
  return out;
}

}  // namespace velk::core
