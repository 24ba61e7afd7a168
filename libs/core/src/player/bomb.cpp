// The bomb: how one starts and what it costs, its first-frame set-up, the
// dissolve bomb, its end, and the eight characters' bombs in their normal and
// deathbomb variants.
#include <algorithm>
#include <cmath>

#include "player_internal.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/sound.hpp"

namespace velk::core::player_detail {
namespace {

// Runs a player bomb from its charge to its end. bomb_start takes the cost, picks the kind and
// sets the bomb clock to 0. bomb_update then loads the duration and protection on the first frame
// and hands a temporary Bomb to one character's routine, or to dissolve, and bomb_end restores the
// speed and closes the banner. The routines are timelines keyed on the clock, so what must last
// between calls lives in Player: bomb_objects, bomb_vms, blast_count and the saved positions.
// Damage comes from circles and boxes added to two area lists, one for bullets and one for
// enemies.
struct BombParams {
  // Compared with the bomb clock: several routines time their closing steps backwards from it, so
  // changing a duration also moves those steps.
  std::int32_t duration;
  // Start value of the protected state's timer and length of the bubble's shrink. In each row it
  // exceeds the duration by 30 to 60 frames, so protection outlasts the bomb.
  std::int32_t invuln;
  // The low byte is 3 and the high byte is the row index, so row 2 gives 3 + 512 = 515. The
  // dissolve bomb passes 4 instead.
  std::uint16_t name_key;
  std::uint8_t variant;
  std::uint8_t banner_flag;
};

// Rows by character: normal and deathbomb.
constexpr std::array<std::array<BombParams, 2>, 8> BOMB_PARAMS = {{
    {{{200, 260, 3, 0, 0}, {200, 260, 3, 1, 1}}},
    {{{150, 200, 3 + 256, 0, 0}, {250, 300, 3 + 256, 1, 1}}},
    {{{300, 350, 3 + 512, 0, 0}, {350, 380, 3 + 512, 1, 1}}},
    {{{210, 250, 3 + 768, 0, 0}, {230, 280, 3 + 768, 1, 1}}},
    {{{250, 290, 3 + 1024, 0, 0}, {320, 350, 3 + 1024, 1, 1}}},
    {{{240, 290, 3 + 1280, 0, 0}, {280, 320, 3 + 1280, 1, 1}}},
    {{{220, 270, 3 + 1536, 0, 0}, {250, 300, 3 + 1536, 1, 0}}},
    {{{300, 350, 3 + 1792, 0, 0}, {300, 350, 3 + 1792, 1, 1}}},
}};

// ---- small builders ----

struct Bomb {
  Player& p;
  PlayerContext& ctx;
  // Current clock value. It can repeat over several calls, so work that must happen once per frame
  // tests fresh as well as n.
  std::int32_t n;
  bool fresh;  // the clock moved this call (a new bomb frame)
  bool db;

  AnmManager& anm() { return ctx.anm; }
  GameRng& rng() { return ctx.rng; }

