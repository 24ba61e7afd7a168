// The laser group: lasers made from a laser instruction into a slot of the
// bullet manager's pool, and the instructions that steer a laser afterwards
// through one of the enemy's 32 handles.
#include <algorithm>
#include <cmath>

#include "bullets/bullet_internal.hpp"
#include "exec.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"

namespace velk::core {

namespace {

// Tested in spawn_laser: while the bullet manager's cancel window is open, only shooters with this
// bit can create a laser.
constexpr std::uint32_t LASER_SURVIVES_CANCEL = 0x4;
constexpr std::int64_t SOURCE_SPRITE_BASE = 146;
constexpr std::uint32_t SOURCE_VM_FLAGS = 23;
// Indexed by colour and added to SOURCE_SPRITE_BASE: colour 9 gives step 3 and sprite 149. Several
// neighbouring colours share one source sprite.
constexpr std::array<std::int32_t, 16> SOURCE_SPRITE_STEP = {0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0};

// The handle number the next laser is stored under.
std::size_t handle_slot(const Enemy& e) { return static_cast<std::size_t>(std::min<std::uint64_t>(e.laser_slot, 31)); }

using ecl_detail::need_bullets;
using ecl_detail::u16_at;
using ecl_detail::u32_at;

// The aim from a point at a target: straight down when they meet.
float ecl_aim(const std::array<float, 2>& from, const std::array<float, 3>& target) {
  const float dx = target[0] - from[0];
  const float dy = target[1] - from[1];
  // A plain arctangent of two zeros would give 0, which points right, so the meeting case is
  // answered before the call.
  if (dx == 0.0f && dy == 0.0f) return 1.5707964f;
  return ecl_detail::atan2_f(dy, dx);
}

}  // namespace

std::optional<std::size_t> spawn_laser(BulletManager& bullets, AnmManager& anm, GameRng& rng,
                                       const LaserShooter& shooter, float angle) {
  // Both refusals, this one and a full pool, return before anything is built or any animation
  // script is started.
  if (bullets.cancel_window > 0 && (shooter.flags & LASER_SURVIVES_CANCEL) == 0) return std::nullopt;
  std::size_t slot = 0;
  // The scan is bounded by the pool's real size as well as LASER_COUNT, and takes the first slot
  // whose alive is not 1.
  const std::size_t count = std::min(bullets.lasers.size(), LASER_COUNT);
  while (slot < count && bullets.lasers[slot].alive == 1) ++slot;
  if (slot == count) return std::nullopt;

  Laser l = Laser::make_default();
  l.origin = {shooter.pos[0], shooter.pos[1], shooter.z};
  l.angle = angle;
  l.start = shooter.start;
  l.end = shooter.end;
  l.max_length = shooter.max_length;
  l.width = shooter.width;
  l.speed = shooter.speed;
  l.warn_frames = shooter.warn_frames;
  l.hit_from = shooter.hit_from;
  l.active_frames = shooter.active_frames;
  l.fade_frames = shooter.fade_frames;
  l.hit_until = shooter.hit_until;
  l.timer = Timer::at(0);
  l.laser_flags = static_cast<std::uint8_t>(shooter.flags & 0xFFFFu);
  l.alive = 1;
  // A laser without warning frames starts in phase 1 at full width. Otherwise it starts in phase 0
  // with zero width.
  l.phase = shooter.warn_frames == 0 ? 1 : 0;
  l.current_width = l.phase == 1 ? shooter.width : 0.0f;
  l.hide_source = 0;

  // The beam: script type + 10 of the bullet sheet, its sprite shifted by
  // the colour as a bullet's body is.
  const std::int32_t type = std::max<std::int32_t>(static_cast<std::int16_t>(shooter.laser_type), -10) + 10;
  l.beam_vm.set_script(anm, rng, BULLET_SPRITE_SLOT, static_cast<std::uint64_t>(type));
  if (shooter.colour != 0) {
    // beam_vm is both the source and the destination of the sprite copy, so the source is a
    // separate copy taken first. Colour 0 skips this and keeps the sprite the script chose.
    const AnmVm beam = l.beam_vm;
    Bullet::copy_type_sprite(anm, l.beam_vm, beam, shooter.colour);
  }

  // The source: no script, a sprite of the sheet by colour.
  l.source_vm.slot = static_cast<std::uint16_t>(BULLET_SPRITE_SLOT);
  // Colours past the table's end fall back to step 0 instead of reading outside it.
  const std::int32_t step = shooter.colour < SOURCE_SPRITE_STEP.size() ? SOURCE_SPRITE_STEP[shooter.colour] : 0;
  bullet_detail::show_sprite(anm, l.source_vm, SOURCE_SPRITE_BASE + step);
  l.source_vm.scale = {1.0f, 1.0f};
  l.source_vm.flags = SOURCE_VM_FLAGS;

  // The laser is built in a local and moved in as the last step, so the pool slot holds either its
  // old contents or a complete laser.
  bullets.lasers[slot] = std::move(l);
  return slot;
}

namespace ecl_detail {
namespace {

// Creates a laser from the instruction (opcodes 114 and 115).
void create(Exec& x, bool aimed) {
  EclVm& vm = x.vm;
  Enemy& e = vm.enemy;
  const auto b = x.bytes();
  const std::size_t at = x.in.position;
  // An instruction whose stated size runs past the end of the script bytes is cut off there.
  const std::size_t end = std::min<std::size_t>(b.size(), at + x.in.size);
  const std::span<const std::uint8_t> in = b.subspan(at, end - at);
  // One bit per field, in field order from offset 12: bit 0 is the type, bit 2 the angle, bit 10
  // the fade frames. A set bit means the field names a register to read; a clear bit means it is
  // the value itself. A mask of 0x4 therefore reads only the angle from a register.
  const std::uint16_t mask = u16_at(in, 10);
  auto int_field = [&](std::int32_t raw, unsigned bit) {
    return ((mask >> bit) & 1u) != 0 ? vm.read_int(x.ctx, raw) : raw;
  };
  auto float_field = [&](std::size_t off, unsigned bit) {
    const float f = std::bit_cast<float>(u32_at(in, off));
    // A float field holds its register number as a float, such as 10022.0, so it is converted to
    // an integer before the lookup. The cast saturates, so a number too large for an integer does
    // not overflow.
    return ((mask >> bit) & 1u) != 0 ? vm.read_float(x.ctx, base::saturating_cast<std::int32_t>(f)) : f;
  };
  LaserShooter& s = e.laser_shooter;
  // Each field is read in its own statement to fix the order. Random registers draw from the
  // generator when read, so swapping two of these lines can change the values both receive.
  const std::int32_t type = int_field(static_cast<std::int16_t>(u16_at(in, 12)), 0);
  const std::int32_t colour = int_field(static_cast<std::int16_t>(u16_at(in, 14)), 1);
  const float angle = float_field(16, 2);
  const float speed = float_field(20, 3);
  const float start = float_field(24, 4);
  const float far = float_field(28, 5);
  const float max_length = float_field(32, 6);
  const float width = float_field(36, 7);
  const std::int32_t warn = int_field(static_cast<std::int32_t>(u32_at(in, 40)), 8);
  const std::int32_t active = int_field(static_cast<std::int32_t>(u32_at(in, 44)), 9);
  const std::int32_t fade = int_field(static_cast<std::int32_t>(u32_at(in, 48)), 10);

  s.pos = {e.draw_pos[0] + e.shot_offset[0], e.draw_pos[1] + e.shot_offset[1]};
  s.z = e.draw_pos[2] + e.shot_offset[2];
  s.angle = angle;
  s.speed = speed;
  s.start = start;
  s.end = far;
  s.max_length = max_length;
  s.width = width;
  s.warn_frames = warn;
  s.active_frames = active;
  s.fade_frames = fade;
  // These last three fields have no mask bit and are taken as they stand in the instruction.
  s.hit_from = static_cast<std::int32_t>(u32_at(in, 52));
  s.hit_until = static_cast<std::int32_t>(u32_at(in, 56));
  s.flags = u32_at(in, 60);
  s.laser_type = static_cast<std::uint16_t>(type);
  s.colour = static_cast<std::uint16_t>(colour);
  s.absolute = aimed ? 0 : 1;

  BulletManager& bm = need_bullets(vm.world);
  // The handle written is the one opcode 116 selected last, capped at 31.
  LaserHandle& h = e.lasers[handle_slot(e)];
  // The shooter keeps the angle from the script; the aim at the player is added only to the angle
  // passed on to the new laser.
  const float a = aimed ? s.angle + ecl_aim(s.pos, vm.manager.player_pos) : s.angle;
  const auto slot = spawn_laser(bm, vm.anm, vm.world.rng, s, a);
  if (!slot) {
    // Clearing the handle on failure stops later steering instructions from reaching a laser
    // stored under the same number earlier.
    h.present = 0;
    return;
  }
  h = {1, static_cast<std::uint64_t>(*slot)};
}

// The live laser a handle names, or none.
Laser* laser_of(EclVm& vm, std::int32_t handle) {
  // As an unsigned number a negative handle becomes very large, so -1 fails the same single bounds
  // check as a handle that is too high.
  const auto k = static_cast<std::uint32_t>(handle);
  if (k >= ENEMY_LASER_HANDLES) return nullptr;
  const LaserHandle& h = vm.enemy.lasers[k];
  if (h.present == 0) return nullptr;
  BulletManager& bm = need_bullets(vm.world);
  if (h.index >= bm.lasers.size()) return nullptr;
  Laser& l = bm.lasers[static_cast<std::size_t>(h.index)];
  return l.alive != 0 ? &l : nullptr;
}

}  // namespace

// Each steering case reads its operands before it looks up the laser, so register reads, including
// random draws, happen even when the handle names nothing. Such an instruction then has no other
// effect and the script goes on.
Flow exec_lasers(Exec& x) {
  EclVm& vm = x.vm;
  Enemy& e = vm.enemy;
  switch (x.in.opcode) {
    case 114: create(x, false); break;
    case 115: create(x, true); break;
    case 116: {
      const std::int32_t k = x.i(0);
      // Out-of-range numbers are clamped, not refused: 40 selects handle 31 and -5 selects handle
      // 0.
      e.laser_slot = static_cast<std::uint64_t>(std::clamp(k, 0, 31));
      break;
    }
    case 117: {
      const std::int32_t h = x.i(0);
      const float d = x.f(1);
      // The turn is relative, so repeated turns would let the angle grow without limit; it is
      // brought back into range each time.
      if (Laser* l = laser_of(vm, h)) l->angle = anm_normalize_angle(l->angle + d);
      break;
    }
    case 118: {
      const std::int32_t h = x.i(0);
      const float off = x.f(1);
      // The aim is taken from the laser's own origin, which may be far from the enemy after opcode
      // 119 has moved it.
      if (Laser* l = laser_of(vm, h)) l->angle = off + ecl_aim({l->origin[0], l->origin[1]}, vm.manager.player_pos);
      break;
    }
    case 119: {
      const std::int32_t h = x.i(0);
      const float ox = x.f(1);
      const float oy = x.f(2);
      const float oz = x.f(3);
      // The offsets count from the enemy's draw position at this moment; the laser does not follow
      // the enemy unless the script repeats the instruction.
      if (Laser* l = laser_of(vm, h)) l->origin = {e.draw_pos[0] + ox, e.draw_pos[1] + oy, e.draw_pos[2] + oz};
      break;
    }
    case 120: {
      const std::int32_t h = x.i(0);
      const Laser* l = laser_of(vm, h);
      // The answer goes into register cell 18 of the running context, with 0 for an empty handle,
      // a bad handle number or a dead laser alike.
      x.ctx.vars[18] = l ? l->alive : 0u;
      break;
    }
    case 121: {
      const std::int32_t h = x.i(0);
      // Only phases 0 and 1 are cut short. A laser already in phase 2 keeps its timer, so
      // repeating the instruction does not restart that phase.
      if (Laser* l = laser_of(vm, h); l && l->phase <= 1) {
        l->phase = 2;
        l->timer = Timer::at(0);
      }
      break;
    }
    case 154:
      // Only the handles are cleared. The lasers stay in the pool and run on, but this enemy can
      // no longer steer them.
      for (LaserHandle& h : e.lasers) h.present = 0;
      break;
    case 167: {
      const std::int32_t h = x.i(0);
      const float a = x.f(1);
      if (Laser* l = laser_of(vm, h)) l->angle = a;
      break;
    }
    case 170: {
      const std::int32_t h = x.i(0);
      // A register here is read (random registers draw) but the word's own
      // low byte is what is stored.
      if (x.word(1).var) x.f(1);
      // Only the low byte of the raw word is kept, so 0x0101 stores 1 and 0x0100 stores 0.
      const auto byte = static_cast<std::uint8_t>(static_cast<std::uint32_t>(x.word(1).value) & 0xFFu);
      if (Laser* l = laser_of(vm, h)) l->hide_source = byte;
      break;
    }
    case 171: {
      const std::int32_t h = x.i(0);
      const float len = x.f(1);
      if (Laser* l = laser_of(vm, h)) l->max_length = len;
      break;
    }
    case 172: {
      const std::int32_t h = x.i(0);
      const float s = x.f(1);
      const float t = x.f(2);
      if (Laser* l = laser_of(vm, h)) {
        l->start = s;
        l->end = t;
      }
      break;
    }
    default: break;
  }
  return Flow::Next;
}

}  // namespace ecl_detail

}  // namespace velk::core
