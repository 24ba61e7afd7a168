// The hitbox view's painter and pass.
#include "velk/render/hitbox_pass.hpp"

#include <imgui.h>

#include <algorithm>

#include "velk/render/galley_layout.hpp"
#include "velk/render/gfx.hpp"

namespace velk::render {

void paint_hitboxes(Painter& p, std::span<const HitboxShape> shapes, const PictureRect& picture) {
  const float sx = picture.width / 640.0f, sy = picture.height / 480.0f;
  auto map = [&](float x, float y) { return PointXY{(x + 32.0f) * sx + picture.x, (y + 16.0f) * sy + picture.y}; };
  const PointXY a = map(0, 0), b = map(384, 448);
  p.push_clip({a.x, a.y, b.x, b.y});
  const float ring = 6.0f * std::max(sx, 1.0f);
  for (const HitboxShape& s : shapes) {
    const HitboxColours& c = HITBOX_COLOURS[s.kind % HITBOX_COLOURS.size()];
    const std::array<PointXY, 4> pts{map(s.corners[0], s.corners[1]), map(s.corners[2], s.corners[3]),
                                     map(s.corners[4], s.corners[5]), map(s.corners[6], s.corners[7])};
    if (c.fill.a != 0) p.convex(pts, c.fill);
    p.path(pts, c.outline, 1.0f, true);
    if (s.kind == hitbox_kind::PLAYER) {
      const PointXY centre = map((s.corners[0] + s.corners[4]) / 2.0f, (s.corners[1] + s.corners[5]) / 2.0f);
      p.ring(centre, ring, HITBOX_RING, 1.0f);
    }
  }
  p.pop_clip();
}

// The toolkit context is made by the first render that paints shapes: made
// here, it would wait for the toolkit's lock, which a font bake on another
// thread may hold while a session starts.
HitboxPass::HitboxPass(std::uint8_t m) : mode(m) {
  shapes.reserve(HITBOX_LIST_CAPACITY);
}

void HitboxPass::render(gpu::CommandEncoder& encoder, const OverlayTarget& target) {
  // Off, or nothing collected: the pass costs nothing.
  if (mode == 0 || shapes.empty()) return;
  ++frames_run_;
  render_overlay_ui(ui, encoder, target, [&](ImDrawList& list) {
    painter_.clear();
    paint_hitboxes(painter_, shapes, target.picture);
    paint_into(painter_, *ImGui::GetCurrentContext(), list);
  });
}

void Gfx::set_hitbox_pass(std::uint8_t mode) { overlays[2] = std::make_unique<HitboxPass>(mode); }

}  // namespace velk::render
