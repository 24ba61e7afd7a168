// The enemy manager (task kind 8): the stage's enemies in a fixed pool of
// 480, the template every spawn copies, the stage's enemy script with its
// timeline cursors, the boss slots and the spell-card state. Every enemy
// carries its own sprites, script contexts, motion state, life and links.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "velk/core/anm/anmvm.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/eclvm/context.hpp"
#include "velk/core/world/box.hpp"
#include "velk/core/world/timer.hpp"

namespace velk::formats {
struct EclFile;
}

namespace velk::core {

struct Player;
struct AnmManager;
struct GameRng;
struct WorldState;
class EnemyServices;

inline constexpr std::size_t ENEMY_POOL_SIZE = 480;
inline constexpr std::size_t ENEMY_TRAIL_SIZE = 96;
inline constexpr std::size_t ENEMY_EXTRA_CONTEXTS = 4;
inline constexpr std::size_t ENEMY_LASER_HANDLES = 32;
inline constexpr std::size_t ENEMY_LAYERS = 4;
inline constexpr std::size_t BOSS_SLOT_COUNT = 4;
// A chain walk visits at most one more member than the pool holds, so that a
// broken loop of links still ends.
inline constexpr std::size_t ENEMY_CHAIN_STEPS = ENEMY_POOL_SIZE + 1;
inline constexpr float TRAIL_EMPTY = -999.0f;

// Bits of `Enemy::flags`.
namespace enemy_flag {
inline constexpr std::uint32_t ALIVE = 1u << 0;
inline constexpr std::uint32_t BOSS = 1u << 1;
inline constexpr std::uint32_t HURTS_PLAYER = 1u << 2;
inline constexpr std::uint32_t DAMAGEABLE = 1u << 3;
inline constexpr std::uint32_t NO_SPRITE = 1u << 4;
inline constexpr std::uint32_t NO_COLLISION = 1u << 5;
inline constexpr std::uint32_t SHOOTABLE = 1u << 6;
inline constexpr std::uint32_t GRAZABLE = 1u << 7;
inline constexpr std::uint32_t PHASES = 1u << 8;
inline constexpr std::uint32_t FOLLOWS_PARENT = 1u << 9;
inline constexpr std::uint32_t CHAIN_KILLED = 1u << 10;
inline constexpr std::uint32_t PHASED_OUT = 1u << 11;
inline constexpr unsigned MOTION_SHIFT = 12;
inline constexpr std::uint32_t MOTION_MASK = 3u << MOTION_SHIFT;  // 0 none, 1 angle and speed, 2 move, 3 orbit
inline constexpr unsigned EASING_SHIFT = 14;
inline constexpr std::uint32_t EASING_MASK = 7u << EASING_SHIFT;
inline constexpr std::uint32_t RECORD_SHOTS = 1u << 17;
inline constexpr std::uint32_t MIRRORED = 1u << 18;
inline constexpr std::uint32_t CLAMPED = 1u << 19;
inline constexpr unsigned DEATH_MODE_SHIFT = 20;
inline constexpr std::uint32_t DEATH_MODE_MASK = 7u << DEATH_MODE_SHIFT;
inline constexpr std::uint32_t DEFEATED = 1u << 23;
inline constexpr std::uint32_t ENTERED_SCREEN = 1u << 24;
inline constexpr std::uint32_t TRAIL_ROTATES = 1u << 25;
inline constexpr std::uint32_t NO_CALL_STACK = 1u << 26;
inline constexpr std::uint32_t SURVIVAL = 1u << 27;
inline constexpr std::uint32_t KEEP_OFFSCREEN = 1u << 28;
inline constexpr std::uint32_t NO_MOTION = 1u << 29;
inline constexpr std::uint32_t FREEZE_WITH_PLAYER = 1u << 30;
inline constexpr std::uint32_t NO_COLLISION_IN_BOMB = 1u << 31;
// alive, hurts_player, damageable, shootable
inline constexpr std::uint32_t TEMPLATE = ALIVE | HURTS_PLAYER | DAMAGEABLE | SHOOTABLE;
}  // namespace enemy_flag

// Bits of `Enemy::flags2`.
namespace enemy_flag2 {
inline constexpr std::uint32_t PARTICLE_TRAIL = 1u << 1;
inline constexpr std::uint32_t STAGE_SPRITES = 1u << 2;
inline constexpr std::uint32_t DEATH_HANDLED = 1u << 3;
inline constexpr unsigned DANGER_SHIFT = 4;
inline constexpr std::uint32_t DANGER_MASK = 3u << DANGER_SHIFT;
inline constexpr std::uint32_t CANCEL_PROOF = 1u << 6;
inline constexpr std::uint32_t FROZEN = 1u << 7;
inline constexpr std::uint32_t SHARED_OFFSET = 1u << 8;
}  // namespace enemy_flag2

// Trail switch and style bits of `Enemy::trail_flags`.
namespace trail_flag {
inline constexpr std::int32_t NARROW = 1 << 1;  // afterimages narrow with age
inline constexpr std::int32_t FADE = 1 << 2;    // afterimages fade with age
inline constexpr std::int32_t RIBBON = 1 << 3;  // one textured ribbon instead of afterimages
inline constexpr std::int32_t HIDES_SPRITE = 1 << 4;  // the main sprite is not drawn
}  // namespace trail_flag

// A laser the enemy owns: an index into the bullet manager's laser pool.
struct LaserHandle {
  std::uint64_t present = 0;
  std::uint64_t index = 0;
  friend bool operator==(const LaserHandle&, const LaserHandle&) = default;
};

// One past state of the enemy, newest first in `Enemy::trail`.
struct TrailPoint {
  std::array<float, 3> pos = {TRAIL_EMPTY, 0.0f, 0.0f};
  std::array<float, 3> velocity{};
  float angle = 0;
  friend bool operator==(const TrailPoint&, const TrailPoint&) = default;
};

// The trail's points, held only once something writes them: few enemies
// ever draw a trail, and the 480 boxes of the pool would otherwise carry
// 2.7 kB of empty points each. Read through a const handle, an absent trail
// is all empty points; a non-const access makes it.
class EnemyTrail {
 public:
  using Points = std::array<TrailPoint, ENEMY_TRAIL_SIZE>;

