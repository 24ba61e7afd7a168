// Collecting the hitbox view's shapes from the World.
#include "platform/hitbox.hpp"

#include <cmath>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"

namespace velk {

namespace {

using render::HitboxShape;
namespace kind = render::hitbox_kind;

// An enemy takes part while alive and neither without a sprite, without
// collision nor phased out; enemies marked so are spared while the player bombs.
constexpr std::uint32_t ENEMY_COUNT_MASK = core::enemy_flag::ALIVE | core::enemy_flag::NO_SPRITE |
                                           core::enemy_flag::NO_COLLISION | core::enemy_flag::PHASED_OUT;

HitboxShape centred(float cx, float cy, float w, float h, std::uint8_t k) {
  const float x0 = cx - w / 2.0f, x1 = cx + w / 2.0f, y0 = cy - h / 2.0f, y1 = cy + h / 2.0f;
  return {{x0, y0, x1, y0, x1, y1, x0, y1}, k};
}

// A player box is stored as low x, low y, high x, high y.
HitboxShape corners_of(const core::PlayerBox& b, float grow, std::uint8_t k) {
  const float x0 = b[0] - grow, y0 = b[1] - grow, x1 = b[2] + grow, y1 = b[3] + grow;
  return {{x0, y0, x1, y0, x1, y1, x0, y1}, k};
}

void add_enemies(const core::EnemyManager& manager, bool bombing, std::vector<HitboxShape>& out) {
  for (const auto& slot : manager.enemies) {
    const core::Enemy* e = slot.get();
    if (!e || (e->flags & ENEMY_COUNT_MASK) != core::enemy_flag::ALIVE) continue;
    if ((e->flags & core::enemy_flag::NO_COLLISION_IN_BOMB) != 0 && bombing) continue;
    const float x = e->draw_pos[0], y = e->draw_pos[1];
    if ((e->flags & core::enemy_flag::SHOOTABLE) != 0) {
      out.push_back(centred(x, y, e->hit_size[0], e->hit_size[1], kind::ENEMY));
      if (e->shot_size[0] > 0) out.push_back(centred(x, y, e->shot_size[0], e->shot_size[1], kind::ENEMY_SECOND));
    }
    if ((e->flags & core::enemy_flag::HURTS_PLAYER) != 0) {
      out.push_back(centred(x, y, e->hit_size[0] * 2.0f / 3.0f, e->hit_size[1] * 2.0f / 3.0f, kind::ENEMY_REDUCED));
    }
  }
}

// Phase 0 (warning) shows once the beam can hit, phase 1 always, phase 2
// (fading) while it can still hit.
bool laser_shown(const core::Laser& l) {
  switch (l.phase) {
    case 0: return l.timer.current >= l.hit_from;
    case 1: return true;
    case 2: return l.timer.current < l.hit_until;
    default: return false;
  }
}

void add_lasers(const core::PagePool<core::Laser>& lasers, std::vector<HitboxShape>& out) {
  for (const core::Laser& l : lasers.taken()) {
    if (l.alive == 0 || !laser_shown(l)) continue;
    const float d = l.start, b = l.end - l.start, c = l.width;
    float e = d > 0 ? 0.7f * b : b;
    const bool alpha_style = (l.laser_flags & 1u) != 0;
    if ((l.phase == 0 && !alpha_style) || (l.phase == 2 && !alpha_style && l.fade_frames > 0)) {
      e = l.max_length / 2.0f;
    }
    const float mid = d + b / 2.0f, t0 = mid - e / 2.0f, t1 = mid + e / 2.0f, s = c / 4.0f;
    const float cs = std::cos(l.angle), sn = std::sin(l.angle);
    const float ox = l.origin[0], oy = l.origin[1];
    // Along the beam by t, across it by v (a quarter turn clockwise on screen).
    auto at = [&](float t, float v) { return std::array<float, 2>{ox + t * cs - v * sn, oy + t * sn + v * cs}; };
    const auto p0 = at(t0, -s), p1 = at(t1, -s), p2 = at(t1, s), p3 = at(t0, s);
    out.push_back({{p0[0], p0[1], p1[0], p1[1], p2[0], p2[1], p3[0], p3[1]}, kind::LASER});
  }
}

void add_bullets(const core::PagePool<core::Bullet>& bullets, std::vector<HitboxShape>& out) {
  for (const core::Bullet& b : bullets.taken()) {
    // State 1 is a flying bullet, the only state that collides.
    if (b.state != 1 || b.no_collide != 0) continue;
    out.push_back(centred(b.pos[0], b.pos[1], b.hit_size, b.hit_size, kind::BULLET));
  }
}

}  // namespace

void collect_hitboxes(const core::WorldState& w, std::uint8_t mode, std::vector<HitboxShape>& shapes) {
  shapes.clear();
  const core::Player* p = w.player.get();
  if (mode == 0 || !p) return;
  const bool all = mode >= 2;
  if (all) {
    if (const core::EnemyManager* m = w.enemies.get()) add_enemies(*m, p->bombing != 0, shapes);
    if (const core::BulletManager* m = w.bullets.get()) {
      add_lasers(m->lasers, shapes);
      add_bullets(m->bullets, shapes);
    }
  }
  shapes.push_back(corners_of(p->graze_box, 20.0f, kind::GRAZE));
  if (all) shapes.push_back(corners_of(p->item_box, 0.0f, kind::PLAYER_SECOND));
  shapes.push_back(corners_of(p->hit_box, 0.0f, kind::PLAYER));
}

void collect_hitboxes(const core::World& world, std::uint8_t mode, std::vector<HitboxShape>& shapes) {
  collect_hitboxes(world.state, mode, shapes);
}

void collect_hitboxes(const core::World& world, render::HitboxPass& pass) {
  collect_hitboxes(world.state, pass.mode, pass.shapes);
}

}  // namespace velk
