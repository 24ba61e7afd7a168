// The ascii layer's emitter (task kind 2). The lower pass draws the score
// popups, the darkened field around the player's window, the large popups,
// the gauge with its percentage and point-item digits, and the text lines of
// layer 0; the upper pass the pause and continue menus, the text lines of
// layer 1 and the boss markers.
#include <algorithm>
#include <cstdlib>

#include "emit/emit_util.hpp"
#include "emit/families.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/overlays/ascii.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {
namespace {

using emit_detail::pixel_vertex;
using emit_detail::push_sprite_in_place;

// Turns the ascii layer's state into draw-list entries without changing that state. emit_ascii
// picks one of two passes by its sub number, and the order of the calls in a pass is the order in
// the list. Both popup kinds share popup_alpha and glyph, while the gauge text stamps copies of a
// template VM through template_glyph. Digits become sprites by adding a base index, which is
// checked against the loaded sheet before use.
constexpr std::uint64_t ASCII_SLOT = 1;

// The popup's alpha from its squared distance to the player.
std::uint32_t popup_alpha(float x, float y, const std::array<float, 3>& player) {
  const float dx = x - player[0];
  const float dy = y - player[1];
  const auto d2 = static_cast<std::int64_t>(dx * dx + dy * dy);
  if (d2 <= 1024) return 80;
  if (d2 > 4096) return 208;
  // A straight ramp over the squared distance, from 80 at 32 pixels to 208 at 64, so it meets both
  // limits without a jump. At 48 pixels d2 is 2304 and the alpha is 133.
  return static_cast<std::uint32_t>((d2 * 128 - 131072) / 3072 + 80);
}

// Glyph sprite `sprite` of the ascii sheet as a quad centred at (cx, cy).
void glyph(output::DrawList& list, const AnmSlot& slot, std::size_t sprite, float cx, float cy, float w, float h, float z,
           std::uint32_t argb) {
  if (sprite >= slot.sprites.size()) return;
  const AnmSprite& sp = slot.sprites[sprite];
  auto* v = push_sprite_in_place(list, sp.texture, 0, 0);
  if (v == nullptr) return;
  const output::Rgba8 c = argb_to_rgba(argb);
  const float l = cx - w / 2.0f, r = cx + w / 2.0f, t = cy - h / 2.0f, b = cy + h / 2.0f;
  (*v)[0] = pixel_vertex(l, t, z, sp.u_left, sp.v_top, c);
  (*v)[1] = pixel_vertex(r, t, z, sp.u_right, sp.v_top, c);
  (*v)[2] = pixel_vertex(l, b, z, sp.u_left, sp.v_bottom, c);
  (*v)[3] = pixel_vertex(r, b, z, sp.u_right, sp.v_bottom, c);
}

void small_popups(const WorldState& s, output::DrawList& list, const AnmSlot& slot) {
  const auto& player = s.effects.stage_view.player;
  // All small glyphs take their height from sprite 0. An empty sheet gives 0 here, and the index
  // test below then skips each glyph.
  const float h = slot.sprites.empty() ? 0.0f : slot.sprites[0].height;
  for (const Popup& p : s.ascii_layer.popups) {
    if (!p.glyphs) continue;
    const std::uint32_t a = popup_alpha(p.x, p.y, player);
    const std::int32_t kind = p.timer.current;
    // The popup's age picks the glyph set: digit 7 is sprite 7 before frame 52, sprite 18 up to
    // frame 55 and sprite 28 from then on.
    const std::size_t base = kind < 52 ? 0 : kind < 56 ? 11 : 21;
    const std::size_t n = p.glyphs->size();
    for (std::size_t k = 0; k < n; ++k) {
      // The glyphs are stored in reverse, so the last entry is drawn leftmost.
      const std::size_t g = base + (*p.glyphs)[n - 1 - k];
      if (g >= slot.sprites.size()) continue;
      // Three glyphs at p.x = 100 are centred at 88, 96 and 104.
      const float x = p.x - 4.0f * static_cast<float>(n) + 8.0f * static_cast<float>(k);
      // The popup's colour gives only the RGB part; its top byte is replaced by the distance
      // alpha.
      glyph(list, slot, g, x, p.y, slot.sprites[g].width, h, 0.1f, (p.colour & 0x00FFFFFFu) | (a << 24));
    }
  }
}

void large_popups(const WorldState& s, output::DrawList& list, const AnmSlot& slot) {
  const auto& player = s.effects.stage_view.player;
  for (const RingPopup& p : s.ascii_layer.ring) {
    if (!p.glyphs) continue;
    const std::uint32_t a = popup_alpha(p.x, p.y, player);
    const std::size_t n = p.glyphs->size();
    for (std::size_t k = 0; k < n; ++k) {
      // The large glyphs start at sprite 136, the same base that template_glyph uses, and are
      // stored in reverse as well.
      const std::size_t g = 136u + (*p.glyphs)[n - 1 - k];
      if (g >= slot.sprites.size()) continue;
      const AnmSprite& sp = slot.sprites[g];
      const float x = p.x - 3.5f * static_cast<float>(n) + 7.0f * p.scale * static_cast<float>(k);
      glyph(list, slot, g, x, p.y, sp.width * p.scale, sp.height * p.scale, 0.0f, (p.colour & 0x00FFFFFFu) | (a << 24));
    }
  }
}

// Darkens the field with up to four rectangles around a square centred on the player, then draws
// the layer's VM. The side strips have the full height and the other two fit between them, so
// translucent fills never overlap and darken a spot twice.
void dimmed_field(const WorldState& s, const AsciiManager& m, output::DrawList& list) {
  const AsciiLayer& layer = s.ascii_layer;
  const std::int32_t a = layer.circle_alpha;
  if (a < 1) return;
  const float h = layer.circle_size;
  const auto& p = s.effects.stage_view.player;
  // Player positions are relative to the play area, whose corner is at (32, 16) on the screen; the
  // shake moves the window along.
  const float cx = p[0] + 32.0f + m.shake[0];
  const float cy = p[1] + 16.0f + m.shake[1];
  const float left = cx - h, right = cx + h, top = cy - h, bottom = cy + h;
  const output::Rgba8 c = argb_to_rgba(static_cast<std::uint32_t>(a & 0xFF) << 24);
  if (left > 32.0f) list.push_fill_rect(c, 32.0f, 16.0f, left - 32.0f, 448.0f);
  if (right < 416.0f) list.push_fill_rect(c, right, 16.0f, 416.0f - right, 448.0f);
  // Clamping keeps the middle strips inside the play area when the square hangs over its edge: cx
  // = 40 with h = 64 gives 32 to 104, and no left strip.
  const float x0 = std::clamp(left, 32.0f, 416.0f), x1 = std::clamp(right, 32.0f, 416.0f);
  if (top > 16.0f) list.push_fill_rect(c, x0, 16.0f, x1 - x0, top - 16.0f);
  if (bottom < 464.0f) list.push_fill_rect(c, x0, bottom, x1 - x0, 464.0f - bottom);
  emit_vm_quad(s.anm, list, layer.vm, 0, s.anm.draw_offset, layer.vm.position[2]);
}

// A glyph drawn with a copy of the template VM: sprite g + 136 of its slot.
void template_glyph(const AnmManager& anm, output::DrawList& list, const AnmVm& tmpl, std::int32_t g, float x, float y,
                    float scale, std::uint32_t colour) {
  AnmVm copy = tmpl;
  const AnmSlot* slot = anm.loaded(tmpl.slot);
  const auto sprite = static_cast<std::size_t>(std::max(g, 0)) + 136u;
  // If the slot is not loaded or the sprite is out of range, the copy keeps the template's own
  // sprite and size.
  if (slot != nullptr && sprite < slot->sprites.size()) {
    copy.sprite = static_cast<std::uint16_t>(sprite);
    copy.sprite_size = {slot->sprites[sprite].width, slot->sprites[sprite].height};
  }
  copy.position = {x, y, 0.0f};
  copy.scale = {scale, scale};
  copy.color = colour;
  copy.flags |= anm_flag::SCALE_CHANGED;
  emit_vm_quad(anm, list, copy, 0, anm.draw_offset, 0.0f);
}

void percentage(const WorldState& s, const AsciiManager& m, output::DrawList& list) {
  const auto& vms = s.ascii_layer.gauge_vms;
  // The size test comes before the fixed indices 0 to 4 used below.
  if (!m.gauge_digits || vms.size() < GAUGE_VM_COUNT) return;
  const AnmManager& anm = s.anm;
  emit_vm_quad(anm, list, vms[3], 3, anm.draw_offset, vms[3].position[2]);
  for (std::size_t i = 0; i < 3; ++i) emit_vm_quad(anm, list, vms[i], 0, anm.draw_offset, vms[i].position[2]);
  const AnmVm& tmpl = vms[4];
  const std::int32_t v = m.gauge_value;
  const std::int32_t av = std::abs(v);
  std::array<std::int32_t, 3> whole{};
  std::size_t digits = 0;
  std::int32_t tenths = 0, hundredths = 0;
  // The value counts hundredths of a percent. Anything beyond 9999 either way is shown as 100.00,
  // which needs three whole digits.
  if (av > 9999) {
    whole = {1, 0, 0};
    digits = 3;
  } else {
    if (av >= 1000) whole[digits++] = av / 1000;
    // The hundreds place is always written, so 25 shows as 0.25; 4567 gives 4 and 5, then 6 and 7
    // after the point.
    whole[digits++] = av / 100 % 10;
    tenths = av / 10 % 10;
    hundredths = av % 10;
  }
  const bool minus = v < 0;
  // Shifts the start left by half the text's width; the 4 stands for the point, two decimals and
  // the percent sign. 725 has one whole digit and starts 10 pixels left, -4567 starts 17 left.
  float x = m.gauge_text_x - ((static_cast<float>(digits) + (minus ? 1.0f : 0.0f) + 4.0f) * 3.5f - 3.5f - 4.0f);
  const float y = m.gauge_text_y;
  const std::uint32_t c = m.gauge_colour;
  if (minus) {
    template_glyph(anm, list, tmpl, glyph::MINUS, x, y, 1.0f, c);
    x += 7.0f;
  }
  for (std::size_t i = 0; i < digits; ++i) {
    template_glyph(anm, list, tmpl, whole[i], x, y, 1.0f, c);
    x += 7.0f;
  }
  template_glyph(anm, list, tmpl, glyph::POINT, x, y, 1.0f, c);
  x += 5.0f;
  // The decimals are drawn at 0.8 size, so they sit 2 pixels lower and advance less than the whole
  // digits.
  template_glyph(anm, list, tmpl, tenths, x, y + 2.0f, 0.8f, c);
  x += 5.0f;
  template_glyph(anm, list, tmpl, hundredths, x, y + 2.0f, 0.8f, c);
  x += 7.0f;
  template_glyph(anm, list, tmpl, glyph::PERCENT, x, y, 1.0f, c);
  // These glyphs carry their own positions and take the template's colour instead of the gauge's.
  for (std::size_t i = 0; i < m.gauge_digits->count; ++i) {
    const GaugeGlyph& g = m.gauge_digits->glyphs[i];
    template_glyph(anm, list, tmpl, g.glyph, g.x, g.y, 1.0f, tmpl.color);
  }
}

void upper_pass(const WorldState& s, const AsciiManager& m, output::DrawList& list) {
  const AnmManager& anm = s.anm;
  const GameGlobals& g = s.globals;
  if (g.pause_menu != 0) {
    list.push_viewport(PLAY_AREA);
    if (m.capture_vm.script) {
      // The manager is read-only here, so the flag goes on a copy. Without depth writes the
      // captured picture cannot hide the menu drawn after it through the depth buffer.
      AnmVm copy = m.capture_vm;
      copy.flags |= anm_flag::NO_DEPTH_WRITE;
      emit_vm_quad(anm, list, copy, 0, anm.draw_offset, copy.position[2]);
    }
    for (const AnmVm& vm : m.menu_vms) emit_vm_quad(anm, list, vm, 0, anm.draw_offset, vm.position[2]);
  }
  if (g.continue_menu && m.continue_open != 0) {
    list.push_viewport(PLAY_AREA);
    emit_vm_quad(anm, list, m.backdrop_vm, 0, anm.draw_offset, m.backdrop_vm.position[2]);
    for (const AnmVm& vm : m.continue_vms) emit_vm_quad(anm, list, vm, 0, anm.draw_offset, vm.position[2]);
    // The count is left out in spell practice and for difficulties above 3.
    if (g.difficulty <= 3 && (g.flags & FLAG_SPELL_PRACTICE) == 0) {
      emit_vm_quad(anm, list, m.count_vm, 0, anm.draw_offset, m.count_vm.position[2]);
    }
  }
  emit_text_lines(anm, list, m.text_layers[1]);
  list.push_viewport(output::FULL_SCREEN);
  for (const AnmVm& vm : s.ascii_layer.marker_vms) {
    const float x = vm.position[0];
    // Markers show only while at least 24 pixels inside the play area's side edges, which lie at
    // 32 and 416.
    if (x >= 56.0f && x <= 392.0f) emit_vm_quad(anm, list, vm, 0, anm.draw_offset, vm.position[2]);
  }
}

}  // namespace

void emit_ascii(const World& world, TaskKey, std::uint8_t sub, output::DrawList& list) {
  const WorldState& s = world.state;
  if (!s.ascii) return;
  const AsciiManager& m = *s.ascii;
  if (sub == 1) {
    upper_pass(s, m, list);
    return;
  }
  list.push_viewport(PLAY_AREA);
  // A missing sheet skips only the popups; the field, the gauge and the text are still emitted.
  const AnmSlot* slot = s.anm.loaded(ASCII_SLOT);
  if (slot != nullptr) small_popups(s, list, *slot);
  // Coming between the two popup calls, the dark field covers the small popups but not the large
  // ones.
  dimmed_field(s, m, list);
  if (slot != nullptr) large_popups(s, list, *slot);
  percentage(s, m, list);
  emit_text_lines(s.anm, list, m.text_layers[0]);
}

}  // namespace velk::core
