// The player (task kind 6): the character the pad steers, its options, its
// shots and bombs, the two lists of damage areas, the position, the gauge
// bounds and tallies, and the run record (lives, bombs, power, score, gauge,
// point counters, extends) that it embeds and never repeats.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "velk/core/anm/anmvm.hpp"
#include "velk/core/session/run_state.hpp"
#include "velk/core/world/area.hpp"
#include "velk/core/world/timer.hpp"
#include "velk/formats/sht.hpp"

namespace velk::core {

struct AnmManager;
struct GameRng;
struct EffectManager;
struct RankCounter;
class SeQueue;
struct WorldState;
struct ItemManager;
struct AsciiLayer;
struct BannerRequest;

inline constexpr std::size_t PLAYER_OPTIONS = 4;
inline constexpr std::size_t PLAYER_SHOTS = 128;
inline constexpr std::size_t BOMB_OBJECTS = 128;
inline constexpr std::size_t BOMB_VMS = 5;
inline constexpr std::size_t BEAM_SLOTS = 3;
inline constexpr std::size_t BEAM_SEGMENTS = 32;
inline constexpr std::size_t PLAYER_TRAIL = 16;
inline constexpr std::uint64_t PLAYER_SPRITE_SLOT = 5;
inline constexpr std::uint8_t SHOT_TYPES = 12;
inline constexpr float PLAYER_UNSET = -999.0f;

// Player states.
namespace player_state {
inline constexpr std::uint8_t ALIVE = 0;
inline constexpr std::uint8_t APPEARING = 1;
inline constexpr std::uint8_t HIT = 2;
inline constexpr std::uint8_t PROTECTED = 3;
}  // namespace player_state

// Bomb kinds: bit 0 picks the character of a pair (and the focus), bit 1
// marks the deathbomb variant; 4 is the dissolve bomb.
namespace bomb_kind {
inline constexpr std::uint64_t UNFOCUSED = 0;
inline constexpr std::uint64_t FOCUSED = 1;
inline constexpr std::uint64_t WINDOW_FOCUSED = 2;
inline constexpr std::uint64_t WINDOW_UNFOCUSED = 3;
inline constexpr std::uint64_t DISSOLVE = 4;
}  // namespace bomb_kind

// A shot type's shot file as the player keeps it: shared, read-only.
using ShtData = std::shared_ptr<const formats::ShtFile>;
// The header values a player holds before a shot type is installed.
ShtData default_sht();

// The signed views of a shot record's 16-bit fields.
inline std::int16_t shot_interval(const formats::ShotRecord& r) {
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(r.first) & 0xFFFFu);
}
inline std::int16_t shot_phase(const formats::ShotRecord& r) {
  return static_cast<std::int16_t>((static_cast<std::uint32_t>(r.first) >> 16) & 0xFFFFu);
}
inline std::int16_t as_i16(std::uint16_t v) { return static_cast<std::int16_t>(v); }

struct PlayerOption {
  AnmVm vm;
  std::array<float, 2> option_velocity{};
  std::uint64_t index = 0;
  std::array<float, 3> option_pos{};
  std::array<float, 3> anchor{};
  float angle = 0;
  float angle2 = 0;
  Timer option_timer;
  std::uint8_t kind = 0;
  std::uint8_t option_state = 0;  // 0 off, 1 appearing, 2 active, 3 leaving
  std::uint8_t pose = 0;
};

struct BombObject {
  AnmVm vm;
  std::optional<std::uint64_t> enemy_area;
  std::optional<std::uint64_t> bullet_area;
  std::int32_t state = 0;  // 0 free, 1 active, 2 exploded
  std::int32_t counter = 0;
  float value1 = 0;
  float value2 = 0;
  float angle = 0;
  std::array<float, 3> pos{};
  std::array<float, 3> centre{};
  std::array<float, 3> step{};
  std::array<float, 3> motion{};
  float spin = 0;
  std::array<float, 2> draw_offset{};
  Timer age;
};

struct BeamSlot {
  std::uint32_t active = 0;
  std::uint64_t shot = 0;
  std::uint64_t level = 0;
  std::uint64_t record = 0;
  std::uint8_t focus = 2;  // 2: none
  std::int32_t word = 0;   // 999 while a beam holds the slot
};

struct PlayerShot {
  AnmVm vm;
  std::array<float, 2> size{};
  std::array<float, 2> velocity{};
  std::array<std::array<float, 3>, BEAM_SEGMENTS> segments{};  // the beam's past positions
  std::array<float, 3> pos{};
  float speed = 0;
  float angle = 0;
  Timer age;
  std::int32_t move_type = 0;
  std::int32_t kept = 0;
  std::int32_t hit_mode = 0;
  std::int32_t hits = 0;
  std::int32_t beam_areas = 0;
  std::int16_t damage = 0;
  std::uint16_t shot_kind = 0;
  std::int16_t beam_slot = 0;
  std::int16_t anim = 0;
  std::int16_t star_flag = 0;
  std::uint16_t origin = 0;
  std::uint8_t gauge_mark = 0;
  std::uint8_t shot_state = 0;  // 0 free, 1 flying, 2 hit
  std::uint8_t spawn_focus = 0;
  std::array<std::uint8_t, 3> spare{};
};

