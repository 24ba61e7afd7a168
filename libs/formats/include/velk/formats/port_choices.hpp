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

// ---- ECL spell-card texts -----------------------------------------------

// Each text field of the spell-card instruction is XORed byte by byte with its
// own mask: the card name, the second, third and fourth texts.
inline constexpr std::uint8_t ECL_SPELL_NAME_MASK = 0x4d;
inline constexpr std::uint8_t ECL_SPELL_SECOND_MASK = 0xb2;
inline constexpr std::uint8_t ECL_SPELL_THIRD_MASK = 0x6e;
inline constexpr std::uint8_t ECL_SPELL_FOURTH_MASK = 0x91;

// ---- Score file and replays ---------------------------------------------

}  // namespace velk::formats::port_choices