  bool held() const { return static_cast<bool>(points_); }
  const Points& points() const { return points_ ? *points_ : empty(); }
  Points& points() {
    if (!points_) points_.emplace();
    return *points_;
  }
  const TrailPoint& operator[](std::size_t i) const { return points()[i]; }
  TrailPoint& operator[](std::size_t i) { return points()[i]; }
  static constexpr std::size_t size() { return ENEMY_TRAIL_SIZE; }
  const TrailPoint* begin() const { return points().data(); }
  const TrailPoint* end() const { return points().data() + ENEMY_TRAIL_SIZE; }
  TrailPoint* begin() { return points().data(); }
  TrailPoint* end() { return points().data() + ENEMY_TRAIL_SIZE; }

  // Equal when their points are: an absent trail equals one of empty points.
  friend bool operator==(const EnemyTrail& a, const EnemyTrail& b) { return a.points() == b.points(); }

 private:
  static const Points& empty() {
    static const Points none{};
    return none;
  }
  Box<Points> points_;  // copied deep
};

// A bullet instruction kept for interval shooting: its first 44 bytes (the
// header and the operands the bullet fields are read from) and the length
// that was copied.
inline constexpr std::size_t INTERVAL_SHOT_BYTES = 44;
struct IntervalShot {
  std::array<std::uint8_t, INTERVAL_SHOT_BYTES> bytes{};
  std::uint32_t length = 0;
  friend bool operator==(const IntervalShot&, const IntervalShot&) = default;
};

// A boss slot: whether it is taken and by which pool entry.
struct BossSlot {
  std::uint16_t present = 0;
  std::uint16_t index = 0;
  friend bool operator==(const BossSlot&, const BossSlot&) = default;
};

// Where one ECL timeline stands.
struct TimelineCursor {
  std::int32_t prev_time = -999;
  float fraction = 0;
  std::int32_t time = 0;
  std::uint64_t offset = 0;
  friend bool operator==(const TimelineCursor&, const TimelineCursor&) = default;
};

// A boss-gauge entry of the spell group.
struct GaugeSegment {
  float from = 0;
  float to = 0;
  std::int32_t value = 0;
  friend bool operator==(const GaugeSegment&, const GaugeSegment&) = default;
};

// The running spell card; present exactly while one runs.
struct SpellCard {
  std::vector<std::uint8_t> name;  // Shift-JIS bytes
  std::vector<std::uint8_t> comment;
  std::vector<std::uint8_t> capture_text;
  std::vector<std::uint8_t> capture_text2;
  std::int32_t number = 0;
  std::int32_t portrait = -1;
  std::int32_t bonus = 0;
  std::int32_t bonus_max = 0;
  std::int32_t bonus_step = 0;
  std::int32_t owner_index = 0;
  std::int32_t start_time = 0;
  std::uint32_t death_snapshot = 0;
  std::uint32_t bomb_snapshot = 0;
  std::uint16_t owner_slot = 0;
  std::uint8_t possible = 1;
  std::uint8_t timed_out = 0;
  std::uint8_t bombed = 0;
  std::uint8_t final_spell = 0;
  friend bool operator==(const SpellCard&, const SpellCard&) = default;
};

// A spawn as the timeline (and the spawning instructions) hand it over.
struct SpawnRequest {
  std::int32_t sub = -1;  // negative: the template's context stays idle
  std::array<float, 3> pos{};
  std::int32_t life = -1;   // negative keeps the template's 1
  std::int32_t item = 0;    // its low byte, sign-extended, becomes `drop_item`
  std::int32_t score = -1;  // negative keeps the template's 100
  std::uint8_t mirrored = 0;
};

struct Enemy {
  AnmVm vm;  // the main sprite
  std::array<AnmVm, 2> vm_extra;
  std::array<LaserHandle, ENEMY_LASER_HANDLES> lasers{};
  std::uint64_t running_extra = 0;
  std::uint64_t extra_index = 0;
  EclContext ecl;
  std::vector<std::uint64_t> owned_effects;
  std::optional<IntervalShot> interval_shot;
  std::array<Box<EclContext>, ENEMY_EXTRA_CONTEXTS> extra_contexts;
  std::array<std::int32_t, 8> int_vars{};
  std::array<float, 8> float_vars{};
  std::array<std::int32_t, 32> interrupt_subs{};
  std::array<float, 2> rank_speed = {-0.15f, 0.15f};
  std::array<std::int32_t, 2> rank_ways{};
  std::array<std::int32_t, 2> rank_layers{};
  BulletShooter shooter = template_shooter();
  std::uint64_t laser_slot = 0;
  std::array<std::int32_t, 6> dir_scripts{};
  std::array<float, 4> move_bounds{};
  std::array<std::int32_t, 4> life_marks = {-1, -1, -1, -1};
  std::array<std::int32_t, 4> life_mark_subs = {-1, -1, -1, -1};
  std::int32_t trail_flags = 0;
  std::int32_t trail_len = 0;
  std::int32_t trail_width = 0;
  std::int32_t trail_step = 0;
  EnemyTrail trail;
  std::int64_t linked_effect = -1;
  std::optional<std::uint16_t> prev;
  std::optional<std::uint16_t> next;
  std::optional<std::uint16_t> parent;
  LaserShooter laser_shooter;
  std::int32_t last_depth = 0;
  std::int32_t death_sub = -1;
  std::int32_t pending_interrupt = -1;
  std::array<float, 3> pos{};
  std::array<float, 3> origin{};
  std::array<float, 3> velocity{};
  std::array<float, 3> prev_pos{};
  std::array<float, 3> last_move{};
  std::array<float, 3> hit_size = {24.0f, 24.0f, 24.0f};
  std::array<float, 2> shot_size{};
  std::array<float, 3> draw_pos{};
  float angle = 0;
  float angular_velocity = 0;
  float orbit_angle = 0;
  float orbit_angular_velocity = 0;
  float speed = 0;
  float acceleration = 0;
  float orbit_radius = 0;
  float orbit_radius_delta = 0;
  std::array<float, 3> shot_offset{};
  std::array<float, 3> move_delta{};
  std::array<float, 3> move_start{};
  Timer move_timer = {0, 0.0f, 0};
  std::int32_t move_duration = 0;
  std::int32_t life = 1;
  std::int32_t max_life = 1;
  std::int32_t mark_base_life = 1;
  std::int32_t score = 100;
  std::uint16_t index = 0;
  std::int32_t script_int = 0;
  Timer clock = Timer::at(0);
  std::int32_t saved_colour = -1;
  std::int32_t shot_interval = 0;
  Timer shot_timer = {0, 0.0f, 0};
  std::int32_t drop_item = 0;
  std::int32_t drop_points = 0;
  std::int32_t drop_extra = 0;
  std::int32_t boss_slot = -1;
  std::uint32_t flags = enemy_flag::TEMPLATE;
  std::uint32_t flags2 = 0;
  float radius_sq = 1024.0f;
  std::int32_t last_damage = 0;
  std::int32_t timeout_time = -1;
  std::int32_t timeout_sub = -1;
  std::int32_t child_count = 0;
  Timer invulnerable = Timer::at(0);
  std::int32_t star_charge = 0;
  std::int32_t seconds_left = 0;
  float aura_scale = 0;
  std::uint8_t hit_this_frame = 0;
  std::uint8_t hit_by_bomb = 0;
  std::uint8_t flashed = 0;
  std::uint8_t end_extra = 0;
  std::int8_t death_effect = 0;
  std::int8_t death_effect2 = 0;
  std::int8_t death_effect3 = 0;
  std::uint8_t dir_state = 255;
  std::uint8_t layer = 0;
  std::uint8_t rank_bits = 0;

