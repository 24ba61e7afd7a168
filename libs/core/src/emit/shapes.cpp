// The primitives that are not one VM's sprite: ascii text lines, percentages,
// digit layouts, filled circles, the play-area flash and effect rings.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "emit/emit_util.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/world/text_list.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::core {

using namespace emit_detail;

namespace {

// Turns values into geometry on the draw list: text becomes one sprite per glyph, a percentage a
// row of digit sprites, and circles and rings computed vertices. Text and rings write their
// vertices through push_sprite_in_place, while emit_menulist_row restyles one VM copy per digit
// and leaves culling and tinting to emit_vm_quad. effect_ring reduces an Effect to an EffectRing,
// and emit_effect_polygon asks effect_arc_point for each corner of such a ring. Both take the
// segment count from ring_segments, which keeps corners and texture steps in agreement.
constexpr std::uint64_t GLYPH_SLOT = 1;
constexpr std::uint32_t ALT_GLYPH_BASE = 138;
constexpr float LINE_HEIGHT = 16.0f;
constexpr std::uint32_t REPLACEMENT = 0xFFFD;

// The next code point of UTF-8 text; a malformed sequence is one U+FFFD per
// byte that cannot start or continue it.
std::uint32_t next_code_point(const std::vector<std::uint8_t>& s, std::size_t& i) {
  // Consumes at least one byte, so the caller's loop ends on any input; i must be inside s on
  // entry.
  const std::uint8_t b0 = s[i++];
  if (b0 < 0x80) return b0;
  int extra = 0;
  std::uint32_t cp = 0;
  std::uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return REPLACEMENT;
  }
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks a sequence is left unread and decoded afresh by the next call: E2 82 41
    // gives one U+FFFD for the first two bytes and then 'A'.
    if (i >= s.size() || (s[i] & 0xC0) != 0x80) return REPLACEMENT;
    cp = (cp << 6) | (s[i++] & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below its minimum of 0x80), values past the
  // Unicode range and surrogate halves.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return REPLACEMENT;
  return cp;
}

}  // namespace

void emit_text_lines(const AnmManager& manager, output::DrawList& list, std::span<const TextLine> lines) {
  const AnmSlot* glyphs = manager.loaded(GLYPH_SLOT);
  for (const TextLine& line : lines) {
    const bool in_play_area = line.banner != 0;
    list.push_viewport(in_play_area ? PLAY_AREA : output::FULL_SCREEN);
    // The edges past which a glyph is not drawn.
    const float right = in_play_area ? 416.0f : 640.0f;
    const float left = in_play_area ? 32.0f : 0.0f;
    const float bottom = in_play_area ? 464.0f : 480.0f;
    const float top = in_play_area ? 16.0f : 0.0f;

    const float start_x = line.x + manager.draw_offset[0];
    float pen_x = start_x;
    float pen_y = line.y + manager.draw_offset[1];
    const bool alternate = line.zero != 0;
    const std::uint32_t c = line.colour;
    // line.colour keeps red in its lowest byte, while manager.tint has red at bit 16, hence the
    // different shifts in the two conversions. 0x80FF0000 here is blue 255 at alpha 128. Alternate
    // text starts from white instead of the line's colour but is tinted all the same.
    output::Rgba8 colour = alternate ? output::WHITE
                                  : output::Rgba8{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                               static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)};
    if (manager.tint_on != 0) {
      const std::uint32_t t = manager.tint;
      colour = {tint_channel(colour.r, (t >> 16) & 0xFF), tint_channel(colour.g, (t >> 8) & 0xFF),
                tint_channel(colour.b, t & 0xFF), tint_channel(colour.a, t >> 24)};
    }

    for (std::size_t i = 0; i < line.text.size();) {
      const std::uint32_t code = next_code_point(line.text, i);
      if (code == '\n') {
        pen_x = start_x;
        pen_y += LINE_HEIGHT * line.scale_y;
        continue;
      }
      // 'A' (65) takes sprite 64 in the ordinary set and 203 in the alternate one. The mask wraps
      // ordinary codes into 256 sprites; alternate codes are not wrapped and rely on the size test
      // below.
      const std::uint64_t sprite = alternate ? std::uint64_t(code) + ALT_GLYPH_BASE : (code - 1) & 0xFF;
      // A code with no glyph to draw, a space included, skips the drawing but still moves the pen.
      if (code > 32 && glyphs != nullptr && sprite < glyphs->sprites.size() && colour.a != 0) {
        const AnmSprite& g = glyphs->sprites[sprite];
        const float w = g.width * line.scale_x;
        const float h = g.height * line.scale_y;
        // Both edges are rounded from the exact pen position, so rounding errors do not build up
        // along the line.
        const float l = std::nearbyint(pen_x);
        const float r = std::nearbyint(pen_x + w);
        const float tp = std::nearbyint(pen_y);
        const float bt = std::nearbyint(pen_y + h);
        const float lx = l - 0.5f;
        const float ty = tp - 0.5f;
        if (!(lx > right || lx + w < left || ty > bottom || ty + h < top)) {
          if (auto* v = push_sprite_in_place(list, g.texture, 0, 1)) {
            (*v)[0] = pixel_vertex(l, tp, 0.0f, g.u_left, g.v_top, colour);
            (*v)[1] = pixel_vertex(r, tp, 0.0f, g.u_right, g.v_top, colour);
            (*v)[2] = pixel_vertex(l, bt, 0.0f, g.u_left, g.v_bottom, colour);
            (*v)[3] = pixel_vertex(r, bt, 0.0f, g.u_right, g.v_bottom, colour);
          }
        }
      }
      // The advance comes from the line's size and not from the glyph's width, so characters stand
      // in even columns.
      pen_x += line.scale_x * line.size;
    }
  }
}

