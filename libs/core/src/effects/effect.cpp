// The effect pool: spawning with each kind's set-up, and the per-frame
// update of every live effect (motions, the bomb shapes' areas and flashes,
// the sprite, the clock and the draw lists).
#include "velk/core/effects/effect.hpp"

#include <algorithm>
#include <cmath>

#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/world/fmath.hpp"
#include "velk/core/world/rng.hpp"

namespace velk::core {
namespace {

constexpr float PI = 3.1415927f;
constexpr float HALF_PI = PI / 2.0f;
constexpr float QUARTER_PI = PI / 4.0f;
constexpr float TINY_LENGTH_SQ = 1.4210855e-14f;  // 2^-46

float dcos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
float dsin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }

// A random fraction in [0, 1): one 32-bit value (two draws) times 2^-32.
float random_fraction(GameRng& rng) {
  return static_cast<float>(static_cast<double>(rng.next_u32()) * (1.0 / 4294967296.0));
}
// A random angle in [-pi, pi).
float random_angle(GameRng& rng) {
  return static_cast<float>((static_cast<double>(rng.next_u32()) * (1.0 / 2147483648.0) - 1.0) * PI);
}

// 1/|v| by the table square root with one Newton step; 0 for a tiny vector.
float inverse_length(float len_sq) {
  // Returning 0 makes normalised give a zero vector for a vector without usable length, where the
  // reciprocal root would blow up.
  if (len_sq < TINY_LENGTH_SQ) return 0.0f;
  const float r = fmath_rsqrt(len_sq);
  return r * 0.5f * (3.0f - len_sq * r * r);
}

std::array<float, 3> normalised(const std::array<float, 3>& v) {
  const float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  const float r = inverse_length(q);
  return {v[0] * r, v[1] * r, v[2] * r};
}

// Kinds that take their anchor and shape values from the spawn parameters. spawn_effect asks this
// last, after the kinds with a set-up of their own.
bool is_shape_kind(std::uint8_t k) {
  switch (k) {
    case 35: case 36: case 37: case 39: case 40: case 41: case 42: case 43: case 44: case 45: case 46:
    case 48: case 49: case 50: case 52: case 53: case 54: case 55: case 56: case 58: case 59: case 64:
    case 65: return true;
    default: return false;
  }
}

// The 3-D particles: placed at random in the stage's spawn box with small
// random drifts, nine 32-bit draws for every kind (eleven for kind 19).
void place_particle(Effect& e, const StageView& view, GameRng& rng, std::uint8_t kind) {
  // The order of the draws is part of the result: position, then velocity, then acceleration, axis
  // by axis. Reordering them would give other particles from the same seed. The drift stays within
  // about 0.03 a frame and its change within about 0.0001.
  for (std::size_t k = 0; k < 3; ++k) e.pos[k] = view.box_origin[k] + random_fraction(rng) * view.box_extent[k];
  for (std::size_t k = 0; k < 3; ++k) e.velocity[k] = (random_fraction(rng) - 0.5f) * 0.06f;
  for (std::size_t k = 0; k < 3; ++k) e.accel[k] = (random_fraction(rng) - 0.5f) * 0.0002f;
  e.motion = effect_motion::PARTICLE;
  // The unset mark makes particle_motion copy the view's point the first time it needs a focus,
  // instead of easing in from zero.
  e.focus = {EFFECT_UNSET, 0.0f, 0.0f};
  if (kind == 19) {
    e.angle = random_angle(rng);
    e.spin = (random_fraction(rng) - 0.5f) * 0.0314f;
    // Kind 19 falls from below the ground plane and ends when it reaches it.
    e.pos[2] = -1.0f - std::fabs(e.pos[2]);
  }
}

}  // namespace

EffectManager::EffectManager() {
  screen_requests.reserve(32);
  screen_effects.reserve(32);
  taken_.reserve(32);
}

// Clears the pool, its draw lists and its counters. The screen requests and running screen effects
// are left as they are.
void EffectManager::reset() {
  for (Effect& e : effects) e = Effect{};
  for (EffectList& l : draw_lists) l.clear();
  ring_cursor = 0;
  marker = -1;
  live_count = 0;
  paused = 0;
  no_drift = 0;
}

