// Spell-card names as the game's enemy scripts declare them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velk/formats/spellcard.hpp"

namespace velk {

inline constexpr std::size_t CARD_NAME_COUNT = formats::SPELL_CARD_COUNT;  // 222
// Instructions the card-name walk reads per script file at most; a script
// whose subs overlap over and over stops there.
inline constexpr std::uint64_t CARD_NAME_WALK_STEPS = std::uint64_t(1) << 22;

// Card names from the game's enemy scripts: entry n names card n.
using CardNameTable = std::array<std::optional<std::string>, CARD_NAME_COUNT>;

// Adds the names the spell-card declarations of one enemy-script file give
// (the first name of a card wins); a file that does not parse adds nothing.
void collect_card_names(std::vector<std::uint8_t> ecl, CardNameTable& table);

}  // namespace velk
