// The effect manager's emitter (task kind 12: draw lists 0, 4 and 2) and the
// screen effects' (task kind 13: one filled rectangle per running instance).
#include <algorithm>

#include "emit/families.hpp"
#include "velk/base/cast.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {
namespace {

// These kinds go to emit_effect_polygon with the fields ring_of copies; every other kind is drawn
// as a sprite quad. Only the overload that takes one index asks this, so an effect in draw list 2
// is drawn as a quad whatever its kind.
bool drawn_as_ring(std::uint8_t kind) {
  switch (kind) {
    case 35: case 36: case 37: case 39: case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 48:
    case 49: case 50: case 52: case 53: case 54: case 55: case 56: case 58: case 59: case 64: case 65: return true;
    default: return false;
  }
}

EffectRing ring_of(const Effect& e) {
  EffectRing r;
  r.x = e.pos[0];
  r.y = e.pos[1];
  r.z = e.pos[2];
  r.radius = e.shape.radius;
  r.start_angle = e.shape.angle;
  r.segments = e.shape.count;
  r.half_width = e.shape.width;
  r.radius2 = e.shape.radius2;
  r.rotation = e.shape.angle2;
  r.waves = e.shape.extra;
  return r;
}

void emit_screen_effect(const World& world, TaskKey key, output::DrawList& list) {
  const auto& instances = world.state.effects.screen_effects;
  if (key.index >= instances.size()) return;
  const ScreenRequest& fx = instances[key.index];
  // Types 0 and 2 to 6 draw while running; type 1 and anything above 6 leave the list untouched,
  // without even a viewport.
  if (fx.state != SCREEN_RUNNING || fx.type > 6 || fx.type == 1) return;
  const bool whole = fx.type == 0 || fx.type == 4 || fx.type == 5;
  const output::ScreenRect rect = whole ? output::FULL_SCREEN : PLAY_AREA;
  // Type 3 reads its colour from the second parameter, the other types from the first.
  const std::uint32_t colour = static_cast<std::uint32_t>(fx.type == 3 ? fx.param2 : fx.param1);
  // Clamped before the cast so the alpha fits the top byte once shifted by 24: a value of 300
  // gives 255 and -5 gives 0.
  const float clamped = std::clamp(fx.value, 0.0f, 255.0f);
  const auto alpha = static_cast<std::uint32_t>(base::saturating_cast<std::int32_t>(clamped));
  list.push_viewport(rect);
  // The top byte of the stored colour is dropped and replaced by the running alpha, so an alpha
  // set in the parameter has no effect.
  list.push_fill_rect(argb_to_rgba((colour & 0x00FFFFFFu) | (alpha << 24)), rect.x, rect.y, rect.w, rect.h);
}

}  // namespace

void emit_effect(std::span<const Effect> effects, const AnmManager& manager, output::DrawList& list, std::size_t index,
                 float z) {
  if (index >= effects.size()) return;
  const Effect& e = effects[index];
  if (drawn_as_ring(e.kind)) {
    emit_effect_polygon(manager, list, e.vm, ring_of(e));
    return;
  }
  // The pool is read-only here, so the drawing position goes into a copy. The 32 and 16 move the
  // play-area position onto the screen; an effect at (0, 0) with no second position lands at (32,
  // 16).
  AnmVm copy = e.vm;
  copy.position = {e.pos[0] + 32.0f + e.vm.position2[0], e.pos[1] + 16.0f + e.vm.position2[1], 0.0f};
  emit_vm_quad(manager, list, copy, 2, manager.draw_offset, z);
}

void emit_effect(const World& world, TaskKey key, std::uint8_t, output::DrawList& list) {
  if (key.kind == TaskKind::ScreenEffect) {
    emit_screen_effect(world, key, list);
    return;
  }
  const EffectManager& m = world.state.effects;
  const AnmManager& anm = world.state.anm;
  const std::span<const Effect> pool(m.effects);
  list.push_viewport(PLAY_AREA);
  // The lists are drawn in the order 0, 2, 4. List 2 takes neither the (32, 16) shift nor the
  // fixed depth 0.07: it keeps its three coordinates and is drawn in mode 4.
  for (std::size_t l : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
    for (std::uint16_t i : m.draw_lists[l].view()) {
      if (l != 2) {
        emit_effect(pool, anm, list, i, 0.07f);
        continue;
      }
      const Effect& e = pool[i];
      AnmVm copy = e.vm;
      copy.position = {e.pos[0] + e.vm.position2[0], e.pos[1] + e.vm.position2[1], e.pos[2] + e.vm.position2[2]};
      emit_vm_quad(anm, list, copy, 4, anm.draw_offset, 0.0f);
    }
  }
}

}  // namespace velk::core