void EffectManager::push_screen_request(std::uint8_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2,
                                        std::int32_t p3) {
  ScreenRequest r;
  r.param0 = p0;
  r.param1 = p1;
  r.param2 = p2;
  r.param3 = p3;
  r.type = type;
  screen_requests.push_back(r);
}

// Gives the index of the first free entry, or of a new one at the end. The entry is not marked as
// used here, so the caller must fill it before asking again.
std::uint64_t EffectManager::take_screen_slot() {
  const auto free = std::find_if(screen_effects.begin(), screen_effects.end(),
                                 [](const ScreenRequest& e) { return e.state == SCREEN_EFFECT_FREE; });
  if (free != screen_effects.end()) return static_cast<std::uint64_t>(free - screen_effects.begin());
  screen_effects.emplace_back();
  return screen_effects.size() - 1;
}

// The span looks into taken_, which the next call clears and refills, so use the indices before
// then. They are in request order.
std::span<const std::uint64_t> EffectManager::take_screen_effects() {
  taken_.clear();
  for (const ScreenRequest& request : screen_requests) {
    ScreenRequest r = request;
    r.timer = Timer::unset();
    const std::uint64_t slot = take_screen_slot();
    screen_effects[slot] = r;
    taken_.push_back(slot);
  }
  screen_requests.clear();
  return taken_;
}

