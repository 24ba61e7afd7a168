// Emission: turning the objects of the draw tasks into DrawList commands.
// `emit_frame` is the emitter pass that follows every draw callback; the
// primitives below turn one sprite VM (or a ring, a point strip, a text line,
// a number) into commands and are shared by every family's emitter.
//
// Emission reads the World and never writes it. Colours held by VMs and game
// objects, and the colours handed to these functions, are 0xAARRGGBB values;
// the primitives convert them to the commands' byte order (red first).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "velk/core/world/task.hpp"
#include "velk/output/draw_list.hpp"

namespace velk::core {

struct World;
struct AnmManager;
struct AnmVm;
struct AnmSprite;
struct TextLine;
struct BombObject;
struct Effect;
struct TaskTable;

// The play area in 640x480 pixels (output::FULL_SCREEN is the whole screen).
inline constexpr output::ScreenRect PLAY_AREA{32.0f, 16.0f, 384.0f, 448.0f};

// Sprite corners in strip order (top-left, top-right, bottom-left,
// bottom-right) as (x, y) pixels, and their depths.
using QuadCorners = std::array<std::array<float, 2>, 4>;
using QuadDepths = std::array<float, 4>;

// The emitter pass for one draw-chain entry.
void emit_frame(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);

// Registers emit_frame as the task table's emitter pass.
void install_emit(TaskTable& table);

// An 0xAARRGGBB value in the commands' byte order.
constexpr output::Rgba8 argb_to_rgba(std::uint32_t argb) {
  return output::Rgba8{static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                    static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
}
// A value whose lowest byte is red (the form of constants written straight
// into a command) as the bytes it stands for.
constexpr output::Rgba8 bytes_to_rgba(std::uint32_t v) {
  return output::Rgba8{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                    static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// ---- the sprite path ----

// One sprite VM in draw mode 0..5 (other modes draw nothing), depth z for
// modes 0 to 3.
void emit_vm_quad(const AnmManager& manager, output::DrawList& list, const AnmVm& vm, std::int64_t mode,
                  std::array<float, 2> draw_offset, float z);

// Four corners of a sprite into one SpriteVerts command.
void push_vm_vertices(std::uint32_t tint, std::uint8_t tint_on, output::DrawList& list, const AnmVm& vm,
                      const AnmSprite& sprite, const QuadCorners& corners, const QuadDepths& depths, bool snap,
                      std::array<float, 2> draw_offset);

// A copy of the VM at (x, y, 0), mode 0, depth 0, with the manager's draw offset.
void emit_vm_at(const AnmManager& manager, output::DrawList& list, const AnmVm& vm, float x, float y);

// emit_vm_quad, or with `modulate` a copy whose colour is the VM's colour
// multiplied by `colour` (channel x factor / 128, capped) drawn with color2.
void emit_vm_with_colour(const AnmManager& manager, output::DrawList& list, const AnmVm& vm, std::int64_t mode,
                         bool modulate, std::uint32_t colour, float z);

// ---- text, numbers and shapes ----

// The ascii text lines, glyph by glyph from the sprites of slot 1.
void emit_text_lines(const AnmManager& manager, output::DrawList& list, std::span<const TextLine> lines);

// One row of a percentage table: four fractions 0..1 and the VM whose slot
// holds the digit sprites (glyph + 136).
struct MenuListRow {
  std::array<float, 4> values{};
  const AnmVm* vm = nullptr;
};
// The value of `column` (0..3) as a percentage with two decimals, the pen
// starting around (x, y), drawn in `colour`.
void emit_menulist_row(const AnmManager& manager, output::DrawList& list, const MenuListRow& row, std::size_t column,
                       float x, float y, std::uint32_t colour);

// A filled circle (fraction 1) or pie from the top, clockwise.
void emit_screen_polygon(output::DrawList& list, float cx, float cy, std::uint32_t colour, float radius, float z,
                         float fraction);

// A white fill over the play area with alpha min(alpha, 255).
void emit_play_area_flash(output::DrawList& list, std::uint32_t alpha);

// ---- rings, strips and single sprites ----

// What a ring-shaped effect supplies: its play-area position, z and ring values.
struct EffectRing {
  float x = 0;
  float y = 0;
  float z = 0;
  float radius = 0;
  float start_angle = 0;  // radians
  std::int32_t segments = 0;
  float half_width = 0;
  float radius2 = 0;   // 0: a circle
  float rotation = 0;  // radians
  float waves = 0;     // 0: an ellipse when radius2 is set
};
// The ring values of an effect of the pool.
EffectRing effect_ring(const Effect& effect);
// The ring of segments drawn with the VM's sprite.
void emit_effect_polygon(const AnmManager& manager, output::DrawList& list, const AnmVm& vm, const EffectRing& ring);
// Corner i of the ring's outer or inner edge, in screen pixels.
std::array<float, 2> effect_arc_point(const EffectRing& ring, std::int32_t i, bool outer);

// One point of a strip: position, texture coordinate and alpha.
struct StripPoint {
  float x = 0;
  float y = 0;
  float u = 0;
  float v = 0;
  std::uint32_t alpha = 0;
};
// Quads along consecutive pairs of points, with the VM's sprite and colour.
void emit_anm_vm(const AnmManager& manager, output::DrawList& list, const AnmVm& vm, std::span<const StripPoint> points);

// Sprite `sprite` of ANM slot `slot` at its own size with its top-left at (x, y).
void emit_sprite_at(const AnmManager& manager, output::DrawList& list, std::uint64_t slot, std::uint64_t sprite, float x,
                    float y, float z);

// ---- bombs and effects ----

// The first n bomb objects whose state is not free, each in mode 2 at depth 0
// (n is capped at the list's length).
void emit_bombs(std::span<const BombObject> bombs, const AnmManager& manager, output::DrawList& list, std::size_t n);

// One effect: the shape kinds as rings of their sprite, the others as a copy
// of their VM at the effect's position + (32, 16) + the VM's second position,
// mode 2, at depth z. An index beyond the pool draws nothing.
void emit_effect(std::span<const Effect> effects, const AnmManager& manager, output::DrawList& list, std::size_t index,
                 float z);

}  // namespace velk::core