// A square box: low x, low y, high x, high y.
using PlayerBox = std::array<float, 4>;

// What the player's routines reach of the World besides the player.
struct PlayerContext {
  AnmManager& anm;
  GameRng& rng;
  EffectManager& effects;
  SeQueue& se_queue;
  std::uint32_t& flags;   // the game flags
  RankCounter& rank;
  std::uint32_t& freeze;  // the freeze word
  std::vector<AreaRequest>& area_requests;
  ItemManager* items = nullptr;  // the bullet manager's items, when there is one
  // What only the player's own frame uses; absent in the seams others call.
  AsciiLayer* ascii = nullptr;
  std::uint8_t* hud_refresh_lives = nullptr;  // HUD flash byte 4
  std::uint8_t* hud_refresh_bombs = nullptr;  // HUD flash byte 5
  std::vector<BannerRequest>* banners = nullptr;

  // The references into a state; its player is not among them.
  static PlayerContext of(WorldState& state);
};

struct Player {
  Player();

  // 1.
  AnmVm vm;
  // 2.
  std::array<PlayerOption, PLAYER_OPTIONS> options;
  // 3. The bomb.
  std::array<AnmVm, BOMB_VMS> bomb_vms;
  std::array<BombObject, BOMB_OBJECTS> bomb_objects;
  std::uint64_t bomb_kind = 0;
  std::uint16_t bomb_effect_held = 0;
  std::uint16_t bomb_effect_index = 0;
  std::int32_t bomb_duration = 0;
  std::int32_t bombs_spent = 0;
  Timer bomb_timer;
  std::array<float, 3> bomb_origin{};
  std::int32_t blast_count = 0;
  std::array<float, 3> bomb_start{};
  std::array<float, 3> bomb_target{};
  std::array<float, 3> bomb_saved{};
  std::uint8_t cutin_flag = 0;
  std::uint8_t collect_all_items = 0;
  std::uint16_t cutin_id = 0;
  std::uint8_t cutin_variant = 0;
  std::uint8_t bomb_character = 0;
  // 4.
  std::array<BeamSlot, BEAM_SLOTS> beam_slots;
  // 5.
  std::optional<std::uint64_t> locked_enemy;
  std::optional<std::uint64_t> forced_bomb;
  // 6.
  DamageAreas enemy_areas{};
  DamageAreas bullet_areas{};
  std::array<PlayerShot, PLAYER_SHOTS> shots;
  // 7.
  ShtData sht;
  ShtData sht_focus;
  // 8.
  std::vector<std::uint64_t> events;  // kind byte, sub-kind byte, value in the high 32 bits
  std::uint64_t stage_score = 0;
  std::uint64_t kept_zero = 0;
  // 9. Tallies.
  std::int32_t death_tally = 0;
  std::int32_t bombs_used = 0;
  std::int32_t rank_points = 0;
  std::int32_t frames_alive = 0;
  std::int32_t frames_low = 0;
  std::int32_t frames_high = 0;
  std::int32_t stars_this_frame = 0;
  std::int32_t point_tally2 = 0;
  std::int32_t clock_steps = 0;
  std::int32_t record_tally1 = 0;
  std::int32_t record_tally2 = 0;
  std::int32_t frames_played = 0;
  std::int32_t point_tally = 0;
  std::int32_t plain_bombs = 0;
  std::int32_t window_bombs = 0;
  std::int32_t frames_unfocused = 0;
  std::int32_t frames_counted = 0;
  std::int32_t saved_tint_on = 0;
  std::uint32_t saved_tint = 0;
  std::uint8_t power_flag = 0;
  // 10. The last 16 positions at which the player moved, newest first.
  std::array<std::array<float, 3>, PLAYER_TRAIL> trail{};
  // 11.
  std::array<float, 2> step{};
  std::array<float, 2> speed_scale = {1.0f, 1.0f};
  PlayerBox item_box{};
  PlayerBox hit_box{};
  PlayerBox graze_box{};
  std::array<float, 2> velocity{};
  std::array<float, 3> homing_target = {PLAYER_UNSET, 0, 0};
  std::array<float, 3> aim_target = {PLAYER_UNSET, 0, 0};
  std::int32_t focus_frames = 0;
  // 12.
  std::array<float, 3> pos = {192.0f, 384.0f, 0.49f};
  std::int32_t bomb_allowance = 0;
  std::int32_t bomb_cooldown = 0;
  std::int32_t respawn_clear = 0;
  std::int32_t area_hit_value = 0;
  std::array<float, 3> locked_draw_pos{};
  std::array<float, 3> locked_pos{};
  Timer shot_timer;
  Timer idle_timer;  // frames since shooting stopped; counted back down while shooting
  Timer focus_timer;
  Timer state_timer;
  float shot_angle = -1.5707964f;
  std::int32_t star_threshold = 40;
  std::int32_t stage_frame = 0;
  std::int32_t miss_count = 0;
  std::int32_t graze_count = 0;
  std::int32_t death_count = 0;
  std::int32_t bombs_count = 0;
  std::int32_t spell_captures = 0;  // spell cards captured in the game
  // 13. Flags.
  std::uint8_t aura_on = 0;
  std::uint8_t bombing = 0;
  std::uint8_t bomb_key_latch = 0;
  std::uint8_t hit_this_frame = 0;
  std::uint8_t homing_found = 0;
  std::uint8_t boss_present = 0;
  std::uint8_t spell_active = 0;
  std::uint8_t bomb_blocked = 0;
  std::uint8_t game_over = 0;
  std::uint8_t bubble_on = 0;
  std::uint8_t invulnerable = 0;
  std::uint8_t state = player_state::ALIVE;
  std::uint8_t focused = 2;  // 2 before the first frame
  std::uint8_t in_window = 0;
  std::uint8_t focus_settled = 0;
  std::uint8_t auto_deathbomb = 0;
  std::uint8_t player_flags = 0;  // bit 0: the dissolve bomb began; bit 1: it ended
  std::uint8_t direction = 0;
  std::uint8_t shot_type = 0;
  std::uint8_t spark_counter = 0;
  // While set, the stage's background sprite is sent interrupt 1; when it
  // clears, interrupt 2.
  std::uint8_t background_flag = 0;
  // The session's option block, copied from the World when the record is made.
  std::array<std::uint8_t, 16> option_bytes{};