// Overwrites the slot whether or not an effect lives there, so the caller chooses a slot it may
// lose; spawn_ring_effect tests alive first. A slot past the pool gives null. The number of random
// draws depends on the kind, so changing a branch shifts the random sequence for whatever draws
// next.
Effect* spawn_effect(EffectManager& m, AnmManager& anm, GameRng& rng, std::size_t slot, const EffectSpawn& spawn) {
  if (slot >= EFFECT_COUNT) return nullptr;
  Effect& e = m.effects[slot];
  e = Effect{};
  e.alive = 1;
  e.kind = spawn.kind;
  e.pos = spawn.pos;
  e.param = spawn.param;
  if (spawn.kind < EFFECT_KINDS) e.vm.set_script(anm, rng, EFFECT_SPRITE_SLOT, EFFECT_SCRIPTS[spawn.kind]);
  if (spawn.flag != 0) e.vm.flags |= 0x2000u;
  e.vm.color = spawn.colour;

  const float g = anm.speed;
  const float a = spawn.param[0];
  const float b = spawn.param[1];
  const float c = spawn.param[2];
  const std::uint8_t k = spawn.kind;
  if (k == 3) {
    const float r1 = random_fraction(rng);
    const float r2 = random_fraction(rng);
    e.velocity = {(256.0f * r1 - 128.0f) * 4.0f / 33.0f * g, (256.0f * r2 - 128.0f) * 4.0f / 33.0f * g, 0.0f};
    // Each frame takes a twentieth of the starting speed away, so the effect slows to a stop after
    // 20 updates and would then drift back. Kinds 4 to 11 do the same over 19 updates.
    e.accel = {-e.velocity[0] / 20.0f, -e.velocity[1] / 20.0f, 0.0f};
  } else if (k >= 4 && k <= 11) {
    const float r1 = random_fraction(rng);
    const float r2 = random_fraction(rng);
    e.velocity = {(256.0f * r1 - 128.0f) / 12.0f * g, (256.0f * r2 - 128.0f) / 12.0f * g, 0.0f};
    e.accel = {-e.velocity[0] / 19.0f, -e.velocity[1] / 19.0f, 0.0f};
  } else if (k >= 13 && k <= 15) {
    e.motion = effect_motion::ANCHORED;
    e.anchor = e.pos;
    // While dir is zero, anchored_motion places the effect exactly on its anchor; it starts to
    // circle only once dir and the shape's radius are set.
    e.dir = {};
  } else if (k == 17 || k == 18 || k == 27) {
    e.anchor = e.pos;
    const float t = random_angle(rng);
    e.dir = {dcos(t), dsin(t), 0.0f};
    // The update divides by this value, so a kind that joins this branch needs a duration other
    // than zero.
    e.duration = k == 17 ? 60 : k == 18 ? 240 : 120;
  } else if (k == 19 || k == 51 || k == 63) {
    place_particle(e, m.stage_view, rng, k);
    if (k == 19) e.vm.rotation[2] = e.angle;
  } else if (k == 21 || k == 26) {
    e.anchor = e.pos;
    // A first parameter above -990 is a direction; anything lower, such as -999, asks for a random
    // one. The length of 1 to 2.5 scales the 128 units used in update, so these effects travel 128
    // to 320 units.
    const float t = a > -990.0f ? wrap_angle(a) : random_angle(rng);
    const float len = 1.0f + 1.5f * random_fraction(rng);
    e.dir = {dcos(t) * len, dsin(t) * len, 0.0f};
  } else if (k >= 22 && k <= 25) {
    e.pos = m.stage_view.player;
  } else if (k == 60 || k == 61) {
    // Placed 256 units from the given point in direction a, with the sprite turned a quarter turn
    // beyond that direction.
    e.pos[0] += dcos(a) * 256.0f;
    e.pos[1] += dsin(a) * 256.0f;
    e.spin = HALF_PI + a;
    e.vm.rotation[2] = e.spin;
  } else if (is_shape_kind(k)) {
    e.anchor = e.pos;
    e.shape.angle = a;
    e.shape.radius = b;
    e.shape.width = c;
    e.shape.count = k == 41 ? 48 : k == 50 ? 32 : 24;
    e.shape_front = (k == 56 || k == 58 || k == 65) ? 1 : 0;
    // These fixed values replace the parameters stored just above, so for kind 36 the width passed
    // in is lost and 4 is used. Kinds not listed keep their parameters.
    switch (k) {
      case 36: e.shape.count = 44; e.shape.width = 4.0f; break;
      case 37: e.shape.count = 54; e.shape.width = 6.0f; break;
      case 42: e.shape.count = 64; e.shape.extra = 5.0f; e.shape.width = 8.0f; break;
      case 43: case 44:
        e.shape.count = 48;
        e.shape.width = 8.0f;
        e.shape.angle2 = k == 43 ? QUARTER_PI : -QUARTER_PI;
        break;
      case 45: e.shape.count = 8; e.shape.width = 8.0f; break;
      case 46: e.shape.count = 12; e.shape.width = 32.0f; break;
      case 48: e.shape.count = 48; e.shape.radius = 192.0f; e.shape.angle2 = HALF_PI; break;
      default: break;
    }
  }
  return &e;
}

Effect* spawn_ring_effect(EffectManager& m, AnmManager& anm, GameRng& rng, const EffectSpawn& spawn) {
  // Looks at each ring slot once at most, starting at the cursor. The cursor moves on before the
  // test, so the next spawn starts behind the slot taken here. When all of them are alive the
  // request is dropped and null is returned.
  for (std::size_t tries = 0; tries < EFFECT_RING; ++tries) {
    const std::size_t slot = static_cast<std::size_t>(m.ring_cursor % EFFECT_RING);
    m.ring_cursor = (m.ring_cursor + 1) % EFFECT_RING;
    if (m.effects[slot].alive == 0) return spawn_effect(m, anm, rng, slot, spawn);
  }
  return nullptr;
}

void end_effect(EffectManager& m, std::size_t slot) {
  if (slot < EFFECT_COUNT) m.effects[slot].alive = 0;
}

