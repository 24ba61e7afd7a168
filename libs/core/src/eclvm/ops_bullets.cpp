// The bullet group: the enemy's shooter template filled from a shooting
// instruction and fired, interval shots, rank tuning, the behaviour steps
// every bullet of the next volleys copies, and sweeps of the bullets on
// screen.
#include <cmath>

#include "exec.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/enemy/enemy_services.hpp"
#include "velk/core/player/player.hpp"

namespace velk::core {

namespace ecl_detail {
namespace {

// Turns the bullet opcodes into changes of the running enemy's shooter template, which is handed
// to the bullet manager whenever a volley is fired. Opcodes 96 to 104 pass a byte copy of the
// instruction to read_shooter_args, which resolves the operands, fills the template, applies the
// rank and fires. While RECORD_SHOTS is set the bytes are kept on the enemy instead, and
// ecl_fire_interval_shot sends them through the same reader later. The shot offset, behaviour
// steps and rank ranges stay on the enemy, so a script must set them before the shot they are
// meant for.
constexpr std::uint32_t ONLY_PHASED_OUT = 0x8000;
constexpr std::uint32_t NOT_PHASED_OUT = 0x10000;
constexpr std::uint32_t SHOOT_SOUND = 0x200;

// Aims at the manager's copy of the player's position, so no Player is needed here; a missing
// bullet manager panics.
void fire(EclVm& vm) {
  BulletManager& bm = need_bullets(vm.world);
  const std::array<float, 3> target = vm.manager.player_pos;
  bm.spawn(vm.anm, vm.enemy.shooter, target, vm.world.se_queue, vm.world.rng);
}

}  // namespace

// Reads a shooting instruction (a byte copy of it) into the enemy's shooter
// and fires the volley; a refused shot changes nothing.
void read_shooter_args(EclVm& vm, EclContext& ctx, std::span<const std::uint8_t> copy) {
  Enemy& e = vm.enemy;
  // Fields are read at fixed byte offsets, and those beyond a short copy read as 0.
  const std::uint16_t opcode = u16_at(copy, 4);
  const std::uint16_t mask = u16_at(copy, 10);
  const std::uint32_t flags = u32_at(copy, 40);
  const bool phased_out = (e.flags & enemy_flag::PHASED_OUT) != 0;
  // The two gates exclude each other: with both bits set, no shot is fired in either state.
  if ((flags & NOT_PHASED_OUT) != 0 && phased_out) return;
  if ((flags & ONLY_PHASED_OUT) != 0 && !phased_out) return;
  // Holds fire while the player is too near. Both sides are squared: at radius_sq 4096 a player 60
  // away (3600) stops the shot, one exactly 64 away does not. A value of 0 or less turns the check
  // off.
  if (e.radius_sq > 0.0f) {
    const float dx = e.draw_pos[0] - vm.manager.player_pos[0];
    const float dy = e.draw_pos[1] - vm.manager.player_pos[1];
    if (dx * dx + dy * dy < e.radius_sq) return;
  }
  // A set mask bit means that the raw value names a variable instead of being the number itself.
  // Float fields carry that variable's number as a float, hence the conversion in float_field.
  auto int_field = [&](std::int32_t raw, unsigned bit) {
    return ((mask >> bit) & 1u) != 0 ? vm.read_int(ctx, raw) : raw;
  };
  auto float_field = [&](std::size_t at, unsigned bit) {
    const float f = std::bit_cast<float>(u32_at(copy, at));
    return ((mask >> bit) & 1u) != 0 ? vm.read_float(ctx, base::saturating_cast<std::int32_t>(f)) : f;
  };
  const std::int32_t type = int_field(static_cast<std::int16_t>(u16_at(copy, 12)), 0);
  const std::int32_t ways = int_field(static_cast<std::int32_t>(u32_at(copy, 16)), 2);
  const std::int32_t layers = int_field(static_cast<std::int32_t>(u32_at(copy, 20)), 3);
  const float angle1 = float_field(32, 6);
  const float speed1 = float_field(24, 4);
  const float angle2 = float_field(36, 7);
  const float speed2 = float_field(28, 5);
  const std::int32_t colour = int_field(static_cast<std::int16_t>(u16_at(copy, 14)), 1);

  BulletShooter& s = e.shooter;
  s.angle1 = angle1;
  s.angle2 = angle2;
  s.speed1 = speed1;
  s.speed2 = speed2;
  s.flags = flags;
  // Only the low 16 bits are kept, here and for the three fields below: 65537 becomes 1.
  s.bullet_type = static_cast<std::int16_t>(static_cast<std::uint16_t>(type));
  s.colour = static_cast<std::int16_t>(static_cast<std::uint16_t>(colour));
  s.ways = static_cast<std::int16_t>(static_cast<std::uint16_t>(ways));
  s.layers = static_cast<std::int16_t>(static_cast<std::uint16_t>(layers));
  // Opcodes 96 to 104 give aim modes 0 to 8.
  s.aim_mode = static_cast<std::uint16_t>(opcode - 96u);
  s.pos = {e.draw_pos[0] + e.shot_offset[0], e.draw_pos[1] + e.shot_offset[1]};
  s.z = e.draw_pos[2] + e.shot_offset[2];

  // Rank changes nothing while a spell card is on.
  if (!vm.manager.spell_card) {
    const std::int32_t r = vm.world.rank.value;
    auto tuned = [r](std::int16_t v, const std::array<std::int32_t, 2>& k) {
      // Moves from k[0] at rank 0 to k[1] at rank 32. With k = {-1, 3}, rank 16 and 5 ways, add is
      // 4 * 16 / 32 = 2 and n is 5 - 1 + 2 = 6.
      const std::int32_t add = base::wrapping_mul(base::wrapping_sub(k[1], k[0]), r) / 32;
      const std::int32_t n = base::wrapping_add(base::wrapping_add(static_cast<std::int32_t>(v), k[0]), add);
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(std::max(1, n)));
    };
    s.ways = tuned(s.ways, e.rank_ways);
    s.layers = tuned(s.layers, e.rank_layers);
    // The same scale for speeds, 0.03125 being 1/32: a range of {-0.5, 0.5} at rank 24 gives 0.25,
    // and speed2 gets half of that.
    const float adj = static_cast<float>(r) * (e.rank_speed[1] - e.rank_speed[0]) * 0.03125f + e.rank_speed[0];
    auto at_least = [](float v) { return v >= 0.3f ? v : 0.3f; };  // NaN gives 0.3
    // A first speed of 0 is kept, whereas speed2 is raised to at least 0.3 even from 0.
    if (s.speed1 != 0.0f) s.speed1 = at_least(s.speed1 + adj);
    s.speed2 = at_least(s.speed2 + adj * 0.5f);
  }
  fire(vm);
}

Flow exec_bullets(Exec& x) {
  EclVm& vm = x.vm;
  Enemy& e = vm.enemy;
  const std::uint16_t op = x.in.opcode;
  switch (op) {
    case 96: case 97: case 98: case 99: case 100: case 101: case 102: case 103: case 104: {
      if (e.life <= 0) break;
      const auto b = x.bytes();
      const std::size_t at = x.in.position;
      // A size that runs past the script's end is cut to the buffer.
      const std::size_t end = std::min<std::size_t>(b.size(), at + x.in.size);
      const std::span<const std::uint8_t> copy = b.subspan(at, end - at);
      // The raw bytes are stored before any gate or variable is read, so both are judged afresh at
      // each replay.
      if ((e.flags & enemy_flag::RECORD_SHOTS) != 0) {
        IntervalShot shot;
        shot.length = static_cast<std::uint32_t>(std::min(copy.size(), INTERVAL_SHOT_BYTES));
        std::copy_n(copy.begin(), shot.length, shot.bytes.begin());
        e.interval_shot = shot;
        break;
      }
      read_shooter_args(vm, x.ctx, copy);
      break;
    }
    case 105: case 106: {
      const std::int32_t i = x.i(0);
      const std::int32_t r = vm.world.rank.value;
      // The interval falls as the rank rises: 60 becomes 72 at rank 0, 60 at rank 16 and 48 at
      // rank 32.
      const std::int32_t q = i / 5;
      const std::int32_t n = base::wrapping_add(
          base::wrapping_add(i, q), base::wrapping_mul(base::wrapping_sub(base::wrapping_neg(i) / 5, q), r) / 32);
      e.shot_interval = n;
      std::int32_t t0 = 0;
      // Opcode 106 starts at a random point of the interval; the test for 0 keeps the modulo from
      // dividing by it.
      if (op == 106 && n != 0) t0 = static_cast<std::int32_t>(vm.world.rng.next_u32() % static_cast<std::uint32_t>(n));
      e.shot_timer = Timer::at(t0);
      break;
    }
    case 107: e.flags |= enemy_flag::RECORD_SHOTS; break;
    case 108: e.flags &= ~enemy_flag::RECORD_SHOTS; break;
    // Fires the template as it stands, without the gates or a second rank tuning. The muzzle is
    // taken from pos, not from draw_pos as in read_shooter_args.
    case 109:
      e.shooter.pos = {e.pos[0] + e.shot_offset[0], e.pos[1] + e.shot_offset[1]};
      e.shooter.z = e.pos[2] + e.shot_offset[2];
      fire(vm);
      break;
    case 110: {
      const float sx = x.f(0);
      e.shot_offset = {sx, x.f(1), 0.0f};
      break;
    }
    case 111: {
      const std::int32_t index = x.i(0);
      const std::int32_t kind = x.i(1);
      const std::int32_t no_wait = x.i(2);
      const std::int32_t ia = x.i(3);
      const std::int32_t ib = x.i(4);
      const float fa = x.f(5);
      const float fb = x.f(6);
      // The cast turns a negative index into a huge one, so this single test covers both ends.
      if (static_cast<std::uint32_t>(index) >= BULLET_EX_COUNT) break;
      e.shooter.ex[static_cast<std::size_t>(index)] = {fa, fb, ia, ib, static_cast<std::uint32_t>(kind),
                                                       static_cast<std::uint32_t>(no_wait)};
      break;
    }
    case 112: case 162:
      // The results are not used: the calls make a missing player or bullet manager panic before
      // the sweep.
      need_player(vm.world);
      need_bullets(vm.world);
      vm.services.sweep_bullets(op == 112 ? 1 : 4);
      break;
    case 113: {
      const std::int32_t shoot = x.i(0);
      const std::int32_t change = x.i(1);
      if (shoot >= 0) {
        e.shooter.shoot_se = shoot;
        // The bit lasts only until the next 96 to 104 shot overwrites the template's flags with
        // its own; shoot_se itself stays.
        e.shooter.flags |= SHOOT_SOUND;
      } else {
        e.shooter.flags &= ~SHOOT_SOUND;
      }
      e.shooter.change_se = change;
      break;
    }
    case 152: {
      const float s0 = x.f(0), s1 = x.f(1);
      const std::int32_t w0 = x.i(2), w1 = x.i(3), l0 = x.i(4), l1 = x.i(5);
      e.rank_speed = {s0, s1};
      e.rank_ways = {w0, w1};
      e.rank_layers = {l0, l1};
      break;
    }
    case 161: {
      const float radius = x.f(0);
      Player& p = need_player(vm.world);
      BulletManager& bm = need_bullets(vm.world);
      const float rho = radius * radius;
      for (Bullet& b : bm.bullets.taken()) {
        if (b.state == static_cast<std::uint16_t>(BulletState::Free) ||
            b.state == static_cast<std::uint16_t>(BulletState::Cancelling))
          continue;
        const float dx = b.pos[0] - e.draw_pos[0];
        const float dy = b.pos[1] - e.draw_pos[1];
        // Written as a negation so that a NaN distance leaves the bullet alone.
        if (!(dx * dx + dy * dy <= rho)) continue;
        // The item needs the bullet's position, so it comes before the reset.
        spawn_item(bm.items, vm.anm, vm.world.rng, p.state, b.pos, 6, p.run.power, 1);
        b = Bullet::make_default();
      }
      break;
    }
    default: break;
  }
  return Flow::Next;
}

}  // namespace ecl_detail

// Replays the recorded shot, if there is one, in a fresh context, as no script instruction is
// running. The record is kept and can be fired again; timing is left to the caller.
void ecl_fire_interval_shot(EnemyManager& manager, Enemy& enemy, std::uint16_t index, WorldState& world,
                            EnemyServices& services) {
  if (!enemy.interval_shot) return;
  const IntervalShot shot = *enemy.interval_shot;
  EclContext idle;
  EclVm vm{manager, world.anm, enemy, world, services, index, 0};
  ecl_detail::read_shooter_args(vm, idle, std::span(shot.bytes).first(std::min<std::size_t>(shot.length, INTERVAL_SHOT_BYTES)));
}

}  // namespace velk::core
