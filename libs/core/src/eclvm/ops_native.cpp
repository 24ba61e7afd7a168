// The native routines a script selects by number (once, or every frame):
// boss behaviours written in the engine. They talk to the script through
// fixed registers of the running context.
#include <cmath>

#include "bullets/bullet_internal.hpp"
#include "exec.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/enemy/enemy_services.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/overlays/spell_banner.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::core {

using ecl_detail::need_bullets;
using ecl_detail::need_player;

namespace {

// The first one or two sprites of the stage's spell-card background get
// animation interrupt `n`.
void background_interrupt(WorldState& w, std::int16_t n) {
  // With no stage there are no sprites to signal and the call does nothing.
  if (!w.stage) return;
  std::vector<AnmVm>& list = w.stage->card_sprites;
  for (std::size_t k = 0; k < list.size() && k < 2; ++k) list[k].pending_interrupt = n;
}

// Register cells are raw 32-bit words, so a float is recovered from its bit pattern and not by
// numeric conversion.
float var_f(const EclContext& c, std::size_t k) { return std::bit_cast<float>(c.vars[k]); }

// Runs one step of a bouncing fall: cell 14 is added to the vertical velocity until cell 15 is
// reached, the side edges at 0 and 384 reverse the horizontal part, and the angle is recomputed
// whenever the velocity changed.
void bounce(Enemy& e, const EclContext& c) {
  const float a = var_f(c, 14);    // 10022
  const float lim = var_f(c, 15);  // 10023
  // Returns whether the angle needs updating: true after a bounce at the top, otherwise the value
  // passed in. The callers that have already changed the velocity ignore the result and aim
  // anyway.
  auto y_checks = [&e](bool update_angle_at_bottom) {
    if (e.pos[1] < -64.0f) {
      e.velocity[1] = -e.velocity[1];
      return true;
    }
    // Once the enemy is past the bottom edge, the flag that keeps it alive offscreen is dropped.
    if (e.pos[1] >= 480.0f) e.flags &= ~enemy_flag::KEEP_OFFSCREEN;
    return update_angle_at_bottom;
  };
  auto aim = [&e] { e.angle = ecl_detail::atan2_f(e.velocity[1], e.velocity[0]); };
  if (e.pos[0] <= 0.0f || e.pos[0] >= 384.0f) {
    e.velocity[0] = -e.velocity[0];
    // The limit is tested before the addition, so the speed can end slightly above it: with a
    // limit of 3 and a step of 0.1, 2.95 becomes 3.05.
    if (e.velocity[1] < lim) e.velocity[1] += a;
    y_checks(true);
    aim();
    return;
  }
  if (e.velocity[1] < lim) {
    e.velocity[1] += a;
    y_checks(true);
    aim();
    return;
  }
  if (y_checks(false)) aim();
}


// The chain of enemies reached through `next` links from `first`, at most
// 481 links; the running enemy (out of its pool entry) is reached by index.
struct Chain {
  EclVm& vm;
  Enemy& get(std::uint16_t i) { return i == vm.enemy_index ? vm.enemy : vm.manager.at(i); }
  // The main-context cells of a member; the running context's for the running enemy.
  std::array<std::uint32_t, ECL_VAR_COUNT>& vars(std::uint16_t i, EclContext& running) {
    // The running enemy may be executing an extra context, so its cells come from the context
    // passed in and not from its main one.
    return i == vm.enemy_index ? running.vars : vm.manager.at(i).ecl.vars;
  }
  template <class F>
  void walk(std::uint16_t first, F&& f) {
    std::optional<std::uint16_t> at = first;
    // The limit on links ends the walk even if the chain loops back on itself.
    for (std::size_t links = 0; at && links <= 481; ++links) {
      // The running enemy is accepted before the bounds test because get does not look it up in
      // the pool. A link outside the pool ends the walk.
      if (*at != vm.enemy_index && *at >= vm.manager.enemies.size()) break;
      const std::uint16_t i = *at;
      f(i);
      // The next link is read after f has run, so a change f makes to it is followed.
      at = get(i).next;
    }
  }
};

bool live(const Bullet& b) { return b.state >= 1 && b.state <= 4; }

constexpr std::uint32_t BULLET_TAGGED = 0x100000;
// These two effect slots are fixed; native routine 5 clears the same numbers, so the values must
// stay equal.
constexpr std::size_t AURA_OUTER = 649;
constexpr std::size_t AURA_INNER = 650;

void aura(EclVm& vm, std::uint8_t kind, std::uint64_t script) {
  WorldState& w = vm.world;
  if (w.stage) w.stage->ring_active = 1;
  EffectSpawn sp;
  sp.pos = vm.enemy.draw_pos;
  sp.kind = kind;
  vm.services.spawn_effect(AURA_OUTER, sp);
  vm.services.spawn_effect(AURA_INNER, sp);
  // The script is started only if the spawn left a live effect in the inner slot; the outer one
  // keeps what the spawn gave it.
  if (AURA_INNER < w.effects.effects.size() && w.effects.effects[AURA_INNER].alive != 0) {
    AnmVm& fx = w.effects.effects[AURA_INNER].vm;
    fx.time = Timer::at(0);
    fx.wait_timer = Timer::at(0);
    fx.set_script(vm.anm, w.rng, BULLET_SPRITE_SLOT, script);
  }
}

void mirror(EclVm& vm, std::int32_t id) {
  BulletManager& bm = need_bullets(vm.world);
  MirrorParams p;
  if (id == 4) {
    // In all three sets, box a has its left and bottom edges at distance r1 from the centre, and
    // box b at distance r2. Here 192 - 67.882256 gives the left edge 124.117744, and 208 +
    // 67.882256 gives the bottom edge 275.88. Changing a radius or centre means recomputing the
    // boxes.
    p.a = {124.117744f, 259.882263f, 140.117737f, 275.882263f};
    p.b = {56.235489f, 327.764526f, 72.235489f, 343.764526f};
    p.b_previous = p.b;
    p.centre = {192.0f, 208.0f};
    p.r1 = 67.882256f;
    p.r2 = 135.764511f;
  } else if (id == 7) {
    p.a = {56.235489f, 327.764526f, 88.235489f, 359.764526f};
    p.b = {-32.0f, 416.0f, 0.0f, 448.0f};
    p.b_previous = {-31.100006f, 416.0f, 0.0f, 448.0f};
    p.centre = {192.0f, 224.0f};
    p.r1 = 135.764511f;
    p.r2 = 224.0f;
  } else {
    p.a = {112.804031f, 271.195953f, 128.804031f, 287.195953f};
    p.b = {33.60807f, 350.391937f, 49.60807f, 366.391937f};
    p.b_previous = p.b;
    p.centre = {192.0f, 208.0f};
    p.r1 = 79.195969f;
    p.r2 = 158.391937f;
  }
  bm.mirror_crossings(p);
}

// Keeps enemies evenly spaced on a circle. Each call numbers the members of the parent's chain
// that share this enemy's key, then nudges this enemy's orbit angle toward its place relative to
// the first member. An enemy without a parent is left alone.
void ring_formation(EclVm& vm, EclContext& ctx) {
  Enemy& e = vm.enemy;
  if (!e.parent) return;
  Chain chain{vm};
  const std::uint32_t key = ctx.vars[18];
  std::int32_t n = 0;
  std::int32_t k = -1;
  std::optional<std::uint16_t> leader;
  chain.walk(*e.parent, [&](std::uint16_t i) {
    auto& v = chain.vars(i, ctx);
    if (i != vm.enemy_index && v[18] != key) return;
    // Members are numbered from 0 in chain order and the number is left in their cell 17. The
    // first match becomes the leader.
    v[17] = static_cast<std::uint32_t>(n);
    if (i == vm.enemy_index) k = n;
    if (!leader) leader = i;
    n = base::wrapping_add(n, 1);
  });
  // Cell 5 is 1 only on a call where the member count changed from a nonzero value: going from 6
  // to 5 sets it, while the first count, from 0 to 6, does not.
  ctx.vars[5] = 0;
  if (static_cast<std::uint32_t>(n) != ctx.vars[6]) {
    ctx.vars[5] = ctx.vars[6] != 0 ? 1u : 0u;
    ctx.vars[6] = static_cast<std::uint32_t>(n);
  }
  // Counts this enemy's calls; comparing it with the leader's count below shows whether the two
  // are in step.
  ctx.vars[7] += 1;
  // The leader has number 0 and sets the reference angle, so it is not corrected.
  if (k <= 0 || !leader) return;
  constexpr float TWO_PI = 6.2831855f;
  constexpr float PI = 3.1415927f;
  const Enemy& lead = chain.get(*leader);
  // Places are a full turn divided by the member count: with 4 members, number 1 belongs a quarter
  // turn past the leader.
  float target = wrap_angle(static_cast<float>(k) * TWO_PI / static_cast<float>(n) + lead.orbit_angle);
  // When the counts differ, the leader's angle is taken one step ahead, so that it is compared
  // with this enemy's angle after its own coming step.
  if (chain.vars(*leader, ctx)[7] != ctx.vars[7]) target = wrap_angle(target + lead.orbit_angular_velocity);
  const float own = wrap_angle(e.orbit_angle + e.orbit_angular_velocity);
  float d = target - own;
  // Brings the difference into half a turn either way, so the correction takes the short route:
  // 5.9 becomes about -0.38.
  if (d > PI) d -= TWO_PI;
  else if (d <= -PI) d += TWO_PI;
  // Only a fiftieth of the gap is closed per call, so gaps left by a lost member close gradually.
  e.orbit_angle = wrap_angle(e.orbit_angle + d * 0.02f);
}

// Tests the player against a rectangle 590 long that starts at s and is turned by the enemy
// sprite's rotation. Grazes and hits are tested separately, with different widths.
void beam(EclVm& vm, EclContext& ctx, bool from_draw_pos, float width, float graze_width) {
  constexpr float HALF = 295.0f;
  constexpr float LENGTH = 590.0f;
  WorldState& w = vm.world;
  Player& p = need_player(w);
  BulletManager& bm = need_bullets(w);
  Enemy& e = vm.enemy;
  const std::array<float, 3>& at = from_draw_pos ? e.draw_pos : e.pos;
  const std::array<float, 3> s = {at[0] - var_f(ctx, 8), at[1] - var_f(ctx, 9), at[2]};
  const float theta = e.vm.rotation[2];
  PlayerContext pc = PlayerContext::of(w);
  pc.items = &bm.items;
  std::int32_t grazes = 0;
  // Grazing is tested only on the step where the clock reaches a multiple of 12. Comparing with
  // the previous value stops a slowed clock from counting the same frame more than once.
  if (e.clock.current != e.clock.previous && e.clock.current % 12 == 0)
    grazes = p.laser_hit_test(pc, {s[0] + HALF, s[1]}, {LENGTH, graze_width}, s, true, true, false, theta);
  // The player is turned by the opposite angle around s, so the beam can be tested as an unrotated
  // rectangle.
  const float k = ecl_detail::cos_f(-theta);
  const float m = ecl_detail::sin_f(-theta);
  const float dx = p.pos[0] - s[0];
  const float dy = p.pos[1] - s[1];
  const float u = dx * k - dy * m + s[0];
  const float v = dx * m + dy * k + s[1];
  const float h = (p.hit_box[2] - p.hit_box[0]) / 2.0f;
  // Written as the negation of four ways to miss, so touching an edge counts as a hit. With width
  // 160, the player is hit while v is within 80 plus h of the beam's axis.
  if (!(u + h < s[0] || u - h > s[0] + LENGTH || v + h < s[1] - width / 2.0f || v - h > s[1] + width / 2.0f))
    p.hit(pc);
  if (p.hit_this_frame != 0) {
    // The flag is used up here, so the attracted items are released once for the hit.
    p.hit_this_frame = 0;
    bullet_detail::release_attracted_items(bm.items);
  }
  for (std::int32_t j = 0; j < grazes; ++j)
    spawn_item(bm.items, vm.anm, w.rng, p.state, p.pos, static_cast<std::uint8_t>(ItemKind::GrazeStar), p.run.power, 0);
}

// Velocity along `angle` at `speed` times the game speed, as a bullet's own.
std::array<float, 3> along(float angle, float speed, float game_speed) {
  // The work is done in double and rounded to float once, at the end.
  const double a = static_cast<double>(angle);
  const double v = static_cast<double>(speed) * static_cast<double>(game_speed);
  return {static_cast<float>(std::cos(a) * v), static_cast<float>(std::sin(a) * v), 0.0f};
}

// Without the hidden variant, a bullet alternates between states 1 and 0. With it, the cycle is 1,
// 0, 2 and back to 1, where state 2 is the fade-in before the bullet can collide again.
void toggle_bullets(EclVm& vm, EclContext& ctx, bool hidden_variant) {
  BulletManager& bm = need_bullets(vm.world);
  const std::uint32_t mask = ctx.vars[0];
  const float gs = vm.anm.speed;
  for (Bullet& b : bm.bullets.taken()) {
    // Only live bullets sharing at least one flag with cell 0 are touched; a mask of zero selects
    // none.
    if (!live(b) || (b.flags & mask) == 0) continue;
    AnmVm& spr = b.sprites[0];
    if (b.toggle_state == 1) {
      b.toggle_state = 0;
      // The sprite moves up by 16 here and down by 16 on the way back, so the two offsets must
      // stay equal or bullets would drift through the sheet.
      bullet_detail::show_sprite(vm.anm, spr, static_cast<std::int64_t>(spr.sprite) + 16);
      spr.flags = (spr.flags & ~0x30u) | 0x10u;
      b.no_collide = 1;
      if (!hidden_variant) {
        b.velocity = along(var_f(ctx, 8), var_f(ctx, 9), gs);
      } else {
        // Clears only the alpha byte, so the colour is intact when the fade brings the bullet
        // back.
        spr.color &= 0x00FFFFFFu;
        b.velocity = along(b.angle, var_f(ctx, 9), gs);
      }
    } else if (b.toggle_state == 0 && hidden_variant) {
      // Fades back in over 15 frames from no alpha.
      b.toggle_state = 2;
      spr.color &= 0x00FFFFFFu;
      spr.color_from &= 0x00FFFFFFu;
      spr.color_to = (spr.color_to & 0x00FFFFFFu) | 0xFF000000u;
      spr.interp_timers[anm_interp::ALPHA] = AnmTimer::unset();
      spr.interp_ends[anm_interp::ALPHA] = AnmTimer::at(15);
      spr.interp_modes[anm_interp::ALPHA] = 0;
    } else {
      b.toggle_state = 1;
      bullet_detail::show_sprite(vm.anm, spr, static_cast<std::int64_t>(spr.sprite) - 16);
      spr.flags &= ~0x30u;
      b.no_collide = 0;
      // Neither branch above overwrites the bullet's own angle or speed, so its earlier motion can
      // be rebuilt from them.
      b.velocity = along(b.angle, b.speed, gs);
    }
  }
  // The chain and the background react only to the plain variant.
  if (hidden_variant) return;
  const bool clear = ctx.vars[1] != 0;
  Chain chain{vm};
  // The walk starts at the running enemy, so it is frozen or released together with those linked
  // after it.
  chain.walk(vm.enemy_index, [&](std::uint16_t i) {
    Enemy& m = chain.get(i);
    if (clear) m.flags2 &= ~enemy_flag2::FROZEN;
    else m.flags2 |= enemy_flag2::FROZEN;
  });
  background_interrupt(vm.world, clear ? 1 : 2);
}

void tag_chain(EclVm& vm, EclContext& ctx) {
  BulletManager& bm = need_bullets(vm.world);
  Chain chain{vm};
  for (const Bullet& b : bm.bullets.taken()) {
    if (!live(b) || (b.flags & BULLET_TAGGED) == 0) continue;
    chain.walk(vm.enemy_index, [&](std::uint16_t j) {
      auto& v = chain.vars(j, ctx);
      // A member whose cell 18 is already nonzero is passed over, so a mark is not renewed while
      // it lasts.
      if (v[18] != 0) return;
      const Enemy& m = chain.get(j);
      const float dx = m.pos[0] - b.pos[0];
      const float dy = m.pos[1] - b.pos[1];
      const float dz = m.pos[2] - b.pos[2];
      // The squared distance is compared with 64 squared, which avoids a square root; exactly 64
      // units is too far.
      if (dx * dx + dy * dy + dz * dz < 4096.0f) {
        v[18] = 60;
        v[7] = ctx.vars[7];
      }
    });
  }
}

// Works in two passes: tagged bullets are copied first, then an enemy is created at each copied
// position. The enemies run during the second pass with access to the world, so the bullet pool is
// not being walked at that time.
void bullets_to_enemies(EclVm& vm, EclContext& ctx) {
  BulletManager& bm = need_bullets(vm.world);
  EnemyManager& m = vm.manager;
  struct Taken {
    float x, y, angle;
  };
  std::array<Taken, BULLET_POOL_SIZE> taken;
  std::size_t count = 0;
  for (Bullet& b : bm.bullets.taken()) {
    if (!live(b) || (b.flags & BULLET_TAGGED) == 0) continue;
    // Removing the tag keeps a later call from making a second enemy from the same bullet; the
    // bullet itself stays in the pool.
    b.flags &= ~BULLET_TAGGED;
    taken[count++] = {b.pos[0], b.pos[1], b.angle};
  }
  const auto sub = static_cast<std::int32_t>(ctx.vars[18]);
  for (std::size_t t = 0; t < count; ++t) {
    const std::optional<std::uint16_t> slot = m.claim_free();
    if (!slot) continue;
    const std::uint16_t index = *slot;
    {
      Enemy& c = *m.enemies[index];
      // The template overwrites the whole entry, so index, life and position must be set after
      // this copy.
      c = *m.template_enemy;
      c.flags &= ~enemy_flag::MIRRORED;
      c.index = index;
      c.life = 800;
      c.pos = {taken[t].x, taken[t].y, 0.0f};
      if (const auto off = m.script.sub_offset(sub)) c.ecl.start_sub(sub, *off);
      // The bullet's angle is passed to the new script as float bits in cell 8, after the sub has
      // been started and before its first run.
      c.ecl.vars[8] = std::bit_cast<std::uint32_t>(taken[t].angle);
    }
    // The enemy is run once immediately. A nonzero result means it is finished, so it is removed
    // and the setup below is skipped.
    if (m.run_enemy(index, vm.world, vm.services) != 0) {
      m.remove_enemy(index, vm.world, vm.services);
      continue;
    }
    // The enemy is looked up again because an enemy is out of its pool entry while it runs, so a
    // reference from before the run is not kept.
    Enemy& c = m.at(index);
    c.saved_colour = static_cast<std::int32_t>(c.vm.color);
    c.drop_item = -2;
    c.score = 10;
    // Life starts at 800 but the first run may change it, so the maximum is taken afterwards from
    // what the script left.
    c.max_life = c.life;
    c.mark_base_life = c.life;
  }
}

void resurrection_name(WorldState& w) {
  const std::string_view text = formats::port_choices::RESURRECTION_CARD_NAME;
  BannerRequest::SpellName name;
  name.name.assign(text.begin(), text.end());
  name.portrait = -1;
  name.number = 5;
  name.no_history = 1;
  w.banner_requests.emplace_back(std::move(name));
}

}  // namespace