namespace {

// The four pairs of areas that the burst kinds 36 and 37 leave when their
// ring closes: a box toward each diagonal, one against enemies and one
// against bullets.
void queue_burst_areas(const Effect& e, std::int32_t enemy_frames, std::int32_t period, std::int32_t bullet_frames,
                       std::vector<AreaRequest>& out) {
  // The box centre lies this far from the anchor along its diagonal: a radius of 192 gives about
  // 135.8. The boxes are sized from the same distance, so they grow with the ring.
  const float d = e.shape.radius * 0.7071067f;
  float phi = e.shape.angle + QUARTER_PI;
  if (phi >= PI) phi -= 2.0f * PI;
  for (int k = 0; k < 4; ++k) {
    const double cd = std::cos(static_cast<double>(phi));
    const double sd = std::sin(static_cast<double>(phi));
    // One quarter turn serves twice: it lays the box across its diagonal, and it is the direction
    // of the next diagonal when phi takes it over below.
    const float psi = wrap_angle(phi + HALF_PI);
    const std::array<float, 2> centre = {e.anchor[0] + static_cast<float>(cd) * d,
                                         e.anchor[1] + static_cast<float>(sd) * d};
    AreaRequest enemy;
    enemy.list = 1;
    enemy.circle.pos = centre;
    enemy.circle.size = {8.0f * d, 4.0f * e.shape.width};
    enemy.circle.angle = psi;
    enemy.circle.frames_left = enemy_frames;
    enemy.circle.hit_value = 6;
    enemy.circle.damage = 60;
    enemy.circle.period = period;
    enemy.circle.active = 1;
    out.push_back(enemy);
    AreaRequest bullet;
    bullet.list = 0;
    bullet.circle.pos = centre;
    bullet.circle.size = {4.0f * d, 4.0f * e.shape.width};
    bullet.circle.angle = psi;
    bullet.circle.frames_left = bullet_frames;
    bullet.circle.hit_value = 6;
    bullet.circle.period = 1;
    bullet.circle.active = 1;
    out.push_back(bullet);
    phi = psi;
  }
}

ScreenRequest flash_request(std::int32_t frames, std::uint32_t colour) {
  ScreenRequest r;
  r.type = 3;
  r.param0 = frames;
  r.param1 = 1;
  r.param2 = static_cast<std::int32_t>(colour);
  return r;
}

// Rotation of the anchored kinds: the radius turned about the unit axis by
// twice the shape angle.
void anchored_motion(Effect& e) {
  const std::array<float, 3> u = normalised(e.dir);
  // A vector at right angles to the axis, lying in the xy plane. For an axis that points almost
  // straight along z it is tiny and is left unscaled, so the orbit shrinks onto the anchor.
  std::array<float, 3> p = {u[1], -u[0], 0.0f};
  if (u[0] * u[0] + u[1] * u[1] >= 0.00001f) p = normalised(p);
  const std::array<float, 3> v = {e.shape.radius * p[0], e.shape.radius * p[1], e.shape.radius * p[2]};
  const float theta = 2.0f * e.shape.angle;
  const float ct = dcos(theta);
  const float st = dsin(theta);
  const std::array<float, 3> cross = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const float dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  // Rodrigues' rotation formula: v turned by theta about the unit axis u. Only x and y are kept,
  // which flattens the tilted circle to an ellipse on the screen plane.
  for (std::size_t k = 0; k < 2; ++k) e.pos[k] = e.anchor[k] + (v[k] * ct + cross[k] * st + u[k] * dot * (1.0f - ct));
  e.pos[2] = 0.0f;
}

// Returns false when the effect ended.
bool particle_motion(Effect& e, const StageView& view) {
  // Velocity is advanced before position here, while kinds 3 to 11 in update move first and then
  // change speed.
  e.velocity[2] += e.accel[2];
  e.pos[2] += e.velocity[2];
  e.velocity[0] += e.accel[0];
  e.velocity[1] += e.accel[1];
  e.pos[0] += e.velocity[0];
  e.pos[1] += e.velocity[1];
  const std::array<float, 3> d = {e.pos[0] - view.origin[0], e.pos[1] - view.origin[1], e.pos[2] - view.origin[2]};
  const std::array<float, 3> n = normalised(d);
  // With a unit view direction this keeps particles within about 20 degrees of it (cos 20 is about
  // 0.94). A particle exactly at the view origin has a zero vector and ends too.
  if (n[0] * view.direction[0] + n[1] * view.direction[1] + n[2] * view.direction[2] < 0.94f) return false;
  if (e.kind == 19) {
    e.vm.rotation[2] = wrap_angle(e.vm.rotation[2] + e.spin);
    e.vm.flags |= anm_flag::ROTATION_CHANGED;
    return e.pos[2] < 0.0f;
  }
  if ((view.flags & 1u) != 0) {
    if (e.focus[0] == EFFECT_UNSET) {
      e.focus = view.point;
    } else {
      // Closes a tenth of the gap each update, so about 35 percent of it is left after ten.
      for (std::size_t k = 0; k < 3; ++k) e.focus[k] += (view.point[k] - e.focus[k]) * 0.1f;
    }
  }
  if (e.kind == 51) {
    e.vm.flags |= 1u << 17;  // bit 1 of the flag word's third byte
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      // Multiplies tint and colour one byte at a time so that no channel carries into the next.
      // Dividing by 256 means two full channels give 255 * 255 / 256 = 254.
      const std::uint32_t t = (view.tint >> shift) & 0xFFu;
      const std::uint32_t s = (e.vm.color >> shift) & 0xFFu;
      out |= ((t * s / 256u) & 0xFFu) << shift;
    }
    e.vm.color2 = out;
  }
  return true;
}

