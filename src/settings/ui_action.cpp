/*
 * Turns a native gamepad key code into a button index by scanning a fixed table; the pairs are not
 * sorted, as 109 gives 8 and 108 gives 9.
 */
#include "ui_action.hpp"

#include <array>
#include <utility>

namespace velk {

std::optional<std::uint8_t> pad_button_of_key_code(std::uint32_t native) {
  static constexpr std::array<std::pair<std::uint32_t, std::uint8_t>, 16> MAP{{
      {96, 0}, {97, 1}, {99, 2}, {100, 3}, {102, 4}, {103, 5}, {104, 6}, {105, 7},
      {109, 8}, {108, 9}, {106, 10}, {107, 11}, {19, 12}, {20, 13}, {21, 14}, {22, 15},
  }};
  for (const auto& [code, button] : MAP)
    if (code == native) return button;
  return std::nullopt;
}

}  // namespace velk
