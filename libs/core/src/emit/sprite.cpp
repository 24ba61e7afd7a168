// The sprite path: one ANM VM as four corners, the corners as one sprite
// command, and the primitives built on it (copies at a place or in a colour,
// point strips, single sprites).
#include <algorithm>
#include <cmath>

#include "emit/emit_util.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/emit/emit.hpp"

namespace velk::core {

using namespace emit_detail;

namespace {

// The camera of modes 4 and 5 when the stage has set none: the eye straight
// in front of the viewport's centre, far enough that the 18-degree field of
// view spans the viewport's height at z 0, with the screen's y axis downward,
// so a point at z 0 lands on its own pixel.
Mat4 default_camera(const output::ScreenRect& vp) {
  // One constant is the reciprocal of the other: the tangent sets the eye's distance and the
  // cotangent scales the projection, so they must change together. A viewport 448 high puts the
  // eye at 224 / 0.15838, about 1414.
  constexpr float COT_HALF_FOV = 6.313751f;
  constexpr float TAN_HALF_FOV = 0.15838444f;
  const float w = vp.w;
  const float h = vp.h;
  const float distance = (h / 2.0f) / TAN_HALF_FOV;
  // The last row moves the viewport's centre to the origin and the second flips y, so (0, 0) means
  // the viewport's top left corner; project adds vp.x and vp.y afterwards.
  const Mat4 view = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, -(w / 2.0f), h / 2.0f, distance, 1};
  const float aspect = w / h;
  const Mat4 projection = {COT_HALF_FOV / aspect, 0, 0, 0, 0, COT_HALF_FOV, 0, 0, 0, 0, 1.0001f, 1,
                           0, 0, -1.0001f, 0};
  Mat4 m;
  mat4_mul(m, view, projection);
  return m;
}

// A VM that asks for the stage's camera falls back to the default one while none is set.
Mat4 camera_for(const AnmManager& manager, const AnmVm& vm, const output::ScreenRect& vp) {
  if ((vm.flags & anm_flag::USE_CAMERA) && manager.camera) {
    Mat4 m;
    mat4_mul(m, manager.camera->view, manager.camera->projection);
    return m;
  }
  return default_camera(vp);
}

struct Projected {
  float x = 0;
  float y = 0;
  float depth = 0;
};
// A point through the camera and into the viewport's pixels.
Projected project(const Mat4& m, const output::ScreenRect& vp, float x, float y, float z) {
  const auto c = transform_point(m, x, y, z);
  const float nx = c[0] / c[3];
  const float ny = c[1] / c[3];
  // ny grows upward and pixels grow downward, hence 1 - ny: ny = 1 lands on the viewport's top
  // edge.
  return {vp.x + (nx + 1.0f) * vp.w * 0.5f, vp.y + (1.0f - ny) * vp.h * 0.5f, c[2] / c[3]};
}

// Offsets (+-hw, +-hh) turned by the angle about (cx, cy), in strip order.
QuadCorners rotated_corners(float cx, float cy, float hw, float hh, float angle) {
  const SinCos r = sincos_of(angle);
  QuadCorners out;
  // Before turning, the order is top left, top right, bottom left, bottom right. With y downward a
  // positive angle turns clockwise: at a quarter turn the top left offset (-hw, -hh) becomes (hh,
  // -hw).
  const float ox[4] = {-hw, hw, -hw, hw};
  const float oy[4] = {-hh, -hh, hh, hh};
  for (int i = 0; i < 4; ++i) {
    out[i] = {cx + (ox[i] * r.c - oy[i] * r.s), cy + (ox[i] * r.s + oy[i] * r.c)};
  }
  return out;
}

// Keeps the corner order of rotated_corners, because push_vm_vertices pairs corners with texture
// coordinates by index.
QuadCorners axis_corners(float cx, float cy, float hw, float hh) {
  return {{{cx - hw, cy - hh}, {cx + hw, cy - hh}, {cx - hw, cy + hh}, {cx + hw, cy + hh}}};
}

}  // namespace

