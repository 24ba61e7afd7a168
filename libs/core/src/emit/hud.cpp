// The HUD's emitter (task kind 10): the dialogue portraits and text-box
// background, the HUD sprites inside the play area, the boss gauge with its
// segments and stage ticks, and the frame with the score panel, the life and
// bomb icons and the power bar.
#include <algorithm>

#include "emit/emit_util.hpp"
#include "emit/families.hpp"
#include "velk/base/cast.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {
namespace {

using emit_detail::pixel_vertex;
using emit_detail::push_sprite_in_place;

// A white quad from (x0, y0) to (x1, y1); colours 0xAARRGGBB.
void quad(output::DrawList& list, float x0, float y0, float x1, float y1, std::uint32_t top, std::uint32_t bottom, float z,
          std::uint32_t right = 0, bool by_side = false) {
  // Texture 0, alpha blending and no depth write. The result is null while capture is off, so it
  // must be tested before the vertices are filled.
  auto* v = push_sprite_in_place(list, 0, 0, 0);
  if (v == nullptr) return;
  const output::Rgba8 t = argb_to_rgba(top);
  // With by_side set, top colours the left edge and right the right edge, and the bottom argument
  // is ignored.
  const output::Rgba8 b = argb_to_rgba(by_side ? right : bottom);
  const output::Rgba8 l = argb_to_rgba(top);
  if (by_side) {
    (*v)[0] = pixel_vertex(x0, y0, z, 0, 0, l);
    (*v)[1] = pixel_vertex(x1, y0, z, 1, 0, b);
    (*v)[2] = pixel_vertex(x0, y1, z, 0, 1, l);
    (*v)[3] = pixel_vertex(x1, y1, z, 1, 1, b);
    return;
  }
  (*v)[0] = pixel_vertex(x0, y0, z, 0, 0, t);
  (*v)[1] = pixel_vertex(x1, y0, z, 1, 0, t);
  (*v)[2] = pixel_vertex(x0, y1, z, 0, 1, b);
  (*v)[3] = pixel_vertex(x1, y1, z, 1, 1, b);
}

// Either a script or a sprite is enough; vm_at_own_depth silently skips a VM with neither.
bool present(const AnmVm& vm) { return vm.script.has_value() || vm.has_sprite != 0; }

void vm_at_own_depth(const AnmManager& anm, output::DrawList& list, const AnmVm& vm, std::int64_t mode) {
  if (present(vm)) emit_vm_quad(anm, list, vm, mode, anm.draw_offset, vm.position[2]);
}

void emit_dialogue(const WorldState& s, output::DrawList& list) {
  const DialogueBox* box = s.dialogue_box.get();
  if (box == nullptr || !box->running() || box->time.current < 0) return;
  const AnmManager& anm = s.anm;
  list.push_viewport(PLAY_AREA);
  // Portraits are handled as the pairs 0 and 1, then 2 and 3. Within a pair the one with the
  // larger z is drawn first, so the other lies over it; on equal z the lower index goes first.
  for (std::size_t pair : {0u, 2u}) {
    const AnmVm& a = box->portraits[pair];
    const AnmVm& b = box->portraits[pair + 1];
    const bool b_first = b.position[2] > a.position[2];
    for (const AnmVm* vm : {b_first ? &b : &a, b_first ? &a : &b}) {
      if (present(*vm) && (vm->flags & anm_flag::VISIBLE) != 0) vm_at_own_depth(anm, list, *vm, 0);
    }
  }
  if (box->dimmed != 0) {
    const std::int32_t t = box->time.current;
    // The box grows downwards by 48 pixels over 60 ticks: at t = 30 its lower edge is at 408.5,
    // and from 60 on it stays at 432.5.
    const float bottom = t < 60 ? 384.5f + 48.0f * static_cast<float>(t) / 60.0f : 432.5f;
    quad(list, 48.5f, 384.5f, 400.5f, bottom, 0xD0000000u, 0x90000000u, 0.0f);
  }
  // The lines and the text box follow the dark quad so that it does not cover them.
  vm_at_own_depth(anm, list, box->line_vms[0], 0);
  vm_at_own_depth(anm, list, box->line_vms[1], 0);
  vm_at_own_depth(anm, list, box->text_box, 0);
}

void emit_gauge(const WorldState& s, const Hud& hud, output::DrawList& list) {
  // The caller must have checked that the enemy manager exists, as emit_hud does.
  const EnemyManager& m = *s.enemies;
  list.push_viewport(PLAY_AREA);
  const std::uint32_t a = static_cast<std::uint32_t>(hud.boss_gauge_alpha) & 0xFFu;
  const float v = hud.boss_gauge_shown;
  // The shown value is a fraction of 320 pixels: 0.5 ends the bar at 224.5. The mask above keeps
  // the shared alpha to one byte before the shift.
  quad(list, 64.5f, 19.5f, 64.5f + 320.0f * v, 23.5f, (a << 24) | 0xFFFFFFu, (a << 24) | 0x602020u, 0.0f);
  for (std::size_t i = 0; i < 4; ++i) {
    const GaugeSegment& g = m.gauge_segments[i];
    // A from of 0 marks an unused segment, and a segment starting at or beyond the shown value has
    // nothing left to colour.
    if (g.from == 0.0f || !(g.to < v)) continue;
    const auto c = static_cast<std::uint32_t>(g.value);
    // Quarters all three channels in one shift; the mask removes the bits that slide in from the
    // channel above. 0xFF8040 becomes 0x3F2010.
    const std::uint32_t quarter = ((c >> 2) & 0x003F3F3Fu);
    // to is the left end and from the right, cut at the shown value. With from 0.75, to 0.25 and
    // 0.5 shown, the segment runs from 144.5 to 224.5.
    quad(list, 64.5f + 320.0f * g.to, 19.5f, 64.5f + 320.0f * std::min(g.from, v), 23.5f, (a << 24) | (c & 0xFFFFFFu),
         (a << 24) | quarter, 0.0f);
  }
  const std::int32_t n = m.hud_value;
  if (n > 0) {
    // The ticks share 26 pixels, and six or more get a narrower gap to leave them width. Two ticks
    // are 11 pixels wide each, at 35.5 and 48.5.
    const float gap = n >= 6 ? 1.0f : 2.0f;
    for (std::int32_t j = 0; j < n; ++j) {
      const float x0 = 35.5f + 26.0f * static_cast<float>(j) / static_cast<float>(n);
      const float x1 = 35.5f + 26.0f * static_cast<float>(j + 1) / static_cast<float>(n) - gap;
      // Up to j = 9 the subtraction stays within blue, so ticks turn from white towards yellow: j
      // = 3 gives 0xFFFFAA.
      const std::uint32_t rgb = 0xFFFFFFu - static_cast<std::uint32_t>(255 * j / 9);
      quad(list, x0, 19.5f, x1, 23.5f, (a << 24) | (rgb & 0xFFFFFFu), (a << 24) | 0x202020u, 0.0f);
    }
  }
  if (hud.sidebar_vms.size() > 12) vm_at_own_depth(s.anm, list, hud.sidebar_vms[12], 0);
}

void emit_frame_and_panel(const WorldState& s, output::DrawList& list) {
  const AnmManager& anm = s.anm;
  // This viewport stays in force for the sidebar, icons and power bar that emit_hud draws
  // afterwards.
  list.push_viewport(output::FULL_SCREEN);
  for (float y : {40.0f, 56.0f}) emit_sprite_at(anm, list, 10, 15, 480.0f, y, 0.49f);
  for (auto [x, y] : {std::pair{480.0f, 88.0f}, {480.0f, 104.0f}, {480.0f, 136.0f}, {480.0f, 152.0f}, {480.0f, 168.0f},
                      {480.0f, 184.0f}, {512.0f, 464.0f}}) {
    emit_sprite_at(anm, list, 10, 15, x, y, 0.48f);
  }
  for (int y = 0; y <= 448; y += 32) emit_sprite_at(anm, list, 10, 13, 0.0f, static_cast<float>(y), 0.49f);
  const AnmSlot* frame = anm.loaded(10);
  if (frame != nullptr && frame->sprites.size() >= 15) {
    const AnmSprite& sp = frame->sprites[13];
    output::Rgba8 c{255, 255, 255, 255};
    if (anm.tint_on != 0) {
      // White times the tint over 128, capped: a tint of 64 gives 127, and 128 or more gives 255.
      // The tiles below bypass the sprite emitters, so the tint must be applied here.
      auto scale = [&](std::uint32_t ch) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ch * 255 / 128)); };
      c = {scale((anm.tint >> 16) & 0xFF), scale((anm.tint >> 8) & 0xFF), scale(anm.tint & 0xFF), scale(anm.tint >> 24)};
    }
    // Seven columns by fifteen rows of 32-pixel tiles fill the panel from x = 416 to 640, each
    // pushed as a ready-made quad with depth write on.
    for (int x = 416; x <= 608; x += 32) {
      for (int y = 16; y <= 464; y += 32) {
        auto* v = push_sprite_in_place(list, sp.texture, 0, 1);
        if (v == nullptr) continue;
        const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
        (*v)[0] = pixel_vertex(fx, fy, 0.49f, sp.u_left, sp.v_top, c);
        (*v)[1] = pixel_vertex(fx + 32.0f, fy, 0.49f, sp.u_right, sp.v_top, c);
        (*v)[2] = pixel_vertex(fx, fy + 32.0f, 0.49f, sp.u_left, sp.v_bottom, c);
        (*v)[3] = pixel_vertex(fx + 32.0f, fy + 32.0f, 0.49f, sp.u_right, sp.v_bottom, c);
      }
    }
    for (int x = 0; x <= 512; x += 128) {
      emit_sprite_at(anm, list, 10, 14, static_cast<float>(x), 0.0f, 0.49f);
      emit_sprite_at(anm, list, 10, 14, static_cast<float>(x), 464.0f, 0.49f);
    }
  }
}