  // Returns the index in bullet_areas, which a caller keeps only if it means to move or end the
  // area later. Callers pass 0 frames for an area they add again as the bomb runs, and a long
  // count for one that travels with an object.
  std::size_t bullet_circle(std::array<float, 2> at, float r, float g, std::int32_t f) {
    DamageCircle a;
    a.pos = at;
    a.radius = r;
    a.radius_growth = g;
    a.frames_left = f;
    a.hit_value = 6;
    a.period = 1;
    return add_area(p.bullet_areas, a);
  }
  // Same shape as bullet_circle but in enemy_areas, with the damage settings added. The index
  // matters here for a second reason: dealt_by reads the damage total back through it.
  std::size_t enemy_circle(std::array<float, 2> at, float r, float g, std::int32_t f, std::int32_t d,
                           std::int32_t cap = 0, std::int32_t period = 1, bool no_spark = false) {
    DamageCircle a;
    a.pos = at;
    a.radius = r;
    a.radius_growth = g;
    a.frames_left = f;
    a.hit_value = 6;
    a.damage = d;
    a.damage_cap = cap;
    a.period = period;
    a.no_spark = no_spark ? 1 : 0;
    return add_area(p.enemy_areas, a);
  }
  std::size_t bullet_box(std::array<float, 2> at, float w, float h, std::int32_t f) {
    DamageCircle a;
    a.pos = at;
    a.size = {w, h};
    a.frames_left = f;
    a.hit_value = 6;
    a.period = 1;
    return add_area(p.bullet_areas, a);
  }
  std::size_t enemy_box(std::array<float, 2> at, float w, float h, std::int32_t f, std::int32_t d,
                        std::int32_t period = 1, bool no_spark = false) {
    DamageCircle a;
    a.pos = at;
    a.size = {w, h};
    a.frames_left = f;
    a.hit_value = 6;
    a.damage = d;
    a.period = period;
    a.no_spark = no_spark ? 1 : 0;
    return add_area(p.enemy_areas, a);
  }
  Effect* ring(std::uint8_t kind, std::uint32_t colour, std::array<float, 3> at) {
    EffectSpawn s;
    s.pos = at;
    s.kind = kind;
    s.colour = colour;
    s.flag = 1;
    return spawn_ring_effect(ctx.effects, ctx.anm, ctx.rng, s);
  }
  // Unlike ring, the caller names the effect slot, so spawning twice in one slot reuses it. The
  // result can be null and has to be checked before use.
  Effect* fixed(std::size_t slot, std::uint8_t kind, std::uint32_t colour, std::array<float, 3> at,
                std::array<float, 3> param = {}) {
    EffectSpawn s;
    s.pos = at;
    s.param = param;
    s.kind = kind;
    s.colour = colour;
    s.flag = 1;
    return spawn_effect(ctx.effects, ctx.anm, ctx.rng, slot, s);
  }
  void shake(std::int32_t f, std::int32_t a, std::int32_t b) { push(1, f, a, b, 0); }
  // The request queue carries signed integers, so the colour is passed through a cast that keeps
  // its 32 bits, alpha included.
  void flash(std::int32_t f, std::uint32_t colour) { push(3, f, 1, static_cast<std::int32_t>(colour), 0); }
  void push(std::uint8_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t p3) {
    ctx.effects.push_screen_request(type, p0, p1, p2, p3);
  }
  void sound(std::uint32_t id, std::int32_t pan = 0) { play_se(ctx.se_queue, id, pan); }
  std::array<float, 2> xy() const { return {p.pos[0], p.pos[1]}; }
};

// Resetting the index makes a second call harmless and stops follow from dragging an area slot
// that has since been given to something else. An index outside the array counts as no area.
void deactivate(DamageAreas& areas, std::optional<std::uint64_t>& index) {
  if (index && *index < DAMAGE_AREA_COUNT) areas[*index].active = 0;
  index.reset();
}

// Areas don't track objects by themselves. A routine that moves an object must call this as well,
// or the damage stays where the object was.
void follow(Player& p, BombObject& o) {
  if (o.enemy_area && *o.enemy_area < DAMAGE_AREA_COUNT) p.enemy_areas[*o.enemy_area].pos = {o.pos[0], o.pos[1]};
  if (o.bullet_area && *o.bullet_area < DAMAGE_AREA_COUNT) p.bullet_areas[*o.bullet_area].pos = {o.pos[0], o.pos[1]};
}

// Gives 0 once the area is released, so tests on the dealt amount stop firing after deactivate.
std::int32_t dealt_by(const Player& p, const BombObject& o) {
  return o.enemy_area && *o.enemy_area < DAMAGE_AREA_COUNT ? p.enemy_areas[*o.enemy_area].dealt : 0;
}

// ---- the shared helpers ----

void spawn_orbs(Bomb& b) {
  // Fills slots 0 to 15 at the player with orbit radius value1 = 0 and headings PI/8 apart: k = 0
  // gives -PI, k = 8 gives 0, k = 15 gives 7PI/8.
  for (std::size_t k = 0; k < 16; ++k) {
    BombObject& o = b.p.bomb_objects[k];
    o.bullet_area = b.bullet_circle(b.xy(), 96, 0, 200);
    // The cap of 200 matches the dealt amount at which the normal variant of arlen bursts an orb.
    o.enemy_area = b.enemy_circle(b.xy(), 64, 0, 200, 5, 200, 2, true);
    o.vm.set_script(b.anm(), b.rng(), PLAYER_SPRITE_SLOT, 19);
    o.angle = -PI + static_cast<float>(k) * PI / 8.0f;
    o.pos = b.p.pos;
    o.centre = b.p.pos;
    o.value1 = 0;
    o.state = 1;
  }
}

void explode_orb(Bomb& b, std::size_t k, bool flag) {
  BombObject& o = b.p.bomb_objects[k];
  // The travelling areas are dropped before the burst areas are added. The burst's own indices
  // aren't stored, so those areas stay put and run out on their own frame counts.
  deactivate(b.p.enemy_areas, o.enemy_area);
  deactivate(b.p.bullet_areas, o.bullet_area);
  const std::array<float, 2> at = {o.pos[0], o.pos[1]};
  // Growth of 4.2666667 over 30 frames adds 128 to the starting radius of 64, giving 192. The
  // flagged enemy circle reaches the same 192 in half the time, 15 frames at 8.5333338.
  b.bullet_circle(at, 64, 4.2666667f, 30);
  if (flag) {
    b.enemy_circle(at, 64, 8.5333338f, 15, 25, 50, 5);
  } else {
    b.enemy_circle(at, 64, 12.8f, 12, 500, 0, 4);
  }
  for (int i = 0; i < 16; ++i) b.ring(6, 0xFFFFFFFFu, o.pos);
  // State 2 takes the orb out of the loops that act on state 1, so it bursts once.
  o.state = 2;
  o.vm.pending_interrupt = 1;
  b.sound(15, pan_of(o.pos[0]));
  b.shake(16, 8, 0);
}

struct BlastRecord {
  std::uint8_t scale_flag = 1;
  std::array<float, 2> scale{};
  std::uint16_t n = 0;
  std::int32_t value = 0;
  std::array<float, 3> offset{};
  std::uint8_t white = 0;
};

// Blasts rotate through four effect slots by r.n, so n = 5 lands in the second slot. The callers
// fire every 10 frames, so a slot is reused after 40, when its 30-frame fade is over.
void blast(Bomb& b, std::array<float, 3> at, const BlastRecord& r) {
  Effect* e = b.fixed(effect_slot::BOMB_FIRST + (r.n % 4), 53, 0xFFFFFFFFu, at);
  if (e == nullptr) return;
  AnmVm& vm = e->vm;
  // Has to come before the fade below, which builds its colours from vm.color.
  if (r.white != 0) {
    vm.set_script(b.anm(), b.rng(), EFFECT_SPRITE_SLOT, 92);
    vm.color = 0xFFFFFFFFu;
  }
  e->shape.count = 32;
  e->shape.extra = static_cast<float>(r.value);
  vm.pos_from = {0, 0, 0};
  vm.pos_to = r.offset;
  start_change(vm, anm_interp::POSITION, 30, 4);
  // The colour part is the same at both ends and only the alpha byte moves, from FF to 00. The
  // blast thus fades out without changing hue.
  vm.color_from = (vm.color & 0x00FFFFFFu) | 0xFF000000u;
  vm.color_to = vm.color & 0x00FFFFFFu;
  start_change(vm, anm_interp::ALPHA, 30);
  if (r.scale_flag != 0) {
    vm.scale_from = r.scale;
    vm.scale_to = {0, 0};
    start_change(vm, anm_interp::SCALE, 30, 1);
  }
  vm.flags |= anm_flag::ROTATION_CHANGED | anm_flag::SCALE_CHANGED;
  if (vm.script) vm.run(b.anm(), b.rng());
  b.sound(17, pan_of(at[0]));
}

// ---- the characters ----

void arlen(Bomb& b) {
  Player& p = b.p;
  const float speed = b.anm().speed;
  // Testing fresh as well keeps the set-up to a single run even if the clock shows 0 on more than
  // one call.
  if (b.n == 0 && b.fresh) {
    b.ring(12, 0xFF4040FFu, p.pos);
    spawn_orbs(b);
    if (b.db) p.blast_count = 0;
    b.sound(13);
  }
  if (!b.db) {
    // Spiral phase. Even and odd orbs turn 3 degrees per call in opposite directions while the
    // radius grows by 3.2. The last displacement is kept in motion, which gives each orb its
    // launch velocity when the homing phase starts.
    if (b.n < 40) {
      for (std::size_t k = 0; k < 16; ++k) {
        BombObject& o = p.bomb_objects[k];
        if (o.state != 1) continue;
        o.angle = wrap_angle(o.angle + (k % 2 == 0 ? -PI / 60 : PI / 60));
        const std::array<float, 3> old = o.pos;
        o.pos = {o.centre[0] + o.value1 * dsin(o.angle), o.centre[1] + o.value1 * dcos(o.angle), o.pos[2]};
        o.value1 += 3.2f;
        o.motion = {o.pos[0] - old[0], o.pos[1] - old[1], 0};
      }
      for (std::size_t k = 0; k < 16; ++k) follow(p, p.bomb_objects[k]);
    }
    // Here value1 changes meaning, from orbit radius to flight speed. Starting it at 8 makes the
    // first steering pull at most 1 unit, since the pull is limited to value1 / 8.
    if (b.n == 40 && b.fresh) {
      for (std::size_t k = 0; k < 16; ++k) {
        BombObject& o = p.bomb_objects[k];
        o.value2 = std::sqrt(o.motion[0] * o.motion[0] + o.motion[1] * o.motion[1]);
        o.angle = datan2(o.motion[1], o.motion[0]);
        o.counter = 0;
        o.value1 = 8;
      }
    }
    if (b.n >= 40 && b.fresh) {
      for (std::size_t k = 0; k < 16; ++k) {
        BombObject& o = p.bomb_objects[k];
        if (o.state != 1) continue;
        // A homing target x of -100 or less is treated as no target, and the orbs then gather on
        // the player.
        const std::array<float, 3> t = p.homing_target[0] > -100.0f ? p.homing_target : p.pos;
        float dx = t[0] - o.pos[0], dy = t[1] - o.pos[1];
        const float len = std::sqrt(dx * dx + dy * dy);
        const float cap = o.value1 / 8.0f;
        if (len > cap && len > 0.0f) {
          dx = dx * cap / len;
          dy = dy * cap / len;
        }
        const std::array<float, 2> v = {o.motion[0] + dx, o.motion[1] + dy};
        // The floor avoids dividing by zero when the pull cancels the motion exactly. Otherwise
        // the new length, held between 1 and 10, becomes the speed: motion (3, 0) plus pull (1, 0)
        // gives speed 4, and the next pull is limited to 0.5.
        const float vlen = std::max(std::sqrt(v[0] * v[0] + v[1] * v[1]), 0.000001f);
        o.value1 = std::clamp(vlen, 1.0f, 10.0f);
        o.motion = {v[0] * o.value1 / vlen, v[1] * o.value1 / vlen, 0};
        b.bullet_circle({o.pos[0], o.pos[1]}, 128, 0, 0);
        // An orb bursts on reaching its damage cap or 30 frames before the end. With a duration of
        // 200 the late burst comes at n = 170, and the 30-frame counter below retires the orb at n
        // = 199, the last frame.
        if (dealt_by(p, o) >= 200 || b.n >= p.bomb_duration - 30) explode_orb(b, k, false);
      }
    }
    if (b.n >= 40) {
      for (std::size_t k = 0; k < 16; ++k) {
        BombObject& o = p.bomb_objects[k];
        if (o.state == 0) continue;
        // Steering is decided once per clock frame, but movement runs on each call scaled by the
        // animation speed, so slowed play still moves smoothly.
        o.pos[0] += o.motion[0] * speed;
        o.pos[1] += o.motion[1] * speed;
        if (o.state == 1) follow(p, o);
        if (o.state == 2 && b.fresh) {
          o.counter += 1;
          if (o.counter > 29) o.state = 0;
        }
      }
    }
    for (std::size_t k = 0; k < 16; ++k) {
      if (p.bomb_objects[k].vm.script) p.bomb_objects[k].vm.run(b.anm(), b.rng());
    }
    return;
  }
  // Deathbomb orbs circle the starting point in two opposite rings. Over 40 steps the even ones
  // widen to 96 and the odd ones to 48, then both hold their radius.
  for (std::size_t k = 0; k < 16; ++k) {
    BombObject& o = p.bomb_objects[k];
    if (o.state != 1) continue;
    o.angle = wrap_angle(o.angle + (k % 2 == 0 ? -PI / 60 : PI / 60));
    o.pos = {o.centre[0] + o.value1 * dsin(o.angle), o.centre[1] + o.value1 * dcos(o.angle), o.pos[2]};
    if (b.n < 40) o.value1 += k % 2 == 0 ? 2.4f : 1.2f;
    // Subtracting k staggers the bursts from the highest slot down: with a duration of 200, orb 15
    // goes at n = 145 and orb 0 at n = 160.
    if (b.n < p.bomb_duration - 40 - static_cast<std::int32_t>(k)) {
      follow(p, o);
    } else {
      explode_orb(b, k, true);
    }
  }
  if (b.fresh && b.n >= 40 && b.n % 10 == 0) {
    static constexpr std::array<std::uint32_t, 7> COLOURS = {0x8FFFFFFFu, 0x8F0000FFu, 0x8FFF00FFu, 0x8FFF0000u,
                                                             0x8FFFFF00u, 0x8F00FF00u, 0x8F00FFFFu};
    const std::int32_t j = p.blast_count;
    p.blast_count = 1;
    // The colour steps once per blast and wraps after seven: n = 40 picks entry 4 and n = 70 picks
    // entry 0.
    const std::uint32_t w = COLOURS[static_cast<std::size_t>((b.n / 10) % 7)];
    std::array<float, 2> t{};
    if (p.homing_target[0] > -100.0f) {
      t = {p.homing_target[0], p.homing_target[1]};
    } else {
      // Two separate statements fix the order of the draws. Folding them into one expression could
      // swap x and y and change the results for a given seed. The point falls within x 32 to 352
      // and y 32 to 416.
      const float r1 = random_fraction(b.rng());
      const float r2 = random_fraction(b.rng());
      t = {32.0f + 320.0f * r1, 32.0f + 384.0f * r2};
    }
    b.ring(49, w, {t[0], t[1], 0});
    b.ring(55, w, {t[0], t[1], 0});
    BombObject& o = p.bomb_objects[static_cast<std::size_t>(16 + std::clamp(j, 0, 1))];
    o.bullet_area = b.bullet_circle(t, 64, 4.2666667f, 30);
    o.enemy_area = b.enemy_circle(t, 64, 8.5333338f, 15, 400, 0, 2);
    o.vm.set_script(b.anm(), b.rng(), PLAYER_SPRITE_SLOT, 20);
    o.vm.color = w;
    o.pos = {t[0], t[1], 0};
    o.state = 1;
    b.sound(15);
    b.shake(16, 8, 0);
    b.flash(8, w);
  }
  for (std::size_t k = 16; k < BOMB_OBJECTS; ++k) {
    BombObject& o = p.bomb_objects[k];
    if (o.state == 0) continue;
    follow(p, o);
    // A true result from run means that the script has finished, which frees the object.
    if (!o.vm.script || o.vm.run(b.anm(), b.rng())) o.state = 0;
  }
}

// Four waves go out at n = 0, 10, 20 and 30, each with its own effect slot so that they can
// overlap. The damage circles start at the player's current position and grow by 1 from radius
// 100.
void veska(Bomb& b) {
  Player& p = b.p;
  if (b.n == 0 && b.fresh) {
    b.sound(13);
    if (b.db) {
      p.bomb_objects[0].pos = p.pos;
      p.bomb_vms[0].set_script(b.anm(), b.rng(), PLAYER_SPRITE_SLOT, 21);
      p.bomb_vms[1].set_script(b.anm(), b.rng(), PLAYER_SPRITE_SLOT, 22);
    }
  }
  if (b.fresh && b.n >= 0 && b.n <= 30 && b.n % 10 == 0) {
    const std::int32_t k = b.n / 10;
    static constexpr std::array<std::int32_t, 4> BULLET_FRAMES_DB = {100, 40, 100, 100};
    b.bullet_circle(b.xy(), 100, 1.0f, b.db ? BULLET_FRAMES_DB[static_cast<std::size_t>(k)] : 40);
    b.enemy_circle(b.xy(), 100, 1.0f, 40, 70, 0, 5);
    static constexpr std::array<float, 4> ANGLES = {PI / 4, 3 * PI / 8, PI / 2, 5 * PI / 8};
    // Affects the effect only. Deathbomb waves are drawn from where the bomb began, and normal
    // waves after the first from where the player is now.
    const std::array<float, 3> at = (k == 0 || b.db) ? p.bomb_origin : p.pos;
    Effect* e = b.fixed(effect_slot::BOMB_FIRST + static_cast<std::size_t>(k), b.db ? 37 : 36, 0xFFFFFFFFu, at,
                        {ANGLES[static_cast<std::size_t>(k)], 1.0f, 4.0f});
    if (e != nullptr) {
      // The first wave uses script 88 in both variants. Later ones use 89 to 91 normally and 93 to
      // 95 for a deathbomb.
      const std::uint64_t script = k == 0 ? 88 : static_cast<std::uint64_t>((b.db ? 92 : 88) + k);
      e->vm.set_script(b.anm(), b.rng(), EFFECT_SPRITE_SLOT, script);
      if (k == 0) e->vm.color = 0xFFFFFFFFu;
    }
  }
  if (b.db) {
    for (std::size_t i = 0; i < 2; ++i) {
      if (p.bomb_vms[i].script) p.bomb_vms[i].run(b.anm(), b.rng());
    }
  }
}

// A beam from the player to the top of the field. Its boxes are added with 0 frames and rebuilt
// from the current position, so the beam follows the slowed player without stored indices.
void corra(Bomb& b) {
  Player& p = b.p;
  if (b.n == 0 && b.fresh) {
    if (b.db) b.sound(13);
    b.sound(19);
    p.bomb_objects[0].pos = p.pos;
    for (std::size_t k = 0; k < 5; ++k) {
      p.bomb_vms[k].set_script(b.anm(), b.rng(), PLAYER_SPRITE_SLOT, (b.db ? 35 : 30) + k);
    }
    p.speed_scale = {0.2f, 0.2f};
    b.push(7, 16, 120, 60, 120);
    p.blast_count = 0;
  }
  // Rests on every fourth frame: n = 1, 2 and 3 add boxes and n = 4 doesn't. A box centred at y /
  // 2 with height y spans from 0 down to the player.
  if (b.fresh && b.n % 4 != 0) {
    const float x = p.pos[0], y = p.pos[1];
    b.bullet_box({192, y / 2}, 384, y, 0);
    // This narrow column lies inside the full-width box below, so an enemy straight ahead is
    // covered by both.
    b.enemy_box({x, y / 2}, 128, y, 0, 12, 1, true);
    b.enemy_box({192, y / 2}, 384, y, 0, b.db ? 7 : 6, 1, true);
  }
  if (b.db && b.fresh && b.n % 10 == 0) {
    BlastRecord r;
    r.scale = {32, 64};
    r.n = static_cast<std::uint16_t>(p.blast_count);
    r.offset = {128, 0, 0};
    r.white = (p.blast_count % 2 == 1) ? 1 : 0;
    blast(b, p.pos, r);
    p.blast_count += 1;
  }
  for (AnmVm& vm : p.bomb_vms) {
    if (vm.script) vm.run(b.anm(), b.rng());
  }
}

// Sends the first option to the field centre, then sets off one large expanding circle there. The
// deathbomb starts from the player instead of the option and detonates at n = 120 rather than 90.
void linnet(Bomb& b) {
  Player& p = b.p;
  PlayerOption& doll = p.options[0];
  if (b.n == 0 && b.fresh) {
    b.sound(13);
    if (b.db) {
      p.bomb_start = p.pos;
    } else {
      p.bomb_start = doll.option_pos;
      b.sound(6);
    }
  }
  if (b.n < 60) {
    doll.option_pos[2] = 0;
    doll.vm.rotation[2] -= PI / 10;
    doll.vm.flags |= anm_flag::ROTATION_CHANGED;
    // Squaring f makes the doll start slowly and speed up. At n = 30, f is 0.5 and it has covered
    // a quarter of the way; at n = 60 it would be exactly on the centre, where the other branch
    // then pins it.
    const float f = static_cast<float>(b.n) / 60.0f;
    doll.option_pos[0] = p.bomb_start[0] + (192.0f - p.bomb_start[0]) * f * f;
    doll.option_pos[1] = p.bomb_start[1] + (224.0f - p.bomb_start[1]) * f * f;
    const std::array<float, 2> at = {doll.option_pos[0], doll.option_pos[1]};
    b.bullet_circle(at, 32, 0, 0);
    b.enemy_circle(at, 32, 0, 0, 40);
  } else {
    doll.option_pos = {192, 224, 0};
    doll.vm.rotation[2] = 0;
    doll.vm.flags |= anm_flag::ROTATION_CHANGED;
    // Clearing the alpha byte hides the doll while keeping its colour.
    if (b.n >= (b.db ? 128 : 150)) doll.vm.color &= 0x00FFFFFFu;
  }
  // The doll's movement above runs on each call. The rest consists of one-off events that would
  // repeat if a clock value were seen twice.
  if (!b.fresh) return;
  const std::array<float, 3> centre = {192, 224, 0};
  static constexpr std::array<std::uint32_t, 5> RISE = {0xFFFFFFFFu, 0xFFFFD0D0u, 0xFFFFB0B0u, 0xFFFF8080u,
                                                        0xFFFF4040u};
  // Fires at n = 60, 64, 68, 72 and 76, which map to the five colours in order.
  if (b.n >= 60 && b.n <= 76 && (b.n - 60) % 4 == 0) b.ring(40, RISE[static_cast<std::size_t>((b.n - 60) / 4)], centre);
  if (b.n == (b.db ? 120 : 90)) {
    b.sound(15);
    b.ring(42, 0xFFFFFFFFu, centre);
    b.ring(43, 0xFFFFFFFFu, centre);
    b.ring(44, 0xFFFFFFFFu, centre);
    if (b.db) {
      b.ring(45, 0xFF0000F0u, {64, 96, 0});
      b.ring(45, 0xFFF00000u, {64, 352, 0});
      b.ring(45, 0xFF00F000u, {320, 352, 0});
      b.ring(45, 0xFF00F0F0u, {320, 96, 0});
    }
    // Growth of 5 over 110 frames takes the radius from 1 to 551, enough to cover the field from
    // its centre.
    b.bullet_circle({192, 224}, 1, 5, 110);
    b.enemy_circle({192, 224}, 1, 5, 110, 70, 0, 5);
    if (!b.db) {
      b.shake(24, 8, 0);
      b.flash(8, 0x8FFFFFFFu);
    }
  }
  static constexpr std::array<std::uint32_t, 4> RINGS = {0xFFFFFFFFu, 0xFFFFD0D0u, 0xFFFF8080u, 0xFFFF0000u};
  const std::int32_t first = b.db ? 130 : 100;
  if (b.n >= first && b.n <= first + 30 && (b.n - first) % 10 == 0) {
    b.ring(45, RINGS[static_cast<std::size_t>((b.n - first) / 10)], centre);
  }
  if (b.n == (b.db ? 180 : 150)) {
    b.flash(8, b.db ? 0xFFFFFFFFu : 0x8FFFFFFFu);
    b.shake(24, 8, 0);
    b.sound(25);
  }
  // Last clock value before the duration is reached, when the doll's state and timer are restarted
  // so that it leaves the bomb's control.
  if (b.n == p.bomb_duration - 1) {
    doll.option_state = 1;
    doll.option_timer = Timer::at(0);
  }
}

// Spawns a stream of projectiles around the player, each running on its own age: drift outwards,
// spin in place, then launch at the target. An object's timing therefore depends on when it
// spawned and not on the bomb clock.
void tamsin(Bomb& b) {
  Player& p = b.p;
  const std::size_t t = b.db ? 128 : 96;
  if (b.n == 0 && b.fresh) {
    for (std::size_t k = 0; k < t; ++k) p.bomb_objects[k].state = 0;
    p.speed_scale = {0.5f, 0.5f};
    Effect* e = b.ring(20, 0xFFFFFFFFu, p.pos);
    p.bomb_effect_held = e != nullptr ? 1 : 0;
    // The effect is remembered by index, worked out from its address in the effects array. A
    // separate held flag is needed because 0 is a valid index.
    p.bomb_effect_index = e != nullptr ? static_cast<std::uint16_t>(e - b.ctx.effects.effects.data()) : 0;
    b.sound(5);
    if (b.db) b.shake(50, 4, 1);
  }
  if (b.n <= 60 && p.bomb_effect_held != 0 && p.bomb_effect_index < EFFECT_COUNT) {
    Effect& e = b.ctx.effects.effects[p.bomb_effect_index];
    if (e.kind != 19 && e.kind != 51 && e.kind != 63) e.pos = p.pos;
  }
  // Equals 20 + 2 * group, so the window closes just after the last pair spawns: 20 + 2 * 48 =
  // 116, or 20 + 2 * 64 = 148 for a deathbomb.
  const std::int32_t end = b.db ? 148 : 116;
  if (b.n >= 20 && b.n < end) {
    if (!b.db) {
      b.sound(6);
      b.shake(120, 4, 1);
    }
    if (b.fresh) {
      const std::size_t group = b.db ? 64 : 48;
      for (std::size_t k = 0; k < t; ++k) {
        // Objects k and k + group appear together on even frames. Normally that puts a pair on
        // opposite sides (k = 0 and 48 at n = 20); in a deathbomb the two share one angle, as 64
        // steps make a full turn.
        if (b.n != 20 + 2 * static_cast<std::int32_t>(k % group)) continue;
        BombObject& o = p.bomb_objects[k];
        o.angle = b.db ? wrap_angle(static_cast<float>(k) * (2 * PI / 64) - PI) : static_cast<float>(k) * (2 * PI / 96) - PI;
        // Five draws are consumed per object although four are used. Dropping the fifth or
        // reordering them would shift later random results. Each pair forms a 32-bit value scaled
        // to a fraction, so d1 = 0x8000 with d2 = 0 gives 0.5.
        const std::uint32_t d1 = b.rng().next_u16();
        const std::uint32_t d2 = b.rng().next_u16();
        const std::uint32_t d3 = b.rng().next_u16();
        const std::uint32_t d4 = b.rng().next_u16();
        (void)b.rng().next_u16();
        const float r2 = static_cast<float>(static_cast<double>((d1 << 16) | d2) * (1.0 / 4294967296.0));
        const float r1 = static_cast<float>(static_cast<double>((d3 << 16) | d4) * (1.0 / 4294967296.0) * 0.1);
        o.pos = {p.pos[0] + 24 * dcos(o.angle), p.pos[1] + 24 * dsin(o.angle), 0};
        o.bullet_area = b.bullet_circle({o.pos[0], o.pos[1]}, 32, 0, 500);
        o.enemy_area = b.enemy_circle({o.pos[0], o.pos[1]}, 32, 0, 500, b.db ? 30 : 20);
        o.vm.set_script(b.anm(), b.rng(), PLAYER_SPRITE_SLOT, b.db ? 20 : 22);
        o.state = 1;
        // value1 is the acceleration, 0.03 to 0.13, and value2 the speed, 0.5 to 1.5.
        o.value1 = 0.03f + r1;
        o.value2 = 0.5f + r2;
        o.spin = -PI / 20;
        o.age = Timer::at(0);
      }
    }
    if (b.db) b.sound(6);
  }
  const float speed = b.anm().speed;
  for (std::size_t k = 0; k < t; ++k) {
    BombObject& o = p.bomb_objects[k];
    if (o.state != 1) continue;
    const std::int32_t a = o.age.current;
    bool moving = a < 30 || a > 70;
    // The comparison with the previous age makes the launch happen once. If age 70 is seen again,
    // neither movement branch runs and the object keeps its launch velocity.
    if (a == 70 && o.age.previous != 70) {
      // Without a target the heading is left alone. Forty spin steps of PI/20 make a full turn, so
      // at normal speed the object flies off in its original direction.
      if (p.homing_target[0] > -100.0f) o.angle = datan2(p.homing_target[1] - o.pos[1], p.homing_target[0] - o.pos[0]);
      o.value2 = 14;
      if (b.db) b.ring(46, 0xFFFFFFFFu, o.pos);
      moving = true;
    }
    if (moving) {
      o.value2 += o.value1;
      o.motion = {o.value2 * dcos(o.angle), o.value2 * dsin(o.angle), 0};
    } else if (a >= 30 && a < 70) {
      o.angle += o.spin;
      o.motion = {0, 0, 0};
    }
    follow(p, o);
    if (a >= 120) {
      deactivate(p.enemy_areas, o.enemy_area);
      deactivate(p.bullet_areas, o.bullet_area);
    } else if (dealt_by(p, o) > 0) {
      o.vm.set_script(b.anm(), b.rng(), PLAYER_SPRITE_SLOT, b.db ? 21 : 23);
      b.ring(0, 0xFFFF80FFu, o.pos);
      deactivate(p.enemy_areas, o.enemy_area);
      deactivate(p.bullet_areas, o.bullet_area);
      b.sound(43, pan_of(o.pos[0]));
      if (b.db && k % 3 == 0) b.flash(2, 0x208080FFu);
    }
    o.pos[0] += o.motion[0];
    o.pos[1] += o.motion[1];
    if (o.vm.script) o.vm.run(b.anm(), b.rng());
    timer_tick(o.age, speed);
  }
}

// Draws the four options into a tight diamond around the player, then releases the player at
// double or triple speed with a protective circle. The targets are recomputed on each call, so the
// diamond moves with the player.
void oriel(Bomb& b) {
  Player& p = b.p;
  const float x = p.pos[0], y = p.pos[1];
  const std::array<std::array<float, 2>, 4> targets = {
      std::array<float, 2>{x - 32, y}, {x, y - 32}, {x, y + 32}, {x + 32, y}};
  if (b.n == 0 && b.fresh) {
    b.sound(13);
    // The starting anchors are saved because the glide below overwrites them, and each step is
    // measured from the saved place.
    for (std::size_t k = 0; k < 4; ++k) p.bomb_objects[k].centre = p.options[k].anchor;
    b.sound(6);
    p.blast_count = 0;
    // Holds the player still until n = 60, when the raised speed takes over.
    p.speed_scale = {0, 0};
  }
  if (b.n < 60) {
    const float f = static_cast<float>(b.n) / 60.0f;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::array<float, 3>& c = p.bomb_objects[k].centre;
      p.options[k].anchor = {c[0] + (targets[k][0] - c[0]) * f * f, c[1] + (targets[k][1] - c[1]) * f * f, 0};
    }
  }
  if (b.n == 60 && b.fresh) {
    p.speed_scale = b.db ? std::array<float, 2>{3, 3} : std::array<float, 2>{2, 2};
    for (PlayerOption& o : p.options) o.vm.pending_interrupt = 2;
  }
  if (b.n >= 60) {
    for (std::size_t k = 0; k < 4; ++k) p.options[k].anchor = {targets[k][0], targets[k][1], 0};
    b.bullet_circle({x, y}, 96, 0, 0);
    if (b.fresh && b.n % 10 == 0) {
      BlastRecord r;
      r.scale = b.db ? std::array<float, 2>{64, 128} : std::array<float, 2>{64, 64};
      r.n = static_cast<std::uint16_t>(p.blast_count);
      r.value = 4;
      r.offset = {192, 128 * random_fraction(b.rng()), 0};
      blast(b, p.pos, r);
      p.blast_count += 1;
    }
    // Adds a cross of two bullet boxes, reaching 400 each way from the player, while the shot
    // timer is past 4.
    if (p.shot_timer.current > 4) {
      b.bullet_box({x, y}, 96, 800, 0);
      b.bullet_box({x, y}, 800, 96, 0);
    }
  }
  if (b.n == p.bomb_duration - 1 && b.fresh) {
    for (PlayerOption& o : p.options) {
      o.option_state = 1;
      o.option_timer = Timer::at(0);
    }
  }
}

// Drops the player to the bottom, jumps to the top at n = 70 and spreads full-height columns
// sideways from there, then glides back to the start. The script moves the player directly, so the
// speed scale is zero until the return is finished.
void hazel(Bomb& b) {
  Player& p = b.p;
  const std::uint32_t h = b.db ? 0xFFFF8080u : 0xFF8080FFu;
  if (b.n == 0 && b.fresh) {
    b.sound(13);
    p.speed_scale = {0, 0};
    // Saved and put back around set_script so that the restarted sprite keeps its place.
    const std::array<float, 3> keep = p.vm.position;
    p.vm.set_script(b.anm(), b.rng(), PLAYER_SPRITE_SLOT, 0);
    p.vm.position = keep;
    b.sound(6);
    p.bomb_start = p.pos;
    p.bomb_target = {p.pos[0], 416, p.pos[2]};
  }
  // Fast at first, then slowing: f = 0.5 gives 0.75. Starting from y = 176, the player is at 176 +
  // 240 * 0.75 = 356 when n = 20.
  auto ease = [](float f) { return 1.0f - (1.0f - f) * (1.0f - f); };
  if (b.n <= 39) {
    const float e = ease(static_cast<float>(b.n) / 40.0f);
    p.pos[0] = p.bomb_start[0] + (p.bomb_target[0] - p.bomb_start[0]) * e;
    p.pos[1] = p.bomb_start[1] + (p.bomb_target[1] - p.bomb_start[1]) * e;
  }
  const float x = p.pos[0];
  if (b.fresh) {
    if (b.n == 40) b.ring(40, h, p.pos);
    if (b.n == 70) {
      p.pos[1] = 32;
      // Centred at 224 with height 448, so the column covers y 0 to 448. Enemies get a short
      // strong box and a weaker one that lasts 60 frames.
      b.bullet_box({x, 224}, 96, 448, 60);
      if (b.db) {
        b.enemy_box({x, 224}, 96, 448, 0, 500);
        b.enemy_box({x, 224}, 96, 448, 60, 100, 5);
      } else {
        b.enemy_box({x, 224}, 96, 448, 10, 300);
        b.enemy_box({x, 224}, 96, 448, 60, 80, 5);
      }
      b.ring(48, h, {x, 224, 0});
      b.flash(8, 0xEFFFFFFFu);
      b.sound(42);
    }
    struct Row {
      std::int32_t frame;
      float offset;
      std::int32_t damage;
      std::uint32_t alpha;
    };
    static constexpr std::array<Row, 3> NORMAL = {Row{80, 32, 100, 0xCF}, {90, 64, 100, 0xBF}, {100, 96, 80, 0x8F}};
    static constexpr std::array<Row, 6> DEATH = {Row{80, 32, 100, 0xCF}, {90, 64, 100, 0xAF}, {100, 96, 80, 0x8F},
                                                 {110, 128, 60, 0x6F}, {120, 160, 50, 0x5F}, {130, 192, 40, 0x5F}};
    auto columns = [&](const Row& r) {
      // All rows are offered on each new frame, and this test lets through only the row whose time
      // has come. At n = 90 that puts columns at x - 64 and x + 64.
      if (r.frame != b.n) return;
      for (int side = 0; side < 2; ++side) {
        const float sx = side == 0 ? x - r.offset : x + r.offset;
        b.bullet_box({sx, 224}, 96, 448, 60);
        b.enemy_box({sx, 224}, 96, 448, 40, r.damage, side == 0 ? 2 : 3);
        b.ring(48, h, {sx, 224, 0});
      }
      b.flash(8, (r.alpha << 24) | 0xFFFFFFu);
    };
    if (b.db) {
      for (const Row& r : DEATH) columns(r);
    } else {
      for (const Row& r : NORMAL) columns(r);
    }
    // Start point of the return glide. It must be recorded before the glide begins 20 frames
    // later, because the glide overwrites p.pos.
    if (b.n == (b.db ? 130 : 100)) p.bomb_saved = p.pos;
  }
  const std::int32_t back = b.db ? 150 : 120;
  if (b.n >= back && b.n < back + 30) {
    const float e = ease(static_cast<float>(b.n - back) / 30.0f);
    p.pos[0] = p.bomb_saved[0] + (p.bomb_start[0] - p.bomb_saved[0]) * e;
    p.pos[1] = p.bomb_saved[1] + (p.bomb_start[1] - p.bomb_saved[1]) * e;
  }
  // Control returns as soon as the glide ends, at n = 150 or 180, ahead of the bomb's own end.
  if (b.fresh && b.n == back + 30) p.speed_scale = {1, 1};
}

void wenna_object(Bomb& b, BombObject& o, std::uint64_t script, float angle, float radial, float r, std::int32_t d,
                  std::int32_t cap) {
  o.vm.set_script(b.anm(), b.rng(), PLAYER_SPRITE_SLOT, script);
  o.angle = angle;
  o.centre = b.p.pos;
  o.pos = b.p.pos;
  o.motion = {0, radial, 0};  // distance and radial speed
  o.state = 1;
  o.enemy_area = b.enemy_circle({o.pos[0], o.pos[1]}, r, 0, 500, d, cap);
  o.bullet_area = b.bullet_circle({o.pos[0], o.pos[1]}, r, 0, 500);
}

// Objects spiral outwards from fixed centres, with angle and distance advanced on each call. A
// deathbomb adds seven faster bursts, at n = 60 to 180 in steps of 20.
void wenna(Bomb& b) {
  Player& p = b.p;
  if (b.n == 0 && b.fresh) {
    static constexpr std::array<std::uint64_t, 4> SCRIPTS = {18, 19, 18, 19};
    static constexpr std::array<float, 4> TURNS = {PI / 240, -PI / 240, PI / 200, -PI / 200};
    static constexpr std::array<float, 4> RADIAL = {2.0f, 2.0f, 1.5f, 1.5f};
    // Four rings of 16 fill slots 0 to 63, with neighbouring rings turning in opposite directions.
    // At 2 units a step, the faster rings reach the 500 limit after 250 steps.
    for (std::size_t r = 0; r < 4; ++r) {
      for (std::size_t k = 0; k < 16; ++k) {
        BombObject& o = p.bomb_objects[16 * r + k];
        o.value1 = TURNS[r];
        wenna_object(b, o, SCRIPTS[r], -PI + static_cast<float>(k) * PI / 8, RADIAL[r], 24, 50, 800);
      }
    }
    p.speed_scale = {0.8f, 0.8f};
    b.ring(20, 0xFFFFFFFFu, p.pos);
    b.sound(5);
    if (b.db) {
      b.shake(60, 16, 0);
    } else {
      b.shake(120, 12, 0);
    }
  }
  if (b.db && b.fresh && b.n >= 60 && b.n <= 180 && b.n % 20 == 0) {
    const float base = (random_fraction(b.rng()) * 2.0f - 1.0f) * PI;
    float last_x = p.pos[0];
    for (std::size_t k = 0; k < 16; ++k) {
      // Takes the first slot not in use, relying on the loop below to set finished objects back to
      // state 0. If none is left, the burst is cut short.
      auto free = std::find_if(p.bomb_objects.begin(), p.bomb_objects.end(),
                               [](const BombObject& o) { return o.state == 0; });
      if (free == p.bomb_objects.end()) break;
      wenna_object(b, *free, 20, wrap_angle(base + static_cast<float>(k) * PI / 8), 8, 64, 100, 1200);
      last_x = free->pos[0];
    }
    b.sound(15, pan_of(last_x));
    b.shake(30, 8, 0);
    b.flash(8, 0xE0F0F0F0u);
  }
  for (BombObject& o : p.bomb_objects) {
    if (o.state == 0) continue;
    o.angle = wrap_angle(o.angle + o.value1);
    o.motion[0] += o.motion[1];
    const std::array<float, 3> old = o.pos;
    o.pos = {o.centre[0] + o.motion[0] * dcos(o.angle), o.centre[1] + o.motion[0] * dsin(o.angle), 0};
    o.step = {o.pos[0] - old[0], o.pos[1] - old[1], 0};
    // Distance is checked first, so an object past the limit is retired without moving its areas
    // or running its script again.
    bool done = o.motion[0] >= 500.0f;
    if (!done) {
      follow(p, o);
      done = !o.vm.script || o.vm.run(b.anm(), b.rng());
    }
    if (done) {
      o.state = 0;
      deactivate(p.enemy_areas, o.enemy_area);
      deactivate(p.bullet_areas, o.bullet_area);
    }
  }
}

void load_params(Player& p, PlayerContext& ctx, const BombParams& params) {
  p.cutin_variant = params.variant;
  p.cutin_id = params.name_key;
  p.cutin_flag = params.banner_flag;
  if (ctx.banners != nullptr) {
    BannerRequest::PlayerSpell r;
    // The dissolve bomb has no portrait and sends -1. Otherwise the low bit of the character index
    // chooses between 0 and 1.
    r.portrait = p.bomb_kind == bomb_kind::DISSOLVE ? -1 : static_cast<std::int32_t>(p.bomb_character & 1);
    r.name_key = params.name_key;
    r.variant = params.variant;
    r.flag = params.banner_flag;
    ctx.banners->emplace_back(r);
  }
  // Replaces the 999 that bomb_start put in as a placeholder.
  p.bomb_duration = params.duration;
  p.state = player_state::PROTECTED;
  p.state_timer = Timer::at(params.invuln);
  EffectSpawn bubble;
  bubble.pos = p.pos;
  bubble.kind = 23;
  bubble.colour = 0xFFFF4040u;
  bubble.flag = 1;
  if (Effect* e = spawn_effect(ctx.effects, ctx.anm, ctx.rng, effect_slot::BUBBLE, bubble); e != nullptr && e->alive) {
    // The bubble shrinks from its present scale to a sixteenth over exactly the protected time, so
    // its size shows how much protection is left.
    e->vm.scale_from = e->vm.scale;
    e->vm.scale_to = {0.0625f, 0.0625f};
    start_change(e->vm, anm_interp::SCALE, params.invuln);
    e->vm.angular_velocity[2] = -e->vm.angular_velocity[2];
  }
  p.bubble_on = 1;
  // Clears what an earlier bomb left behind. It has to happen before the character routine spawns
  // its objects in the same call.
  for (BombObject& o : p.bomb_objects) o.state = 0;
  p.collect_all_items = 1;
  p.bomb_origin = p.pos;
}

void dissolve(Player& p, PlayerContext& ctx) {
  // All the work is done on the first frame, and later calls return at once while the effects play
  // out.
  const bool first = p.bomb_timer.current == 0 && p.bomb_timer.current != p.bomb_timer.previous;
  if (!first) return;
  const bool quick = (ctx.flags & 0x4000u) != 0;
  load_params(p, ctx, BombParams{quick ? 40 : 120, 200, 4, 0, 0});
  Bomb b{p, ctx, 0, true, false};
  b.ring(12, 0xFF4040FFu, p.pos);
  if (Effect* e = b.fixed(644, 50, 0xFF4040FFu, p.pos); e != nullptr && e->alive) {
    e->shape.radius = 8;
    e->shape.angle = 0;
    e->shape.count = 64;
    e->shape.width = 15;
    e->shape.extra = 6;
    e->vm.pos_from = {8, 64, 0};
    e->vm.pos_to = {128, 0, 0};
    // The movement ends before the bomb does: 30 of 40 frames in the quick form, 90 of 120
    // otherwise.
    start_change(e->vm, anm_interp::POSITION, quick ? 30 : 90, 5);
  }
  b.sound(13);
  p.speed_scale = {0, 0};
  p.player_flags |= 1;
}

}  // namespace

