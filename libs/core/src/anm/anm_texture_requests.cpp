// Requests that change the pixels behind an ANM sprite instead of drawing
// over it: copy one sprite's pixels onto another's place, write a text into a
// sprite's place, capture the finished play area into one. Each queues one
// texture operation for the renderer; nothing is drawn here.
#include <cmath>

#include "velk/base/cast.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/anm/anmvm.hpp"

namespace velk::core {
namespace {

// To the nearest integer (halves away from zero), negatives to 0, beyond the range to its maximum.
std::uint32_t rounded_u32(float v) { return base::saturating_cast<std::uint32_t>(std::round(v)); }

struct Place {
  float left = 0;  // u_left x TW
  float top = 0;   // v_top x TH
  std::uint32_t tw = 0;
  std::uint32_t th = 0;
};

Place place_of(const output::DrawList& draw_list, const AnmSprite& sp) {
  const auto [tw, th] = draw_list.texture_size(sp.texture);
  return {sp.u_left * static_cast<float>(tw), sp.v_top * static_cast<float>(th), tw, th};
}

}  // namespace

void AnmManager::copy_sprite_region(output::DrawList& draw_list, std::size_t sprite) const {
  const AnmSlot* s = loaded(ANM_HUD_FRAME_SLOT);
  if (s == nullptr || s->sprites.size() <= ANM_HUD_COPY_TARGET || sprite >= s->sprites.size()) return;
  const AnmSprite& src = s->sprites[sprite];
  const AnmSprite& dst = s->sprites[ANM_HUD_COPY_TARGET];
  const Place sp = place_of(draw_list, src);
  const Place dp = place_of(draw_list, dst);
  // A NaN makes both comparisons false, so the source's size stands.
  const float w = dst.width < src.width ? dst.width : src.width;
  const float h = dst.height < src.height ? dst.height : src.height;
  draw_list.queue_texture_op(output::CopyRegion{rounded_u32(sp.left), rounded_u32(sp.top), rounded_u32(dp.left),
                                             rounded_u32(dp.top), base::saturating_cast<std::uint32_t>(w),
                                             base::saturating_cast<std::uint32_t>(h), src.texture, dst.texture});
}

void AnmManager::queue_play_area_capture(output::DrawList& draw_list) {
  const std::optional<AnmSprite> request = std::exchange(capture_request, std::nullopt);
  if (!request) return;
  const Place p = place_of(draw_list, *request);
  output::CapturePlayArea op;
  op.dst_x = base::saturating_cast<std::uint32_t>(p.left);
  op.dst_y = base::saturating_cast<std::uint32_t>(p.top);
  op.dst_w = base::saturating_cast<std::uint32_t>(request->width);
  op.dst_h = base::saturating_cast<std::uint32_t>(request->height);
  op.slot = request->texture;
  draw_list.queue_texture_op(op);
}

void queue_sprite_text(const AnmManager& manager, output::DrawList& draw_list, AnmVm& vm, output::TextNode text,
                       std::uint32_t colour, std::uint32_t glyph, SpriteTextStyle style) {
  const AnmSlot* s = manager.loaded(vm.slot);
  if (s == nullptr || vm.sprite >= s->sprites.size()) return;
  const AnmSprite& sp = s->sprites[vm.sprite];
  const Place p = place_of(draw_list, sp);
  const float left = std::round(p.left);
  output::DrawText op;
  op.text = std::move(text);
  op.align = style.align;
  op.anchor_x = style.anchor_x;
  op.slot = sp.texture;
  op.top = rounded_u32(p.top);
  op.band_width = p.tw;
  op.band_height = 15;
  op.left_x = left;
  op.limit_x = left + sp.width;
  op.shade = static_cast<std::int32_t>(glyph);
  op.target = style.target;
  op.r = static_cast<std::uint8_t>(colour >> 16);
  op.g = static_cast<std::uint8_t>(colour >> 8);
  op.b = static_cast<std::uint8_t>(colour);
  draw_list.queue_texture_op(std::move(op));
  vm.flags |= anm_flag::VISIBLE;
}

}  // namespace velk::core