// Works out four corners and depths for one VM, then leaves offset, culling, colour and the push
// to push_vm_vertices. Modes 0 to 3 work in screen pixels and use the z argument; modes 4 and 5
// project through a camera into list.viewport and ignore z, so the viewport must be set
// beforehand. Nothing is drawn for another mode, a VM that is not drawable, a zero alpha in color
// or a sprite its slot does not hold.
void emit_vm_quad(const AnmManager& manager, output::DrawList& list, const AnmVm& vm, std::int64_t mode,
                  std::array<float, 2> draw_offset, float z) {
  if (mode < 0 || mode > 5) return;
  if (!vm.is_drawable_flags() || (vm.color >> 24) == 0 || vm.has_sprite == 0) return;
  const AnmSlot* slot = manager.loaded(vm.slot);
  if (slot == nullptr || vm.sprite >= slot->sprites.size()) return;
  const AnmSprite sprite = slot->sprites[vm.sprite];

  float hw = vm.sprite_size[0] * vm.scale[0] * 0.5f;
  float hh = vm.sprite_size[1] * vm.scale[1] * 0.5f;
  // position is the centre unless a shift flag makes it the left or top edge. A 32-wide sprite at
  // scale 2 has hw = 32, so with the flag and x = 100 the centre is 132 and the left edge 100.
  const float cx = vm.position[0] + ((vm.flags & anm_flag::HALF_WIDTH_SHIFT) ? hw : 0.0f);
  const float cy = vm.position[1] + ((vm.flags & anm_flag::HALF_HEIGHT_SHIFT) ? hh : 0.0f);

  QuadCorners corners;
  QuadDepths depths = {z, z, z, z};
  bool snap = false;
  switch (mode) {
    case 0:
    case 1:
      corners = axis_corners(cx, cy, hw, hh);
      snap = mode == 0;
      break;
    case 2:
    case 3:
      // An unturned quad can snap to whole pixels in mode 2. A turned one is left unsnapped in
      // both modes, since rounding its corners one by one would distort its shape.
      if (vm.rotation[2] == 0.0f) {
        corners = axis_corners(cx, cy, hw, hh);
        snap = mode == 2;
      } else {
        corners = rotated_corners(cx, cy, hw, hh, vm.rotation[2]);
      }
      break;
    case 4: {
      const output::ScreenRect vp = list.viewport;
      const Mat4 m = camera_for(manager, vm, vp);
      const Projected p = project(m, vp, vm.position[0], vm.position[1], vm.position[2]);
      // Written as a negated range test, so a NaN depth is rejected too.
      if (!(p.depth >= 0.0f && p.depth <= 1.0f)) return;
      const auto& r = manager.size_reference;
      // The perspective size is measured: half the projected length of size_reference at this
      // point scales the sprite. A one-unit x offset at z 0 under the default camera is about one
      // pixel, so k is 0.5 and a 32-wide sprite at scale 1 gets hw = 16.
      const Projected q = project(m, vp, vm.position[0] + r[0], vm.position[1] + r[1], vm.position[2] + r[2]);
      const float dx = q.x - p.x;
      const float dy = q.y - p.y;
      const float dz = q.depth - p.depth;
      const float k = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.5f;
      hw = vm.scale[0] * vm.sprite_size[0] * k;
      hh = vm.scale[1] * vm.sprite_size[1] * k;
      corners = rotated_corners(p.x, p.y, hw, hh, vm.rotation[2]);
      depths = {p.depth, p.depth, p.depth, p.depth};
      break;
    }
    case 5: {
      const output::ScreenRect vp = list.viewport;
      const Mat4 m = camera_for(manager, vm, vp);
      // A square of 256 units about the origin, shaped by vm.matrix and then moved by position; hw
      // and hh play no part in this mode.
      constexpr float LOCAL[4][2] = {{-128, -128}, {128, -128}, {-128, 128}, {128, 128}};
      for (int i = 0; i < 4; ++i) {
        const auto l = transform_point(vm.matrix, LOCAL[i][0], LOCAL[i][1], 0.0f);
        const Projected p =
            project(m, vp, l[0] + vm.position[0], l[1] + vm.position[1], l[2] + vm.position[2]);
        corners[i] = {p.x, p.y};
        depths[i] = p.depth;
      }
      break;
    }
    default:
      return;
  }
  push_vm_vertices(manager.tint, manager.tint_on, list, vm, sprite, corners, depths, snap, draw_offset);
}

