// The game's sound effects, one row per effect id 0 to 45: the file stem (the
// file is the stem followed by ".wav") and a base volume in hundredths of a
// decibel. The audio engine reads the stems; the sound layer adds the base
// volume to the game's effect volume. Ids that share a stem share one decoded
// buffer but keep their own voices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velk::output {

struct SeRow {
  std::string_view stem;
  std::int32_t base_volume;  // hundredths of a decibel
};

inline constexpr std::size_t kSeCount = 46;

inline constexpr std::array<SeRow, kSeCount> SE_TABLE{{
    {"se_plst00", -1900},   {"se_plst00", -2100},  {"se_enep00", -1200},  {"se_enep00", -1500},
    {"se_pldead00", -1100}, {"se_power0", -700},   {"se_power1", -700},   {"se_tan00", -1900},
    {"se_tan01", -2200},    {"se_tan02", -2400},   {"se_ok00", -1100},    {"se_cancel00", -1100},
    {"se_select00", -1500}, {"se_gun00", -1500},   {"se_cat00", -1000},   {"se_tan00", -1100},
    {"se_lazer00", -1300},  {"se_lazer01", -1400}, {"se_enep01", -900},   {"se_nep00", -400},
    {"se_damage00", -880},  {"se_item00", -1500},  {"se_tan00", -300},    {"se_tan01", -1800},
    {"se_tan02", -1800},    {"se_kira00", -1100},  {"se_kira01", -1300},  {"se_kira02", -1500},
    {"se_extend", -500},    {"se_timeout", -500},  {"se_graze", -1100},   {"se_powerup", -800},
    {"se_graze", -1200},    {"se_kira00", -500},   {"se_pause", -800},    {"se_cardget", -800},
    {"se_option", -800},    {"se_damage01", -700}, {"se_timeout2", -300}, {"se_opshow", -800},
    {"se_ophide", -800},    {"se_invalid", -200},  {"se_slash", 0},       {"se_slash", -600},
    {"se_item01", -800},    {"se_ok00", -100},
}};

}  // namespace velk::output