// Draws a fraction as a percentage with two decimals: the glyphs are listed first, then emitted
// from a working copy of row.vm. A column above 3 panics even on a row without a VM. The longest
// text, a minus, 100, the point, two decimals and the percent sign, is eight glyphs and fills the
// array exactly.
void emit_menulist_row(const AnmManager& manager, output::DrawList& list, const MenuListRow& row, std::size_t column,
                       float x, float y, std::uint32_t colour) {
  if (column > 3) base::panic("percentage column out of range");
  if (row.vm == nullptr) return;
  constexpr std::uint8_t PERCENT = 10;
  constexpr std::uint8_t POINT = 11;
  constexpr std::uint8_t MINUS = 12;
  struct Glyph {
    std::uint8_t sprite;
    float advance;
    bool small;
  };
  std::array<Glyph, 8> glyphs{};
  std::size_t count = 0;
  auto add = [&](std::uint8_t s, float advance, bool small) { glyphs[count++] = {s, advance, small}; };

  // Counts hundredths of a percent: 0.125 becomes 1250, which is split into 1, 2, 5 and 0 and
  // drawn as 12.50%. The cast saturates, so an oversized value stays within int32 and ends in the
  // 100.00 branch below.
  const std::int32_t v = base::saturating_cast<std::int32_t>(row.values[column] * 10000.0f);
  std::size_t whole = 0;
  if (v < 0) {
    add(MINUS, 7, false);
    ++whole;
  }
  // Negating in unsigned arithmetic stays defined for the lowest int32, which has no positive
  // counterpart.
  const std::uint32_t a = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  std::uint32_t tenths = (a / 10) % 10;
  std::uint32_t hundredths = a % 10;
  if (a < 1000) {
    add(static_cast<std::uint8_t>(a / 100), 7, false);
    whole += 1;
  } else if (a <= 9999) {
    add(static_cast<std::uint8_t>(a / 1000), 7, false);
    add(static_cast<std::uint8_t>((a / 100) % 10), 7, false);
    whole += 2;
  } else {
    add(1, 7, false);
    add(0, 7, false);
    add(0, 7, false);
    whole += 3;
    tenths = 0;
    hundredths = 0;
  }
  add(POINT, 5, false);
  add(static_cast<std::uint8_t>(tenths), 5, true);
  add(static_cast<std::uint8_t>(hundredths), 7, true);
  add(PERCENT, 0, false);

  const AnmSlot* slot = manager.loaded(row.vm->slot);
  AnmVm vm = *row.vm;
  vm.color = colour;
  // Each glyph before the point, the minus included, moves the start left by 3.5, half its advance
  // of 7, so the text keeps its centre as it grows. Two digits start 13.5 to the left of x.
  float pen = x - ((static_cast<float>(whole) + 4.0f) * 3.5f - 7.5f);
  for (std::size_t i = 0; i < count; ++i) {
    const Glyph& g = glyphs[i];
    const std::uint16_t sprite = static_cast<std::uint16_t>(g.sprite + 136);
    vm.sprite = sprite;
    // emit_vm_quad drops a VM whose has_sprite is 0, so it is set here along with the sprite
    // number.
    vm.has_sprite = 1;
    if (slot != nullptr && sprite < slot->sprites.size()) {
      vm.sprite_size = {slot->sprites[sprite].width, slot->sprites[sprite].height};
    }
    vm.position = {pen, g.small ? y + 2.0f : y, 0.01f};
    vm.scale = g.small ? std::array<float, 2>{0.8f, 0.8f} : std::array<float, 2>{1.0f, 1.0f};
    emit_vm_quad(manager, list, vm, 0, manager.draw_offset, 0.01f);
    pen += g.advance;
  }
}