// The last step for a quad. One outside the viewport returns before take_blend and last_texture,
// so it leaves the list's state as it was.
void push_vm_vertices(std::uint32_t tint, std::uint8_t tint_on, output::DrawList& list, const AnmVm& vm,
                      const AnmSprite& sprite, const QuadCorners& corners, const QuadDepths& depths, bool snap,
                      std::array<float, 2> draw_offset) {
  QuadCorners c = corners;
  for (auto& p : c) {
    p[0] += draw_offset[0];
    p[1] += draw_offset[1];
    // A corner at 10.3 goes to 10 when snapped and to 10.8 otherwise.
    if (snap) {
      p[0] = std::nearbyint(p[0]);
      p[1] = std::nearbyint(p[1]);
    } else {
      p[0] += 0.5f;
      p[1] += 0.5f;
    }
  }
  float min_x = c[0][0], max_x = c[0][0], min_y = c[0][1], max_y = c[0][1];
  for (const auto& p : c) {
    min_x = std::min(min_x, p[0]);
    max_x = std::max(max_x, p[0]);
    min_y = std::min(min_y, p[1]);
    max_y = std::max(max_y, p[1]);
  }
  const output::ScreenRect& vp = list.viewport;
  // The bounding box is used because turned or projected corners have no fixed leftmost or topmost
  // one. The comparisons are strict, so a quad that just touches an edge is kept.
  if (min_x - 0.5f > vp.x + vp.w || min_y - 0.5f > vp.y + vp.h || max_x - 0.5f < vp.x || max_y - 0.5f < vp.y) return;

  const output::Rgba8 colour = tinted(drawn_colour(vm), tint, tint_on);
  const std::uint8_t blend = take_blend(list, vm.flags);
  // Set ahead of the push, so the texture is recorded even when the push gives back no vertices.
  list.last_texture = sprite.texture;
  auto* v = push_sprite_in_place(list, sprite.texture, blend, depth_write_of(vm.flags));
  if (v == nullptr) return;
  const float us[4] = {sprite.u_left, sprite.u_right, sprite.u_left, sprite.u_right};
  const float vs[4] = {sprite.v_top, sprite.v_top, sprite.v_bottom, sprite.v_bottom};
  for (int i = 0; i < 4; ++i) {
    (*v)[i] = pixel_vertex(c[i][0], c[i][1], depths[i], us[i] + vm.uv_offset[0], vs[i] + vm.uv_offset[1], colour);
  }
}

// Works on a copy, so the VM keeps its own position. Mode 0 ignores rotation and snaps to whole
// pixels.
void emit_vm_at(const AnmManager& manager, output::DrawList& list, const AnmVm& vm, float x, float y) {
  AnmVm copy = vm;
  copy.position = {x, y, 0.0f};
  emit_vm_quad(manager, list, copy, 0, manager.draw_offset, 0.0f);
}

// Mixes colour into the VM's drawn colour channel by channel, alpha included, and passes the
// result on in a copy as color2 with USE_COLOR2 set. emit_vm_quad still tests the alpha of color,
// so a VM whose color is fully transparent stays hidden whatever the mix. The manager's tint comes
// on top of this one.
void emit_vm_with_colour(const AnmManager& manager, output::DrawList& list, const AnmVm& vm, std::int64_t mode,
                         bool modulate, std::uint32_t colour, float z) {
  if (!modulate) {
    emit_vm_quad(manager, list, vm, mode, manager.draw_offset, z);
    return;
  }
  const std::uint32_t base = drawn_colour(vm);
  std::uint32_t mixed = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    mixed |= std::uint32_t(tint_channel((base >> shift) & 0xFF, (colour >> shift) & 0xFF)) << shift;
  }
  AnmVm copy = vm;
  copy.color2 = mixed;
  copy.flags |= anm_flag::USE_COLOR2;
  emit_vm_quad(manager, list, copy, mode, manager.draw_offset, z);
}

