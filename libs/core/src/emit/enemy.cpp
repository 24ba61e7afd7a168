// The enemies' emitter (task kind 8): for each enemy of the pass, its first
// extra sprite, its afterimages or ribbon, its main sprite and its second
// extra sprite. The lower pass (sub 0) draws layers 0 and 1 below the
// player; the upper pass (sub 1) layers 2 and 3, tinted red while the world
// is frozen.
#include <algorithm>
#include <array>
#include <cmath>

#include "emit/emit_util.hpp"
#include "emit/families.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {

// Pair 0 covers layers 0 and 1, pair 1 layers 2 and 3; end_list_ is one past the last. The range
// check comes before the first read of layers, so a pair of 2 panics instead of indexing layer 4.
EnemyDrawIter::EnemyDrawIter(const EnemyManager& manager, std::uint8_t pair)
    : m_(manager), list_(std::size_t{pair} * 2), end_list_(std::size_t{pair} * 2 + 2), left_(0) {
  if (pair > 1) base::panic("enemy draw layer pair out of range");
  left_ = m_.layers[list_].size();
}

// Walks each layer from its last entry to its first, lower layer first. left_ counts the entries
// still unread, so after the decrement it is also the index to read. Enemies that are not alive or
// carry NO_SPRITE are passed over, and an empty result means both layers are used up.
std::optional<std::uint16_t> EnemyDrawIter::next() {
  while (list_ < end_list_) {
    if (left_ == 0) {
      // The size is read only while list_ is inside the pair; the loop condition then ends the
      // walk. An empty layer leaves left_ at 0 and the next turn moves on.
      if (++list_ < end_list_) left_ = m_.layers[list_].size();
      continue;
    }
    --left_;
    const std::uint64_t index = m_.layers[list_][left_];
    const Enemy& e = m_.at(static_cast<std::size_t>(index));
    if (e.alive() && (e.flags & enemy_flag::NO_SPRITE) == 0) return static_cast<std::uint16_t>(index);
  }
  return std::nullopt;
}

// Replaces what out held with the drawable indices of the pair, in the order the iterator meets
// them.
void emit_enemy_layer(std::vector<std::uint16_t>& out, const EnemyManager& manager, std::uint8_t pair) {
  out.clear();
  EnemyDrawIter it(manager, pair);
  while (auto i = it.next()) out.push_back(*i);
}

