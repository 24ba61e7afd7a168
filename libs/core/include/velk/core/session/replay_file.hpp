// Turning a recorded replay into the bytes of a replay file when a game ends:
// the checks that drop a replay, the info fields filled at save time, and the
// file with its USER section.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/formats/replay.hpp"
#include "velk/formats/spellcard.hpp"

namespace velk::core {

// Fills the info header for saving: the player's name (byte 18 cleared), the
// two fixed floats, and for spell practice the card's name from its record
// (card number modulo 222). Gives false when the replay must be dropped: the
// configuration changed since the recording started (checked unless the run
// is practice or its difficulty is 4 or more), or it was recorded in slow mode.
bool finish_replay_for_saving(formats::Replay& replay, std::span<const std::uint8_t, 60> config_now,
                              const std::array<std::uint8_t, 8>& name,
                              std::span<const formats::SpellCardRecord> spell_cards);

// The character name the USER section shows: the built-in text of kind 20
// for the shot type (taken modulo 12).
std::string replay_character_name(std::uint8_t shot_type);

// The USER section for the given lines, encoded as Shift-JIS.
std::vector<std::uint8_t> replay_user_section_for(const formats::ReplayUserFields& fields);

// The whole file: the encoded replay and its USER section around the given
// Shift-JIS text.
std::vector<std::uint8_t> replay_file_bytes(const formats::Replay& replay, const formats::ReplayDraws& draws,
                                            std::string_view user_text_sjis);

}  // namespace velk::core