// The burst and ring rules of the bomb kinds; false when the effect ended.
bool bomb_shape_rule(Effect& e, std::size_t index, EffectManager& m, std::vector<AreaRequest>& areas) {
  const float f = static_cast<float>(e.timer.current);
  // Rises fast and then slows: frame 20 gives 0.75 and frame 40 gives 1. It is not held there, so
  // past frame 40 it falls again, back to 0.75 at frame 60 and 0 at frame 80.
  const float ev = 1.0f - (1.0f - f / 40.0f) * (1.0f - f / 40.0f);
  switch (e.kind) {
    case 36:
      if (f < 40.0f) {
        e.shape.width = 88.0f - 2.0f * f;
        const float q = 1.0f - f / 40.0f;
        // The radius runs from -192 at frame 0 up to almost 192 at frame 39, passing zero near
        // frame 12. Meanwhile the count set at spawn drops by one an update, from 44 to 4 if each
        // update is one frame.
        e.shape.radius = 192.0f - 384.0f * q * q;
        e.shape.count = base::wrapping_sub(e.shape.count, 1);
      }
      // Comparing the previous frame as well makes this fire on arrival only; an update that finds
      // the timer still resting on 40 does not queue the areas again.
      if (e.timer.current == 40 && e.timer.previous != 40) {
        m.screen_requests.push_back(flash_request(8, 0x8FF08080u));
        queue_burst_areas(e, 70, 4, 100, areas);
      }
      return true;
    case 37: {
      // Neighbouring slots turn in opposite directions, 2.25 degrees an update, so the slot an
      // effect is given affects how it looks.
      const float step = (index % 2 == 1) ? PI / 80.0f : -PI / 80.0f;
      e.shape.angle = wrap_angle(e.shape.angle + step);
      if (f < 50.0f) {
        e.shape.width = 88.0f - f * 80.0f / 50.0f;
        const float q = 1.0f - f / 50.0f;
        // The slot number sets the final size: slot 644 closes at a radius of 192 and slot 645 at
        // 224, while all of them start at -192. The signed 64-bit step keeps slots below 644
        // negative instead of wrapping.
        const float g = static_cast<float>((static_cast<std::int64_t>(index) - 644) * 32);
        e.shape.radius = g + 192.0f - q * q * (g + 384.0f);
        e.shape.count = base::wrapping_sub(e.shape.count, 1);
      }
      if (e.timer.current == 50 && e.timer.previous != 50) {
        ScreenRequest shake;
        shake.type = 1;
        shake.param0 = 16;
        shake.param1 = 8;
        shake.param2 = 0;
        m.screen_requests.push_back(shake);
        m.screen_requests.push_back(flash_request(8, 0x8F6060F0u));
        queue_burst_areas(e, 100, 2, 150, areas);
      }
      return true;
    }
    case 42:
      e.shape.radius = 256.0f * ev;
      if (f >= 40.0f) {
        e.shape.radius2 = 64.0f * ev;
        e.shape.width += 2.0f;
      }
      return true;
    case 43:
    case 44:
      e.shape.radius = 256.0f * ev;
      e.shape.radius2 = 128.0f * ev;
      if (f >= 40.0f) e.shape.width += 1.5f;
      return true;
    case 45: e.shape.radius = 192.0f * ev; return true;
    case 46: e.shape.radius += 8.0f; return true;
    case 48:
      if (f >= 30.0f) {
        // Runs from 0 at frame 30 towards 1 at frame 60. The fourth power holds the change back
        // until late: halfway, at frame 45, the width is only 80 / 16 + 3 = 8. The small constant
        // keeps radius2 above zero.
        const float q = (f - 30.0f) / 30.0f;
        const float q4 = q * q * q * q;
        e.shape.width = 80.0f * q4 + 3.0f;
        e.shape.radius2 = 192.0f * q4 + 0.0001f;
      }
      return f < 60.0f;
    default: return true;
  }
}

