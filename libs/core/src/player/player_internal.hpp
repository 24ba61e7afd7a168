// Helpers shared by the player's files: the frame's pieces (bomb, shots)
// and the small numeric rules they all use.
#pragma once

#include <cmath>
#include <cstdint>

#include "velk/base/cast.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/rank.hpp"
#include "velk/core/world/rng.hpp"

namespace velk::core::player_detail {

inline constexpr float PI = 3.1415927f;

// Sines and cosines in double precision, rounded to f32.
inline float dcos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
inline float dsin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
inline float datan2(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

// A 32-bit random value times 2^-32.
inline float random_fraction(GameRng& rng) {
  return static_cast<float>(static_cast<double>(rng.next_u32()) * (1.0 / 4294967296.0));
}

// n hundredths on the rank, followed by the player's own tally.
inline void add_rank(Player& p, RankCounter& rank, std::int32_t n) {
  rank.add_hundredths(n);
  p.rank_points = base::wrapping_add(p.rank_points, n);
}

// Drops any stage or spell tint.
inline void reset_background_tint(AnmManager& anm) {
  anm.tint = ANM_NEUTRAL_TINT;
  anm.tint_on = 0;
}

// Starts a timed change of `frames` frames in interpolation slot `slot`.
inline void start_change(AnmVm& vm, std::size_t slot, std::int32_t frames, std::uint8_t mode = 0) {
  vm.interp_timers[slot] = Timer::unset();
  vm.interp_ends[slot] = Timer::at(frames);
  vm.interp_modes[slot] = mode;
}

// The bomb (bomb.cpp).
void bomb_start(Player& p, bool deathbomb, PlayerContext& ctx);
void bomb_update(Player& p, PlayerContext& ctx);
void bomb_end(Player& p, PlayerContext& ctx);

// The shots (pshot.cpp).
void move_shots(Player& p, PlayerContext& ctx);
void spawn_shots(Player& p, PlayerContext& ctx);

}  // namespace velk::core::player_detail