  // The run record, copied whole into the World's when the game ends.
  RunState run;

  // Installs a shot type: its two shot files, gauge bounds, sprite, starting
  // position and state, and the options it starts with.
  void load_shot_type(AnmManager& anm, GameRng& rng, ShtData first, ShtData second, std::uint8_t type,
                      std::uint32_t game_flags);

  // Something passed through the graze box at (x, y): tallies, score, gauge;
  // returns how many star items the caller drops (0..3).
  std::int32_t graze(bool from_laser, bool may_drop, bool full_count, PlayerContext& ctx, float x, float y);

  // Something touched the hit box: opens the deathbomb window.
  void hit(PlayerContext& ctx);

  // A beam's active test: the box around `centre` with `extents` (length
  // along the beam, width across), turned by `angle` about `pivot`. A hit
  // runs the hit routine and gives 0; otherwise, when grazing is allowed and
  // the box enlarged by 48 meets the player, the graze count.
  std::int32_t laser_hit_test(PlayerContext& ctx, const std::array<float, 2>& centre, const std::array<float, 2>& extents,
                              const std::array<float, 3>& pivot, bool graze_allowed, bool may_drop, bool full_count,
                              float angle);

  // Whether (x, y) lies in an active bullet area; the first area that holds
  // it counts the hit and reports its hit value in area_hit_value.
  bool in_bomb_area(float x, float y);

  // Moves the queued areas into their lists, in queue order; empties the queue.
  void apply_circle_updates(std::vector<AreaRequest>& queue);

  // One frame of the player (the kind-6 calc): `held` and `previous` are
  // this frame's and the last frame's input words.
  void update(std::uint16_t held, std::uint16_t previous, PlayerContext& ctx);

  // The character index (0..7) of a bomb of `kind` for this shot type.
  std::uint8_t bomb_character_of(std::uint64_t kind) const;
};

// The character of a shot type that is not 0..11 stops the program.
void check_shot_type(std::uint8_t type);

// The pan of a play-area x: trunc((x - 192) * 1000 / 192), saturating.
std::int32_t pan_of(float x);

// The bomb's background tint for frame n of a bomb of `duration` frames:
// the colour fades in over the first 60 frames and out over the last 60; a
// second tint in the same frame is averaged with the first.
void tint_background_for_bomb(std::int32_t duration, std::int32_t n, AnmManager& anm, std::uint32_t colour);

// Places the sprites of the first `count` live bomb objects (turned to their
// step's direction when `rotated`).
void place_bomb_objects(Player& p, std::size_t count, bool rotated);

// Places the shots of layer `pass` (1 in flight, 2 hit) for the emitter.
void prepare_shots(Player& p, AnmManager& anm, std::uint8_t pass);

// The first draw entry's work: shots in flight, the bomb's tint and
// sprites, the player (unless the game is over) and its options.
void prepare_player_frame(Player& p, AnmManager& anm, bool game_over);

// The code of task kind 6.
struct TaskTable;
void install_player_tasks(TaskTable& table);

struct PlayerShots {
  // Tests every shot and enemy area against one enemy's box and returns the
  // damage dealt this frame. `star_charge` is the enemy's own counter;
  // `bombed` is set when an area hit while the player bombs.
  static std::int32_t hit_enemy(Player& player, AnmManager& anm, ItemManager* items, const std::array<float, 3>& enemy_pos,
                                const std::array<float, 2>& enemy_size, std::int32_t& star_charge, bool& bombed,
                                EffectManager& effects, GameRng& rng);
};

}  // namespace velk::core
