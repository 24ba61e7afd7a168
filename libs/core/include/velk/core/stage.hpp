// The stage (task kind 9): the stage script's camera, fog and background
// geometry, and the draw passes that lay out the play area.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "velk/core/anmvm.hpp"
#include "velk/core/fmath.hpp"
#include "velk/out/draw_types.hpp"

namespace velk::formats {
struct StdFile;
}

namespace velk::core {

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
  std::array<out::Vertex, 4> vertices{};
  out::TextureId texture = 0;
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
// Tag 9: a sprite VM in a mode at a depth.
struct Sprite {
  AnmVm vm;
  std::int32_t mode = 0;
  float depth = 0;
};
// Tag 10: one stage quad projected through the stage camera, fogged by the
// distance of each corner between fog_near and fog_far.
struct StageQuad {
  AnmVm vm;
  Mat4 view = MAT4_IDENTITY;
  Mat4 projection = MAT4_IDENTITY;
  float fog_near = 0;
  float fog_far = 0;
  out::FogParams fog;                      // the SetFog command's values
  std::array<std::uint8_t, 3> fog_colour{};  // red, green, blue of the vertices' fog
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

struct Stage {
  // The draw records of the two stage layers, replayed by draw sub-passes 0
  // and 1; cleared and refilled every frame, keeping their storage.
  std::array<std::vector<StageDrawRecord>, 2> draw_records;

  std::int32_t background_mode = 0;
  std::int32_t fade_frames = 0;
  bool camera_dirty = false;
  std::shared_ptr<const formats::StdFile> script;
};

}  // namespace velk::core