// Must name the same kinds as the cases of bomb_shape_rule, because update calls that function
// only for these. None of them has a case in sprite_shape_rule, so the two rules do not overwrite
// each other.
bool is_bomb_shape(std::uint8_t k) { return k == 36 || k == 37 || (k >= 42 && k <= 46) || k == 48; }

// Kinds whose shape follows their sprite's animated values; false when the
// effect ended.
bool sprite_shape_rule(Effect& e) {
  // The sprite script runs after this rule in update, so the values copied here are those left by
  // the previous run, or by the spawn on the first update.
  const AnmVm& vm = e.vm;
  const std::uint8_t k = e.kind;
  switch (k) {
    case 35: case 39: case 40: case 41: case 49: case 50: case 52: case 53: case 54: case 55: case 56: case 58:
    case 59: case 65: {
      e.shape.width = vm.scale[0];
      e.shape.radius = vm.position[0];
      // These kinds follow the sprite in width and radius only and keep the angle given at spawn.
      const bool plain = k == 35 || k == 39 || k == 49 || k == 52 || k == 59;
      if (!plain) {
        e.shape.radius2 = vm.position[1];
        e.shape.angle = vm.rotation[2];
        e.shape.angle2 = vm.rotation[1];
      }
      if (k == 40 || k == 55 || k == 56 || k == 58 || k == 65) {
        // Raises small counts so that the shape has at least three points.
        e.shape.count = vm.int_vars[0] < 4 ? 3 : vm.int_vars[0];
        e.shape.extra = static_cast<float>(vm.int_vars[1]);
      }
      // Kinds 53 and 54 have no time limit here: they end when the sprite's alpha byte reaches
      // zero.
      if ((k == 53 || k == 54) && (vm.color >> 24) == 0) return false;
      if (k == 50) {
        e.shape.count = 32;
        if (static_cast<float>(e.timer.current) + e.timer.frame_fraction >= 120.0f) return false;
      }
      return true;
    }
    case 64:
      e.shape.count = vm.int_vars[0];
      e.shape.extra = static_cast<float>(vm.int_vars[1]);
      e.shape.width = vm.scale[0];
      e.shape.radius = vm.float_vars[1];
      e.shape.angle = vm.rotation[2];
      e.shape.angle2 = vm.rotation[1];
      e.anchor = vm.position;
      return true;
    default: return true;
  }
}

std::size_t draw_list_of(const Effect& e) {
  // The order of the tests is a priority: motion decides first, then the front mark, and the blend
  // mode counts only for effects without either.
  if (e.motion == 1 || e.motion > 2) return 1;
  if (e.motion == 2) return 2;
  if (e.shape_front != 0) return 3;
  if (((e.vm.flags & anm_flag::BLEND_MASK) >> anm_flag::BLEND_SHIFT) == 1) return 4;
  return 0;
}

}  // namespace

