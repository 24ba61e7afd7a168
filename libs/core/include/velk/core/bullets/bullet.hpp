// The bullet manager (task kind 7): bullets, lasers and the item pool.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "velk/core/anm/anmvm.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/world/page_pool.hpp"
#include "velk/core/world/timer.hpp"

namespace velk::core {

struct AnmManager;
struct GameRng;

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

inline constexpr std::size_t BULLET_POOL_SIZE = 1536;  // slots a sweep or a cancel visits
inline constexpr std::size_t BULLET_SLOTS = BULLET_POOL_SIZE + 1;  // the pool and the spare
inline constexpr std::size_t BULLET_TYPE_COUNT = 21;
inline constexpr std::size_t BULLET_DRAW_LISTS = 6;
inline constexpr std::size_t LASER_COUNT = 256;
inline constexpr std::uint64_t BULLET_SPRITE_SLOT = 6;
inline constexpr std::uint32_t BULLET_FLAG_UNCANCELLABLE = 0x1000;  // immune to the cancel window and bombs
inline constexpr std::uint32_t BULLET_FLAG_SHOOT_SE = 0x200;

enum class BulletState : std::uint16_t {
  Free = 0,
  Flying = 1,
  FlashSmall = 2,
  FlashMedium = 3,
  FlashLarge = 4,
  Cancelling = 5,
  Spare = 6,
};

// The bit of a behaviour step.
namespace bullet_ex {
inline constexpr std::uint32_t BURST = 0x1;
inline constexpr std::uint32_t ACCELERATE = 0x10;
inline constexpr std::uint32_t STEER = 0x20;
inline constexpr std::uint32_t TURN_RELATIVE = 0x40;
inline constexpr std::uint32_t TURN_AIMED = 0x80;
inline constexpr std::uint32_t TURN_ABSOLUTE = 0x100;
inline constexpr std::uint32_t BOUNCE = 0x400;
inline constexpr std::uint32_t BOUNCE_NO_FLOOR = 0x800;
inline constexpr std::uint32_t HOLD_ON_SCREEN = 0x2000;
inline constexpr std::uint32_t CHANGE_TYPE = 0x4000;
inline constexpr std::uint32_t WAIT = 0x20000;
inline constexpr std::uint32_t VANISH = 0x40000;
inline constexpr std::uint32_t PLAY_SOUND = 0x80000;
inline constexpr std::uint32_t WRAP_X = 0x400000;
inline constexpr std::uint32_t WRAP_Y = 0x800000;
inline constexpr std::uint32_t SHOOT = 0x1000000;
inline constexpr std::uint32_t TURNS_AND_BOUNCES = 0xdc0;  // keep an off-screen bullet for 127 frames
}  // namespace bullet_ex

enum class AimMode : std::uint16_t {
  AimedFan = 0,
  Fan = 1,
  AimedRing = 2,
  Ring = 3,
  AimedRingOffset = 4,
  RingOffset = 5,
  RandomAngle = 6,
  RandomSpeed = 7,
  RandomAngleSpeed = 8,
};

// One of the 21 bullet types: the five sprites a bullet of the type starts
// with, its hit box and its size class.
struct BulletType {
  std::array<AnmVm, 5> sprites{};
  float hit_size = 0;
  std::uint8_t size_class = 0;
  std::uint8_t height = 0;
};
using BulletTypes = std::array<BulletType, BULLET_TYPE_COUNT>;

// The bullet tables every copy of the World shares read-only.
struct BulletShared {
  BulletTypes types{};
};

// One enemy bullet: state 0 is a free slot, 5 cancelling, 6 the spare.
struct Bullet {
  std::array<AnmVm, 5> sprites{};  // body, flash small/medium/large, cancel
  std::array<BulletEx, BULLET_EX_COUNT> ex{};
  std::uint64_t flash_vm = 0;
  float hit_size = 0;
  std::array<float, 3> pos{};
  std::array<float, 3> velocity{};
  float speed = 0;
  float angle = 0;
  Timer time;
  Timer age;
  std::int32_t hold_frames = 0;
  std::uint32_t active = 0;
  std::uint32_t flags = 0;
  std::int32_t change_se = 0;
  std::uint32_t ex_cursor = 0;
  Timer burst_timer;
  Timer accel_timer;
  float accel = 0;
  float accel_angle = 0;
  std::array<float, 3> accel_vector{};
  std::int32_t accel_frames = 0;
  Timer steer_timer;
  float speed_delta = 0;
  float angle_delta = 0;
  std::int32_t steer_frames = 0;
  Timer turn_timer;
  float turn_speed = 0;
  float turn_angle = 0;
  std::int32_t turn_frames = 0;
  std::int32_t turn_times = 0;
  std::int32_t turn_count = 0;
  float bounce_speed = 0;
  std::int32_t bounce_count = 0;
  std::int32_t bounce_max = 0;
  Timer wait_timer;
  std::int32_t wait_frames = 0;
  Timer wrap_timer;
  std::int32_t wrap_frames = 0;
  std::int32_t mirror_cooldown = 0;
  std::uint16_t colour = 0;
  std::uint16_t state = 0;
  std::int16_t offscreen_frames = 0;
  std::uint16_t base_sprite = 0;
  std::uint8_t grazed = 0;
  std::uint8_t bombed = 0;
  std::uint8_t no_collide = 0;
  std::uint8_t size_class = 0;
  std::uint8_t height = 0;
  // The state the bullet-toggling script routines keep for the main sprite:
  // 0 shown, 1 hidden, 2 fading back in.
  std::uint8_t toggle_state = 0;