// Builds a centre vertex and 63 rim vertices that cover the given fraction of a turn, clockwise
// from the top because y grows downward. The 62 steps of 0.101342 add up to about 6.2832, so at
// fraction 1 the last rim point closes on the first; at 0.25 it ends on the right.
void emit_screen_polygon(output::DrawList& list, float cx, float cy, std::uint32_t colour, float radius, float z,
                         float fraction) {
  if (list.capture_off) return;
  constexpr int RIM = 63;
  constexpr float STEP = 0.101342f;
  constexpr float QUARTER = std::numbers::pi_v<float> / 2.0f;
  const output::Rgba8 c = argb_to_rgba(colour);
  output::Polygon poly;
  poly.vertices.reserve(RIM + 1);
  poly.vertices.push_back(pixel_vertex(cx + 0.5f, cy + 0.5f, z, 0, 0, c));
  for (int i = 0; i < RIM; ++i) {
    const float angle = fraction * STEP * static_cast<float>(i) - QUARTER;
    const SinCos r = sincos_of(angle);
    poly.vertices.push_back(pixel_vertex(cx + radius * r.c + 0.5f, cy + radius * r.s + 0.5f, z, 0, 0, c));
  }
  poly.blend = 0;
  list.push(std::move(poly));
}

// The alpha is clamped before it narrows to a byte: 300 gives 255, where a bare cast would leave
// 44.
void emit_play_area_flash(output::DrawList& list, std::uint32_t alpha) {
  list.push_fill_rect(output::Rgba8{0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(std::min<std::uint32_t>(alpha, 255))},
                      PLAY_AREA.x, PLAY_AREA.y, PLAY_AREA.w, PLAY_AREA.h);
}

namespace {

// Set by an atomic exchange, so the warning is logged once per process even if long rings are
// drawn every frame.
std::atomic<bool> g_ring_cap_warned{false};

// Counts below 3, zero and negatives included, become 3, the fewest corners that enclose an area.
// This also keeps the callers' divisions by n away from zero.
std::int32_t ring_segments(const EffectRing& ring) {
  if (ring.segments > formats::port_choices::EFFECT_RING_MAX_SEGMENTS) {
    if (!g_ring_cap_warned.exchange(true)) {
      base::log::warn("velk_core::emit", "effect ring of {} segments drawn with {}", ring.segments,
                      formats::port_choices::EFFECT_RING_MAX_SEGMENTS);
    }
    return formats::port_choices::EFFECT_RING_MAX_SEGMENTS;
  }
  return ring.segments > 3 ? ring.segments : 3;
}

// One subtraction is enough for angles below 3 pi, which a start angle below pi plus one full turn
// does not reach.
float reduced(float a) { return a >= PI ? a - TWO_PI : a; }

}  // namespace

// The initialiser is positional, so its order must follow EffectRing's declaration.
EffectRing effect_ring(const Effect& e) {
  return EffectRing{e.pos[0],       e.pos[1],       e.pos[2],         e.shape.radius, e.shape.angle, e.shape.count,
                    e.shape.width,  e.shape.radius2, e.shape.angle2, e.shape.extra};
}

