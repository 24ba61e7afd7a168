// The player record, shot-type installation, graze and hit, and the damage
// area lists.
#include "velk/core/player/player.hpp"

#include <algorithm>
#include <cmath>

#include "player_internal.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/rank.hpp"
#include "velk/core/world/rng.hpp"
#include "velk/core/world/world_state.hpp"

namespace velk::core {
namespace {

// Applies the shot type's numbers to grazes, hits and area damage. load_shot_type copies one of
// these rows into the run's gauge ranges and star_threshold, so it has to run before graze and
// hit_enemy, which compare the gauge with those ranges. apply_circle_updates feeds queued circles
// into two lists: in_bomb_area tests points against bullet_areas, and hit_enemy adds enemy_areas
// to the damage of overlapping shots. hit and hit_enemy advance the shared GameRng, so changing
// their draws changes later random results.
struct GaugeRow {
  std::int32_t min, max, low, high, low2, high2, star_threshold;
};

// Type 10 is tested before the parity rule because it is even but has its own row. The one-sided
// rows put some thresholds out of reach while the gauge stays in range: types 4, 6 and 8 stop at
// 2000, below both 2001 and 8000.
GaugeRow gauge_row(std::uint8_t type) {
  if (type <= 2) return {-10000, 10000, -8000, 8000, -2000, 2000, 40};
  if (type == 3) return {-5000, 10000, -3000, 8000, -2000, 2000, 40};
  if (type == 10) return {-5000, 5000, -3000, 3000, -2000, 2000, 27};
  if (type % 2 == 0) return {-10000, 2000, -8000, 8000, -2000, 2001, 27};
  return {-2000, 10000, -8000, 8000, -2001, 2000, 40};
}

bool odd_solo(std::uint8_t type) { return type >= 4 && type % 2 == 1; }

using player_detail::add_rank;
using player_detail::start_change;

}  // namespace

// Built once, on the first call. The diagonal speeds are the straight ones divided by the square
// root of 2 (4 / 1.41421 = 2.82843), so a diagonal move covers the same distance.
ShtData default_sht() {
  static const ShtData initial = [] {
    auto f = std::make_shared<formats::ShtFile>();
    f->bombs_per_life = 3.0f;
    f->bomb_allowance = 18;
    f->hit_size = 1.65f;
    f->graze_size = 2.8f;
    f->item_speed = 10.0f;
    f->item_size = 24.0f;
    f->collection_line = 128.0f;
    f->kept_32 = 0;
    f->speed = 4.0f;
    f->focus_speed = 2.0f;
    f->diagonal_speed = 2.8284271f;
    f->focus_diagonal_speed = 1.4142135f;
    f->kept_52 = 0.9f;
    return ShtData(std::move(f));
  }();
  return initial;
}

void check_shot_type(std::uint8_t type) {
  if (type >= SHOT_TYPES) base::panic("shot type 0–11");
}

// Maps x = 0 to -1000, 192 to 0 and 384 to 1000; positions beyond the edges go past those values.
std::int32_t pan_of(float x) {
  return base::saturating_cast<std::int32_t>((x - 192.0f) * 1000.0f / 192.0f);
}

PlayerContext PlayerContext::of(WorldState& s) {
  return PlayerContext{s.anm,
                       s.rng,
                       s.effects,
                       s.se_queue,
                       s.globals.flags,
                       s.rank,
                       s.shared_flag,
                       s.circle_updates,
                       s.bullets ? &s.bullets->items : nullptr,
                       &s.ascii_layer,
                       &s.hud_refresh_lives,
                       &s.hud_refresh_bombs,
                       &s.banner_requests};
}

Player::Player() : sht(default_sht()), sht_focus(default_sht()) {
  vm.reset();
  for (PlayerOption& o : options) o.vm.reset();
  for (AnmVm& b : bomb_vms) b.reset();
  for (BombObject& b : bomb_objects) b.vm.reset();
  for (PlayerShot& s : shots) s.vm.reset();
  events.reserve(16);
}

// Types 0 to 3 let the low bit of kind choose: type 2 gives 4 or 5. From type 4 on kind is
// ignored, so type 8 gives 4 and type 9 gives 5.
std::uint8_t Player::bomb_character_of(std::uint64_t kind) const {
  if (shot_type <= 3) return static_cast<std::uint8_t>(2 * shot_type + (kind & 1));
  return static_cast<std::uint8_t>(shot_type - 4);
}

// A null table is replaced by the default one. The position is carried across the script change,
// and only the option slots named in the switch are written.
void Player::load_shot_type(AnmManager& anm, GameRng& rng, ShtData first, ShtData second, std::uint8_t type,
                            std::uint32_t game_flags) {
  shot_type = type;
  sht = first ? std::move(first) : default_sht();
  sht_focus = second ? std::move(second) : default_sht();
  check_shot_type(type);
  const GaugeRow row = gauge_row(type);
  run.gauge_range = {row.min, row.max};
  run.gauge_range_2 = {row.low, row.high};
  run.gauge_range_3 = {row.low2, row.high2};
  star_threshold = row.star_threshold;

  const std::array<float, 3> keep = vm.position;
  vm.set_script(anm, rng, PLAYER_SPRITE_SLOT, odd_solo(type) ? 5 : 0);
  vm.position = keep;

  pos = {192.0f, 384.0f, 0.49f};
  state = player_state::APPEARING;
  focused = 2;
  state_timer = Timer::at((game_flags & 0x4000u) != 0 ? 10 : 120);

  auto start_option = [&](std::size_t i, std::uint8_t kind) {
    PlayerOption& o = options[i];
    o = PlayerOption{};
    o.vm.reset();
    o.index = i;
    o.kind = kind;
    o.option_state = 1;
  };
  switch (type) {
    case 5: start_option(0, 1); break;
    case 7: start_option(0, 2); break;
    case 9:
      for (std::size_t i = 0; i < 4; ++i) start_option(i, 6);
      break;
    case 10: start_option(2, 7); break;
    case 11:
      start_option(0, 4);
      start_option(1, 4);
      break;
    default: break;
  }
}

// Returns a drop code: 0 for none, 1 for a laser or a graze without full_count, 2 for the odd
// types from 5 up, 3 for the others. The score uses the gauge before this graze raises it, the
// drop test the gauge after: for type 0, 7900 can become 8000 and drop at once.
std::int32_t Player::graze(bool from_laser, bool may_drop, bool full_count, PlayerContext& ctx, float x, float y) {
  graze_count = base::wrapping_add(graze_count, 1);
  play_se(ctx.se_queue, 30, pan_of(x));
  EffectSpawn spark;
  spark.pos = {(x + pos[0]) / 2.0f, (y + pos[1]) / 2.0f, 0.0f};
  spark.kind = 8;
  spark.colour = 0xFFFFFFFFu;
  spark.flag = 1;
  spawn_ring_effect(ctx.effects, ctx.anm, ctx.rng, spark);
  check_shot_type(shot_type);
  if (bombing == 0) {
    const std::int32_t step = run.gauge <= run.gauge_range_2.first ? 3 : run.gauge <= run.gauge_range_3.first ? 2 : 1;
    run.stage_graze = std::min(run.stage_graze + step, 99999);
    run.graze = std::min(run.graze + step, 999999);
  }
  // Six hundredths on the rank, and the same six among the run's points of
  // this frame.
  add_rank(*this, ctx.rank, 6);
  run.frame_points = base::wrapping_add(run.frame_points, 6);
  run.score = base::wrapping_add(run.score, std::int64_t{run.gauge >= run.gauge_range_3.second ? 400 : 200});
  if (bombing == 0 && focus_settled != 0) {
    const std::int32_t g = std::clamp<std::int32_t>(run.gauge + 100, run.gauge_range.first, run.gauge_range.second);
    run.gauge = base::clamp_cast<std::int16_t>(g);
  }
  if (run.gauge < run.gauge_range_2.second || !may_drop) return 0;
  const bool even_solo = shot_type >= 4 && shot_type % 2 == 0 && shot_type != 10;
  if (even_solo) return 0;
  if (from_laser || !full_count) return 1;
  return odd_solo(shot_type) ? 2 : 3;
}

// A player who is not ALIVE is untouched, while an invulnerable one still uses up 16 random draws
// and raises miss_count. Any other hit moves to HIT and opens the window held in bomb_allowance.
void Player::hit(PlayerContext& ctx) {
  if (state != player_state::ALIVE) return;
  ctx.rng.discard(16);
  miss_count = base::wrapping_add(miss_count, 1);
  if (invulnerable != 0) return;
  ctx.freeze = 0;
  ctx.rng.discard(4);
  play_se(ctx.se_queue, 4, pan_of(pos[0]));
  EffectSpawn burst;
  burst.pos = pos;
  burst.kind = 6;
  burst.colour = 0xFFFFFFFFu;
  burst.flag = 1;
  for (int i = 0; i < 16; ++i) spawn_ring_effect(ctx.effects, ctx.anm, ctx.rng, burst);
  state = player_state::HIT;
  state_timer = Timer::at(0);
  if ((ctx.flags & 0x0180u) != 0) {
    bomb_allowance = 2;
    auto_deathbomb = 1;
    hit_this_frame = 1;
    return;
  }
  check_shot_type(shot_type);
  run.gauge = 0;
  std::int32_t w = 2;
  // With 1 bomb n is 2, so the window is 6, or 13 once the star quota is met; 2 bombs give 12 or,
  // capped, 15. A spell doubles it, and types 0, 4 and 5 keep nine tenths, rounded down: 15
  // becomes 13.
  if (run.bombs >= 1.0f) {
    const std::int32_t n = 2 * base::saturating_cast<std::int32_t>(run.bombs);
    w = run.stage_stars < run.star_quota ? 3 * n : 3 * n + 7;
    w = std::min(w, 15);
    if (spell_active != 0) w = std::min(2 * w, 30);
    if (shot_type == 0 || shot_type == 4 || shot_type == 5) w = w * 9 / 10;
  }
  if (run.bombs >= 1.0f) {
    vm.color2 = (vm.color & 0xFF000000u) | 0x00FFFFFFu;
    vm.flags |= anm_flag::USE_COLOR2;
    EffectSpawn marker;
    marker.pos = pos;
    marker.kind = 59;
    marker.colour = 0xFFF0404Fu;
    marker.flag = 1;
    if (Effect* e = spawn_effect(ctx.effects, ctx.anm, ctx.rng, effect_slot::WINDOW_MARKER, marker);
        e != nullptr && e->alive != 0) {
      // The marker fades out over the window.
      e->vm.color_from = e->vm.color;
      e->vm.color_to = e->vm.color & 0x00FFFFFFu;
      start_change(e->vm, anm_interp::ALPHA, std::max(w, 1));
    }
    if (boss_present != 0) ctx.flags |= 0x400u;
  }
  bomb_allowance = w;
  hit_this_frame = 1;
}

// Stops at the first active area holding the point, so overlapping areas count it once. Here dealt
// counts points caught, not damage as in hit_enemy. A circle excludes its rim, a box includes its
// edges.
bool Player::in_bomb_area(float x, float y) {
  for (DamageCircle& a : bullet_areas) {
    if (a.active == 0) continue;
    const float dx = x - a.pos[0];
    const float dy = y - a.pos[1];
    bool inside = false;
    if (a.radius > 0.0f) {
      inside = a.radius * a.radius > dx * dx + dy * dy;
    } else {
      const double c = std::cos(static_cast<double>(a.angle));
      const double s = std::sin(static_cast<double>(a.angle));
      const double u = c * dx + s * dy;
      const double v = -s * dx + c * dy;
      inside = std::fabs(u) <= a.size[0] / 2.0f && std::fabs(v) <= a.size[1] / 2.0f;
    }
    if (inside) {
      area_hit_value = a.hit_value;
      a.dealt = base::wrapping_add(a.dealt, 1);
      return true;
    }
  }
  return false;
}

// Odd list numbers go to enemy_areas, even ones to bullet_areas, but a 2 ends the pass, and the
// requests after it are dropped when the queue is cleared.
void Player::apply_circle_updates(std::vector<AreaRequest>& queue) {
  for (const AreaRequest& r : queue) {
    if (r.list == 2) break;
    add_area((r.list % 2 == 1) ? enemy_areas : bullet_areas, r.circle);
  }
  queue.clear();
}

namespace {

bool boxes_overlap(const std::array<float, 2>& a_lo, const std::array<float, 2>& a_hi, const std::array<float, 2>& b_lo,
                   const std::array<float, 2>& b_hi) {
  return a_lo[0] <= b_hi[0] && a_hi[0] >= b_lo[0] && a_lo[1] <= b_hi[1] && a_hi[1] >= b_lo[1];
}

void spark(EffectManager& effects, AnmManager& anm, GameRng& rng, std::uint8_t kind, const std::array<float, 3>& at) {
  EffectSpawn s;
  s.pos = at;
  s.kind = kind;
  s.colour = 0xFFFFFFFFu;
  s.flag = 1;
  spawn_ring_effect(effects, anm, rng, s);
}

}  // namespace

// When state_timer has not moved since its last step the result is 0 and bombed keeps the caller's
// value. The caller carries star_charge between calls: the shot loop spends what earlier calls
// earned, and this call's share is added after it.
std::int32_t PlayerShots::hit_enemy(Player& p, AnmManager& anm, ItemManager* items, const std::array<float, 3>& enemy_pos,
                                    const std::array<float, 2>& enemy_size, std::int32_t& star_charge, bool& bombed,
                                    EffectManager& effects, GameRng& rng) {
  if (p.state_timer.current == p.state_timer.previous) return 0;
  bombed = false;
  const std::array<float, 2> e_lo = {enemy_pos[0] - enemy_size[0] / 2.0f, enemy_pos[1] - enemy_size[1] / 2.0f};
  const std::array<float, 2> e_hi = {enemy_pos[0] + enemy_size[0] / 2.0f, enemy_pos[1] + enemy_size[1] / 2.0f};
  std::int64_t total = 0;

  for (PlayerShot& s : p.shots) {
    const bool candidate = s.shot_state == 1 || (s.shot_state == 2 && s.shot_kind == 3);
    if (!candidate) continue;
    const std::array<float, 2> s_lo = {s.pos[0] - s.size[0] / 2.0f, s.pos[1] - s.size[1] / 2.0f};
    const std::array<float, 2> s_hi = {s.pos[0] + s.size[0] / 2.0f, s.pos[1] + s.size[1] / 2.0f};
    if (!boxes_overlap(s_lo, s_hi, e_lo, e_hi)) continue;
    const bool odd_age = (s.age.current & 1) != 0;
    if ((s.shot_kind == 4 || s.shot_kind == 5) && odd_age) continue;
    if (s.hit_mode == 1) {
      if (s.shot_state == 1) {
        const std::uint32_t r = rng.next_u32();
        // Has to be read before the script is switched further down. Script 16 gives n = 4 and a
        // width of 80; odd or outside values leave the size alone, but the random draw is still
        // spent.
        const std::int32_t n = static_cast<std::int32_t>(s.vm.script ? s.vm.script->index : 0) - 12;
        static constexpr std::array<float, 5> WIDTHS = {48.0f, 64.0f, 80.0f, 96.0f, 128.0f};
        if (n >= 0 && n <= 8 && n % 2 == 0) {
          const float w = WIDTHS[static_cast<std::size_t>(n / 2)];
          s.size = {w, w};
          // Spreads the direction over a quarter turn, from -135 to -45 degrees, centred on
          // straight up since y grows downward.
          const double a = static_cast<double>(r) * (1.0 / 4294967296.0) * (3.1415927 / 2.0) - 3.0 * 3.1415927 / 4.0;
          const float af = static_cast<float>(a);
          s.velocity = {6.0f * static_cast<float>(std::cos(static_cast<double>(af))),
                        6.0f * static_cast<float>(std::sin(static_cast<double>(af)))};
        }
      } else {
        // Repeat hits land on even ages only, and during a spell only on multiples of 4. Each cuts
        // the damage to a third, never below 1: 30, 10, 3, 1.
        if (odd_age) continue;
        if (p.spell_active != 0 && (s.age.current & 2) != 0) continue;
        s.damage = std::max<std::int16_t>(static_cast<std::int16_t>(s.damage / 3), 1);
        s.velocity = {s.velocity[0] * 0.88f, s.velocity[1] * 0.88f};
      }
      if (s.age.current % 6 == 0) spark(effects, anm, rng, 5, enemy_pos);
    } else if (s.hit_mode == 2) {
      s.hits = base::wrapping_add(s.hits, 1);
      p.spark_counter = static_cast<std::uint8_t>(p.spark_counter + 1);
      if (p.spark_counter % 8 == 0) {
        EffectSpawn sp;
        sp.pos = {s.pos[0], enemy_pos[1], enemy_pos[2]};
        sp.kind = 5;
        sp.colour = 0xFFFFFFFFu;
        spawn_ring_effect(effects, anm, rng, sp);
      }
    }
    std::int32_t d = s.damage;
    if (p.bombing != 0) d = std::max(d / 5, 1);
    // Each full threshold is spent whether or not a star appears: with 40, a charge of 89 leaves
    // 9. The test for a positive threshold keeps the loop from running forever.
    while (p.star_threshold > 0 && star_charge >= p.star_threshold) {
      star_charge -= p.star_threshold;
      if (p.run.gauge <= p.run.gauge_range_2.first && s.star_flag < 0 && items != nullptr) {
        (void)spawn_item(*items, anm, rng, p.state, s.pos, static_cast<std::uint8_t>(ItemKind::Star), p.run.power, 0);
      }
    }
    // Kinds 4, 5 and 6 stay in state 1 and can hit again. The others move to state 2, from which
    // only kind 3 goes on hitting.
    if (s.shot_kind != 4 && s.shot_kind != 5 && s.shot_kind != 6 && s.shot_state == 1) {
      const std::array<float, 3> rotation = s.vm.rotation;
      s.vm.set_script(anm, rng, PLAYER_SPRITE_SLOT, static_cast<std::uint64_t>(std::max(s.anim + 11, 0)));
      s.vm.rotation = rotation;
      spark(effects, anm, rng, 5, s.pos);
      s.pos[2] = 0.1f;
      s.shot_state = 2;
      if (s.shot_kind != 3) s.velocity = {s.velocity[0] * 0.125f, s.velocity[1] * 0.125f};
    }
    total += d;
  }
  // Taken before the areas are added, so only shots earn stars, at most 50 a call.
  star_charge = base::wrapping_add(star_charge, static_cast<std::int32_t>(std::min<std::int64_t>(total, 50)));

  for (DamageCircle& a : p.enemy_areas) {
    if (a.active == 0) continue;
    if (a.period > 0 && a.frames_left % a.period != 0) continue;
    const float dx = enemy_pos[0] - a.pos[0];
    const float dy = enemy_pos[1] - a.pos[1];
    bool hit = false;
    if (a.radius != 0.0f) {
      hit = a.radius * a.radius >= dx * dx + dy * dy;
    } else if (a.angle == 0.0f) {
      const std::array<float, 2> lo = {a.pos[0] - a.size[0] / 2.0f, a.pos[1] - a.size[1] / 2.0f};
      const std::array<float, 2> hi = {a.pos[0] + a.size[0] / 2.0f, a.pos[1] + a.size[1] / 2.0f};
      hit = boxes_overlap(lo, hi, e_lo, e_hi);
    } else {
      const double c = std::cos(static_cast<double>(a.angle));
      const double sn = std::sin(static_cast<double>(a.angle));
      const float u = static_cast<float>(c * dx + sn * dy);
      const float v = static_cast<float>(-sn * dx + c * dy);
      hit = std::fabs(u) <= a.size[0] / 2.0f + enemy_size[0] / 2.0f &&
            std::fabs(v) <= a.size[1] / 2.0f + enemy_size[1] / 2.0f;
    }
    if (!hit) continue;
    a.dealt = base::wrapping_add(a.dealt, a.damage);
    // The area pays only what is left under its cap: with dealt 90, damage 20 and cap 100 it adds
    // 10, and the zeroed damage makes later hits worth nothing.
    if (a.damage_cap > 0 && a.dealt >= a.damage_cap) {
      total += a.damage - (a.dealt - a.damage_cap);
      a.dealt = a.damage_cap;
      a.damage = 0;
    } else {
      total += a.damage;
    }
    if (p.bombing != 0) bombed = true;
    if (a.no_spark == 0) {
      p.spark_counter = static_cast<std::uint8_t>(p.spark_counter + 1);
      if (p.spark_counter % 4 == 0) spark(effects, anm, rng, 3, enemy_pos);
    }
  }
  const std::int32_t t32 = base::clamp_cast<std::int32_t>(total);
  // A gauge in the high range adds 6 percent, rounded down; the 64-bit product cannot overflow
  // before the clamp.
  if (p.run.gauge >= p.run.gauge_range_2.second) return base::clamp_cast<std::int32_t>(std::int64_t{t32} * 106 / 100);
  return t32;
}

}  // namespace velk::core