  // A free slot: five reset sprite VMs, every field at its start value.
  static Bullet make_default();
  // The five default sprite VMs copied into `b`.
  static void copy_sprites(Bullet& b);

  // Copies a type's sprite VM into `dst` and shifts its sprite by `offset`
  // when the shifted sprite exists in the VM's slot (a negative or too large
  // shift leaves the copied sprite).
  static void copy_type_sprite(const AnmManager& anm, AnmVm& dst, const AnmVm& src, std::int32_t offset);
};

// One laser beam: `start` .. `end` from `origin` along `angle`.
struct Laser {
  AnmVm beam_vm;
  AnmVm source_vm;
  std::array<float, 3> origin{};
  float angle = 0;
  float start = 0;
  float end = 0;
  float max_length = 0;
  float width = 0;
  float current_width = 0;
  float speed = 0;
  std::int32_t warn_frames = 0;
  std::int32_t hit_from = 0;
  std::int32_t active_frames = 0;
  std::int32_t fade_frames = 0;
  std::int32_t hit_until = 0;
  Timer timer;
  std::uint8_t laser_flags = 0;  // bit 0: alpha style; bit 2: survives sweeps but mode 4
  std::uint8_t alive = 0;
  std::uint8_t phase = 0;  // 0 warning, 1 active, 2 fading
  std::uint8_t hide_source = 0;

  // A free slot.
  static Laser make_default();
};

// The three rectangles (x0, x1, y0, y1) and the centre and radii of the
// mirror routine.
struct MirrorParams {
  std::array<float, 4> a{};
  std::array<float, 4> b{};
  std::array<float, 4> b_previous{};
  std::array<float, 2> centre{};
  float r1 = 1;
  float r2 = 1;
};

// The bullets of one size class to draw this frame, in fixed storage.
struct BulletDrawList {
  std::array<std::uint16_t, BULLET_POOL_SIZE> items{};
  std::uint16_t count = 0;

  void clear() { count = 0; }
  void push_back(std::uint16_t i) {
    if (count < items.size()) items[count++] = i;
  }
  std::size_t size() const { return count; }
  const std::uint16_t& operator[](std::size_t i) const { return items[i]; }
};

struct Sys;
struct Player;
struct PlayerContext;
class SeQueue;
struct RankCounter;
using GaugeRecord = RankCounter;

struct BulletManager {
  // Every slot free, default types.
  BulletManager();
  // A manager with every slot free and the types built from the file in ANM
  // slot 6 (an empty slot gives default types).
  static BulletManager create(AnmManager& anm, GameRng& rng);

  // BULLET_SLOTS; the last is the spare. A slot nobody has used is all zero
  // bytes (state 0, free) and costs no memory; taking a slot writes it whole.
  PagePool<Bullet> bullets;
  PagePool<Laser> lasers;  // LASER_COUNT; likewise, all zero is free (alive 0)
  ItemManager items;
  std::array<BulletDrawList, BULLET_DRAW_LISTS> draw_lists;
  std::shared_ptr<const BulletShared> shared;  // the 21 types
  std::uint64_t live_count = 0;  // live bullets; read by slow mode and the frame trace
  std::uint64_t spawn_cursor = 0;
  std::uint64_t spawn_calls = 0;
  std::int32_t cancel_window = 0;  // > 0: new bullets cancel at once
  Timer timer;
  std::int32_t frame_count = 0;
  // Written by the enemy manager every frame.
  std::uint8_t boss_present = 0;
  std::uint8_t spell_active = 0;
  std::uint8_t dialogue_active = 0;

  // Fires one volley of `shooter` aimed at `target`.
  void spawn(AnmManager& anm, const BulletShooter& shooter, const std::array<float, 3>& target, SeQueue& se_queue,
             GameRng& rng);
  void spawn(AnmManager& anm, const BulletShooter& shooter, const std::array<float, 3>& target, Sys& sys);

  // The kind-7 frame: damage areas, items, bullets, lasers. `gauge` is the
  // ascii layer's gauge an extend raises (none in tests that skip it).
  void update(Player* player, PlayerContext& ctx, GaugeRecord* gauge);

  // Every live bullet becomes an item (or, in mode 4, cancels), the lasers
  // end and the 10-frame cancel window opens.
  void sweep(AnmManager& anm, GameRng& rng, Player& player, std::int32_t mode);

  // Starts the fade of every laser the sweep reaches, dropping items along
  // them when `drop_items` is set.
  void cancel_lasers(AnmManager& anm, GameRng& rng, std::uint8_t player_state, std::int32_t mode, bool drop_items,
                     float power, bool force);

  // Reflects bullets that cross between the zones of a mirror.
  void mirror_crossings(const MirrorParams& params);

  // Scales every live bullet's velocity.
  void scale_speeds(const AnmManager& anm, float factor);
};

// The code of task kind 7.
struct TaskTable;
void install_bullet_tasks(TaskTable& table);

}  // namespace velk::core
