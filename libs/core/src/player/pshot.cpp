// The player's shots: spawning from the shot file's levels, the movement
// types (straight, homing, falling, the beam) and leaving the field.
#include <algorithm>
#include <cmath>

#include "player_internal.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/area.hpp"

namespace velk::core::player_detail {
namespace {

// In slow motion the whole count can stay the same for several frames. Testing for a change keeps
// work tied to a count from being repeated on each of them.
bool timer_advanced(const Timer& t) { return t.current != t.previous; }

// Focus 2 matches neither real focus value, so a freed slot cannot be taken for a beam that still
// fits.
void free_beam_slot(BeamSlot& b) {
  b.active = 0;
  b.focus = 2;
  b.word = 0;
}

// The caller must pass a free slot, since the whole entry is overwritten. Spawn modes then adjust
// the stored shot, so this sets just the straight flight taken from the record.
void spawn_one(Player& p, PlayerContext& ctx, std::size_t slot, const formats::ShotRecord& r) {
  const std::int16_t sound = as_i16(r.sound);
  if (sound >= 0) play_se(ctx.se_queue, static_cast<std::uint32_t>(sound), pan_of(p.pos[0]));
  std::array<float, 2> origin = {p.pos[0], p.pos[1]};
  if (r.origin >= 1 && r.origin <= 4) {
    const PlayerOption& o = p.options[r.origin - 1u];
    origin = {o.option_pos[0], o.option_pos[1]};
  }
  PlayerShot s;
  s.pos = {origin[0] + r.offset[0], origin[1] + r.offset[1], 0.495f};
  s.size = r.size;
  s.velocity = {r.speed * dcos(r.angle), r.speed * dsin(r.angle)};
  s.speed = r.speed;
  s.angle = r.angle;
  s.age = Timer::at(0);
  s.move_type = r.move_type;
  s.kept = r.kept;
  s.hit_mode = r.hit_mode;
  s.damage = as_i16(r.damage);
  s.shot_kind = r.shot_kind;
  s.beam_slot = shot_phase(r);
  s.anim = as_i16(r.anim);
  s.star_flag = as_i16(r.star_flag);
  s.origin = r.origin;
  // Decided at the moment of spawning, so later gauge changes do not alter a shot already in
  // flight.
  s.gauge_mark = (s.star_flag > 0 && p.run.gauge >= p.run.gauge_range_2.second) ? 1 : 0;
  s.shot_state = 1;
  s.spawn_focus = p.focused;
  s.vm.reset();
  // Scripts start at 10, so anim 3 uses script 13. The floor at 0 keeps a negative sum from
  // turning into a huge unsigned number.
  const std::int32_t script = std::int32_t{s.anim} + 10;
  s.vm.set_script(ctx.anm, ctx.rng, PLAYER_SPRITE_SLOT, static_cast<std::uint64_t>(script > 0 ? script : 0));
  s.vm.flags |= 0x2000u;
  p.shots[slot] = s;
}

void aim(PlayerShot& s, float angle, float speed) {
  s.angle = angle;
  s.speed = speed;
  s.velocity = {speed * dcos(angle), speed * dsin(angle)};
}

const formats::ShtLevel* pick_level(const Player& p, const formats::ShtFile& data, std::size_t& index) {
  // From bomb count 60 on, these types use level 6 or 7, chosen by bit 1 of the bomb kind. If the
  // file has too few levels, the choice falls through to power.
  const bool special = p.bombing != 0 && p.bomb_timer.current >= 60 &&
                       ((p.shot_type == 2 && (p.bomb_kind & 1) != 0) || p.shot_type == 9);
  if (special) {
    const std::size_t want = (p.bomb_kind & 2) ? 7 : 6;
    if (want < data.levels.size()) {
      index = want;
      return &data.levels[want];
    }
  }
  const std::int32_t power = base::saturating_cast<std::int32_t>(p.run.power);
  for (std::size_t i = 0; i < data.levels.size(); ++i) {
    // Takes the first level whose value is above the whole part of power, so the levels must be in
    // rising order. With values 8, 16 and 32, a power of 16.5 picks 32. If none is higher, no
    // shots are fired.
    if (data.levels[i].value > power) {
      index = i;
      return &data.levels[i];
    }
  }
  return nullptr;
}

}  // namespace

void spawn_shots(Player& p, PlayerContext& ctx) {
  if (p.stage_frame < 20 || p.shot_timer.current < 0) return;
  if (p.bombing != 0 && p.bomb_kind == bomb_kind::DISSOLVE) return;
  // Records fire on exact counts, so a count that slow motion holds for several frames must be
  // handled once.
  if (!timer_advanced(p.shot_timer)) return;
  const std::uint8_t type = p.shot_type;
  if (p.bombing != 0 && (type == 1 || type == 6 || type == 7)) return;
  const ShtData& data = p.focused == 1 ? p.sht_focus : p.sht;
  if (!data) return;
  std::size_t level_index = 0;
  const formats::ShtLevel* level = pick_level(p, *data, level_index);
  if (level == nullptr) return;
  const std::int32_t now = p.shot_timer.current;
  std::size_t next = 0;
  for (std::size_t ri = 0; ri < level->records.size(); ++ri) {
    const formats::ShotRecord& r = level->records[ri];
    while (next < PLAYER_SHOTS && p.shots[next].shot_state != 0) ++next;
    // With no free slot left, the remaining records are dropped for this frame. The search goes on
    // from the last slot used, because those before it are taken.
    if (next >= PLAYER_SHOTS) return;
    const std::int16_t interval = shot_interval(r);
    const std::int16_t phase = shot_phase(r);
    // Interval 5 with phase 2 fires at counts 2, 7, 12 and 17 of a 20-count burst. Testing the
    // interval first avoids a modulo by zero.
    const bool on_time = interval > 0 && now % interval == phase;
    const std::int32_t mode = r.spawn_mode;
    // Beam records reuse the timing fields: phase names the beam slot and interval gives the
    // number of damage areas.
    if (mode == 4) {
      if (p.bombing != 0 || (ctx.flags & 0x2000u) != 0) continue;
      BeamSlot& b = p.beam_slots[static_cast<std::size_t>(std::clamp<std::int16_t>(phase, 0, 2))];
      if (b.active != 0) {
        // A beam goes on while its level, record and focus still match. Otherwise its sprite is
        // told to end and the slot is freed, and the replacement starts on a later pass.
        if (b.level == level_index && b.record == ri && b.focus == p.focused) continue;
        if (b.shot < PLAYER_SHOTS) p.shots[b.shot].vm.pending_interrupt = 1;
        free_beam_slot(b);
        continue;
      }
      spawn_one(p, ctx, next, r);
      PlayerShot& s = p.shots[next];
      s.beam_slot = std::clamp<std::int16_t>(phase, 0, 2);
      s.beam_areas = interval;
      // Unset positions are skipped by beam, so no damage area appears until the beam has real
      // positions behind it.
      for (auto& seg : s.segments) seg = {PLAYER_UNSET, 0.0f, 0.0f};
      s.pos[0] = PLAYER_UNSET;
      b = BeamSlot{1, next, level_index, ri, p.focused, 999};
      ++next;
      continue;
    }
    if ((mode == 2 || mode == 3 || mode == 8) && p.bombing != 0) continue;
    if (!on_time) continue;
    spawn_one(p, ctx, next, r);
    PlayerShot& s = p.shots[next];
    switch (mode) {
      case 1:
        if (p.locked_enemy) {
          // The added PI / 2 cancels a record angle of -PI / 2, straight up, so such a shot flies
          // right at the enemy and other angles fan out around that line.
          aim(s, wrap_angle(datan2(p.locked_pos[1] - s.pos[1], p.locked_pos[0] - s.pos[0]) + r.angle + PI / 2),
              r.speed * 1.5f);
        }
        break;
      case 5:
        if (p.aim_target[0] > -100.0f) {
          aim(s, wrap_angle(datan2(p.aim_target[1] - s.pos[1], p.aim_target[0] - s.pos[0])), r.speed * 1.5f);
        }
        break;
      case 6: aim(s, wrap_angle(p.shot_angle + r.angle + PI / 2), s.speed); break;
      case 7: {
        const std::uint32_t v = ctx.rng.next_u32();
        // Maps the random number to -1..1 and then to 3.75 degrees either side of straight up.
        const double a = (static_cast<double>(v) * (1.0 / 2147483648.0) - 1.0) * 3.1415927 / 48.0 - 3.1415927 / 2.0;
        aim(s, wrap_angle(static_cast<float>(a)), s.speed);
        break;
      }
      case 8: aim(s, wrap_angle(p.options[2].angle2 + r.angle), s.speed); break;
      default: break;
    }
    ++next;
  }
}

namespace {

void homing(Player& p, PlayerShot& s) {
  if (s.shot_state == 1 && p.homing_target[0] > -100.0f) {
    // Steering lasts through age 39; with a target still present after that, the shot flies
    // straight on at its last velocity.
    if (s.age.current <= 39 && timer_advanced(s.age)) {
      const float step = s.speed * 0.25f;
      const float dx = p.homing_target[0] - s.pos[0];
      const float dy = p.homing_target[1] - s.pos[1];
      const float len = std::sqrt(dx * dx + dy * dy);
      // Makes the added pull as long as a quarter of the speed. At speed 8 and distance 100, div
      // is 50 and the pull is 2 long; nearer than one step, div stays 1 so the pull is no longer
      // than the distance.
      const float div = std::max(step != 0.0f ? len / step : 1.0f, 1.0f);
      const std::array<float, 2> v = {s.velocity[0] + dx / div, s.velocity[1] + dy / div};
      const float vlen = std::max(std::sqrt(v[0] * v[0] + v[1] * v[1]), 0.000001f);
      s.speed = std::clamp(vlen, 1.0f, 10.0f);
      s.velocity = {v[0] * s.speed / vlen, v[1] * s.speed / vlen};
    }
  } else if (s.shot_state == 1 && s.speed < 10.0f) {
    // Without a target the shot keeps its direction and gains a third of a pixel per frame until
    // it reaches 10. The floor on the length avoids dividing by zero.
    const float vlen = std::max(std::sqrt(s.velocity[0] * s.velocity[0] + s.velocity[1] * s.velocity[1]), 0.000001f);
    s.speed += 1.0f / 3.0f;
    s.velocity = {s.velocity[0] * s.speed / vlen, s.velocity[1] * s.speed / vlen};
  }
  s.angle = datan2(s.velocity[1], s.velocity[0]);
}

// Returns false when the beam shot is freed.
bool beam(Player& p, std::size_t index, PlayerShot& s, PlayerContext& ctx) {
  BeamSlot& b = p.beam_slots[static_cast<std::size_t>(std::clamp<std::int16_t>(s.beam_slot, 0, 2))];
  const bool lost = b.active == 0 || b.shot != index || p.bomb_blocked != 0 || p.shot_timer.current < 0 ||
                    (ctx.flags & 0x2000u) != 0 || p.state == player_state::HIT || p.bombing != 0;
  if (lost) {
    s.vm.pending_interrupt = 1;
    // Move type 0 turns it into a plain shot that lasts until its script ends or it leaves the
    // field, so true is returned. The slot is freed only if it still belongs to this shot and not
    // to a newer beam.
    s.move_type = 0;
    if (b.active != 0 && b.shot == index) free_beam_slot(b);
    return true;
  }
  const PlayerOption& o = p.options[0];
  if (o.option_state == 0) {
    free_beam_slot(b);
    s.shot_state = 0;
    return false;
  }
  const std::int32_t areas = std::min(std::max(s.beam_areas, 0), 16);
  for (std::int32_t k = 0; k < areas; ++k) {
    // Takes every second stored position, so 16 areas reach back to segment 30.
    const auto& seg = s.segments[static_cast<std::size_t>(2 * k)];
    if (seg[0] < -900.0f) continue;
    DamageCircle a;
    a.pos = {seg[0], seg[1]};
    a.size = {16.0f, 448.0f};
    a.hit_value = 6;
    a.damage = 1;
    a.period = 1;
    a.no_spark = 1;
    add_area(p.enemy_areas, a);
  }
  // Shifts the history from the back so nothing is overwritten early. Each position also rises by
  // 1 pixel per frame, and the last frame's position is stored before the new one is set.
  for (std::size_t k = BEAM_SEGMENTS - 1; k > 0; --k) {
    s.segments[k] = s.segments[k - 1];
    s.segments[k][1] -= 1.0f;
  }
  s.segments[0] = s.pos;
  // The centre lies 208 pixels above the option, so the 448-pixel beam runs from 16 below it to
  // 432 above.
  s.pos = {o.option_pos[0], o.option_pos[1] - 208.0f, 0.44f};
  s.size[1] = 448.0f;
  s.vm.color = (s.vm.color & 0xFF000000u) | (p.run.gauge >= p.run.gauge_range_2.second ? 0xFFD0B0u : 0xFFFFFFu);
  return true;
}

}  // namespace

void move_shots(Player& p, PlayerContext& ctx) {
  const float speed = ctx.anm.speed;
  for (std::size_t i = 0; i < PLAYER_SHOTS; ++i) {
    PlayerShot& s = p.shots[i];
    if (s.shot_state == 0) continue;
    switch (s.move_type) {
      case 1: homing(p, s); break;
      case 3:
        if (s.shot_state == 1) {
          const float r = random_fraction(ctx.rng);
          s.velocity[1] -= 0.27f + r * 0.1f;
        }
        break;
      case 5:
        if (!beam(p, i, s, ctx)) continue;
        break;
      default: break;
    }
    s.pos[0] += s.velocity[0] * speed;
    s.pos[1] += s.velocity[1] * speed;
    if (s.shot_kind != 4 && s.shot_kind != 5) {
      const float hx = s.size[0] / 2.0f, hy = s.size[1] / 2.0f;
      // A shot goes once its whole sprite is outside the field: 16 pixels wide, it stays at x = -8
      // and is freed just beyond. Kinds 4 and 5 skip this test and end with their script.
      if (s.pos[0] + hx < 0.0f || s.pos[0] - hx > 384.0f || s.pos[1] + hy < 0.0f || s.pos[1] - hy > 448.0f) {
        s.shot_state = 0;
        continue;
      }
    }
    // A true result from the script means it has ended, which frees the slot for spawn_shots in
    // the same frame.
    if (!s.vm.script || s.vm.run(ctx.anm, ctx.rng)) {
      s.shot_state = 0;
      continue;
    }
    timer_tick(s.age, speed);
  }
}

}  // namespace velk::core::player_detail