  // The template: the values above with every sprite the empty VM.
  static Enemy make_default();
  // The shooter as the template holds it: shoot sound 7, change sound 25.
  static BulletShooter template_shooter() {
    BulletShooter s;
    s.shoot_se = 7;
    s.change_se = 25;
    return s;
  }

  // Starts script `script` of the enemy sprite slot (8 with `stage_sprites`,
  // else 7) in the main sprite; a negative number empties the sprite.
  void set_main_sprite(AnmManager& anm, GameRng& rng, std::int32_t script);

  bool alive() const { return (flags & enemy_flag::ALIVE) != 0; }
  std::uint32_t motion_mode() const { return (flags & enemy_flag::MOTION_MASK) >> enemy_flag::MOTION_SHIFT; }
  std::uint32_t death_mode() const { return (flags & enemy_flag::DEATH_MODE_MASK) >> enemy_flag::DEATH_MODE_SHIFT; }
  std::uint32_t danger_level() const { return (flags2 & enemy_flag2::DANGER_MASK) >> enemy_flag2::DANGER_SHIFT; }
  // `origin` + `pos` with z 0.
  void refresh_draw_pos() { draw_pos = {origin[0] + pos[0], origin[1] + pos[1], 0.0f}; }

  friend bool operator==(const Enemy&, const Enemy&) = default;
};

struct EnemyManager {
  // A manager over no script, for a World that has not started a stage.
  EnemyManager();
  // Builds the manager for a stage: the pool of 480 free copies of the
  // template, one cursor per timeline, the player's position copied in. It
  // writes the difficulty into the player and takes the template's star
  // charge from the player's star threshold.
  EnemyManager(std::shared_ptr<const formats::EclFile> ecl, Player& player, std::int32_t difficulty);