void emit_icons(const AnmManager& anm, output::DrawList& list, const AnmVm& icon, float count, float y) {
  // Held to 0 to 8, so a negative count draws no icons and a large one stops after the eighth.
  const std::int32_t n = std::clamp(base::saturating_cast<std::int32_t>(count), 0, 8);
  const AnmSlot* slot = anm.loaded(icon.slot);
  if (!icon.is_drawable_flags() || (icon.color >> 24) == 0 || icon.has_sprite == 0 || slot == nullptr) return;
  for (std::int32_t k = 0; k < n; ++k) {
    AnmVm copy = icon;
    // Icons stand 16 pixels apart from x = 488, so the third is at 520; the icon's own position is
    // ignored.
    copy.position = {488.0f + 16.0f * static_cast<float>(k), y, 0.46f};
    emit_vm_quad(anm, list, copy, 0, anm.draw_offset, 0.46f);
  }
}

}  // namespace

void emit_hud(const World& world, TaskKey, std::uint8_t, output::DrawList& list) {
  const WorldState& s = world.state;
  if (!s.hud || s.globals.hud_hidden != 0) return;
  const Hud& hud = *s.hud;
  const AnmManager& anm = s.anm;
  list.push_viewport(PLAY_AREA);
  emit_dialogue(s, list);
  // 3: the sprites inside the play area.
  list.push_viewport(PLAY_AREA);
  for (const AnmVm& vm : hud.title_vms) vm_at_own_depth(anm, list, vm, 0);
  vm_at_own_depth(anm, list, hud.title_clock_vm, 0);
  vm_at_own_depth(anm, list, hud.clock_vm, 2);
  // A negative owner tag on the loading VM hides the stage capture and the shards along with it.
  if (hud.loading_vm.owner_tag >= 0) {
    vm_at_own_depth(anm, list, hud.loading_vm, 0);
    vm_at_own_depth(anm, list, hud.stage_capture_vm, 5);
    for (const AnmVm& vm : hud.shard_vms) vm_at_own_depth(anm, list, vm, 5);
  }
  if (hud.tiles_left != 0) {
    for (const AnmVm& vm : hud.tile_vms) vm_at_own_depth(anm, list, vm, 5);
  }
  // 4: the boss gauge.
  const bool dialogue = s.dialogue_box && s.dialogue_box->running();
  // A running dialogue hides the gauge. Otherwise a nonzero gauge state keeps it drawn even when
  // no boss is present.
  if (!dialogue && s.enemies && (s.enemies->boss_present != 0 || hud.boss_gauge_state != 0)) emit_gauge(s, hud, list);
  vm_at_own_depth(anm, list, hud.clear_vm, 0);
  // What follows needs the player's lives, bombs and power; the parts inside the play area are
  // drawn without one.
  if (!s.player) return;
  const Player& p = *s.player;
  emit_frame_and_panel(s, list);
  // 6.
  for (std::size_t i = 0; i < 10 && i < hud.sidebar_vms.size(); ++i) {
    const AnmVm& vm = hud.sidebar_vms[i];
    vm_at_own_depth(anm, list, vm, vm.owner_tag == 1 ? 2 : 0);
  }
  vm_at_own_depth(anm, list, hud.rank_vm, 0);
  // 7.
  if (hud.sidebar_vms.size() > 11) {
    emit_icons(anm, list, hud.sidebar_vms[10], p.run.lives, 88.0f);
    emit_icons(anm, list, hud.sidebar_vms[11], p.run.bombs, 104.0f);
  }
  // 8.
  if (hud.spell_frame == 1) vm_at_own_depth(anm, list, hud.overlay_vm, 0);
  // Repeats part of the frame's bottom strip after the sidebar and overlay, so that it lies over
  // them.
  for (float x : {32.0f, 160.0f, 288.0f}) emit_sprite_at(anm, list, 10, 14, x, 464.0f, 0.49f);
  // 9: the power bar.
  const auto power = static_cast<float>(base::saturating_cast<std::int32_t>(p.run.power));
  // One pixel per unit of power: 128 reaches from 488.5 to 616.5. The colour fades from left to
  // right, so the zero passed as the bottom colour is not used.
  quad(list, 488.5f, 136.5f, 488.5f + power, 152.5f, 0xE0FFE0E0u, 0, 0.1f, 0x80FFE0E0u, true);
}

}  // namespace velk::core
