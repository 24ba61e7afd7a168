// The stage (task kind 9): the stage script's camera, fog and background
// geometry, and the draw passes that lay out the play area.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/fmath.hpp"
#include "velk/output/draw_types.hpp"

namespace velk::formats {
struct StdFile;
}

namespace velk::core {

struct EffectManager;

// ---- the stage's draw records ----
//
// The stage's draw callback writes each frame's stage drawing as a list of
// these records, one list per stage layer; the emitter replays them in list
// order. Colours marked "bytes" hold red in the lowest byte (the command's
// byte order); the others are 0xAARRGGBB values.
namespace stage_draw {

// Tags 0, 1 and 11: four ready vertices with their texture and the VM flags
// that choose the blend and depth write.
struct Vertices {
  std::uint8_t tag = 0;  // 0, 1 or 11
  std::array<output::Vertex, 4> vertices{};
  output::TextureId texture = 0;
  std::uint32_t vm_flags = 0;
};
// Tag 2: the play-area viewport.
struct PlayAreaViewport {};
// Tag 3: forget the last texture and the sprite cache.
struct ResetTexture {};
// Tag 4: the depth-test byte (0 always, 1 less-or-equal).
struct DepthTest {
  std::uint8_t value = 0;
};
// Tag 5: clear target and depth with a colour (bytes).
struct ClearColour {
  std::uint32_t colour = 0;
};
// Tag 6: fill the viewport (bytes).
struct FillViewport {
  std::uint32_t colour = 0;
};
// Tag 7: clear the depth; the value (the stage's clear colour) shows in the trace.
struct DepthClear {
  std::uint32_t value = 0;
};
// Tag 8: fill the play area (bytes).
struct FillPlayArea {
  std::uint32_t colour = 0;
};
// Tag 9: a sprite VM in a mode at a depth. The VM is the copy number `vm`
// that the drawing stage keeps beside the record's list (`sprite_copies`),
// so that a record stays small.
struct Sprite {
  std::uint32_t vm = 0;
  std::int32_t mode = 0;
  float depth = 0;
};
// Tag 10's camera: what every quad of one stage layer is projected and fogged
// with, kept once per layer by the drawing stage (`quad_cameras`).
struct QuadCamera {
  Mat4 view_projection = MAT4_IDENTITY;  // the view matrix times the projection
  float fog_near = 0;
  float fog_far = 0;
  output::FogParams fog;                        // the SetFog command's values
  std::array<std::uint8_t, 3> fog_colour{};  // red, green, blue of the vertices' fog
};
// Tag 10: one stage quad projected through the stage camera, fogged by the
// distance of each corner between fog_near and fog_far. The quad's sprite VM
// is the stage's `quad_vms[vm]`, standing at `position` for this instance.
struct StageQuad {
  std::uint32_t vm = 0;
  std::uint32_t camera = 0;  // the layer whose `quad_cameras` entry applies
  std::array<float, 3> position{};
};
// Tag 12: the ring of an effect of the effect pool.
struct EffectRing {
  std::uint64_t effect = 0;
};
// Tag 13: an effect placed through the stage camera (form 1) or drawn plainly.
struct EffectSprite {
  std::uint16_t effect = 0;
  std::int16_t form = 0;  // 1: projected to `point` with `size`
  std::array<float, 2> point{};
  float depth = 0;           // kept; the sprite is drawn at depth 0
  std::uint32_t colour = 0;  // the effect VM's drawing colour
  float size = 0;            // the projected distance that scales the sprite
};
// Tag 14: the black band between two half-sizes around a play-area point.
struct Band {
  float r1 = 0;
  float r0 = 0;
  std::array<float, 2> point{};
};

}  // namespace stage_draw

struct StageDrawRecord {
  using Value = std::variant<stage_draw::Vertices, stage_draw::PlayAreaViewport, stage_draw::ResetTexture,
                             stage_draw::DepthTest, stage_draw::ClearColour, stage_draw::FillViewport,
                             stage_draw::DepthClear, stage_draw::FillPlayArea, stage_draw::Sprite,
                             stage_draw::StageQuad, stage_draw::EffectRing, stage_draw::EffectSprite,
                             stage_draw::Band>;
  Value value;

  // The record's tag number.
  std::uint8_t tag() const;
};

inline std::uint8_t StageDrawRecord::tag() const {
  static constexpr std::array<std::uint8_t, std::variant_size_v<Value>> TAGS = {0, 2, 3, 4, 5, 6, 7,
                                                                               8, 9, 10, 12, 13, 14};
  if (const auto* v = std::get_if<stage_draw::Vertices>(&value)) return v->tag;
  return TAGS[value.index()];
}

// ---- the stage ----

using Vec3 = std::array<float, 3>;

// One camera channel (0 position, 1 facing direction, 2 up vector).
struct StageMove {
  std::int32_t duration = 0;  // 0 while idle
  AnmTimer timer;
  std::int32_t mode = 0;  // easing: 1..3 out, 4..6 in, 7 the curve, other linear
  Vec3 target{};
  Vec3 start{};
  Vec3 tangent_a{};
  Vec3 tangent_b{};
  Vec3 current{};
};
// The field of view, in radians.
struct StageFovMove {
  std::int32_t duration = 0;
  AnmTimer timer;
  std::int32_t mode = 0;
  float target = 0;
  float start = 0;
  float current = 0;
};

struct StageFog {
  float near = 200.0f;
  float far = 500.0f;
  std::uint32_t colour = 0xff000000u;  // 0xAARRGGBB
  bool operator==(const StageFog&) const = default;
};

// The camera the stage hands to the effects and to its own draw.
struct StageCamera {
  Mat4 view = MAT4_IDENTITY;
  Mat4 projection = MAT4_IDENTITY;
  Vec3 eye{};
};

// A decoded stage script record; "slot" is the camera channel it acts on.
struct StageOp {
  enum class Kind : std::uint8_t {
    SetOrigin, SetFog, FadeFog, Wait, Jump, SetTarget, StartMove, SetFovTarget, SetColour, SetStart, SetEnd,
    SetTangentA, SetTangentB, StartCurve, SetSprite, Label, SetEyeOffset, SetSway, Unknown
  };
  Kind kind = Kind::Unknown;
  std::uint8_t slot = 0;
  Vec3 v{};                  // x, y, z (or near and far in 1 and 2 for SetFog)
  std::int32_t a = 0;        // frames, positions, scripts, colours
  std::int32_t b = 0;        // a second integer: the easing mode, a jump's time
  std::uint32_t colour = 0;
  std::uint16_t opcode = 0;