  std::vector<Box<Enemy>> enemies;  // the pool; its length never changes
  std::vector<Box<Enemy>> spare;    // placeholders recycled while a script runs
  std::vector<TimelineCursor> cursors;
  std::vector<std::uint16_t> hud_events;
  std::optional<SpellCard> spell_card;
  std::int32_t last_bonus = 0;
  std::int32_t last_bonus_max = 0;
  std::int32_t last_bonus_step = 0;
  std::uint8_t last_possible = 2;
  std::array<std::uint32_t, 8> global_vars{};  // 4-byte cells
  std::array<GaugeSegment, 8> gauge_segments{};
  std::uint64_t gauge_version = 0;
  std::int32_t pending_bonus = 0;
  std::int32_t pending_bonus_value = 0;
  std::int32_t pending_bonus_rate = 0;
  std::uint16_t owner_recorded = 0;
  std::uint16_t owner_recorded_index = 0;
  std::int32_t difficulty = 0;
  std::array<float, 3> player_pos{};
  std::int32_t world_flag_copy = 0;
  std::int32_t player_phase = 0;
  Timer spell_timer = {0, 0.0f, 0};
  std::int32_t spawn_block = 0;
  std::int32_t hud_value = 0;
  std::int32_t effect_state = 0;
  float boss_life_ratio = 0;
  std::int32_t boss_seconds = 0;
  std::int32_t hud_value2 = 0;
  std::uint16_t kill_count = 0;
  std::uint16_t drop_cursor = 0;
  std::int16_t practice_card = 0;
  std::uint8_t boss_present = 0;
  std::uint8_t survival_card = 0;
  std::uint8_t effect_detached = 0;
  std::uint8_t no_graze_bonus = 0;
  std::uint8_t captured = 0;
  std::array<std::vector<std::uint64_t>, ENEMY_LAYERS> layers;
  std::array<BossSlot, BOSS_SLOT_COUNT> boss_slots{};
  // While any is set, a fast replay runs no extra logic frame.
  std::array<std::uint8_t, 4> busy_flags{};
  Box<Enemy> template_enemy;  // `template`
  EclScript script;
  std::array<std::int32_t, 4> signals = {-1, -1, -1, -1};
  std::uint64_t stage = 0;
  Timer frame = {0, 0.0f, 0};
  std::int32_t damage_per_frame = 0;
  std::int32_t extra_steps = 0;
  std::uint8_t pool_full = 0;
  // One past the last pool entry that may be alive; every entry from it on is
  // free. A spawn raises it through `claim_free`, the frame's walk visits
  // only the entries below it and then lowers it to just past the last live
  // one. A new manager starts at the pool's end, so entries made alive by
  // hand before its first frame are walked as well.
  std::size_t live_end = ENEMY_POOL_SIZE;

