// The title menu's helpers shared by its mode files (menu.cpp,
// menu_options.cpp, menulist.cpp), and the input bits and key-press rule the
// other front-end screens read too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "velk/core/front_end/front_end.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/world.hpp"
#include "velk/core/world/world_state.hpp"

namespace velk::core::menu_detail {

inline constexpr std::uint16_t KEY_CONFIRM = 0x1001;
inline constexpr std::uint16_t KEY_CANCEL = 0x000A;
inline constexpr std::uint16_t KEY_UP = 0x10;
inline constexpr std::uint16_t KEY_DOWN = 0x20;
inline constexpr std::uint16_t KEY_LEFT = 0x40;
inline constexpr std::uint16_t KEY_RIGHT = 0x80;
inline constexpr std::uint16_t KEY_SKIP = 0x100;

inline constexpr std::uint32_t SE_OK = 10;
inline constexpr std::uint32_t SE_CANCEL = 11;
inline constexpr std::uint32_t SE_SELECT = 12;
inline constexpr std::uint32_t SE_SAMPLE = 29;

// The spell-practice groups (one per stage row) as card ranges [first, end).
struct CardRange {
  std::size_t first;
  std::size_t end;
};
inline constexpr std::array<CardRange, 10> CARD_GROUPS = {
    {{0, 13}, {13, 32}, {32, 54}, {54, 77}, {77, 100}, {100, 119}, {119, 147}, {147, 191}, {191, 205}, {205, 222}}};

inline bool fresh(const World& w, std::uint16_t bits) {
  return (w.state.input & bits) != 0 && (w.state.input_prev & bits) == 0;
}
// Newly pressed, or held while the auto-repeat pulse is on.
inline bool pulsed(const World& w, std::uint16_t bits) {
  return fresh(w, bits) || ((w.state.input & bits) != 0 && w.state.input_repeat);
}

// A mode change made by a choice.
inline void switch_mode(MainMenu& m, std::int32_t mode) {
  m.previous_mode = m.mode;
  m.mode = mode;
  m.mode_frames = 0;
  m.shown_cursor = -1;
}

// The help line follows the cursor.
inline void follow_help_line(MainMenu& m) {
  if (m.cursor == m.shown_cursor) return;
  m.shown_cursor = m.cursor;
  m.help_line = static_cast<std::size_t>(m.cursor < 0 ? 0 : m.cursor > 13 ? 13 : m.cursor);
  if (*m.help_line < m.help_vms.size()) m.help_vms[*m.help_line].pending_interrupt = 1;
}

// A spell card was met (attempted in a game or in practice), and may be
// practised (met, or an unlocked Last-Word card).
bool card_known(const World& w, std::size_t card);
bool card_playable(const World& w, std::size_t card);
// The card list page rows and the detail lines of the card under the cursor.
void build_card_page(MainMenu& m, World& w);
void card_detail_line(MainMenu& m, World& w, std::size_t line);

void options_step(MainMenu& m, World& w);
void keys_step(MainMenu& m, World& w);
void replay_step(MainMenu& m, World& w);
void spell_stage_step(MainMenu& m, World& w);
void spell_cards_step(MainMenu& m, World& w);

}  // namespace velk::core::menu_detail