// Draws a ribbon through point pairs. The points are used as given, with no draw offset,
// half-pixel shift or culling, and alpha comes from each point instead of the VM.
void emit_anm_vm(const AnmManager& manager, output::DrawList& list, const AnmVm& vm, std::span<const StripPoint> points) {
  const AnmSlot* slot = manager.loaded(vm.slot);
  if (slot == nullptr || vm.sprite >= slot->sprites.size()) return;
  const AnmSprite& sprite = slot->sprites[vm.sprite];
  const std::uint32_t base = drawn_colour(vm);
  const std::uint32_t t = manager.tint;
  const bool tint_on = manager.tint_on != 0;
  output::Rgba8 rgb{static_cast<std::uint8_t>(base >> 16), static_cast<std::uint8_t>(base >> 8),
                 static_cast<std::uint8_t>(base), 0};
  if (tint_on) {
    rgb.r = tint_channel(rgb.r, (t >> 16) & 0xFF);
    rgb.g = tint_channel(rgb.g, (t >> 8) & 0xFF);
    rgb.b = tint_channel(rgb.b, t & 0xFF);
  }
  auto vertex_of = [&](const StripPoint& p) {
    output::Rgba8 c = rgb;
    if (tint_on) {
      // The product is taken in 64 bits and clamped before it narrows: alpha 200 under a tint
      // alpha of 64 gives 100.
      c.a = static_cast<std::uint8_t>(
          std::min<std::uint64_t>(255, std::uint64_t(p.alpha) * ((t >> 24) & 0xFF) / 128));
    } else {
      c.a = static_cast<std::uint8_t>(p.alpha & 0xFF);
    }
    return pixel_vertex(p.x, p.y, 0.0f, p.u, p.v, c);
  };
  list.last_texture = sprite.texture;
  const std::uint8_t depth_write = depth_write_of(vm.flags);
  // Each quad shares its first two points with the one before: six points give quads 0 to 3 and 2
  // to 5. Fewer than four points draw nothing, and an odd last point is left out.
  for (std::size_t i = 1; i + 2 < points.size(); i += 2) {
    const std::uint8_t blend = take_blend(list, vm.flags);
    auto* v = push_sprite_in_place(list, sprite.texture, blend, depth_write);
    // Going on instead of returning keeps take_blend called for every quad, drawn or not.
    if (v == nullptr) continue;
    for (std::size_t k = 0; k < 4; ++k) (*v)[k] = vertex_of(points[i - 1 + k]);
  }
}

// x and y are the top left corner, and the sprite is drawn at its own size. Neither the manager's
// draw offset nor a half-pixel shift is added, so the caller passes final coordinates.
void emit_sprite_at(const AnmManager& manager, output::DrawList& list, std::uint64_t slot_index, std::uint64_t sprite_index,
                    float x, float y, float z) {
  const AnmSlot* slot = manager.loaded(slot_index);
  if (slot == nullptr || sprite_index >= slot->sprites.size()) return;
  const AnmSprite& s = slot->sprites[sprite_index];
  output::Rgba8 colour = output::WHITE;
  if (manager.tint_on != 0) {
    // A tint channel of 128 or more leaves the channel at full; below it
    // scales toward black.
    auto channel = [](std::uint32_t t) {
      // A tint of 64 gives 127. The bit test stands for t >= 128 because each channel passed in is
      // at most 255.
      return static_cast<std::uint8_t>((t & 0x80) ? 255 : t * 255 / 128);
    };
    colour = {channel((manager.tint >> 16) & 0xFF), channel((manager.tint >> 8) & 0xFF), channel(manager.tint & 0xFF),
              channel(manager.tint >> 24)};
  }
  auto* v = push_sprite_in_place(list, s.texture, 0, 1);
  if (v == nullptr) return;
  (*v)[0] = pixel_vertex(x, y, z, s.u_left, s.v_top, colour);
  (*v)[1] = pixel_vertex(x + s.width, y, z, s.u_right, s.v_top, colour);
  (*v)[2] = pixel_vertex(x, y + s.height, z, s.u_left, s.v_bottom, colour);
  (*v)[3] = pixel_vertex(x + s.width, y + s.height, z, s.u_right, s.v_bottom, colour);
}

}  // namespace velk::core
