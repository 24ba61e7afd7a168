// The kind-8 draw preparation: for the enemies of one pass it places the two
// extra sprites and the main sprite (at its newest afterimage when it leaves
// a trail) and turns the sprites that follow the enemy's angle. The emitter
// that follows draws them from the same selection.
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/enemy/enemy_task.hpp"
#include "velk/core/world/world.hpp"
#include "enemy_ops.hpp"

namespace velk::core {

namespace {

using enemy_detail::FLAG_FROZEN_WORLD;
constexpr std::uint32_t FROZEN_TINT = 0xFFF01010u;
constexpr float SCREEN_X = 32.0f;
constexpr float SCREEN_Y = 16.0f;

void turn(AnmVm& vm, float angle) {
  if (vm.rotation[2] != angle) {
    vm.rotation[2] = angle;
    vm.flags |= anm_flag::ROTATION_CHANGED;
  }
}

void place(AnmVm& vm, float x, float y, const std::array<float, 3>& offset, float z) {
  vm.position = {x + offset[0] + SCREEN_X, y + offset[1] + SCREEN_Y, z};
}

// Places the main sprite at the lowest trail entry the afterimage walk
// visits; false when the walk finds none.
bool place_on_trail(Enemy& e) {
  if (e.trail_flags == 0 || (e.trail_flags & trail_flag::RIBBON) != 0) return false;
  const std::int32_t n = std::clamp<std::int32_t>(e.trail_len, 0, static_cast<std::int32_t>(ENEMY_TRAIL_SIZE));
  const std::int32_t step = e.trail_step < 2 ? 1 : e.trail_step;
  if (n < 2) return false;
  const TrailPoint* last = nullptr;
  const bool rotates = (e.flags & enemy_flag::TRAIL_ROTATES) != 0;
  for (std::int32_t i = n - 1; i >= 1; i -= step) {
    const TrailPoint& t = e.trail[static_cast<std::size_t>(i)];
    if (t.pos[0] < -990.0f) continue;
    if (rotates) turn(e.vm, t.angle);
    last = &t;
  }
  if (last == nullptr) return false;
  place(e.vm, last->pos[0], last->pos[1], e.vm.position2, 0.3f);
  return true;
}

}  // namespace

void prepare_enemy_draw(World& world, std::uint8_t pass) {
  WorldState& s = world.state;
  if (!s.player) base::panic("player");
  if (!s.enemies) base::panic("enemy manager");
  EnemyManager& m = *s.enemies;
  const bool tint = pass == 1 && (s.globals.flags & FLAG_FROZEN_WORLD) != 0;
  if (tint) {
    s.anm.tint = FROZEN_TINT;
    s.anm.tint_on = 1;
  }
  m.layer_order(pass, [&](std::uint16_t i) {
    Enemy& e = m.at(i);
    const float a = e.angle;
    for (std::size_t k = 0; k < 2; ++k) {
      AnmVm& x = e.vm_extra[k];
      if (!x.script) continue;
      const std::array<float, 3>& off = (e.flags2 & enemy_flag2::SHARED_OFFSET) != 0 ? e.vm.position2 : x.position2;
      if (x.layer != 0) turn(x, k == 0 ? a : -a);
      place(x, e.draw_pos[0], e.draw_pos[1], off, 0.3f);
    }
    const bool on_trail = place_on_trail(e);
    if (!e.vm.script || (e.flags & enemy_flag::NO_COLLISION) != 0 || (e.trail_flags & trail_flag::HIDES_SPRITE) != 0)
      return;
    if (!on_trail) {
      if ((e.flags & enemy_flag::TRAIL_ROTATES) != 0) turn(e.vm, a);
      place(e.vm, e.draw_pos[0], e.draw_pos[1], e.vm.position2, 0.25f);
    }
  });
  if (tint) {
    s.anm.tint = ANM_NEUTRAL_TINT;
    s.anm.tint_on = 0;
  }
}

}  // namespace velk::core
