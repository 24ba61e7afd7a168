// The bullet manager (task kind 7): bullets, lasers and the item pool.
#pragma once

#include <array>
#include <cstdint>

#include "velk/core/anmvm.hpp"
#include <memory>
#include <vector>

#include "velk/core/item.hpp"

namespace velk::core {

// One behaviour step of a bullet (the same layout in the shooter and in the
// bullet): two float and two integer operands, the `BulletExKind` bit of the
// step (0 ends the list) and whether it runs without waiting.
struct BulletEx {
  float fa = 0;
  float fb = 0;
  std::int32_t ia = 0;
  std::int32_t ib = 0;
  std::uint32_t kind = 0;
  std::uint32_t no_wait = 0;
  friend bool operator==(const BulletEx&, const BulletEx&) = default;
};

inline constexpr std::size_t BULLET_EX_COUNT = 18;

// The volley template each enemy holds; the script's bullet instructions fill
// it and the bullet manager's spawn reads it.
struct BulletShooter {
  std::array<BulletEx, BULLET_EX_COUNT> ex{};
  std::array<float, 2> pos{};
  float z = 0;
  float angle1 = 0;
  float angle2 = 0;
  float speed1 = 0;
  float speed2 = 0;
  std::uint32_t flags = 0;
  std::int32_t shoot_se = 0;
  std::int32_t change_se = 0;
  std::int32_t ex_start = 0;
  std::int16_t bullet_type = 0;
  std::int16_t colour = 0;
  std::int16_t ways = 0;
  std::int16_t layers = 0;
  std::uint16_t aim_mode = 0;
  std::uint16_t reserved = 0;
  friend bool operator==(const BulletShooter&, const BulletShooter&) = default;
};

// The values of the last laser an enemy created, kept in the enemy. Each has
// the meaning of the laser field of the same name; `absolute` is 1 when the
// laser was placed at an absolute position rather than from the enemy.
struct LaserShooter {
  std::array<float, 2> pos{};
  float z = 0;
  float angle = 0;
  float speed = 0;
  float start = 0;
  float end = 0;
  float max_length = 0;
  float width = 0;
  std::int32_t warn_frames = 0;
  std::int32_t active_frames = 0;
  std::int32_t fade_frames = 0;
  std::int32_t hit_from = 0;
  std::int32_t hit_until = 0;
  std::uint32_t flags = 0;
  std::uint16_t laser_type = 0;
  std::uint16_t colour = 0;
  std::uint8_t absolute = 0;
  friend bool operator==(const LaserShooter&, const LaserShooter&) = default;
};

// The bullet tables every copy of the World shares read-only.
struct BulletShared;

inline constexpr std::size_t BULLET_POOL_SIZE = 1536;  // slots a sweep or a cancel visits

// One enemy bullet: state 0 is a free slot, 5 cancelling, 6 the spare.
struct Bullet {
  std::array<float, 3> pos{};
  std::uint16_t state = 0;
};

// The game manager builds these 21 bullet kinds at each stage start from the
// scripts of ANM slot 6: the bullet sprite and its four spawn and cancel
// sprites, with the sprite's width, hit radius and size class.
struct BulletKind {
  std::array<AnmVm, 5> vms;
  float sprite_width = 0;
  float radius = 0;
  std::uint8_t size_class = 0;
  std::uint8_t width_byte = 0;  // the sprite's width, clamped to 0..255
};
inline constexpr std::size_t BULLET_KIND_COUNT = 21;

struct BulletManager {
  std::shared_ptr<const std::vector<BulletKind>> kinds;  // shared by every copy of the World
  std::uint64_t live_count = 0;  // live bullets; read by slow mode and the frame trace
  std::shared_ptr<const BulletShared> shared;
  ItemManager items;
  std::vector<Bullet> bullets;
  std::int32_t cancel_window = 0;  // > 0: new bullets cancel at once
  // Written by the enemy manager every frame.
  std::uint8_t boss_present = 0;
  std::uint8_t spell_active = 0;
  std::uint8_t dialogue_active = 0;
};

}  // namespace velk::core
