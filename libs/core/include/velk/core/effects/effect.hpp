// The effect manager: the pool of 653 short-lived sprites of the play
// (sparks, bursts, rings, converging lights, the stage's 3-D particles and
// the visual parts of the bombs), their five draw lists, and the screen
// effects (fades, flashes, darkenings and shakes over the screen or the play
// area), each of which runs as a task of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/area.hpp"
#include "velk/core/world/task.hpp"
#include "velk/core/world/timer.hpp"

namespace velk::core {

struct AnmManager;
struct GameRng;
struct Supervisor;
struct World;

inline constexpr std::size_t EFFECT_COUNT = 653;
inline constexpr std::size_t EFFECT_RING = 512;  // slots 0..511 are the spark ring
inline constexpr std::uint8_t EFFECT_KINDS = 66;
inline constexpr std::size_t EFFECT_DRAW_LISTS = 5;
inline constexpr std::uint64_t EFFECT_SPRITE_SLOT = 6;  // the effects' scripts
inline constexpr std::uint64_t EFFECT_EXTRA_SLOT = 9;   // the stage's effect sprites
inline constexpr float EFFECT_UNSET = -9999.0f;         // an unset follow point or drift target

// Fixed slots chosen by their users.
namespace effect_slot {
inline constexpr std::size_t BUBBLE = 640;         // the player's protection bubble
inline constexpr std::size_t SPELL = 641;          // the spell card's effect
inline constexpr std::size_t FOCUS = 642;          // the player's focus mark
inline constexpr std::size_t BOMB_FIRST = 644;     // 644..647: bomb effects
inline constexpr std::size_t AURA = 648;           // the player's gauge aura
inline constexpr std::size_t WINDOW_MARKER = 651;  // the deathbomb window marker
}  // namespace effect_slot

// Sprite script of ANM slot 6 for each kind 0..65.
inline constexpr std::array<std::uint8_t, EFFECT_KINDS> EFFECT_SCRIPTS = {
    28, 29, 30, 31, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 45, 0,  32, 33, 51, 56, 52,
    54, 104, 104, 35, 53, 34, 57, 58, 59, 60, 48, 49, 50, 88, 88, 92, 71, 76, 81, 82, 83, 83,
    83, 83, 84, 72, 85, 86, 80, 73, 77, 88, 88, 87, 96, 55, 100, 78, 102, 103, 75, 74, 77, 98};

// The values of the kinds drawn as computed shapes (rings, arcs, crosses).
struct EffectShape {
  float radius = 0;
  float angle = 0;
  std::int32_t count = 0;
  float width = 0;
  float radius2 = 0;
  float angle2 = 0;
  float extra = 0;
  friend bool operator==(const EffectShape&, const EffectShape&) = default;
};

// Motions.
namespace effect_motion {
inline constexpr std::uint8_t NORMAL = 0;
inline constexpr std::uint8_t PARTICLE = 1;  // the stage's 3-D particles
inline constexpr std::uint8_t ANCHORED = 2;  // rotation about an axis (kinds 13..15)
inline constexpr std::uint8_t STAGE = 4;     // particles the stage places itself
}  // namespace effect_motion

struct Effect {
  AnmVm vm;
  std::array<float, 3> pos{};
  std::array<float, 3> param{};
  std::array<float, 3> velocity{};
  std::array<float, 3> accel{};
  std::array<float, 3> anchor{};
  std::array<float, 3> dir{};
  EffectShape shape;
  Timer timer;
  std::int32_t duration = 0;
  float spin = 0;
  float angle = 0;
  std::array<float, 3> focus{};  // the smoothed follow point (x EFFECT_UNSET: not yet set)
  // The stage's 3-D placement moves these: a screen-space drift offset, its
  // speed and a play-area point it is drawn toward (x EFFECT_UNSET: none).
  std::array<float, 2> drift_offset{};
  float drift_speed = 0;
  std::array<float, 2> drift_target = {EFFECT_UNSET, 0};
  std::uint8_t alive = 0;
  std::uint8_t fading = 0;       // the anchored kinds fade out over 16 frames
  std::uint8_t shape_front = 0;  // drawn in list 3
  std::uint8_t run_when_frozen = 0;
  std::uint8_t kind = 0;
  std::uint8_t fade_step = 0;
  std::uint8_t motion = 0;
};

// A spawn request.
struct EffectSpawn {
  std::array<float, 3> pos{};
  std::array<float, 3> param{};
  std::uint32_t colour = 0xFFFFFFFF;
  std::uint8_t kind = 0;
  std::uint8_t flag = 0;  // nonzero: the sprite gets flag 0x2000
};

// What the stage hands over of its 3-D view, and the player's position
// copied in at the end of every player frame.
struct StageView {
  std::array<float, 3> origin{};     // the camera position
  std::array<float, 3> direction = {0, 0, 1};  // the view direction
  std::array<float, 3> point{};      // the point the camera looks at
  std::array<float, 3> box_origin{};  // the particles' spawn box
  std::array<float, 3> box_extent{};
  std::uint32_t flags = 0;  // bit 0: particles follow the view point
  std::uint32_t tint = 0xFF808080;  // the fog colour the particles take
  std::array<float, 3> player{};    // the player's position
};

// A fixed-capacity list of effect indices.
struct EffectList {
  std::array<std::uint16_t, EFFECT_COUNT> items{};
  std::uint16_t count = 0;

