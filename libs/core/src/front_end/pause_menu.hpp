// The in-game menus of the ascii manager's calc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "velk/core/overlays/ascii.hpp"

namespace velk::core {

struct World;

// The pause menu's entry operations.
struct MenuEntries {
  // The indices 0..9 of the entries whose sprite is visible, in order.
  static std::vector<std::size_t> visible_entries(const std::vector<AnmVm>& entries);
  // Hides entries 0..3 and shows the captured picture.
  static void reset(AsciiManager& m);
  // Swaps the main list (confirm 0) and the confirmation (confirm 1).
  static void select(AsciiManager& m, std::uint8_t confirm);
  static void hide_three(AsciiManager& m, std::array<std::size_t, 3> entries);
};

// One calc of the pause menu while the World's pause flag is set.
void run_pause_menu(World& w, AsciiManager& m);
// One calc of the continue menu while the game-over flag is set.
void run_continue_menu(World& w, AsciiManager& m);

}  // namespace velk::core
