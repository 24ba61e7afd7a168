// What the Discord presence shows: from the running game's state a category
// (menu, music room, ending, playing), for play a mode and a summary of shot
// type, difficulty and stage; an update goes to the worker only when that
// result changed. The names are English only and not translated.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "discord/presence.hpp"

namespace velk {

namespace core {
struct World;
}

enum class PresenceCategory : std::uint8_t { Menu = 0, MusicRoom = 1, Ending = 2, Playing = 3 };
enum class PresenceMode : std::uint8_t { Story = 0, StagePractice = 1, SpellPractice = 2, Replay = 3 };

// By shot type; the last is for 12 and above.
inline constexpr std::array<std::string_view, 13> PRESENCE_SHOT_NAMES{
    "Arlen & Veska", "Corra & Linnet", "Tamsin & Oriel", "Hazel & Wenna", "Arlen", "Veska", "Corra",
    "Linnet",        "Tamsin",         "Oriel",          "Hazel",         "Wenna", "Unknown"};
// By difficulty clamped to 0..4.
inline constexpr std::array<std::string_view, 5> PRESENCE_DIFFICULTY_NAMES{"Easy", "Normal", "Hard", "Lunatic",
                                                                           "Extra"};
// By stage index; the last is for 9 and above.
inline constexpr std::array<std::string_view, 10> PRESENCE_STAGE_NAMES{
    "Stage 1", "Stage 2", "Stage 3", "Stage 4A", "Stage 4B", "Stage 5", "Stage 6A", "Stage 6B", "Extra Stage",
    "Stage ?"};

PresenceCategory presence_category(std::int32_t scene, std::uint32_t flags);
// The mode of a run being played.
PresenceMode presence_mode(std::uint32_t flags);
// "Arlen & Veska · Lunatic · Stage 4A".
std::string presence_summary(std::uint8_t shot_type, std::int32_t difficulty, std::uint64_t stage_index);

// The system clock in whole Unix seconds, 0 before the epoch.
std::int64_t unix_seconds_now();

// Called on every redraw of a running session: queues an update for the
// worker when what is shown changed. Cheap when nothing changed: a few
// comparisons, nothing built, nothing allocated. A send that fails because
// the worker is gone turns presence off for the session.
void update_discord_presence(PresenceState& state, const core::World& world,
                             std::int64_t (*now)() = unix_seconds_now);

}  // namespace velk
