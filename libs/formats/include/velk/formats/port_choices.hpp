// Constants of the game's formats that are this port's own choice.
//
// The game's files are not available to this project, so the values below
// (scramble parameter sets, header offsets, text masks, checksum seeds) are
// chosen here, once, and every reader, writer and fixture takes them from this
// header. Real game files open only when these equal the game's own values.
#pragma once

#include <cstdint>

namespace velk::formats::port_choices {

// ---- DRVA archive -------------------------------------------------------

// ---- MSG dialogue scripts ------------------------------------------------

// Every byte of a dialogue text operand is XORed with this byte; a text ends
// before the first byte equal to it (which would unmask to 0).
inline constexpr std::uint8_t MSG_TEXT_MASK = 0x77;

// ---- ECL spell-card texts -----------------------------------------------

// ---- Score file and replays ---------------------------------------------

}  // namespace velk::formats::port_choices
