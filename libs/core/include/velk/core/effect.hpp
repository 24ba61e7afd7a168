// The effect manager: the effect pool and the screen-effect slots (fades,
// flashes and scene clears over the screen or the play area), each of which
// runs as a task of its own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace velk::core {

inline constexpr std::uint8_t SCREEN_EFFECT_FREE = 2;  // `state` of a slot that can be reused

// A request for one effect: where, its three parameters, the sprite's
// colour, the kind 0..65 and the colour flag (non-zero sets the sprite's
// flag 0x2000).
struct EffectSpawn {
  std::array<float, 3> pos{};
  std::array<float, 3> param{};
  std::uint32_t colour = 0;
  std::uint8_t kind = 0;
  std::uint8_t flag = 0;
};

// One screen-effect slot.
struct ScreenEffect {
  std::array<std::int32_t, 4> params{};
  std::int32_t frame = 0;
  std::int32_t prev_frame = -999;
  std::int32_t value = 0;
  std::uint16_t draw_priority = 21;
  std::uint8_t type = 0;  // type 2 is drawn at priority 0
  std::uint8_t state = 0;
};

struct EffectManager {
  std::vector<ScreenEffect> screen_requests;  // pending, not yet running
  std::vector<ScreenEffect> screen_effects;   // the running slots, indexed by their tasks
  std::uint8_t screen_fade_trigger = 0;

  void push_screen_request(std::uint8_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t p3);
  // Turns every pending request into a running slot (the first free one, else
  // a new one) and returns the indices of the new slots in request order.
  std::vector<std::uint64_t> take_screen_effects();
};

}  // namespace velk::core
