// The bullet pool: the 21 types, default records, volley spawning and the
// manager-wide operations other families call (sweep, mirror, speed scale).
#include "velk/core/bullets/bullet.hpp"

#include <algorithm>
#include <cmath>

#include "bullet_internal.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/rng.hpp"
#include "velk/core/world/sys.hpp"

namespace velk::core {

using namespace bullet_detail;

namespace {

// Script numbers for one bullet type. They fill its sprites in order: body at 0, the three flashes
// at 1 to 3, cancel at 4.
struct TypeScripts {
  std::uint32_t body;
  std::array<std::uint32_t, 3> flash;
  std::uint32_t cancel;
};

// Types 1 to 9 use their own number as body script, while later ones count up from a base: type 12
// gives 106 + 1 = 107 and type 20 gives 113 + 2 = 115.
TypeScripts scripts_of(std::size_t t) {
  const auto u = static_cast<std::uint32_t>(t);
  if (t == 0) return {0, {18, 19, 20}, 15};
  if (t <= 6) return {u, {21, 22, 23}, 16};
  if (t <= 9) return {u, {24, 24, 24}, 17};
  if (t == 10) return {25, {27, 27, 27}, 26};
  if (t <= 13) return {106 + (u - 11), {21, 22, 23}, 16};
  if (t <= 15) return {109 + (u - 14), {24, 24, 24}, 17};
  if (t <= 17) return {111 + (u - 16), {21, 22, 23}, 16};
  return {113 + (u - 18), {24, 24, 24}, 17};
}

// Checks the script first because set_script would replace the VM with a default-constructed one
// if it were missing; here the VM keeps the state the caller gave it.
void set_type_vm(AnmVm& vm, AnmManager& anm, GameRng& rng, std::uint32_t script) {
  const AnmSlot* slot = anm.loaded(BULLET_SPRITE_SLOT);
  if (slot == nullptr || script >= slot->scripts.size() || !slot->scripts[script]) return;
  vm.set_script(anm, rng, BULLET_SPRITE_SLOT, script);
}

// Works from the body sprite's height, so the body script must have run before. `s` is the body
// script number, not the type. The bounds are strict: a height of exactly 16 falls in the 8 to 16
// band. Script 9 at height 32 gets class 1 and hit size 8.
void classify(BulletType& t, std::uint32_t s) {
  const float h = t.sprites[0].sprite_size[1];
  auto in = [s](std::initializer_list<std::uint32_t> l) { return std::find(l.begin(), l.end(), s) != l.end(); };
  if (h > 32.0f) {
    t.size_class = 0;
    t.hit_size = 24.0f;
  } else if (h > 16.0f) {
    if (s == 8 || (s >= 113 && s <= 115)) {
      t.size_class = 2;
      t.hit_size = 5.0f;
    } else {
      t.size_class = 1;
      t.hit_size = (s == 9 || s == 109 || s == 110) ? 8.0f : 10.0f;
    }
  } else if (h > 8.0f) {
    const bool small = in({2, 4, 5, 6, 106, 107, 108, 111, 112});
    t.size_class = small ? 4 : 3;
    t.hit_size = small ? 4.0f : 6.0f;
  } else {
    t.size_class = 5;
    t.hit_size = 4.0f;
  }
  // Converting NaN or an out-of-range float to a byte is undefined, so both are dealt with before
  // the cast.
  const float clamped = std::isnan(h) ? 0.0f : std::clamp(h, 0.0f, 255.0f);
  t.height = static_cast<std::uint8_t>(clamped);
}

// The flash and cancel sprites' offset for a colour.
std::int32_t mapped_offset(std::uint8_t height, std::int32_t colour) {
  // Smaller bullets have fewer flash and cancel colours, so several bullet colours share one.
  // Colour 5 maps to 3 in the medium table and to 2 in the small one; colours past a table's end
  // map to 0.
  static constexpr std::array<std::int32_t, 8> MEDIUM = {0, 1, 1, 2, 2, 3, 4, 0};
  static constexpr std::array<std::int32_t, 16> SMALL = {0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0};
  if (height > 32) return colour;
  if (colour < 0) return 0;
  if (height > 16) return colour < 8 ? MEDIUM[static_cast<std::size_t>(colour)] : 0;
  return colour < 16 ? SMALL[static_cast<std::size_t>(colour)] : 0;
}

// Joins two 16-bit draws into one 32-bit number and scales it by 2 to the power -32. Float
// rounding lets the result reach exactly 1. The draws are separate statements because their order
// within one expression would be unspecified, and swapping them changes the value.
float random_value(GameRng& rng) {
  const float r1 = static_cast<float>(rng.next_u16());
  const float r2 = static_cast<float>(rng.next_u16());
  return (r1 * 65536.0f + r2) * 2.3283064e-10f;
}

// Spreads bullets alternately to both sides of the centre. With step 0.2, n = 3 gives 0, -0.2,
// 0.2, and n = 4 gives 0.1, -0.1, 0.3, -0.3, so an even fan leaves the centre line empty.
float fan_offset(std::int32_t j, std::int32_t n, float step) {
  float v = (n % 2 != 0) ? static_cast<float>((j + 1) / 2) * step
                         : static_cast<float>(j / 2) * step + step / 2.0f;
  return (j % 2 != 0) ? -v : v;
}

}  // namespace

namespace bullet_detail {

AnmVm default_vm() {
  AnmVm vm;
  vm.reset();
  return vm;
}

// A manager without a shared table gets a fallback with default sprites and the smallest size
// class, so callers need no null check. The fallback is built once and lasts for the process; a
// shared table lasts only as long as its owners.
const BulletTypes& types_of(const BulletManager& m) {
  static const BulletShared EMPTY = [] {
    BulletShared s;
    for (BulletType& t : s.types) {
      for (AnmVm& vm : t.sprites) vm = default_vm();
      t.size_class = 5;
      t.hit_size = 4.0f;
    }
    return s;
  }();
  return m.shared ? m.shared->types : EMPTY.types;
}

// Reads b.angle, so the angle has to be set before the call.
void build_velocity(Bullet& b, float speed, float game_speed) {
  const double a = static_cast<double>(b.angle);
  const double v = static_cast<double>(speed) * static_cast<double>(game_speed);
  b.velocity = {static_cast<float>(std::cos(a) * v), static_cast<float>(std::sin(a) * v), 0.0f};
}

// On false the VM is left unchanged. On success the size is taken from the new sprite along with
// its index, keeping the two in step.
bool show_sprite(const AnmManager& anm, AnmVm& vm, std::int64_t sprite) {
  if (vm.slot > ANM_LAST_SLOT) return false;
  const AnmSlot* slot = anm.loaded(vm.slot);
  if (slot == nullptr || sprite < 0 || static_cast<std::uint64_t>(sprite) >= slot->sprites.size()) return false;
  const AnmSprite& sp = slot->sprites[static_cast<std::size_t>(sprite)];
  vm.sprite = static_cast<std::uint16_t>(sprite);
  vm.has_sprite = 1;
  vm.sprite_size = {sp.width, sp.height};
  vm.flags |= VM_SPRITE_CHANGED;
  return true;
}

// A negative kind drops nothing and kind 9 drops two items of type 7 at the same spot. Other kinds
// are item types themselves, capped at 255 to fit the byte parameter.
void drop_bomb_items(BulletManager& m, AnmManager& anm, GameRng& rng, const Player& p, const std::array<float, 3>& pos,
                     std::int32_t kind) {
  if (kind < 0) return;
  if (kind == 9) {
    for (int k = 0; k < 2; ++k) spawn_item(m.items, anm, rng, p.state, pos, 7, p.run.power, 1);
    return;
  }
  spawn_item(m.items, anm, rng, p.state, pos, static_cast<std::uint8_t>(std::min(kind, 255)), p.run.power, 1);
}

bool bomb_area_hit(Player& p, float x, float y, std::int32_t& kind) {
  // The kind comes back through this player field, so the preset must be written before the test
  // and the field read after it.
  p.area_hit_value = 6;
  const bool hit = p.in_bomb_area(x, y);
  kind = p.area_hit_value;
  return hit;
}

// Fires layers times ways bullets, each into a free pool slot. If the slots run out midway, the
// bullets already placed stay and the function returns without the shoot sound. `depth` is handed
// to run_ex_steps, which may spawn further volleys from a new bullet.
void spawn_volley(BulletManager& m, AnmManager& anm, const BulletShooter& sh, const std::array<float, 3>& target,
                  SeQueue& se, GameRng& rng, std::uint32_t depth) {
  m.spawn_calls += 1;
  if (m.live_count > BULLET_POOL_SIZE - 1) return;
  // The search below indexes the pool directly, so a shorter one is refused here.
  if (m.bullets.size() < BULLET_SLOTS) return;
  const float dx = target[0] - sh.pos[0];
  const float dy = target[1] - sh.pos[1];
  // A target exactly on the shooter has no direction, so the aim falls back to straight along
  // positive y.
  const float aim = (dx == 0.0f && dy == 0.0f) ? HALF_PI : datan2(dy, dx);
  if (sh.layers > 0 && sh.ways > 0) {
    const BulletTypes& types = types_of(m);
    // Clamped to the 21 table entries; an out-of-range type uses the nearest one.
    const BulletType& type = types[static_cast<std::size_t>(std::clamp<std::int32_t>(sh.bullet_type, 0, 20))];
    const std::uint16_t mode = std::min<std::uint16_t>(sh.aim_mode, 8);
    const float gs = anm.speed;
    const std::int32_t n = sh.ways;
    const float nf = static_cast<float>(n);
    for (std::int32_t i = 0; i < sh.layers; ++i) {
      // Layers step from speed1 towards speed2 and stop one step short of it: speeds 4 and 2 over
      // four layers give 4, 3.5, 3 and 2.5.
      const float layer_speed =
          sh.layers == 1 ? sh.speed1
                         : sh.speed1 - (sh.speed1 - sh.speed2) * static_cast<float>(i) / static_cast<float>(sh.layers);
      for (std::int32_t j = 0; j < n; ++j) {
        // The search starts at the cursor, normally just past the last spawn, and wraps at
        // BULLET_POOL_SIZE. The spare record at that index is therefore never taken.
        std::size_t slot = m.spawn_cursor >= BULLET_POOL_SIZE ? 0 : static_cast<std::size_t>(m.spawn_cursor);
        bool found = false;
        for (std::size_t tries = 0; tries < BULLET_POOL_SIZE; ++tries) {
          if (m.bullets[slot].state == 0) {
            found = true;
            break;
          }
          slot = slot + 1 == BULLET_POOL_SIZE ? 0 : slot + 1;
        }
        if (!found) return;
        const float jf = static_cast<float>(j);
        const float fi = static_cast<float>(i);
        float angle = 0;
        float speed = layer_speed;
        // Modes 0 and 1 are fans, 2 to 5 and 7 full rings, 6 and 8 random angles between angle2
        // and angle1. Modes 0, 2 and 4 turn with the aim. Modes 4 and 5 shift the ring by half a
        // gap: with 8 ways the gap is 45 degrees, so in mode 4 with angle1 at 0 the aim line
        // passes 22.5 degrees from its neighbours.
        switch (mode) {
          case 0: angle = aim + sh.angle1 + fan_offset(j, n, sh.angle2); break;
          case 1: angle = sh.angle1 + fan_offset(j, n, sh.angle2); break;
          case 2: angle = aim + jf * TWO_PI / nf + fi * sh.angle2 + sh.angle1; break;
          case 3: angle = jf * TWO_PI / nf + fi * sh.angle2 + sh.angle1; break;
          case 4: angle = jf * TWO_PI / nf + aim + PI / nf + sh.angle1; break;
          case 5: angle = jf * TWO_PI / nf + PI / nf + sh.angle1; break;
          case 6: angle = sh.angle2 + random_value(rng) * (sh.angle1 - sh.angle2); break;
          case 7:
            angle = jf * TWO_PI / nf + fi * sh.angle2 + sh.angle1;
            speed = sh.speed2 + random_value(rng) * (sh.speed1 - sh.speed2);
            break;
          default: {
            // Angle is drawn before speed; changing the order gives different bullets from the
            // same random sequence.
            const float ra = random_value(rng);
            const float rs = random_value(rng);
            angle = sh.angle2 + ra * (sh.angle1 - sh.angle2);
            speed = sh.speed2 + rs * (sh.speed1 - sh.speed2);
            break;
          }
        }
        Bullet& b = m.bullets[slot];
        // The slot may hold zero bytes or a finished bullet, so the whole record is replaced
        // before any field is set.
        b = Bullet::make_default();
        b.state = 1;
        b.speed = speed;
        b.angle = wrap_angle(angle);
        b.pos = {sh.pos[0], sh.pos[1], 0.1f};
        build_velocity(b, speed, gs);
        b.hit_size = type.hit_size;
        b.size_class = type.size_class;
        b.height = type.height;
        b.colour = static_cast<std::uint16_t>(sh.colour);
        b.base_sprite = type.sprites[0].sprite;
        b.sprites[0] = type.sprites[0];
        if (sh.colour != 0) Bullet::copy_type_sprite(anm, b.sprites[0], type.sprites[0], sh.colour);
        const std::int32_t mo = mapped_offset(b.height, sh.colour);
        Bullet::copy_type_sprite(anm, b.sprites[4], type.sprites[4], mo);
        // The lowest set bit decides: 0x2 gives state 2, 0x4 state 3 and 0x8 state 4, so flags of
        // 0x6 give state 2. The flash sprite index is the state minus one, matching sprites 1 to
        // 3. Such a bullet starts four velocity steps behind the shooter's position.
        if ((sh.flags & 0xEu) != 0) {
          b.state = (sh.flags & 0x2u) != 0 ? 2 : (sh.flags & 0x4u) != 0 ? 3 : 4;
          b.flash_vm = static_cast<std::uint64_t>(b.state - 1);
          Bullet::copy_type_sprite(anm, b.sprites[b.flash_vm], type.sprites[b.flash_vm], mo);
          for (int k = 0; k < 3; ++k) b.pos[k] -= 4.0f * b.velocity[k];
        }
        b.ex = sh.ex;
        b.flags = sh.flags;
        b.change_se = sh.change_se;
        b.ex_cursor = static_cast<std::uint32_t>(sh.ex_start);
        b.active = 0;
        // Runs after the step list, flags and cursor are stored. The state is already nonzero, so
        // a volley spawned from inside cannot pick this slot.
        run_ex_steps(m, anm, slot, target, se, rng, depth);
        // While the window set by sweep is open, a new bullet goes straight to state 5 unless its
        // flags forbid it.
        if (m.cancel_window > 0 && (b.flags & BULLET_FLAG_UNCANCELLABLE) == 0) b.state = 5;
        // A nested volley may have moved the cursor; it is put back just past this bullet, and the
        // search skips whatever slots that volley filled.
        m.spawn_cursor = slot + 1 == BULLET_POOL_SIZE ? 0 : slot + 1;
      }
    }
  }
  // Played once per volley, not per bullet, and panned by the shooter's x.
  if ((sh.flags & BULLET_FLAG_SHOOT_SE) != 0) {
    play_se(se, static_cast<std::uint32_t>(sh.shoot_se), pan_of(sh.pos[0]));
  }
}

}  // namespace bullet_detail

Bullet Bullet::make_default() {
  Bullet b;
  copy_sprites(b);
  b.time = Timer::at(0);
  b.age = Timer::at(0);
  return b;
}

void Bullet::copy_sprites(Bullet& b) {
  // Built on first use and then copied, so reset does not run for every sprite of every bullet.
  static const AnmVm DEFAULT = default_vm();
  for (AnmVm& vm : b.sprites) vm = DEFAULT;
}

// The offset counts from the source's own sprite: sprite 20 with offset 3 shows 23. A negative
// offset, or a sprite the slot does not hold, keeps the source's sprite.
void Bullet::copy_type_sprite(const AnmManager& anm, AnmVm& dst, const AnmVm& src, std::int32_t offset) {
  dst = src;
  if (offset >= 0) show_sprite(anm, dst, static_cast<std::int64_t>(dst.sprite) + offset);
}

Laser Laser::make_default() {
  Laser l;
  l.beam_vm = default_vm();
  l.source_vm = default_vm();
  l.timer = Timer::at(0);
  return l;
}

BulletManager::BulletManager() : bullets(BULLET_SLOTS, BULLET_POOL_SIZE), lasers(LASER_COUNT) {
  // The free slots stay as the pools hand them out (zero bytes, unwritten):
  // a spawn writes a default record over the slot it takes. The spare is
  // past the walked slots and leaves the reach at zero.
  bullets[BULLET_POOL_SIZE] = Bullet::make_default();
  bullets[BULLET_POOL_SIZE].state = static_cast<std::uint16_t>(BulletState::Spare);
  timer = Timer::at(0);
}

// Builds the type table by running each type's scripts. Every VM gets the default state first,
// because set_type_vm leaves it alone when a script is missing.
BulletManager BulletManager::create(AnmManager& anm, GameRng& rng) {
  BulletManager m;
  auto shared = std::make_shared<BulletShared>();
  for (std::size_t t = 0; t < BULLET_TYPE_COUNT; ++t) {
    BulletType& type = shared->types[t];
    for (AnmVm& vm : type.sprites) vm = default_vm();
    const TypeScripts s = scripts_of(t);
    set_type_vm(type.sprites[0], anm, rng, s.body);
    for (std::size_t k = 0; k < 3; ++k) set_type_vm(type.sprites[k + 1], anm, rng, s.flash[k]);
    set_type_vm(type.sprites[4], anm, rng, s.cancel);
    // Has to follow the body script, which supplies the sprite height that decides the class.
    classify(type, s.body);
  }
  m.shared = std::move(shared);
  return m;
}

// Both overloads start at depth 0; volleys nested inside pass their own depth.
void BulletManager::spawn(AnmManager& anm, const BulletShooter& shooter, const std::array<float, 3>& target,
                          SeQueue& se_queue, GameRng& rng) {
  spawn_volley(*this, anm, shooter, target, se_queue, rng, 0);
}

void BulletManager::spawn(AnmManager& anm, const BulletShooter& shooter, const std::array<float, 3>& target, Sys& sys) {
  spawn_volley(*this, anm, shooter, target, sys.se_queue, sys.rng, 0);
}

// Clears the field. A bullet inside a bomb area drops that area's items whatever the mode.
// Elsewhere mode 4 only moves it to state 5, and other modes turn it into an item of type 6.
// Bullets that are free or already in state 5 are passed over.
void BulletManager::sweep(AnmManager& anm, GameRng& rng, Player& player, std::int32_t mode) {
  for (Bullet& b : bullets.taken()) {
    if (b.state == 0 || b.state == 5) continue;
    std::int32_t kind = 6;
    (void)bomb_area_hit(player, b.pos[0], b.pos[1], kind);
    if (bomb_area_hit(player, b.pos[0], b.pos[1], kind)) {
      drop_bomb_items(*this, anm, rng, player, b.pos, kind);
      b = Bullet::make_default();
    } else if (mode == 4) {
      b.state = 5;
    } else {
      spawn_item(items, anm, rng, player.state, b.pos, 6, player.run.power, static_cast<std::uint8_t>(mode));
      b = Bullet::make_default();
    }
  }
  cancel_lasers(anm, rng, player.state, mode, mode != 4, player.run.power, false);
  // Set last, so bullets fired after the sweep are cancelled by spawn_volley as well.
  cancel_window = 10;
}

// Finds bullets that changed zone during their last step and throws them back. Zone 0 is inside a,
// 1 inside b, 2 outside both; a is tested first, so it wins where they overlap, and a point on an
// edge counts as outside.
void BulletManager::mirror_crossings(const MirrorParams& p) {
  auto inside = [](const std::array<float, 4>& r, float x, float y) {
    return x > r[0] && x < r[1] && y > r[2] && y < r[3];
  };
  auto zone = [&](const std::array<float, 4>& b, float x, float y) {
    if (inside(p.a, x, y)) return 0;
    if (inside(b, x, y)) return 1;
    return 2;
  };
  for (Bullet& b : bullets.taken()) {
    if (b.state == 0) continue;
    // A mirrored bullet sits out the next two calls, so its jump is not taken for another
    // crossing.
    if (b.mirror_cooldown > 0) {
      b.mirror_cooldown -= 1;
      continue;
    }
    const int now = zone(p.b, b.pos[0], b.pos[1]);
    // The earlier position is tested against the earlier b rectangle, so a moving b can cross a
    // bullet that stands still.
    const int before = zone(p.b_previous, b.pos[0] - b.velocity[0], b.pos[1] - b.velocity[1]);
    if (now == before) continue;
    b.mirror_cooldown = 2;
    for (float& v : b.velocity) v = -v;
    // With r1 = 100 and r2 = 200, crossing a's edge 95 from the centre moves the bullet to 190,
    // while crossing between b and the outside at 190 moves it to 95.
    const float f = (now == 0 || before == 0) ? p.r2 / p.r1 : p.r1 / p.r2;
    b.pos[0] = (b.pos[0] - p.centre[0]) * f + p.centre[0];
    b.pos[1] = (b.pos[1] - p.centre[1]) * f + p.centre[1];
    // The angle turns with the velocity, since build_velocity would otherwise restore the old
    // direction.
    b.angle = wrap_angle(b.angle + PI);
  }
}

// Scales the velocity only; the stored speed stays as it was, so a later rebuild from it does not
// include the factor.
void BulletManager::scale_speeds(const AnmManager& anm, float factor) {
  for (Bullet& b : bullets.taken()) {
    if (b.state == 0) continue;
    for (float& v : b.velocity) v *= factor;
    // Recorded before the switch below, because show_sprite overwrites the sprite index.
    b.base_sprite = b.sprites[0].sprite;
    const AnmSlot* slot = anm.loaded(b.sprites[0].slot);
    // Sprites 96 to 111 all change to 111, provided the slot holds that many.
    if (b.base_sprite >= 96 && b.base_sprite <= 111 && slot != nullptr && slot->sprites.size() > 111) {
      show_sprite(anm, b.sprites[0], 111);
    }
  }
}

}  // namespace velk::core