  friend bool operator==(const EnemyManager&, const EnemyManager&) = default;

  // The pool entry at `index`; an index outside the pool is a broken
  // invariant and stops the program.
  Enemy& at(std::size_t index) {
    if (index >= enemies.size()) [[unlikely]] out_of_pool(index);
    return *enemies[index];
  }
  const Enemy& at(std::size_t index) const {
    if (index >= enemies.size()) [[unlikely]] out_of_pool(index);
    return *enemies[index];
  }
  [[noreturn]] void out_of_pool(std::size_t index) const;

  // The first free entry, which the caller makes alive at once (it raises
  // `live_end` past it); none when the pool is full, which sets `pool_full`.
  std::optional<std::uint16_t> claim_free();

  // A spawn: the first free entry from index 0 gets a copy of the template,
  // set up from the request, and its first script run at once. Returns the
  // index, or none when the pool is full (then `pool_full` is set) or when
  // that first run ended the enemy.
  std::optional<std::uint16_t> spawn(const SpawnRequest& request, WorldState& world, EnemyServices& services);

  // One frame of the manager (the kind-8 calc step).
  void update(WorldState& world, EnemyServices& services);
  // The timeline pass of one frame.
  void run_timelines(WorldState& world, EnemyServices& services);
  // One frame of one enemy's scripts and motion: 0 goes on, -1 asks for its removal.
  std::int32_t run_enemy(std::uint16_t index, WorldState& world, EnemyServices& services);

  // Deaths, removal and field clearing.
  void process_life(std::uint16_t index, WorldState& world, EnemyServices& services);
  void die(std::uint16_t index, bool world_effects, WorldState& world, EnemyServices& services);
  void drop_items(std::uint16_t index, bool no_bomb, WorldState& world, EnemyServices& services);
  void kill_enemy(std::uint16_t index, WorldState& world, EnemyServices& services);
  void remove_enemy(std::uint16_t index, WorldState& world, EnemyServices& services);
  void detach_effect(std::uint16_t index, WorldState& world, EnemyServices& services);
  std::int32_t cancel_all(WorldState& world, EnemyServices& services);
  void bullets_to_items(WorldState& world, EnemyServices& services);
  void clear_field(WorldState& world, EnemyServices& services);
  void award_spell_bonus(bool from_effect, WorldState& world, EnemyServices& services);

  // Collisions and damage.
  void collide(std::uint16_t index, WorldState& world, EnemyServices& services);
  void apply_damage(std::uint16_t index, std::int32_t damage, bool from_bomb, WorldState& world);

  // The enemies a draw pass shows, in drawing order (see EnemyDrawIter):
  // the one selection of the draw preparation and the emitter.
  template <class F>
  void layer_order(std::uint8_t pass, F&& each) const;
};

// Walks the enemies of one layer pair in drawing order: list 2·pair, then
// 2·pair + 1, each from its last entry to its first, yielding the alive
// enemies that have a sprite. A pair above 1 or an index outside the pool is
// a broken invariant.
class EnemyDrawIter {
 public:
  EnemyDrawIter(const EnemyManager& manager, std::uint8_t pair);
  std::optional<std::uint16_t> next();

 private:
  const EnemyManager& m_;
  std::size_t list_;
  std::size_t end_list_;
  std::size_t left_;  // entries of the current list not yet visited
};

template <class F>
void EnemyManager::layer_order(std::uint8_t pass, F&& each) const {
  EnemyDrawIter it(*this, pass);
  while (auto i = it.next()) each(*i);
}

// The indices of one layer pair in drawing order, into `out` (emptied first;
// its storage is kept, so a steady frame allocates nothing).
void emit_enemy_layer(std::vector<std::uint16_t>& out, const EnemyManager& manager, std::uint8_t pair);

}  // namespace velk::core