void bomb_start(Player& p, bool deathbomb, PlayerContext& ctx) {
  p.auto_deathbomb = 0;
  if (ctx.hud_refresh_bombs != nullptr) *ctx.hud_refresh_bombs = 2;
  std::uint64_t kind = 0;
  // Either of these flag bits selects the dissolve bomb, which costs no stock and skips the usage
  // counters in the other branch.
  if ((ctx.flags & 0x0180u) != 0) {
    kind = bomb_kind::DISSOLVE;
  } else {
    p.vm.flags &= ~anm_flag::USE_COLOR2;
    end_effect(ctx.effects, effect_slot::WINDOW_MARKER);
    ctx.flags &= ~0x0400u;
    reset_background_tint(ctx.anm);
    if (p.in_window != 0) {
      kind = p.focused != 0 ? bomb_kind::WINDOW_FOCUSED : bomb_kind::WINDOW_UNFOCUSED;
      // A deathbomb, or a window bomb with less than 2 in stock, spends everything. With 5 in
      // stock a deathbomb leaves 0, while an ordinary window bomb leaves 3.
      if (deathbomb || p.run.bombs < 2.0f) {
        p.bombs_spent = base::saturating_cast<std::int32_t>(p.run.bombs);
        p.run.bombs = 0.0f;
      } else {
        p.bombs_spent = 2;
        p.run.bombs -= 2.0f;
        // The discarded draws are part of the random sequence. Spending everything skips this
        // group, so the branches advance the generator by different amounts, and changing a count
        // would alter later random results.
        ctx.rng.discard(4);
      }
      p.window_bombs = base::wrapping_add(p.window_bombs, 1);
    } else {
      kind = p.focused != 0 ? bomb_kind::FOCUSED : bomb_kind::UNFOCUSED;
      // Taken without a stock check, so the caller must have made sure that a bomb is available.
      p.run.bombs -= 1.0f;
      ctx.rng.discard(4);
      p.plain_bombs = base::wrapping_add(p.plain_bombs, 1);
    }
    p.bombs_used = base::wrapping_add(p.bombs_used, 1);
    ctx.rng.discard(4);
  }
  // Replaces the kind after the cost is paid, so a forced bomb is charged by the situation and not
  // by its own kind. The character lookup below must come after this.
  if (p.forced_bomb) kind = *p.forced_bomb;
  p.in_window = 0;
  p.bombing = 1;
  p.bomb_key_latch = 1;
  p.bombs_count = base::wrapping_add(p.bombs_count, 1);
  p.bomb_kind = kind;
  // The first-frame set-up depends on this timer reading 0 with a different previous value.
  p.bomb_timer = Timer::at(0);
  p.bomb_duration = 999;
  p.bomb_character = p.bomb_character_of(kind);
  add_rank(p, ctx.rank, -200);
  // Grows by 6 per bomb, up to the limit held in sht, which must be set by now.
  p.bomb_allowance = std::min(p.bomb_allowance + 6, p.sht->bomb_allowance);
}