void EclVm::run_native(EclContext& ctx, std::int32_t id, std::int32_t arg) {
  // Used for an id outside 0 to 31 and for a zero divisor argument: only the counter rises and the
  // routine does nothing else.
  auto miss = [this] { manager.gauge_version += 1; };
  if (id < 0 || id > 31) return miss();
  EffectManager& fx = world.effects;
  switch (id) {
    case 0:
      world.ascii_layer.circle_alpha = static_cast<std::int32_t>(ctx.vars[0]);
      world.ascii_layer.circle_size = var_f(ctx, 8);
      break;
    case 3: aura(*this, 56, 97); break;
    case 6: aura(*this, 58, 101); break;
    case 20: aura(*this, 65, 99); break;
    case 4: case 7: case 21: mirror(*this, id); break;
    case 8: ring_formation(*this, ctx); break;
    case 9: beam(*this, ctx, true, 160.0f, 128.0f); break;
    case 11: beam(*this, ctx, false, 240.0f, 192.0f); break;
    case 25: beam(*this, ctx, true, 288.0f, 224.0f); break;
    case 12: toggle_bullets(*this, ctx, false); break;
    case 14: toggle_bullets(*this, ctx, true); break;
    case 16: tag_chain(*this, ctx); break;
    case 22: resurrection_name(world); break;
    case 24: ctx.vars[0] = static_cast<std::uint32_t>(need_player(world).spell_captures); break;
    case 27: bullets_to_enemies(*this, ctx); break;
    case 1: fx.push_screen_request(3, 60, 1, -1, 0); break;
    case 2: bounce(enemy, ctx); break;
    case 5:
      for (std::size_t k : {std::size_t{649}, std::size_t{650}})
        if (k < fx.effects.size() && fx.effects[k].alive != 0) fx.effects[k].alive = 0;
      manager.effect_state = 2;
      break;
    case 10:
      fx.push_screen_request(3, 30, 5, 0x40FFFFFF, 0);
      fx.push_screen_request(7, 4, 120, 190, 60);
      break;
    case 13: {
      // The tint moves halfway toward 0xFFC03030 per call, byte by byte.
      constexpr std::uint32_t GOAL = 0xFFC03030u;
      // The first call has no tint to blend from, so it starts at the goal itself.
      if (!anm.tint_request) {
        anm.tint_request = GOAL;
        break;
      }
      const std::uint32_t t = *anm.tint_request;
      std::uint32_t out = 0;
      // Each byte is averaged separately so that no carry reaches its neighbour: 0x80 against 0x30
      // gives 0x58. The division rounds down, so a byte coming from below stops one short of the
      // goal.
      for (unsigned sh = 0; sh < 32; sh += 8) out |= ((((t >> sh) & 0xFFu) + ((GOAL >> sh) & 0xFFu)) / 2) << sh;
      anm.tint_request = out;
      break;
    }
    case 15: fx.push_screen_request(7, 16, 20, 20, 20); break;
    case 17: fx.push_screen_request(3, 180, 1, -1, 0); break;
    case 18:
      if (arg == 0) return miss();
      // The argument is a slowdown factor: 4 gives a speed of 0.25. Zero was refused above because
      // it would divide by zero.
      anm.speed = 1.0f / static_cast<float>(arg);
      break;
    case 19:
      // The number is narrowed to 16 bits and then sign-extended, so 0xFFFF reaches the register
      // as -1. With no spell card, the result is 0.
      ctx.vars[0] = std::bit_cast<std::uint32_t>(static_cast<std::int32_t>(
          static_cast<std::int16_t>(manager.spell_card ? manager.spell_card->number : 0)));
      break;
    case 23:
      world.banner_requests.emplace_back(BannerRequest::SpellEnd{});
      break;
    case 26:
      // Only the low byte counts, here and in the test below: 256 stores 0 and sends interrupt 1.
      world.shared_flag = static_cast<std::uint32_t>(arg) & 0xFFu;
      background_interrupt(world, (arg & 0xFF) != 0 ? 2 : 1);
      break;
    case 28: {
      if (arg == 0) return miss();
      BulletManager& bm = need_bullets(world);
      anm.speed = 1.0f / static_cast<float>(arg);
      background_interrupt(world, 2);
      // Bullets are scaled by the new speed, so it has to be set before this call.
      bm.scale_speeds(anm, anm.speed);
      break;
    }
    case 29: {
      BulletManager& bm = need_bullets(world);
      // Undoes the slowdown by the inverse of the current speed: 0.25 scales bullets by 4. It must
      // run before the speed is reset to 1, or the factor would be lost.
      bm.scale_speeds(anm, 1.0f / anm.speed);
      // A zero argument sets no step flag (1 / 0 is no value below 1).
      if (arg != 0 && 1.0f / static_cast<float>(arg) < 1.0f) anm.speed_restored = 1;
      anm.speed = 1.0f;
      background_interrupt(world, 1);
      break;
    }
    case 30: world.script_word = arg; break;
    case 31: {
      const Player& p = need_player(world);
      need_bullets(world);
      services.spawn_item(enemy.pos, p.bombing != 0 ? 3 : 5, 0);
      break;
    }
    default: break;
  }
}

}  // namespace velk::core