  void clear() { count = 0; }
  void push(std::uint16_t i) {
    if (count < items.size()) items[count++] = i;
  }
  std::span<const std::uint16_t> view() const { return {items.data(), count}; }
};

// Screen-effect states.
inline constexpr std::uint8_t SCREEN_RUNNING = 0;
inline constexpr std::uint8_t SCREEN_FINISHED = 1;
inline constexpr std::uint8_t SCREEN_EFFECT_FREE = 2;  // `state` of a slot that can be reused
inline constexpr std::uint16_t SCREEN_DRAW_PRIORITY = 21;

// A screen effect: the same record is the pending request and the running
// instance. Colours are 0xAARRGGBB; the overlay's alpha is `value`.
struct ScreenRequest {
  std::int32_t param0 = 0;  // duration (types 0..6), amplitude (type 7)
  std::int32_t param1 = 0;  // colour; start amplitude (1); repeats (3); fade-in (7)
  std::int32_t param2 = 0;  // end amplitude (1); colour (3); hold (7)
  std::int32_t param3 = 0;  // fade-out (7)
  float value = 0;
  Timer timer;
  std::uint16_t draw_priority = SCREEN_DRAW_PRIORITY;
  std::uint8_t type = 0;
  std::uint8_t refs = 0;         // task entries registered for the instance
  std::uint8_t fading_out = 0;   // types 5 and 6: the scene signal came
  std::uint8_t wait_signal = 0;  // types 5 and 6 watch the scene signal
  std::uint8_t state = SCREEN_RUNNING;
  std::uint8_t spare = 0;

  friend bool operator==(const ScreenRequest&, const ScreenRequest&) = default;
};

// What the screen-effect step reads of the World.
struct ScreenContext {
  AnmManager& anm;
  GameRng& rng;
  std::uint32_t flags;       // the game flags (0x400: frozen)
  std::uint32_t freeze;      // the freeze word
  std::uint32_t cut;         // the screen-effect cut counter
  std::uint32_t game_frame;  // the stage frame counter
  bool paused;               // the pause or continue menu is open
  bool& scene_signal;
};

struct EffectManager {
  EffectManager();

  std::array<Effect, EFFECT_COUNT> effects;
  std::array<EffectList, EFFECT_DRAW_LISTS> draw_lists;
  std::vector<ScreenRequest> screen_requests;  // pending, not yet running
  std::vector<ScreenRequest> screen_effects;   // the running slots, indexed by their tasks
  std::uint64_t ring_cursor = 0;
  StageView stage_view;
  std::int32_t marker = -1;
  std::uint64_t live_count = 0;  // live effects met by the last update
  std::uint8_t paused = 0;       // the pause or continue menu was open
  std::uint8_t option = 0;       // the configuration's effect option byte
  std::uint8_t no_drift = 0;     // the 3-D effects keep their drift offsets
  bool scene_signal = false;     // set by scene_clear, taken by a waiting darkening
  // Written by the enemy manager every frame: whether boss slot 0 holds a
  // damageable enemy, and where it stands.
  std::uint8_t boss_target = 0;
  std::array<float, 3> boss_pos{};

  // Clears every effect, the draw lists and the cursor; keeps the screen
  // requests and instances, the option byte and the stage view.
  void reset();

  void push_screen_request(std::uint8_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t p3);
  // Turns every pending request into a running slot (the first free one, else
  // a new one) and returns the indices of the new slots in request order. The
  // list stays valid until the next call.
  std::span<const std::uint64_t> take_screen_effects();
  // A slot for one instance: the first free one, else a new one.
  std::uint64_t take_screen_slot();

  // One frame of every live effect (the kind-12 calc): motions, the bomb
  // shapes' damage areas and screen requests, the sprite, the timer and the
  // draw lists.
  void update(AnmManager& anm, GameRng& rng, std::uint32_t game_flags, bool paused_now,
              std::vector<AreaRequest>& area_requests);

  // The white fade of a scene change (the supervisor's captured screen is
  // freed first) and the darkening that waits for it; both register their
  // task at once.
  static void scene_clear(Supervisor* supervisor, World& world);
  static void scene_fade(World& world);

  std::vector<std::uint64_t> taken_;  // take_screen_effects' result
};

// Initialises effect `slot` from the request: the sprite's script, colour
// and flag, and the kind's own set-up. Nothing for a slot beyond the pool.
// Returns the effect.
Effect* spawn_effect(EffectManager& m, AnmManager& anm, GameRng& rng, std::size_t slot, const EffectSpawn& spawn);

// The same into the first free spark-ring slot from the cursor (at most 512
// tries, the cursor moving past each slot tried); nothing when all are busy.
Effect* spawn_ring_effect(EffectManager& m, AnmManager& anm, GameRng& rng, const EffectSpawn& spawn);

// Ends a fixed-slot effect if it is alive.
void end_effect(EffectManager& m, std::size_t slot);

// Sets the frame's shake offsets: each axis 0, +a or -a by a 32-bit draw
// modulo 3.
void screen_shake_offsets(AnmManager& anm, GameRng& rng, float amplitude);

// One frame of a screen-effect instance (the kind-13 calc).
TaskStatus screen_effect_step(ScreenRequest& fx, ScreenContext& ctx);

// The code of task kinds 12 and 13.
struct TaskTable;
void install_effect_tasks(TaskTable& table);

}  // namespace velk::core