void bomb_update(Player& p, PlayerContext& ctx) {
  if (p.bomb_kind == bomb_kind::DISSOLVE) {
    dissolve(p, ctx);
    return;
  }
  const bool fresh = p.bomb_timer.current != p.bomb_timer.previous;
  const bool first = p.bomb_timer.current == 0 && fresh;
  const bool db = (p.bomb_kind & 2) != 0;
  // Guards the table lookup on the next line, which has eight rows, and leaves the switch's
  // default to mean character 7.
  if (p.bomb_character > 7) base::panic("bomb character out of range");
  // Must run before the character routine, which reads bomb_duration and expects cleared objects.
  if (first) load_params(p, ctx, BOMB_PARAMS[p.bomb_character][db ? 1 : 0]);
  Bomb b{p, ctx, p.bomb_timer.current, fresh, db};
  switch (p.bomb_character) {
    case 0: arlen(b); break;
    case 1: veska(b); break;
    case 2: corra(b); break;
    case 3: linnet(b); break;
    case 4: tamsin(b); break;
    case 5: oriel(b); break;
    case 6: hazel(b); break;
    default: wenna(b); break;
  }
}

void bomb_end(Player& p, PlayerContext& ctx) {
  // Undoes whatever slowdown, freeze or boost the bomb applied, so a routine needn't restore the
  // speed itself.
  p.speed_scale = {1.0f, 1.0f};
  p.bombing = 0;
  if (ctx.banners != nullptr) {
    ctx.banners->emplace_back(BannerRequest::PlayerSpellEnd{});
  }
  if (p.bomb_kind == bomb_kind::DISSOLVE) {
    // Clears the bits that made bomb_start choose the dissolve bomb. Left set, they would turn the
    // next bomb into another one.
    ctx.flags &= ~0x0180u;
    p.player_flags |= 2;
    ctx.effects.push_screen_request(3, 30, 1, static_cast<std::int32_t>(0xFFFFFFFFu), 0);
  }
}

}  // namespace velk::core::player_detail
