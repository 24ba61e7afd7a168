// One frame of the player: the freeze, the damage areas, the bomb, the life
// cycle (appearing, hit, death, protection), input, focus, movement, the
// gauge, the options, the shots, the HUD corner rule and the gauge aura.
#include <algorithm>
#include <cmath>

#include "player_internal.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/rank.hpp"
#include "velk/core/world/rng.hpp"

namespace velk::core {

using namespace player_detail;

namespace {

// Offsets from the player in pixels, with y growing downward, so each of them sits above the
// player. With the player at (192, 384), index 0 gets its anchor at (162, 368) and index 3 at
// (222, 368).
constexpr std::array<std::array<float, 2>, 4> OPTION_OFFSETS = {
    std::array<float, 2>{-30, -16}, {-10, -32}, {10, -32}, {30, -16}};
// Half a turn between neighbours puts them on opposite sides of their small circles at the start.
constexpr std::array<float, 4> OPTION_START_ANGLES = {0.0f, PI, 0.0f, PI};
// Radians per update, not scaled by the game speed: about 1.5 degrees for the outer pair and 2
// degrees for the inner pair. The signs mirror left and right, so the formation stays symmetric.
constexpr std::array<float, 4> OPTION_TURNS = {0.02618f, -0.034907f, 0.034907f, -0.02618f};

// The value is shifted in without being masked, so it must fit the blend field or it would spill
// into the neighbouring flags.
void set_blend(AnmVm& vm, std::uint32_t blend) {
  vm.flags = (vm.flags & ~anm_flag::BLEND_MASK) | (blend << anm_flag::BLEND_SHIFT);
}

void set_alpha(AnmVm& vm, std::uint32_t a) { vm.color = (vm.color & 0x00FFFFFFu) | ((a & 0xFFu) << 24); }

// The player sprite's script base: 5 for the second character's sprites.
std::uint64_t sprite_base(std::uint8_t type, std::uint8_t focus) {
  // Types 0 to 3 change sprites with focus, while from type 4 on the type's own parity decides.
  // Type 2 with focus 1 gives 5; type 7 gives 5 and type 8 gives 0 whatever the focus is.
  const std::uint32_t pick = type < 4 ? focus : type;
  return (pick % 2 == 1) ? 5 : 0;
}

void set_sprite_script(AnmVm& vm, AnmManager& anm, GameRng& rng, std::uint64_t script) {
  const std::array<float, 3> keep = vm.position;
  vm.set_script(anm, rng, PLAYER_SPRITE_SLOT, script);
  vm.position = keep;
}

// The whole option is replaced, so no timer, pose or angle survives from the slot's earlier use.
// State 1 asks step_option for the set-up on its next pass; 2 is running, 3 is leaving and 0 is
// off.
void start_option(Player& p, std::size_t i, std::uint8_t kind) {
  PlayerOption& o = p.options[i];
  o = PlayerOption{};
  o.vm.reset();
  o.index = i;
  o.kind = kind;
  o.option_state = 1;
}

void leave_option(PlayerOption& o) {
  // An option already leaving is skipped, because resetting its timer would start the leaving
  // phase again.
  if (o.option_state == 0 || o.option_state == 3) return;
  o.option_state = 3;
  o.option_timer = Timer::at(0);
}

void trail_effect(PlayerContext& ctx, const PlayerOption& o, std::uint32_t colour) {
  EffectSpawn s;
  s.pos = {o.option_pos[0], o.option_pos[1], 0.0f};
  s.kind = 47;
  s.colour = colour;
  spawn_ring_effect(ctx.effects, ctx.anm, ctx.rng, s);
}

// The value d is applied to each axis, so the shot file has to give it already reduced for
// diagonals. With y growing downward, direction 1 is up.
std::array<float, 2> velocity_of(std::uint8_t direction, float a, float d) {
  switch (direction) {
    case 1: return {0, -a};
    case 2: return {0, a};
    case 3: return {-a, 0};
    case 4: return {a, 0};
    case 5: return {-d, -d};
    case 6: return {d, -d};
    case 7: return {-d, d};
    case 8: return {d, d};
    default: return {0, 0};
  }
}

// Opposite keys are settled by the order of the tests: left wins over right, and up with down
// gives down unless a side key is held too. So 0x30 gives 2, 0xC0 gives 3 and 0x70 gives 5.
std::uint8_t direction_of(std::uint16_t held) {
  const bool up = held & 0x10, down = held & 0x20, left = held & 0x40, right = held & 0x80;
  if (up) {
    if (left) return 5;
    if (right) return 6;
    if (down) return 2;
    return 1;
  }
  if (down) {
    if (left) return 7;
    if (right) return 8;
    return 2;
  }
  if (left) return 3;
  if (right) return 4;
  return 0;
}

// Smoothing toward a target with a dead zone (the pose machine's motion).
void smooth_option(PlayerOption& o, float tx, float ty) {
  for (std::size_t k = 0; k < 2; ++k) {
    const float target = k == 0 ? tx : ty;
    // The wanted velocity is a sixteenth of the distance left, and the velocity closes a fifth of
    // the gap to it per update. From rest at 160 pixels away, the wanted velocity is 10 and the
    // first move is 2 pixels.
    o.option_velocity[k] += ((target - o.option_pos[k]) / 16.0f - o.option_velocity[k]) * 0.2f;
    o.option_pos[k] += o.option_velocity[k];
  }
  // pose_machine compares the x velocity with exactly 0, and easing alone would leave a tiny
  // remainder that keeps the option in its sideways pose. The y velocity picks no pose, so it
  // needs no dead zone.
  if (std::fabs(o.option_velocity[0]) < 0.05f) o.option_velocity[0] = 0.0f;
}

// Poses 0, 1 and 2 follow the player at rest, moving left and moving right; pose 3 hovers below
// the locked enemy. Each change sends the interrupt that moves the sprite script to the matching
// part.
void pose_machine(Player& p, PlayerOption& o, std::uint16_t held) {
  const std::array<float, 3>& pos = p.pos;
  const std::uint8_t began = o.pose;
  if (began <= 2) {
    smooth_option(o, pos[0], std::max(pos[1] - 96.0f, 32.0f));
    const bool shooting = p.shot_timer.current >= 0;
    // A lock is dropped unless a burst is running and the option has lived for 10 counts, so a new
    // option first flies at the player's side.
    if (!shooting || !p.locked_enemy || o.option_timer.current < 10) {
      p.locked_enemy.reset();
    } else {
      o.vm.pending_interrupt = 3;
      // The tests below use the pose the call began with. If the option starts, stops or reverses
      // its sideways motion in this same call, that pose replaces 3; the lock itself stays, and
      // the next call tries again.
      o.pose = 3;
    }
    const float vx = o.option_velocity[0];
    // Taking the absolute value first makes the result independent of the current sign, so
    // repeated calls cannot flip the sprite back.
    auto mirror = [&](bool m) { o.vm.scale[0] = m ? -std::fabs(o.vm.scale[0]) : std::fabs(o.vm.scale[0]); };
    bool changed = true;
    if (began == 0 && vx != 0.0f) {
      o.vm.pending_interrupt = 2;
      o.pose = vx > 0 ? 2 : 1;
      mirror(vx > 0);
    } else if (began == 1 && vx == 0.0f) {
      o.vm.pending_interrupt = 1;
      o.pose = 0;
      mirror(false);
    } else if (began == 1 && vx > 0) {
      o.vm.pending_interrupt = 2;
      o.pose = 2;
      mirror(true);
    } else if (began == 2 && vx == 0.0f) {
      o.vm.pending_interrupt = 1;
      o.pose = 0;
      mirror(false);
    } else if (began == 2 && vx < 0) {
      o.vm.pending_interrupt = 2;
      o.pose = 1;
      mirror(false);
    } else {
      changed = false;
    }
    if (changed) o.vm.flags |= anm_flag::SCALE_CHANGED;
    return;
  }
  // The enemy is gone, so this call just returns to pose 0; following the player resumes on the
  // next one.
  if (!p.locked_enemy) {
    o.vm.pending_interrupt = 1;
    o.pose = 0;
    return;
  }
  smooth_option(o, p.locked_draw_pos[0], std::max(p.locked_draw_pos[1] + 32.0f, 32.0f));
  // The shot key is tested beside the timer because the timer is -1 between two bursts when
  // options are stepped. Without it, a held key would still lose the lock every time a burst
  // ended.
  if (!(p.shot_timer.current >= 0 || (held & 0x01) != 0)) {
    o.vm.pending_interrupt = 1;
    o.pose = 0;
    p.locked_enemy.reset();
  }
}

// Turns angle2 toward the side opposite to the movement: going up aims at PI / 2, which points
// down the screen, and going left aims at 0. Shots with spawn mode 8 take their angle from it.
void face_option(PlayerOption& o, std::uint8_t direction) {
  static constexpr std::array<float, 9> TARGETS = {0,          PI / 2,          -PI / 2,      0, PI,
                                                   PI / 4,     3 * PI / 4,      -PI / 4,      -3 * PI / 4};
  if (direction == 0 || direction > 8) return;
  float target = TARGETS[direction];
  // Moves the target by a full turn so that the short way round is used. From 3.0 to -3 * PI / 4
  // the plain gap is over 5.3; with the target at about 3.93 it is 0.93.
  if (std::fabs(o.angle2 - target) > PI) target += o.angle2 > target ? 2 * PI : -2 * PI;
  const float diff = target - o.angle2;
  // Gaps up to a quarter turn are eased by 7 percent per call, while a larger one, such as a full
  // reversal, is taken at once.
  if (std::fabs(diff) <= PI / 2) {
    o.angle2 = wrap_angle(o.angle2 + diff * 0.07f);
  } else {
    o.angle2 = target;
  }
}

// Runs one option's life: state 1 sets it up and returns, state 2 moves it by kind, state 3 lets
// it finish its leaving animation. Update calls this after the player has moved, and ticks
// option_timer afterwards, so each state sees the count before the tick.
void step_option(Player& p, PlayerOption& o, std::uint16_t held, PlayerContext& ctx) {
  const std::array<float, 3>& pos = p.pos;
  const std::size_t k = static_cast<std::size_t>(o.index & 3);
  AnmManager& anm = ctx.anm;
  GameRng& rng = ctx.rng;
  const bool moving = p.velocity[0] != 0.0f || p.velocity[1] != 0.0f;
  if (o.option_state == 3) {
    // leave_option has set the timer to 0, so the leaving interrupt goes out on the first pass.
    // The slot stays occupied until count 17 to give the animation time.
    if (o.option_timer.current == 0) o.vm.pending_interrupt = 5;
    if (o.kind == 2) o.option_pos = {pos[0], pos[1] - 32.0f, 0.0f};
    if (o.option_timer.current >= 17) {
      o.kind = 0;
      o.option_state = 0;
    }
    return;
  }
  if (o.option_state == 1) {
    switch (o.kind) {
      case 1:
        o.vm.set_script(anm, rng, PLAYER_SPRITE_SLOT, 18);
        o.option_pos = {pos[0], std::max(pos[1] - 96.0f, 32.0f), 0.0f};
        p.locked_enemy.reset();
        break;
      case 2:
        o.vm.set_script(anm, rng, PLAYER_SPRITE_SLOT, 29);
        if (p.bombing == 0) o.option_pos = {pos[0], pos[1] - 32.0f, 0.0f};
        break;
      case 3:
      case 6:
        o.vm.set_script(anm, rng, PLAYER_SPRITE_SLOT, 24);
        // The anchor is the centre of a small circle; the running case below derives the option's
        // position from it on the next pass.
        o.anchor = {pos[0] + OPTION_OFFSETS[k][0], pos[1] + OPTION_OFFSETS[k][1], 0.0f};
        o.angle = OPTION_START_ANGLES[k];
        break;
      case 4:
        o.vm.set_script(anm, rng, PLAYER_SPRITE_SLOT, 21);
        o.anchor = pos;
        // The two options of this kind start half a turn apart and then turn in opposite
        // directions.
        o.angle = k == 0 ? 0.0f : -PI;
        break;
      case 5:
      case 7:
        o.vm.set_script(anm, rng, PLAYER_SPRITE_SLOT, 21);
        // The oldest-but-fixed sixteenth trail entry serves as the point to follow. The trail
        // grows only while the player moves, so this option trails along the path and does not
        // close in when the player stops.
        o.anchor = p.trail[15];
        o.angle = 0.0f;
        o.angle2 = -PI / 2;
        break;
      default: break;
    }
    o.option_state = 2;
    return;
  }
  switch (o.kind) {
    case 1: pose_machine(p, o, held); break;
    case 2:
      if (p.bombing == 0) o.option_pos = {pos[0], pos[1] - 32.0f, 0.0f};
      break;
    case 3:
    case 6:
      // Circling waits 12 counts after the start. For kind 3 the anchor is never moved again, so
      // those options stay where focus was taken up.
      if (o.option_timer.current >= 12) o.angle = wrap_angle(o.angle + OPTION_TURNS[k]);
      if (o.kind == 6) {
        // Focus leaves kind 6 anchored in place, tinted red. Without focus each anchor closes a
        // fifth of the gap to its offset per update: 50 pixels away, it moves 10.
        if (p.focused == 1) {
          o.vm.color = 0xFFFF8080u;
        } else {
          o.vm.color = 0xFF80FFFFu;
          o.anchor[0] += (pos[0] + OPTION_OFFSETS[k][0] - o.anchor[0]) * 0.2f;
          o.anchor[1] += (pos[1] + OPTION_OFFSETS[k][1] - o.anchor[1]) * 0.2f;
        }
      }
      o.option_pos = {o.anchor[0] + 2.5f * dcos(o.angle), o.anchor[1] + 2.5f * dsin(o.angle), 0.0f};
      if (o.kind == 6) trail_effect(ctx, o, 0x80602050u);
      break;
    case 4: {
      const float tx = pos[0] + (k == 0 ? -32.0f : 32.0f);
      // The pair hangs 32 pixels to either side and closes 9 percent of the gap per update, so it
      // lags behind quick moves and settles when the player stops.
      o.anchor[0] += (tx - o.anchor[0]) * 0.09f;
      o.anchor[1] += (pos[1] - o.anchor[1]) * 0.09f;
      o.angle = wrap_angle(o.angle + (k == 0 ? PI / 60 : -PI / 60));
      o.option_pos = {o.anchor[0] + 2.375f * dcos(o.angle), o.anchor[1] + 2.375f * dsin(o.angle), 0.0f};
      trail_effect(ctx, o, 0x80602050u);
      break;
    }
    case 5:
    case 7: {
      o.angle = wrap_angle(o.angle + PI / 60);
      o.anchor[0] += (p.trail[15][0] - o.anchor[0]) * 0.05f;
      o.anchor[1] += (p.trail[15][1] - o.anchor[1]) * 0.05f;
      o.option_pos = {o.anchor[0] + 2.5f * dcos(o.angle), o.anchor[1] + 2.5f * dsin(o.angle), 0.0f};
      // Facing changes only while moving without focus, so holding focus keeps the firing
      // direction fixed while the player moves.
      if (p.focused != 1 && moving) face_option(o, p.direction);
      if (o.kind == 7) {
        o.vm.color = p.focused == 1 ? 0xFFFF8080u : 0xFFFFFFFFu;
        if (moving || p.focused == 1) trail_effect(ctx, o, p.focused == 1 ? 0xFFF05080u : 0x80405080u);
      } else {
        trail_effect(ctx, o, 0x80405080u);
      }
      break;
    }
    default: break;
  }
}

// The options' change on a focus change.
void options_on_focus(Player& p, std::uint8_t focus) {
  // Types 0 to 2 have options only while focused, type 3 swaps one set for another in both
  // directions, and types from 4 on keep theirs through a focus change.
  const std::uint8_t t = p.shot_type;
  if (t >= 4) return;
  if (t <= 2) {
    if (focus == 0) {
      for (PlayerOption& o : p.options) leave_option(o);
      return;
    }
    if (t == 0) start_option(p, 0, 1);
    if (t == 1) start_option(p, 0, 2);
    if (t == 2) {
      for (std::size_t i = 0; i < 4; ++i) start_option(p, i, 3);
    }
    return;
  }
  if (focus == 0) {
    leave_option(p.options[0]);
    leave_option(p.options[1]);
    // The new option anchors itself to trail[15]. Filling the trail first makes it start at the
    // player and not at a place passed long ago.
    p.trail.fill(p.pos);
    // Slot 2 matters: shots with spawn mode 8 read options[2].angle2. Slots 0 and 1 are still
    // playing their leaving animation at this point.
    start_option(p, 2, 5);
  } else {
    start_option(p, 0, 4);
    start_option(p, 1, 4);
    p.options[2].option_state = 0;
    p.options[2].kind = 0;
    p.options[3].option_state = 0;
    p.options[3].kind = 0;
  }
}

void spawn_fixed(PlayerContext& ctx, std::size_t slot, std::uint8_t kind, const std::array<float, 3>& at,
                 std::uint32_t colour) {
  EffectSpawn s;
  s.pos = at;
  s.kind = kind;
  s.colour = colour;
  spawn_effect(ctx.effects, ctx.anm, ctx.rng, slot, s);
}

// Runs on each frame of the appearing state. It keeps respawn_clear at 60, so the field clear goes
// on after the state ends, and holds bomb_allowance at 0 so that no bomb can start.
void appearing_work(Player& p, std::uint32_t flags) {
  p.respawn_clear = 60;
  p.speed_scale = {1.0f, 1.0f};
  p.bomb_allowance = 0;
  const float n = timer_value(p.state_timer);
  // The sprite grows from a thin, tall shape to normal size over 30 counts: (0, 3) at 0, (0.5, 2)
  // at 15 and (1, 1) at 30.
  p.vm.scale = {n / 30.0f, 3.0f - 2.0f * n / 30.0f};
  const std::int64_t a = std::int64_t{p.state_timer.current} * 255 / 30;
  p.vm.color = 0x00FFFFFFu | (static_cast<std::uint32_t>(std::clamp<std::int64_t>(a, 0, 255)) << 24);
  set_blend(p.vm, 3);
  p.vm.flags |= anm_flag::SCALE_CHANGED;
  if (p.state_timer.current >= 30) {
    p.state = player_state::PROTECTED;
    p.vm.scale = {1.0f, 1.0f};
    p.vm.color = 0xFFFFFFFFu;
    set_blend(p.vm, 1);
    // With flag 0x4000 set the timer keeps its value of about 30, and that is then counted down as
    // a much shorter protection than 240.
    if ((flags & 0x4000u) == 0) p.state_timer = Timer::at(240);
    p.bomb_allowance = p.sht->bomb_allowance;
  }
}

// Called once per hit, when hit_state counts the bomb window down to 0. It takes the stars and
// power and drops items; the life itself is taken later, after the 30-count animation.
void death(Player& p, PlayerContext& ctx) {
  p.death_count = base::wrapping_add(p.death_count, 1);
  base::log::info("velk_core::player", "player death at frame {}", p.stage_frame);
  play_se(ctx.se_queue, 15, pan_of(p.pos[0]));
  end_effect(ctx.effects, effect_slot::WINDOW_MARKER);
  EffectSpawn burst;
  burst.pos = p.pos;
  burst.kind = 6;
  burst.colour = 0xFFFFFFFFu;
  burst.flag = 1;
  for (int i = 0; i < 16; ++i) spawn_ring_effect(ctx.effects, ctx.anm, ctx.rng, burst);
  spawn_fixed(ctx, 643, 12, p.pos, 0xFF4040FFu);
  ctx.flags &= ~0x400u;
  reset_background_tint(ctx.anm);
  p.vm.flags &= ~anm_flag::USE_COLOR2;
  p.in_window = 0;
  p.death_tally = base::wrapping_add(p.death_tally, 1);
  // The discarded draws advance the shared random generator. Removing or moving one would shift
  // the random values that come after it.
  ctx.rng.discard(4);
  // A tenth of the stars is lost, at most 500: 3200 loses 320, 9000 loses 500, and fewer than 10
  // lose nothing because of the integer division.
  const std::int32_t loss = std::min(p.run.stage_stars / 10, 500);
  if (p.run.stage_stars - loss < 0) {
    p.run.stage_stars = 0;
  } else {
    p.run.stage_stars -= loss;
    add_run_stars(p.run, -loss);
    p.run.star_tally = base::wrapping_sub(p.run.star_tally, loss);
    ctx.rng.discard(4);
  }
  auto drop = [&](std::uint8_t kind) {
    if (ctx.items != nullptr) (void)spawn_item(*ctx.items, ctx.anm, ctx.rng, p.state, p.pos, kind, p.run.power, 2);
  };
  // With less than one whole life left this death ends the game, so power goes to 0 and five items
  // of kind 4 drop. Otherwise 16 power is lost: 40 becomes 24, and 12 becomes 0.
  if (p.run.lives < 1.0f) {
    p.run.power = 0.0f;
    ctx.rng.discard(4);
    for (int i = 0; i < 5; ++i) drop(4);
  } else {
    p.run.power = p.run.power > 16.0f ? p.run.power - 16.0f : 0.0f;
    ctx.rng.discard(4);
    for (std::uint8_t k : {2, 0, 0, 0, 0, 0}) drop(k);
    if ((p.shot_type == 2 || p.shot_type == 8 || p.shot_type == 9) && p.run.bombs > 0.0f) drop(3);
  }
  if (ctx.items != nullptr) {
    for (std::uint16_t i : ctx.items->active) {
      if (i == ITEM_REMOVED || i >= ITEM_COUNT) continue;
      Item& it = ctx.items->items[i];
      // Items in state 1 are sent back to state 0 with a slight upward start. This runs after the
      // drops above, so it sees the new items too.
      if (it.alive != 0 && it.state == 1) {
        it.state = 0;
        it.velocity = {0.0f, -0.9f, 0.0f};
      }
    }
  }
  add_rank(p, ctx.rank, -1600);
}

// Works in two phases: first the window in which a bomb can still save the player, then the
// vanishing animation. Update handles bombs before calling this, so a press on the window's last
// frame still counts.
void hit_state(Player& p, PlayerContext& ctx) {
  // Each window frame costs 15 stars. With an allowance of 6, the sixth call reaches 0 and runs
  // death; later calls find 0 and go on to the animation.
  if (p.bomb_allowance > 0) {
    if (p.run.stage_stars >= 15) {
      p.run.stage_stars -= 15;
      p.run.star_tally = base::wrapping_sub(p.run.star_tally, 15);
      add_run_stars(p.run, -15);
      ctx.rng.discard(4);
    } else {
      p.run.stage_stars = 0;
    }
    p.bomb_allowance -= 1;
    p.in_window = 1;
    if (p.bomb_allowance == 0) death(p, ctx);
    return;
  }
  p.velocity = {0.0f, 0.0f};
  const float n = timer_value(p.state_timer);
  // The sprite becomes thin and tall while fading: at count 15 the scale is (0.5, 2.5) and alpha
  // is 127.
  p.vm.scale = {1.0f - n / 30.0f, 3.0f * n / 30.0f + 1.0f};
  const double alpha = 255.0 - static_cast<double>(n) * 255.0 / 30.0;
  set_alpha(p.vm, static_cast<std::uint32_t>(std::clamp(base::saturating_cast<std::int32_t>(alpha), 0, 255)));
  set_blend(p.vm, 3);
  p.vm.flags |= anm_flag::SCALE_CHANGED;
  if (p.state_timer.current < 30) return;
  p.state = player_state::APPEARING;
  p.pos = {192.0f, 384.0f, 0.2f};
  p.state_timer = Timer::at(0);
  p.vm.scale = {3.0f, 3.0f};
  const bool second = p.shot_type % 2 == 1 && (p.shot_type >= 4 || p.focused == 1);
  set_sprite_script(p.vm, ctx.anm, ctx.rng, second ? 5 : 0);
  if (p.run.lives >= 1.0f) {
    p.run.lives -= 1.0f;
    ctx.rng.discard(4);
    p.run.bombs = static_cast<float>(base::saturating_cast<std::int32_t>(p.sht->bombs_per_life));
    if (ctx.hud_refresh_lives != nullptr) *ctx.hud_refresh_lives = 2;
    if (ctx.hud_refresh_bombs != nullptr) *ctx.hud_refresh_bombs = 2;
    // Called here because update has already chosen the hit branch for this frame. Without it the
    // sprite would show one frame at triple size, and the field clear would start a frame late.
    appearing_work(p, ctx.flags);
  } else {
    p.game_over = 1;
  }
}

void gauge_drift(Player& p) {
  if (p.bomb_kind >= 4) return;
  // Spreads 26000 gauge units over the bomb: a duration of 260 gives 100 per frame, upward for odd
  // kinds and downward for even ones. The max avoids dividing by zero.
  const std::int32_t step = 26000 / std::max(p.bomb_duration, 1);
  const std::int32_t g = (p.bomb_kind & 1) ? p.run.gauge + step : p.run.gauge - step;
  p.run.gauge = static_cast<std::int16_t>(std::clamp(g, p.run.gauge_range.first, p.run.gauge_range.second));
}

// While no burst runs, the gauge drifts back to 0; during shooting it moves up with focus and down
// without. Products with the game speed are truncated, so slow motion can shrink a small step to
// nothing.
void gauge_over_time(Player& p, PlayerContext& ctx) {
  const float speed = ctx.anm.speed;
  if (p.shot_timer.current < 0) {
    // A pause of up to 3 counts keeps the built-up pace; a longer one makes it start again from 0.
    // The gauge itself begins to return after 29 counts.
    if (p.idle_timer.current > 3) p.focus_timer = Timer::at(0);
    if (p.idle_timer.current > 29) {
      // The snap distance of 10 is wider than the largest step of 5 at normal speed, so the gauge
      // does not swing back and forth around 0.
      if (std::abs(p.run.gauge) < 10) {
        p.run.gauge = 0;
      } else {
        const std::int32_t r = (p.run.gauge < p.run.gauge_range_2.first || p.run.gauge > p.run.gauge_range_2.second)     ? 5
                               : (p.run.gauge < p.run.gauge_range_3.first || p.run.gauge > p.run.gauge_range_3.second) ? 3
                                                                                    : 2;
        const std::int32_t step = base::saturating_cast<std::int32_t>(static_cast<float>(r) * speed);
        p.run.gauge = static_cast<std::int16_t>(p.run.gauge > 0 ? p.run.gauge - step : p.run.gauge + step);
      }
    }
    timer_tick(p.idle_timer, speed);
    return;
  }
  // The idle count is worked off before shooting moves the gauge again, so 45 counts of pause
  // delay it by about 45 counts at normal speed.
  if (p.idle_timer.current > 0) {
    timer_count_down(p.idle_timer, speed, ctx.anm.speed_restored != 0);
    return;
  }
  const float n = timer_value(p.focus_timer);
  // The pace rises by 1 for every 15 counts: 10 at 150, 20 at 300, and 21 from there on. The sum
  // is clamped as a wider integer before it is narrowed to 16 bits.
  const std::int32_t s = n > 300.0f ? 21 : base::saturating_cast<std::int32_t>(n / 15.0f);
  const std::int32_t add = base::saturating_cast<std::int32_t>(static_cast<float>(p.focused == 1 ? s : -s) * speed);
  p.run.gauge = static_cast<std::int16_t>(std::clamp(p.run.gauge + add, p.run.gauge_range.first, p.run.gauge_range.second));
  timer_tick(p.focus_timer, speed);
}

// State 2 means the gauge sprites have given way, which happens at x up to 160 and y from 400.
// Interrupts go out on a change of state alone, since sending them each frame would keep
// restarting the animation.
void corner_rule(Player& p, AsciiLayer* ascii) {
  if (ascii == nullptr) return;
  auto give = [&](std::int16_t interrupt) {
    const std::size_t n = std::min<std::size_t>(ascii->gauge_vms.size(), 4);
    for (std::size_t i = 0; i < n; ++i) ascii->gauge_vms[i].pending_interrupt = interrupt;
  };
  if (p.pos[1] < 400.0f || p.pos[0] > 160.0f) {
    if (ascii->gauge_state == 2) {
      ascii->gauge_state = 3;
      give(3);
    }
  } else if (ascii->gauge_state != 2) {
    ascii->gauge_state = 2;
    give(2);
  }
}

void gauge_zones(Player& p, PlayerContext& ctx) {
  if (p.bomb_blocked == 0) {
    p.frames_alive = base::wrapping_add(p.frames_alive, 1);
    if (p.run.gauge <= p.run.gauge_range_2.first) {
      p.frames_low = base::wrapping_add(p.frames_low, 1);
      p.run.score = base::wrapping_add(p.run.score, std::int64_t{10});
    }
    if (p.run.gauge >= p.run.gauge_range_2.second) {
      p.frames_high = base::wrapping_add(p.frames_high, 1);
      p.run.score = base::wrapping_add(p.run.score, std::int64_t{10});
    }
  }
  // While appearing or hit, the aura is neither switched nor moved; the first frame after that
  // catches up.
  if (p.state == player_state::APPEARING || p.state == player_state::HIT) return;
  const bool on = p.run.gauge >= p.run.gauge_range_2.second || p.run.gauge <= p.run.gauge_range_2.first;
  // aura_on remembers the last side of the limits, so the effect is spawned or ended once per
  // crossing. The limits themselves count as inside the zone.
  if (on && p.aura_on == 0) {
    p.aura_on = 1;
    spawn_fixed(ctx, effect_slot::AURA, 25, p.pos, 0xFFFFFFFFu);
  } else if (!on && p.aura_on != 0) {
    p.aura_on = 0;
    end_effect(ctx.effects, effect_slot::AURA);
  }
  if (p.aura_on != 0 && ctx.effects.effects[effect_slot::AURA].alive != 0) ctx.effects.effects[effect_slot::AURA].pos = p.pos;
}

}  // namespace

// The order of the steps carries meaning: bombs come before the hit countdown, movement before
// options, options before the shots that start from them, and the targets are cleared after the
// shots have read them.
void Player::update(std::uint16_t held, std::uint16_t previous, PlayerContext& ctx) {
  AnmManager& anm = ctx.anm;
  const float speed = anm.speed;
  // 1. The focus mark and the aura stand still while frozen.
  for (std::size_t slot : {effect_slot::FOCUS, effect_slot::AURA}) {
    Effect& e = ctx.effects.effects[slot];
    if (e.alive == 0) continue;
    if (ctx.freeze != 0) {
      e.vm.flags |= anm_flag::PAUSED;
    } else {
      e.vm.flags &= ~anm_flag::PAUSED;
    }
  }
  // Nothing below runs while frozen, so timers, cooldowns and stage_frame all stand still
  // together.
  if (ctx.freeze != 0) return;

  // 3. Damage areas.
  apply_circle_updates(ctx.area_requests);
  step_areas(enemy_areas);
  step_areas(bullet_areas);

  // 4. Bombs.
  if (auto_deathbomb != 0 && bomb_allowance == 1) {
    player_detail::bomb_start(*this, true, ctx);
    bomb_update(*this, ctx);
    timer_tick(bomb_timer, speed);
  } else {
    bool cooldown_over = true;
    // The frame on which the cooldown reaches 0 already allows a bomb.
    if (bomb_cooldown != 0) {
      bomb_cooldown -= 1;
      cooldown_over = bomb_cooldown == 0;
    }
    if (bombing != 0) {
      if (bomb_timer.current < bomb_duration) {
        bomb_update(*this, ctx);
        timer_tick(bomb_timer, speed);
      } else {
        bomb_end(*this, ctx);
      }
      gauge_drift(*this);
    } else if (bomb_blocked == 0 && (held & 0x02) != 0 && bomb_allowance != 0 && run.bombs >= 1.0f && cooldown_over) {
      if ((ctx.flags & 0x4180u) != 0) {
        // Comparing with the previous input plays the refusal sound once per press and not on each
        // frame the key is held.
        if ((previous & 0x02) == 0) play_se(ctx.se_queue, 41, 0);
      } else if (state != player_state::APPEARING) {
        player_detail::bomb_start(*this, false, ctx);
        bomb_update(*this, ctx);
        timer_tick(bomb_timer, speed);
      }
    } else {
      bomb_key_latch = 0;
    }
  }

  // 5. Appearing and hit.
  check_shot_type(shot_type);
  if (state == player_state::APPEARING) {
    appearing_work(*this, ctx.flags);
  } else if (state == player_state::HIT) {
    hit_state(*this, ctx);
  }

  // 6. The whole-field clear after a respawn.
  if (respawn_clear != 0) {
    // The area is twice the 384 by 448 field in each direction and is added anew each frame at the
    // player's current position.
    respawn_clear -= 1;
    DamageCircle a;
    a.pos = {pos[0], pos[1]};
    a.size = {768.0f, 896.0f};
    a.hit_value = -1;
    a.period = 1;
    add_area(bullet_areas, a);
  }

  // 7. Protection.
  if (state == player_state::PROTECTED) {
    timer_count_down(state_timer, speed, anm.speed_restored != 0);
    // Bits 1 and 2 of the count are both clear for two counts out of eight, so the sprite flashes
    // red for 2 and is normal for 6.
    vm.color = (state_timer.current & 6) == 0 ? 0xFFF02020u : 0xFFFFFFFFu;
    Effect& bubble = ctx.effects.effects[effect_slot::BUBBLE];
    if (bubble_on != 0 && bubble.alive != 0) bubble.pos = pos;
    if (state_timer.current <= 0) {
      state = player_state::ALIVE;
      state_timer = Timer::at(0);
      vm.color = 0xFFFFFFFFu;
      if (bubble_on != 0) end_effect(ctx.effects, effect_slot::BUBBLE);
      bubble_on = 0;
    }
  } else {
    timer_tick(state_timer, speed);
  }

  if (state != player_state::APPEARING && state != player_state::HIT) {
    // 9. Direction.
    direction = direction_of(held);
    // 10. Focus.
    const std::uint8_t focus_now = bombing != 0 ? static_cast<std::uint8_t>(bomb_kind & 1) : ((held & 0x04) ? 1 : 0);
    // A running bomb decides the focus through the low bit of its kind, overriding the key.
    // focus_settled follows after seven unchanged frames, so quick taps do not reach it.
    if (focus_now == focused) {
      focus_frames = base::wrapping_add(focus_frames, 1);
      if (focus_frames >= 7) focus_settled = focus_now;
    } else {
      focused = focus_now;
      options_on_focus(*this, focus_now);
      set_sprite_script(vm, anm, ctx.rng, sprite_base(shot_type, focus_now));
      if (focus_frames >= 4) {
        EffectSpawn flash;
        flash.pos = pos;
        flash.kind = static_cast<std::uint8_t>(28 + focus_now);
        flash.colour = focus_now == 0 ? 0x808080FFu : 0x80FF8080u;
        spawn_ring_effect(ctx.effects, anm, ctx.rng, flash);
      }
      if (focus_now == 1) {
        spawn_fixed(ctx, effect_slot::FOCUS, 22, pos, 0xFFFFFFFFu);
      } else if (ctx.effects.effects[effect_slot::FOCUS].alive != 0) {
        ctx.effects.effects[effect_slot::FOCUS].vm.pending_interrupt = 1;
      }
      focus_frames = 0;
      focus_timer = Timer::at(0);
      if (shot_type >= 4) focus_settled = shot_type & 1;
    }
    // 11. Movement.
    const bool f = focused == 1;
    const float a = f ? sht_focus->focus_speed : sht->speed;
    const float d = f ? sht_focus->focus_diagonal_speed : sht->diagonal_speed;
    std::array<float, 2> v = velocity_of(direction, a, d);
    v = {v[0] * speed_scale[0], v[1] * speed_scale[1]};
    const std::uint64_t base = sprite_base(shot_type, focused);
    const bool left_now = v[0] < 0, right_now = v[0] > 0;
    std::optional<std::uint64_t> turn;
    // The new velocity is compared with last frame's, so a turn script starts once and not on each
    // frame. Offsets 1 and 3 begin a left or right lean, 2 and 4 end it. This must come before
    // velocity is overwritten.
    if (left_now && velocity[0] >= 0) {
      turn = base + 1;
    } else if (right_now && velocity[0] <= 0) {
      turn = base + 3;
    } else if (v[0] == 0 && velocity[0] < 0) {
      turn = base + 2;
    } else if (v[0] == 0 && velocity[0] > 0) {
      turn = base + 4;
    }
    if (turn) set_sprite_script(vm, anm, ctx.rng, *turn);
    velocity = v;
    step = {v[0] * speed, v[1] * speed};
    // Keeps the player inside the 384 by 448 field, with 8 pixels of margin at the sides and 16 at
    // the top and bottom.
    pos[0] = std::clamp(pos[0] + step[0], 8.0f, 376.0f);
    pos[1] = std::clamp(pos[1] + step[1], 16.0f, 432.0f);
    auto box = [&](float side) {
      return PlayerBox{pos[0] - side / 2, pos[1] - side / 2, pos[0] + side / 2, pos[1] + side / 2};
    };
    hit_box = box(sht->hit_size);
    graze_box = box(sht->graze_size);
    item_box = box(sht->item_size);
    // 12. Options.
    for (PlayerOption& o : options) {
      if (o.option_state == 0) continue;
      step_option(*this, o, held, ctx);
      if (o.vm.script) o.vm.run(anm, ctx.rng);
      timer_tick(o.option_timer, speed);
    }
    // 13. A shot burst starts.
    if ((held & 0x01) != 0 && shot_timer.current < 0 && bomb_blocked == 0) shot_timer = Timer::at(0);
    // 14. The gauge over time.
    if (focus_frames >= 30 && bombing == 0 && bomb_blocked == 0) gauge_over_time(*this, ctx);
    // 15. Trail.
    if (velocity[0] != 0.0f || velocity[1] != 0.0f) {
      // Copies from the end toward the front; the other way round, the first entry would overwrite
      // the whole trail.
      for (std::size_t i = PLAYER_TRAIL - 1; i > 0; --i) trail[i] = trail[i - 1];
      trail[0] = pos;
    }
  }

  // 16. The sprite.
  if (vm.script) vm.run(anm, ctx.rng);

  // 17. Shots.
  if ((ctx.flags & 0x400u) == 0) {
    // Existing shots move before new ones are added, so a new shot is first shown at its spawn
    // point.
    move_shots(*this, ctx);
    spawn_shots(*this, ctx);
  }
  // A burst lasts 20 frames; a stopped clock (-1) waits for the shot key.
  if (shot_timer.current >= 0) timer_tick(shot_timer, speed);
  if (shot_timer.current >= 20) shot_timer = Timer::at(-1);
  if (state == player_state::APPEARING || state == player_state::HIT) shot_timer = Timer::at(-1);

  // 18. The gauge sprites leave the bottom-left corner to the player.
  corner_rule(*this, ctx.ascii);

  // 19. The enemy side fills these again.
  homing_target = {PLAYER_UNSET, PLAYER_UNSET, 0.0f};
  // Resetting x is enough, because the shot code tests only aim_target[0] before using the target.
  aim_target[0] = PLAYER_UNSET;
  homing_found = 0;

  // 20. Gauge zones and the aura.
  gauge_zones(*this, ctx);

  // 21.
  stage_frame = base::wrapping_add(stage_frame, 1);
}

}  // namespace velk::core
