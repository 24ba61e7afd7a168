// The bullet manager's emitter (task kind 7): items, laser bodies and
// sources, bullets, then the effects of the bullet layer; every sprite of
// the pass is multiplied by the red tint while the game flags hold bit 10.
#include "emit/families.hpp"

#include "bullets/bullet_internal.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {
namespace {

// Emits the bullet layer from the bullet manager and the effect pool, reading both without
// changing them. Items, lasers and bullets go through emit_vm_with_colour, which gets the red
// switch and the tint. Effects have no such call: ring kinds go to emit_effect as they are, and
// the others are recoloured on a copy of their VM. The depth passed along falls from 0.15 for
// items to 0.04 for emit_effect.
constexpr std::uint32_t RED_TINT = 0xFFF01010u;
constexpr std::size_t BULLET_LAYER_EFFECTS = 3;

// The effect kinds drawn as rings of their sprite, which keep their look
// under the red tint.
bool ring_kind(std::uint8_t kind) {
  switch (kind) {
    case 35: case 36: case 37: case 39: case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 48:
    case 49: case 50: case 52: case 53: case 54: case 55: case 56: case 58: case 59: case 64: case 65: return true;
    default: return false;
  }
}

// Strengthens red and alpha and cuts green and blue to an eighth: 0x80406020 becomes 0xFF780C04.
// The limits at 135 and 128 keep the scaled values within a byte.
std::uint32_t red_recolour(std::uint32_t c) {
  const std::uint32_t a = c >> 24;
  const std::uint32_t r = (c >> 16) & 0xFFu;
  const std::uint32_t g = (c >> 8) & 0xFFu;
  const std::uint32_t b = c & 0xFFu;
  const std::uint32_t r2 = r > 135 ? 255 : r * 240 / 128;
  const std::uint32_t a2 = a >= 128 ? 255 : a * 255 / 128;
  return (a2 << 24) | (r2 << 16) | ((g / 8) << 8) | (b / 8);
}

}  // namespace

void emit_bullet(const World& world, TaskKey, std::uint8_t, output::DrawList& list) {
  const WorldState& s = world.state;
  const BulletManager& m = *s.bullets;
  const AnmManager& anm = s.anm;
  const bool red = (s.globals.flags & 0x400u) != 0;
  list.push_viewport(PLAY_AREA);
  for (const std::uint16_t i : m.items.active) {
    if (i >= ITEM_COUNT) continue;
    const Item& it = m.items.items[i];
    if (it.alive != 0) emit_vm_with_colour(anm, list, it.vm, 2, red, RED_TINT, 0.15f);
  }
  for (const Laser& l : m.lasers.taken()) {
    if (l.alive == 0) continue;
    emit_vm_with_colour(anm, list, l.beam_vm, 2, red, RED_TINT, 0.06f);
    if (bullet_detail::laser_source_shown(l)) emit_vm_with_colour(anm, list, l.source_vm, 2, red, RED_TINT, 0.05f);
  }
  for (const BulletDrawList& dl : m.draw_lists) {
    // Walks each list from its last entry to its first; testing before the decrement keeps the
    // unsigned index valid for an empty list.
    for (std::size_t n = dl.size(); n-- > 0;) {
      const std::uint16_t i = dl[n];
      if (i >= m.bullets.size()) continue;
      const AnmVm* vm = bullet_detail::shown_vm(m.bullets[i]);
      if (vm != nullptr) emit_vm_with_colour(anm, list, *vm, 2, red, RED_TINT, 0.05f);
    }
  }
  const EffectManager& fx = s.effects;
  const std::span<const Effect> pool(fx.effects);
  for (const std::uint16_t i : fx.draw_lists[BULLET_LAYER_EFFECTS].view()) {
    if (i >= pool.size()) continue;
    const Effect& e = pool[i];
    if (!red || ring_kind(e.kind)) {
      emit_effect(pool, anm, list, i, 0.04f);
      continue;
    }
    AnmVm copy = e.vm;
    // The copy gets its final screen position here, so position2 is cleared below to keep it from
    // being added twice. An effect at (100, 50) with position2 (4, 0) lands at (136, 66).
    copy.position = {e.pos[0] + 32.0f + e.vm.position2[0], e.pos[1] + 16.0f + e.vm.position2[1], 0.0f};
    copy.position2 = {};
    // Recolours whichever colour the VM is using; the result goes into color2, so the flag must be
    // set as well.
    const std::uint32_t source = (e.vm.flags & anm_flag::USE_COLOR2) != 0 ? e.vm.color2 : e.vm.color;
    copy.color2 = red_recolour(source);
    copy.flags |= anm_flag::USE_COLOR2;
    emit_vm_quad(anm, list, copy, 2, anm.draw_offset, 0.0f);
  }
}

}  // namespace velk::core