  static StageOp decode(std::uint16_t opcode, const std::array<std::uint32_t, 3>& args);
  bool operator==(const StageOp&) const = default;
};

inline constexpr std::size_t STAGE_PARTICLE_SLOTS = 32;
// A stage update runs at most this many script records; a script whose jumps
// never let time pass is cut off there (warned once).
inline constexpr std::uint32_t STAGE_SCRIPT_STEP_CAP = 4096;

struct Stage {
  // The draw records of the two stage layers, replayed by draw sub-passes 0
  // and 1; cleared and refilled every frame, keeping their storage.
  std::array<std::vector<StageDrawRecord>, 2> draw_records;
  // The sprite VMs the records of each list draw (tag 9), copied as they
  // stood when the record was written, and each layer's quad camera (tag 10).
  std::array<std::vector<AnmVm>, 2> sprite_copies;
  std::array<stage_draw::QuadCamera, 4> quad_cameras;

  std::int32_t background_mode = 0;  // 0 stage only, 1 the card background fades in, 2 card background only
  std::int32_t fade_frames = 0;
  bool camera_dirty = false;  // updated this frame; cleared by the last draw pass
  std::shared_ptr<const formats::StdFile> script;

  std::array<AnmVm, 3> stage_vms;  // scripts of ANM slot 4, set by the script
  AnmVm background_vm;
  std::vector<std::uint8_t> object_flags;  // bit 0 still animating, bit 1 drawn this frame
  std::vector<AnmVm> quad_vms;             // one per quad, by its global index
  std::vector<AnmVm> card_sprites;         // the spell-card background
  std::uint64_t stage_index = 0;
  std::size_t script_pos = 0;
  std::array<StageMove, 3> moves;
  StageFovMove fov;
  Vec3 facing{};
  Vec3 eye_offset{};
  std::uint32_t particle_count = 0;
  std::array<Vec3, STAGE_PARTICLE_SLOTS> particle_positions{};
  AnmTimer stage_time;
  std::uint32_t update_count = 0;
  Vec3 origin{};
  std::uint32_t stage_colour = 0;  // the background's clear or fill colour
  StageFog fog;
  StageFog fog_start;
  StageFog fog_target;
  std::int32_t fog_duration = 0;
  AnmTimer fog_timer;
  AnmTimer sway_timer;
  std::uint8_t sway_mode = 0;
  float far_sq = 1322500.0f;
  std::uint32_t extra_updates = 0;
  AnmTimer background_timer;
  std::optional<std::uint64_t> overlay_effect;  // drawn plainly in phase 0
  std::optional<std::uint64_t> stage7_effect;   // the effect the seventh stage keeps in its last slot
  std::uint64_t route_value = 2;   // also the first script of the spell-card background
  std::int32_t pending_signal = 0;  // the last signal an enemy script sent the stage
  bool player_flag = false;
  bool jump_mark = false;
  bool hide = false;       // the HUD's loading picture covers the play area
  std::uint8_t ring_active = 0;
  std::uint8_t detail = 2;  // 2 and above place the 3-D effects

  // A stage of `stage_index` over its file, with the camera at its start.
  static Stage create(std::uint64_t stage_index, std::shared_ptr<const formats::StdFile> file);

  // One frame: the script, the camera's channels, sway, fog, the sprites.
  // `halted` stops the frame (a player exists and the stage is halted);
  // `player_background` is the player's background flag when a player exists.
  // With an effect manager, the stage spawns its effects (the seventh
  // stage's, the particles) and hands it the camera.
  void update(AnmManager& anm, GameRng& rng, EffectManager* effects, std::uint32_t run_flags,
              std::optional<bool> player_background);
  // The view and projection of the current camera channels.
  StageCamera camera() const;
  // Appends the records of the instances of draw pass `pass` to `out`.
  void draw(AnmManager& anm, std::uint8_t pass, std::vector<StageDrawRecord>& out);
  // A tag-9 record of a copy of `vm`, kept in the sprite copies of list
  // `list` (0 for layers 0 and 1 and phase 0, 1 for the rest).
  stage_draw::Sprite keep_sprite(std::size_t list, const AnmVm& vm, std::int32_t mode, float depth);
  // Phase 0, 1 and 2 of the draw entries; with an effect manager, phase 1
  // also places the effects of its 3-D list through the stage camera.
  void draw_phase(AnmManager& anm, std::uint8_t phase, EffectManager* effects = nullptr);
  void place_3d_effects(const AnmManager& anm, EffectManager& effects, std::vector<StageDrawRecord>& out) const;
};

struct TaskTable;
void install_stage_tasks(TaskTable& table);

}  // namespace velk::core
