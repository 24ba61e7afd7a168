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

// ---- Score file and replays ---------------------------------------------

// ---- VKPK pack ----------------------------------------------------------

// The largest decoded frame a pack may ask for. The raw size comes from the
// file, so it is capped absolutely (never relative to the stored size: a
// frame of repeated bytes is tiny and legitimate); two cached frames and one
// being decoded stay well inside a desktop's memory.
inline constexpr std::uint64_t PACK_FRAME_RAW_MAX = std::uint64_t(256) << 20;

}  // namespace velk::formats::port_choices