namespace {

constexpr std::uint32_t FLAG_FROZEN_WORLD = 0x400;
// Tint channels count in 128ths: red 0xF0 multiplies by 240/128, green and blue 0x10 by 1/8, alpha
// 0xFF by 255/128, capped at 255. draw_ribbon works these factors out by hand, so a change here
// must be repeated there.
constexpr std::uint32_t FROZEN_TINT = 0xFFF01010u;
constexpr std::int64_t ENEMY_DRAW_MODE = 2;
using emit_detail::TWO_PI;

std::uint8_t capped(std::uint32_t v) { return static_cast<std::uint8_t>(v > 255 ? 255 : v); }

void draw_afterimages(const AnmManager& anm, output::DrawList& list, const Enemy& e, bool tint) {
  // The clamp keeps every index inside the trail array, and a step of at least 1 lets the loop
  // below end.
  const std::int32_t n = std::clamp<std::int32_t>(e.trail_len, 0, static_cast<std::int32_t>(ENEMY_TRAIL_SIZE));
  const std::int32_t step = e.trail_step < 2 ? 1 : e.trail_step;
  if (e.trail_len <= 1) return;
  const float sx = e.vm.scale[0];
  const std::uint32_t alpha = e.vm.color >> 24;
  float last_angle = e.vm.rotation[2];
  // Goes from the highest index down, so the images nearest the enemy's own point come last; index
  // 0 is left to the main sprite. With n = 8 and a step of 3 it visits 7, 4 and 1.
  for (std::int32_t i = n - 1; i >= 1; i -= step) {
    const TrailPoint& t = e.trail[static_cast<std::size_t>(i)];
    // An x below -990 marks a trail point not in use. It is skipped and the walk goes on, unlike
    // in draw_ribbon, which stops at the first one.
    if (t.pos[0] < -990.0f) continue;
    AnmVm copy = e.vm;
    copy.position = {t.pos[0] + e.vm.position2[0] + 32.0f, t.pos[1] + e.vm.position2[1] + 16.0f, 0.3f};
    if ((e.flags & enemy_flag::TRAIL_ROTATES) != 0) {
      // The change flag is raised when the angle differs from that of the image drawn before,
      // starting from the main sprite's own rotation.
      if (t.angle != last_angle) copy.flags |= anm_flag::ROTATION_CHANGED;
      copy.rotation[2] = t.angle;
      last_angle = t.angle;
    }
    if ((e.trail_flags & trail_flag::NARROW) != 0)
      copy.scale[0] = sx - sx * static_cast<float>(i) / static_cast<float>(n);
    if ((e.trail_flags & trail_flag::FADE) != 0) {
      // Fades in whole numbers: with alpha 255, n = 8 and i = 6 the share taken off is 191,
      // leaving 64. NARROW scales the width by the same fraction, to a quarter here.
      const std::uint32_t a = alpha - alpha * static_cast<std::uint32_t>(i) / static_cast<std::uint32_t>(n);
      copy.color = (copy.color & 0x00FFFFFFu) | (a << 24);
    }
    emit_vm_with_colour(anm, list, copy, ENEMY_DRAW_MODE, tint, FROZEN_TINT, 0.3f);
  }
}

void draw_ribbon(const AnmManager& anm, output::DrawList& list, const Enemy& e, bool tint) {
  const AnmSlot* slot = anm.loaded(e.vm.slot);
  // The sprite's size and texture edges are read below, so the slot must be loaded and the sprite
  // index within it.
  if (slot == nullptr || e.vm.sprite >= slot->sprites.size()) return;
  const AnmSprite& sprite = slot->sprites[e.vm.sprite];
  const std::int32_t n = std::clamp<std::int32_t>(e.trail_len, 0, static_cast<std::int32_t>(ENEMY_TRAIL_SIZE));
  const std::int32_t step = e.trail_step < 2 ? 1 : e.trail_step;
  std::int32_t taken = 0;
  // Counts the points the ribbon uses and stops at the first unused one, so the strip never
  // stretches to a marker position.
  for (std::int32_t p = 0; p < n && e.trail[static_cast<std::size_t>(p)].pos[0] >= -990.0f; p += step) ++taken;
  if (taken == 0) return;
  // Spreads the sprite's width over the gaps between points, one fewer than the points; the max
  // avoids dividing by zero for a single point.
  const float u_step = (sprite.u_right - sprite.u_left) / static_cast<float>(std::max(taken - 1, 1));
  const std::uint32_t alpha = e.vm.color >> 24;
  std::array<StripPoint, ENEMY_TRAIL_SIZE * 2> points{};
  std::size_t count = 0;
  for (std::int32_t k = 0; k < taken; ++k) {
    const std::int32_t p = k * step;
    const TrailPoint& t = e.trail[static_cast<std::size_t>(p)];
    float w = t.angle;
    if (p > 0) {
      const float a0 = e.trail[static_cast<std::size_t>(p - 1)].angle;
      const float a = std::min(a0, t.angle);
      const float b = std::max(a0, t.angle);
      w = a + std::min(b - a, a + TWO_PI - b) / 2.0f;
    }
    float h = e.vm.scale[1] * sprite.height / 2.0f;
    if ((e.trail_flags & trail_flag::NARROW) != 0) h *= 1.0f - static_cast<float>(p) / static_cast<float>(n);
    std::uint32_t a = alpha;
    if ((e.trail_flags & trail_flag::FADE) != 0)
      a = alpha - alpha * static_cast<std::uint32_t>(p) / static_cast<std::uint32_t>(n);
    // Each strip point carries its own alpha, so the tint's alpha factor is applied here as well:
    // 100 becomes 199.
    if (tint) a = capped(a * 255 / 128);
    // (-sin w, cos w) stands at a right angle to direction w, so the pair of points below lies h
    // to either side of the trail. With w = 0 they are directly below and above the centre.
    const float nx = -std::sin(w) * h;
    const float ny = std::cos(w) * h;
    const float cx = t.pos[0] + 32.0f;
    const float cy = t.pos[1] + 16.0f;
    // The texture runs backwards along the trail: the first point takes the sprite's right edge,
    // the last of several the left edge.
    const float u = sprite.u_right + e.vm.uv_offset[0] - static_cast<float>(k) * u_step;
    points[count++] = StripPoint{cx + nx, cy + ny, u, sprite.v_top + e.vm.uv_offset[1], a};
    points[count++] = StripPoint{cx - nx, cy - ny, u, sprite.v_bottom + e.vm.uv_offset[1], a};
  }
  // One trail point gives two strip points, too few for a triangle.
  if (count < 3) return;
  const std::span<const StripPoint> strip(points.data(), count);
  if (!tint) {
    emit_anm_vm(anm, list, e.vm, strip);
    return;
  }
  // The tinted colour goes into color2 of a copy, and USE_COLOR2 makes that the one drawn. A
  // colour of 0xFF808080 becomes 0xFFF01010: red 128 * 240 / 128 = 240, green and blue 128 / 8 =
  // 16.
  AnmVm red = e.vm;
  const std::uint32_t c = e.vm.color;
  const std::uint32_t b = (c & 0xFF) / 8;
  const std::uint32_t g = ((c >> 8) & 0xFF) / 8;
  const std::uint32_t r = capped(((c >> 16) & 0xFF) * 240 / 128);
  const std::uint32_t al = capped((c >> 24) * 255 / 128);
  red.color2 = (al << 24) | (r << 16) | (g << 8) | b;
  red.flags |= anm_flag::USE_COLOR2;
  emit_anm_vm(anm, list, red, strip);
}

// Whether the afterimage walk meets a trail point in use.
bool shows_afterimages(const Enemy& e) {
  if (e.trail_flags == 0 || (e.trail_flags & trail_flag::RIBBON) != 0 || e.trail_len < 2) return false;
  // Length, step and the -990 limit must match draw_afterimages, or the main sprite's depth would
  // be chosen for images that are not drawn.
  const std::int32_t n = std::clamp<std::int32_t>(e.trail_len, 0, static_cast<std::int32_t>(ENEMY_TRAIL_SIZE));
  const std::int32_t step = e.trail_step < 2 ? 1 : e.trail_step;
  for (std::int32_t i = n - 1; i >= 1; i -= step)
    if (e.trail[static_cast<std::size_t>(i)].pos[0] >= -990.0f) return true;
  return false;
}

}  // namespace