// Gives corner i of the outer or inner edge in screen coordinates. With radius2 at zero the ring
// is a circle; with waves at zero it is an ellipse of radii radius and radius2, turned by
// rotation; otherwise the radius swings by radius2 around the ring. With n = 4 and a half width of
// 10 the corner offset t is 10 / sin(45 degrees) = 14.14. i may equal n, which closes the ring.
std::array<float, 2> effect_arc_point(const EffectRing& ring, std::int32_t i, bool outer) {
  const std::int32_t n = ring_segments(ring);
  const float step = TWO_PI / static_cast<float>(n);
  // The half width along the corner's ray, so that the segments' outer edges
  // meet at the corners of a regular n-gon.
  const float t = ring.half_width / static_cast<float>(std::sin(static_cast<double>((PI - step) * 0.5f)));
  const float s = outer ? 1.0f : -1.0f;
  const float fi = static_cast<float>(i);
  const float cx = ring.x + 32.0f + 0.5f;
  const float cy = ring.y + 16.0f + 0.5f;
  const float a = reduced(ring.start_angle + step * fi);
  if (ring.radius2 == 0.0f) {
    const float r = ring.radius + s * t;
    const SinCos sc = sincos_of(a);
    return {cx + r * sc.c, cy + r * sc.s};
  }
  if (ring.waves == 0.0f) {
    const SinCos b = sincos_of(reduced(step * fi));
    const float x = (ring.radius + s * t) * b.c;
    const float y = (ring.radius2 + s * t) * b.s;
    const SinCos rho = sincos_of(ring.rotation);
    return {cx + (x * rho.c - y * rho.s), cy + (x * rho.s + y * rho.c)};
  }
  // With waves = 3 and n = 12 one swing spans four corners. A whole number of waves is needed for
  // corner n to meet corner 0.
  const float wave = fi * TWO_PI * ring.waves / static_cast<float>(n) + ring.rotation;
  const float r = ring.radius + ring.radius2 * static_cast<float>(std::cos(static_cast<double>(wave))) + s * t;
  const SinCos sc = sincos_of(a);
  return {cx + r * sc.c, cy + r * sc.s};
}

void emit_effect_polygon(const AnmManager& manager, output::DrawList& list, const AnmVm& vm, const EffectRing& ring) {
  if (!vm.is_drawable_flags() || (vm.color >> 24) == 0 || vm.has_sprite == 0) return;
  const AnmSlot* slot = manager.loaded(vm.slot);
  if (slot == nullptr || vm.sprite >= slot->sprites.size()) return;
  const AnmSprite& sprite = slot->sprites[vm.sprite];
  const std::int32_t n = ring_segments(ring);
  // take_blend is handed the list, so it runs ahead of the capture_off return; moving it below
  // would skip the call for rings that are not drawn.
  const std::uint8_t blend = take_blend(list, vm.flags);
  const std::uint8_t depth_write = depth_write_of(vm.flags);
  const output::Rgba8 colour = argb_to_rgba(vm.color);
  const float z = ring.radius2 == 0.0f ? ring.z : 0.0f;
  // The texture runs once around the ring, from v_bottom back to v_top, with u_left on the outer
  // edge and u_right on the inner one. With n = 4 the first segment covers the bottom quarter.
  const float dv = (sprite.v_bottom - sprite.v_top) / static_cast<float>(n);
  const float u_out = sprite.u_left + vm.uv_offset[0];
  const float u_in = sprite.u_right + vm.uv_offset[0];
  // The ring's corners follow from its own values, so the whole ring is
  // skipped at once while capture is off.
  if (list.capture_off) return;
  for (std::int32_t w = 0; w < n; ++w) {
    const float v0 = sprite.v_bottom - static_cast<float>(w) * dv + vm.uv_offset[1];
    const float v1 = sprite.v_bottom - static_cast<float>(w + 1) * dv + vm.uv_offset[1];
    // Neighbouring segments compute their shared corners from the same arguments, so the edges
    // match exactly and leave no crack.
    const auto p0 = effect_arc_point(ring, w, true);
    const auto p1 = effect_arc_point(ring, w, false);
    const auto p2 = effect_arc_point(ring, w + 1, true);
    const auto p3 = effect_arc_point(ring, w + 1, false);
    auto* v = push_sprite_in_place(list, sprite.texture, blend, depth_write);
    (*v)[0] = pixel_vertex(p0[0], p0[1], z, u_out, v0, colour);
    (*v)[1] = pixel_vertex(p1[0], p1[1], z, u_in, v0, colour);
    (*v)[2] = pixel_vertex(p2[0], p2[1], z, u_out, v1, colour);
    (*v)[3] = pixel_vertex(p3[0], p3[1], z, u_in, v1, colour);
  }
}

}  // namespace velk::core
