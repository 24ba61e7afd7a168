// The game logic's random generator: a 16-bit state machine whose one step
// visits every state once before repeating. Enemy scripts, launches, effects,
// screen shake and the score file's scramble all draw from the World's single
// GameRng in a fixed order, which is what lets a replay replay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk::core {

struct GameRng {
  // When present, every draw appends the printed call stack of its caller: a
  // diagnostic mode for finding where two runs start drawing differently.
  std::optional<std::vector<std::string>> call_sites;
  std::uint32_t draws_since_mark = 0;  // reset when the replay task marks a stage seed
  std::uint32_t draws = 0;             // since the World was built
  std::uint16_t state = 0;             // also the value of the last draw

  // One step; returns the new state.
  std::uint16_t next_u16();

  // Two draws combined as (first << 16) | second.
  std::uint32_t next_u32() {
    const std::uint32_t hi = next_u16();
    return (hi << 16) | next_u16();
  }

  // n draws whose values are not used; they still advance the generator.
  void discard(int n) {
    for (int i = 0; i < n; ++i) (void)next_u16();
  }

  // The step itself, without counters or call sites.
  static constexpr std::uint16_t step(std::uint16_t s) {
    const auto a = static_cast<std::uint16_t>((s ^ 0x9630u) - 0x6553u);
    return static_cast<std::uint16_t>((a << 2) | (a >> 14));
  }
};

}  // namespace velk::core