void emit_enemy(const World& world, TaskKey, std::uint8_t sub, output::DrawList& list) {
  const WorldState& s = world.state;
  // emit_frame panics when the enemy manager is missing, so a caller going round it must make sure
  // the manager exists.
  const EnemyManager& m = *s.enemies;
  const AnmManager& anm = s.anm;
  list.push_viewport(PLAY_AREA);
  const bool tint = sub == 1 && (s.globals.flags & FLAG_FROZEN_WORLD) != 0;
  m.layer_order(sub, [&](std::uint16_t i) {
    const Enemy& e = m.at(i);
    if (e.vm_extra[0].script) emit_vm_with_colour(anm, list, e.vm_extra[0], ENEMY_DRAW_MODE, tint, FROZEN_TINT, 0.3f);
    if (e.trail_flags != 0) {
      if ((e.trail_flags & trail_flag::RIBBON) != 0) draw_ribbon(anm, list, e, tint);
      else draw_afterimages(anm, list, e, tint);
    }
    // The main sprite comes after the trail and before the second extra sprite. It lies at depth
    // 0.25, or at 0.3, the depth of the afterimages, when at least one of those is shown.
    if (e.vm.script && (e.flags & enemy_flag::NO_COLLISION) == 0 && (e.trail_flags & trail_flag::HIDES_SPRITE) == 0)
      emit_vm_with_colour(anm, list, e.vm, ENEMY_DRAW_MODE, tint, FROZEN_TINT, shows_afterimages(e) ? 0.3f : 0.25f);
    if (e.vm_extra[1].script) emit_vm_with_colour(anm, list, e.vm_extra[1], ENEMY_DRAW_MODE, tint, FROZEN_TINT, 0.3f);
  });
}

}  // namespace velk::core