// Walks the pool in slot order. For each live effect it applies the motion, then the shape rules,
// then the sprite script, then the clock, and last files its index in a draw list. An effect that
// ends on the way leaves the loop at once, so it is not drawn, though live_count has already
// included it. Bomb kinds append to area_requests, which is not cleared here.
void EffectManager::update(AnmManager& anm, GameRng& rng, std::uint32_t game_flags, bool paused_now,
                           std::vector<AreaRequest>& area_requests) {
  paused = paused_now ? 1 : 0;
  live_count = 0;
  for (EffectList& l : draw_lists) l.clear();
  const bool frozen = (game_flags & 0x400u) != 0;
  for (std::size_t i = 0; i < EFFECT_COUNT; ++i) {
    Effect& e = effects[i];
    if (e.alive == 0) continue;
    live_count += 1;
    // A frozen effect skips motion, script and clock but is still counted and drawn where it
    // stands.
    if (!frozen || e.run_when_frozen != 0) {
      const float t = static_cast<float>(e.timer.current) + e.timer.frame_fraction;
      bool ended = false;
      const std::uint8_t k = e.kind;
      if (k >= 3 && k <= 11) {
        e.pos[0] += e.velocity[0];
        e.pos[1] += e.velocity[1];
        e.velocity[0] += e.accel[0];
        e.velocity[1] += e.accel[1];
      } else if (k >= 13 && k <= 15) {
        anchored_motion(e);
        if (e.fading == 1) {
          e.fade_step = static_cast<std::uint8_t>(e.fade_step + 1);
          // Steps 1 to 15 are shown and step 16 ends the effect. Step 1 gives alpha 239 and a
          // scale of about 1.06; step 15 gives alpha 15 and about 1.94, so it grows while it
          // fades.
          if (e.fade_step > 15) {
            ended = true;
          } else {
            const float f = 1.0f - static_cast<float>(e.fade_step) / 16.0f;
            const float alpha = std::clamp(f * 255.0f, 0.0f, 255.0f);
            e.vm.color = (e.vm.color & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha) << 24);
            e.vm.scale = {2.0f - f, 2.0f - f};
            e.vm.flags |= anm_flag::SCALE_CHANGED;
          }
        }
      } else if (k == 17 || k == 18 || k == 27) {
        // Starts 256 units out and reaches the anchor when t equals the duration; for kind 17 it
        // is halfway, at 128, on frame 30. If it lives longer the distance turns negative and it
        // passes through to the other side.
        const float s = 256.0f - t * 256.0f / static_cast<float>(e.duration);
        e.pos[0] = e.anchor[0] + e.dir[0] * s;
        e.pos[1] = e.anchor[1] + e.dir[1] * s;
        if (k != 18) e.pos[2] = 0.0f;
      } else if (k == 19 || k == 51 || k == 63) {
        ended = !particle_motion(e, stage_view);
      } else if (k == 21 || k == 26) {
        // The min holds the effect at its far point after 90 frames. At frame 45 q is 0.5, so
        // three quarters of the way is already covered.
        const float q = 1.0f - std::min(t / 90.0f, 1.0f);
        e.pos[0] = e.anchor[0] + e.dir[0] * 128.0f * (1.0f - q * q);
        e.pos[1] = e.anchor[1] + e.dir[1] * 128.0f * (1.0f - q * q);
        e.pos[2] = 0.0f;
      } else if (k == 22) {
        e.pos = stage_view.player;
      }
      if (!ended && is_bomb_shape(k)) ended = !bomb_shape_rule(e, i, *this, area_requests);
      if (!ended) ended = !sprite_shape_rule(e);
      if (ended) {
        e.alive = 0;
        continue;
      }
      // A true result from the script ends the effect, before its clock steps and before it can be
      // listed. An effect without a script skips this and must end by another rule or by
      // end_effect.
      if (e.vm.script && e.vm.run(anm, rng)) {
        e.alive = 0;
        continue;
      }
      e.timer.step(anm.speed);
    }
    // Kind 64 is updated like the others but is put in none of the draw lists.
    if (e.kind != 64) draw_lists[draw_list_of(e)].push(static_cast<std::uint16_t>(i));
  }
}

}  // namespace velk::core
