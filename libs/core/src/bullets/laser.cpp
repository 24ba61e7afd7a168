// Lasers: the per-frame pass (growth, the warning, active and fading
// phases, the hit and graze tests), the cancel that ends them and the
// player's beam test.
#include <algorithm>
#include <cmath>

#include "bullet_internal.hpp"
#include "velk/base/cast.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/rng.hpp"

namespace velk::core {

using namespace bullet_detail;

namespace {

// Items dropped along one cancelled laser: the item pool's size is the most
// that can stay, and a beam of absurd length must not loop for long.
constexpr std::int32_t MAX_ITEMS_PER_LASER = static_cast<std::int32_t>(ITEM_COUNT);

// The player's position in the beam's own axes: u runs along the beam and v across it, so a tilted
// laser can be tested as an upright box.
struct BeamFrame {
  float u = 0;
  float v = 0;
  float half = 0;  // the player's square half-side
};

// Turns the player about the pivot by -angle. With the pivot at (100, 100), a quarter-turn angle
// and the player at (100, 150), u is 150 and v is 100: 50 along the beam, on its axis. The pivot
// is added back, so box centres must be given as pivot plus distance.
BeamFrame beam_frame(const Player& p, const std::array<float, 3>& pivot, float angle) {
  const float k = dcos(-angle);
  const float m = dsin(-angle);
  const float dx = p.pos[0] - pivot[0];
  const float dy = p.pos[1] - pivot[1];
  BeamFrame f;
  f.u = dx * k - dy * m + pivot[0];
  f.v = dx * m + dy * k + pivot[1];
  f.half = (p.hit_box[2] - p.hit_box[0]) / 2.0f;
  return f;
}

// ex and ey are half sizes, and edges that just touch count as an overlap.
bool overlaps(const BeamFrame& f, float cx, float cy, float ex, float ey) {
  return !(f.u + f.half < cx - ex || f.u - f.half > cx + ex || f.v + f.half < cy - ey || f.v - f.half > cy + ey);
}

// Phases 0 and 2: a narrower box and no graze.
void phase_test(const Laser& l, Player& p, PlayerContext& ctx, float length, float hit_length) {
  const BeamFrame f = beam_frame(p, l.origin, l.angle);
  const float q = (l.laser_flags & 1u) != 0 ? hit_length : l.current_width / 2.0f;
  // The half size across is width / 4, so a beam 16 wide hurts only in its middle 8.
  if (overlaps(f, l.origin[0] + l.start + length / 2.0f, l.origin[1], q / 2.0f, l.width / 4.0f)) p.hit(ctx);
}

}  // namespace

// The extents are full sizes and are halved here. A hit returns 0 at once, so one call never both
// hits and grazes; otherwise the result is the graze count that update_lasers turns into items.
std::int32_t Player::laser_hit_test(PlayerContext& ctx, const std::array<float, 2>& centre,
                                    const std::array<float, 2>& extents, const std::array<float, 3>& pivot,
                                    bool graze_allowed, bool may_drop, bool full_count, float angle) {
  const BeamFrame f = beam_frame(*this, pivot, angle);
  const float ex = extents[0] / 2.0f;
  const float ey = extents[1] / 2.0f;
  if (overlaps(f, centre[0], centre[1], ex, ey)) {
    hit(ctx);
    return 0;
  }
  if (graze_allowed && overlaps(f, centre[0], centre[1], ex + 48.0f, ey + 48.0f) && state != player_state::APPEARING &&
      state != player_state::HIT) {
    return graze(true, may_drop, full_count, ctx, pos[0], pos[1]);
  }
  return 0;
}

// Cancelling frees nothing: the laser is moved to its fading phase and update_lasers ends it.
// Lasers with flag 4 resist unless force is set or the mode is 4.
void BulletManager::cancel_lasers(AnmManager& anm, GameRng& rng, std::uint8_t player_state, std::int32_t mode,
                                  bool drop_items, float power, bool force) {
  for (Laser& l : lasers.taken()) {
    if (l.alive != 1) continue;
    if (!(force || mode == 4 || (l.laser_flags & 4u) == 0)) continue;
    // A laser already fading is not restarted and drops no items a second time.
    if (l.phase < 2) {
      l.phase = 2;
      l.timer = Timer::at(0);
      // The fade narrows from width, so a laser cancelled while still a thin 1.2 line must not
      // swell to its full width first.
      l.width = l.current_width;
      if (drop_items) {
        if (force) spawn_item(items, anm, rng, player_state, l.origin, 6, power, 1);
        const float dx = dcos(l.angle);
        const float dy = dsin(l.angle);
        float d = l.start;
        // One item per 32 units from the tail: a beam from 0 to 100 drops four, at 0, 32, 64 and
        // 96.
        for (std::int32_t k = 0; k < MAX_ITEMS_PER_LASER && d < l.end; ++k) {
          const std::array<float, 3> at = {l.origin[0] + dx * d, l.origin[1] + dy * d, l.origin[2]};
          spawn_item(items, anm, rng, player_state, at, 6, power, 1);
          d += 32.0f;
        }
      }
    }
    // The fading test runs while t < hit_until, so 0 makes the beam harmless from here on, also
    // when it was already fading.
    l.hit_until = 0;
  }
}

namespace bullet_detail {

// Each laser grows, then passes its phase blocks in order, so one frame can carry it from warning
// through active to fading. The timer ticks last, and only for a laser still alive.
void update_lasers(BulletManager& m, Player& p, PlayerContext& ctx) {
  AnmManager& anm = ctx.anm;
  const float g = anm.speed;
  for (Laser& l : m.lasers.taken()) {
    if (l.alive != 1) continue;
    l.end += l.speed * g;
    float length = l.end - l.start;
    // The tail follows once the beam is at full length: with a maximum of 100 and end at 104,
    // start becomes 4.
    if (length > l.max_length) l.start = l.end - l.max_length;
    l.start = std::max(l.start, 0.0f);
    length = l.end - l.start;
    // A beam that has left its origin hurts along 70% of its length, about the same centre: 15
    // units are spared at each end of 100.
    const float hit_length = l.start > 0.0f ? length * 0.7f : length;
    const auto size = l.beam_vm.sprite_size;
    if (size[0] != 0.0f && size[1] != 0.0f) l.beam_vm.scale = {l.width / size[0], length / size[1]};
    l.beam_vm.rotation[2] = wrap_angle(l.angle + HALF_PI);
    l.beam_vm.flags |= anm_flag::ROTATION_CHANGED | anm_flag::SCALE_CHANGED;
    const bool alpha_style = (l.laser_flags & 1u) != 0;
    std::int32_t t = l.timer.current;
    float tf = timer_value(l.timer);
    std::int32_t grazes = 0;
    if (l.phase == 0) {
      if (alpha_style) {
        set_alpha(l.beam_vm, l.warn_frames <= 0
                                 ? 255
                                 : std::min(255, base::saturating_cast<std::int32_t>(tf * 255.0f /
                                                                                     static_cast<float>(l.warn_frames))));
      } else {
        const std::int32_t lead = std::min(l.warn_frames, 30);
        // Thin until the last 30 warning frames at most. With warn_frames at 0 or below, t = 0
        // takes this branch, so the division below never sees 0.
        l.current_width = t <= l.warn_frames - lead
                              ? 1.2f
                              : l.width * tf / static_cast<float>(l.warn_frames);
        l.beam_vm.scale[0] = l.current_width / 16.0f;
      }
      if (t >= l.hit_from) phase_test(l, p, ctx, length, hit_length);
      if (t >= l.warn_frames) {
        l.phase = 1;
        l.timer = Timer::at(0);
        l.current_width = l.width;
        // t and tf are copies of the timer, so they must be reset with it: the next block reads
        // them in this same frame.
        t = 0;
        tf = 0.0f;
      }
    }
    if (l.phase == 1) {
      grazes = p.laser_hit_test(ctx, {l.origin[0] + l.start + length / 2.0f, l.origin[1]}, {hit_length, l.width / 2.0f},
                                l.origin, t % 20 == 0, true, true, l.angle);
      if (t >= l.active_frames) {
        l.phase = 2;
        l.timer = Timer::at(0);
        t = 0;
        tf = 0.0f;
        // No fade means the laser ends now; the alive check below then skips the fading block.
        if (l.fade_frames == 0) l.alive = 0;
      }
    }
    if (l.phase == 2 && l.alive == 1) {
      if (alpha_style) {
        // Fades out from opaque to nothing over the fade frames.
        set_alpha(l.beam_vm, l.fade_frames <= 0
                                 ? 0
                                 : 255 - base::saturating_cast<std::int32_t>(tf * 255.0f /
                                                                             static_cast<float>(l.fade_frames)));
      } else if (l.fade_frames > 0) {
        // Linear: width 16 with 20 fade frames is 12 wide at frame 5.
        l.current_width = l.width - tf * l.width / static_cast<float>(l.fade_frames);
        l.beam_vm.scale[0] = l.current_width / 16.0f;
      }
      if (t < l.hit_until) phase_test(l, p, ctx, length, hit_length);
      if (t >= l.fade_frames) l.alive = 0;
    }
    if (l.alive == 1) {
      if (l.start >= 640.0f) {
        l.alive = 0;
      } else {
        timer_tick(l.timer, g);
        l.beam_vm.run(anm, ctx.rng);
      }
    }
    if (p.hit_this_frame != 0) {
      p.hit_this_frame = 0;
      release_attracted_items(m.items);
    }
    for (std::int32_t k = 0; k < grazes; ++k) {
      spawn_item(m.items, anm, ctx.rng, p.state, p.pos, static_cast<std::uint8_t>(ItemKind::GrazeStar), p.run.power, 0);
    }
  }
}

}  // namespace bullet_detail

}  // namespace velk::core
