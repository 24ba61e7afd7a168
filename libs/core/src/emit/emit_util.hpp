// Small helpers the emitters share: clip-space conversion, the blend rule of
// the VM flags, the tint, and building a sprite command in place.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "velk/core/anm/anmvm.hpp"
#include "velk/output/draw_list.hpp"

namespace velk::core::emit_detail {

inline constexpr float PI = 3.1415927f;
inline constexpr float TWO_PI = 6.2831855f;

struct SinCos {
  float c = 1.0f;
  float s = 0.0f;
};
// Computed in double from the single-precision angle, then rounded to single,
// as the sprite transforms do.
inline SinCos sincos_of(float angle) {
  const double a = static_cast<double>(angle);
  return {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

// A 640x480 pixel position as a vertex, fog colour 0 and fog 1.
inline output::Vertex pixel_vertex(float x, float y, float z, float u, float v, output::Rgba8 colour) {
  return output::Vertex{x / 320.0f - 1.0f, 1.0f - y / 240.0f, z, 1.0f, u, v, colour, output::Rgba8{}, 1.0f};
}

// Blend bits 0 give alpha blending, 1 additive, 2 and 3 keep the list's last
// blend; the choice becomes the last blend.
inline std::uint8_t take_blend(output::DrawList& list, std::uint32_t vm_flags) {
  const std::uint32_t mode = (vm_flags & anm_flag::BLEND_MASK) >> anm_flag::BLEND_SHIFT;
  if (mode < 2) list.last_blend = static_cast<std::uint8_t>(mode);
  return list.last_blend;
}
inline std::uint8_t depth_write_of(std::uint32_t vm_flags) { return (vm_flags & anm_flag::NO_DEPTH_WRITE) ? 0 : 1; }

// The colour a VM draws with, 0xAARRGGBB.
inline std::uint32_t drawn_colour(const AnmVm& vm) { return (vm.flags & anm_flag::USE_COLOR2) ? vm.color2 : vm.color; }

// One channel times a tint channel over 128, truncated and capped at 255.
inline std::uint8_t tint_channel(std::uint32_t channel, std::uint32_t tint) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, channel * tint / 128));
}
// An 0xAARRGGBB colour in byte order, tinted by an 0xAARRGGBB tint when the switch is on.
inline output::Rgba8 tinted(std::uint32_t argb, std::uint32_t tint, std::uint8_t tint_on) {
  output::Rgba8 c{static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
               static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
  if (tint_on != 0) {
    c.r = tint_channel(c.r, (tint >> 16) & 0xFF);
    c.g = tint_channel(c.g, (tint >> 8) & 0xFF);
    c.b = tint_channel(c.b, tint & 0xFF);
    c.a = tint_channel(c.a, tint >> 24);
  }
  return c;
}

// A SpriteVerts command appended in place, or nothing while capture is off.
inline std::array<output::Vertex, 4>* push_sprite_in_place(output::DrawList& list, output::TextureId texture,
                                                         std::uint8_t blend, std::uint8_t depth_write) {
  if (list.capture_off) return nullptr;
  auto& cmd = list.commands.emplace_back(std::in_place_type<output::SpriteVerts>);
  auto& sv = std::get<output::SpriteVerts>(cmd);
  sv.texture = texture;
  sv.blend = blend;
  sv.depth_write = depth_write;
  return &sv.vertices;
}

// Row vector (x, y, z, 1) times m.
inline std::array<float, 4> transform_point(const Mat4& m, float x, float y, float z) {
  return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
          x * m[2] + y * m[6] + z * m[10] + m[14], x * m[3] + y * m[7] + z * m[11] + m[15]};
}

}  // namespace velk::core::emit_detail
