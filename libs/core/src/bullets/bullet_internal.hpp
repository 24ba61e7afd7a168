// Helpers shared by the bullet manager's files.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "velk/core/bullets/bullet.hpp"

namespace velk::core {
class SeQueue;
struct Player;
struct PlayerContext;
}  // namespace velk::core

namespace velk::core::bullet_detail {

// The sprite's alpha, clamped to 0..255; its colour kept.
inline void set_alpha(AnmVm& vm, std::int32_t a) {
  vm.color = (vm.color & 0x00FFFFFFu) | (static_cast<std::uint32_t>(std::clamp(a, 0, 255)) << 24);
}

inline constexpr float PI = 3.1415927f;
inline constexpr float TWO_PI = 6.2831855f;
inline constexpr float HALF_PI = 1.5707964f;
// Set on a VM whose sprite was switched by its owner.
inline constexpr std::uint32_t VM_SPRITE_CHANGED = 1u << 13;
// A bullet's Shoot step spawns a volley whose bullets may shoot at once in
// turn; beyond this depth of volleys inside one call the step fires nothing.
inline constexpr std::uint32_t MAX_SHOOT_DEPTH = 16;

inline float dcos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
inline float dsin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
inline float datan2(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

AnmVm default_vm();
const BulletTypes& types_of(const BulletManager& m);
// velocity = (cos, sin)(angle) * speed * game speed, in double, z 0.
void build_velocity(Bullet& b, float speed, float game_speed);
// Switches the VM to `sprite` when its slot is loaded and holds it.
bool show_sprite(const AnmManager& anm, AnmVm& vm, std::int64_t sprite);
void drop_bomb_items(BulletManager& m, AnmManager& anm, GameRng& rng, const Player& p, const std::array<float, 3>& pos,
                     std::int32_t kind);
// The bomb-area test; `kind` receives the item kind of the area (6 preset).
bool bomb_area_hit(Player& p, float x, float y, std::int32_t& kind);
void spawn_volley(BulletManager& m, AnmManager& anm, const BulletShooter& sh, const std::array<float, 3>& target,
                  SeQueue& se, GameRng& rng, std::uint32_t depth);
void run_ex_steps(BulletManager& m, AnmManager& anm, std::size_t slot, const std::array<float, 3>& target, SeQueue& se,
                  GameRng& rng, std::uint32_t depth);
// Every live item flying to the player falls again (the player was hit).
void release_attracted_items(ItemManager& items);
// The laser pass of the frame.
void update_lasers(BulletManager& m, Player& p, PlayerContext& ctx);
// The item pass of the frame.
void update_items(BulletManager& m, Player& p, PlayerContext& ctx, GaugeRecord* gauge);

// Whether a laser's source sprite is placed and drawn this frame.
bool laser_source_shown(const Laser& l);
// The sprite a bullet shows in its state; none for free and spare slots.
AnmVm* shown_vm(Bullet& b);
const AnmVm* shown_vm(const Bullet& b);

}  // namespace velk::core::bullet_detail
