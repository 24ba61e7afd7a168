// Items: spawning, the per-frame pass and collection.
#include "velk/core/bullets/item.hpp"

#include <algorithm>
#include <cmath>

#include "bullet_internal.hpp"
#include "player/player_internal.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/rank.hpp"
#include "velk/core/session/run_state.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/world/rng.hpp"
#include "velk/core/session/sound.hpp"

namespace velk::core {
namespace {

// Takes items from a fixed ring of slots, moves them through their flight states and pays the
// player who touches them. An item's state is 0 when falling, 1 when chasing the player, 2 when
// gliding to a target, and 3 or 5 when popping up before a chase. A spawned item enters the active
// list, which update_items walks once a frame; a Pass carries the shared data and pending sound to
// collect, where the reward depends on the kind. Entries are marked as removed during the walk and
// erased after it, which keeps the positions steady.
float random_fraction(GameRng& rng) {
  return static_cast<float>(static_cast<double>(rng.next_u32()) * (1.0 / 4294967296.0));
}

}  // namespace

// Returns the slot, or nothing when x lies more than 64 outside the field or no free slot is
// found. The kind and mode asked for may be replaced on the way.
std::optional<std::size_t> spawn_item(ItemManager& items, AnmManager& anm, GameRng& rng, std::uint8_t player_state,
                                      const std::array<float, 3>& pos, std::uint8_t kind, float power,
                                      std::uint8_t mode) {
  if (pos[0] < -64.0f || pos[0] > 448.0f) return std::nullopt;
  // Ordinary kinds may search the whole ring. Stars look at a single slot and are dropped if it is
  // taken, though the cursor still moves on.
  std::size_t search = ITEM_COUNT;
  // Power items are of no use at full power, so they come out as small point items.
  if ((kind == 0 || kind == 2) && power >= 128.0f) {
    kind = static_cast<std::uint8_t>(ItemKind::PointSmall);
  } else if (kind == static_cast<std::uint8_t>(ItemKind::Star)) {
    mode = 3;
    search = 1;
  } else if (kind == static_cast<std::uint8_t>(ItemKind::GrazeStar)) {
    // A graze star is an ordinary star that starts in state 5; its own kind isn't stored.
    kind = static_cast<std::uint8_t>(ItemKind::Star);
    mode = 5;
    search = 1;
  }
  std::optional<std::size_t> slot;
  for (std::size_t tries = 0; tries < search; ++tries) {
    const std::size_t i = static_cast<std::size_t>(items.spawn_cursor % ITEM_COUNT);
    items.spawn_cursor = (i + 1) % ITEM_COUNT;
    if (items.items[i].alive == 0) {
      slot = i;
      break;
    }
  }
  if (!slot) return std::nullopt;
  Item& it = items.items[*slot];
  it = Item{};
  it.alive = 1;
  it.normal_sprite = 1;
  it.full_value = 0;
  it.kind = kind;
  it.state = mode;
  it.pos = pos;
  it.velocity = {0.0f, -2.2f, 0.0f};
  it.target = {};
  it.timer = Timer::at(0);
  if (mode == 2) {
    const float r1 = random_fraction(rng);
    const float r2 = random_fraction(rng);
    // The target lies between 48 and 336 across and between -64 and 128 down.
    it.target = {48.0f + 288.0f * r1, -64.0f + 192.0f * r2, 0.0f};
    // In state 2 the velocity field holds the starting point, which update_items blends with the
    // target.
    it.velocity = pos;
  } else if (mode == 3 || mode == 5) {
    const float r = random_fraction(rng);
    const float r2 = random_fraction(rng);
    // The sideways speed lies between -0.6 and 0.6 and the upward speed between 2 and 2.2. The
    // order of the two draws matters: swapping them changes the result for a given random state.
    it.velocity = {(2.0f * r2 - 1.0f) * 0.6f, -2.0f - 0.2f * r, 0.0f};
    // In this player state the star falls like a plain item instead of going on to chase.
    if (player_state == 2) {
      it.state = 0;
      it.velocity = {0.0f, -0.9f, 0.0f};
    }
  }
  it.vm.set_script(anm, rng, ITEM_SPRITE_SLOT, ITEM_SCRIPT_BASE + kind);
  it.vm.color = 0xFFFFFFFFu;
  items.active.push_back(static_cast<std::uint16_t>(*slot));
  return slot;
}

}  // namespace velk::core

namespace velk::core {
namespace {

constexpr std::uint32_t WHITE = 0xFFFFFFFFu;
constexpr std::uint32_t YELLOW = 0xFFFFFF00u;
constexpr std::uint32_t LEVEL_UP = 0xFFFFC0A0u;
constexpr float LOST_BELOW = 464.0f;
constexpr std::uint64_t EVENT_FULL_POWER = 257;
constexpr std::uint8_t SPARK_KIND = 8;
constexpr std::uint32_t POINT_SMALL_SCRIPT = 69;

using player_detail::add_rank;

// A negative value (a point item caught far below the line) takes the score
// down to 0 at most.
void add_score(Player& p, std::int64_t tens) {
  std::int64_t& score = p.run.score;
  if (tens >= 0) {
    score = base::wrapping_add(score, tens);
  } else {
    // Scores are kept in tens, so callers pass points / 10. A change of -50 on a score of 30 gives
    // 0, not -20.
    score = score > -tens ? score + tens : 0;
  }
}

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Lives for one update_items call. It refers to the manager, player and context without owning
// them, and the walk plays the sound once at its end.
struct Pass {
  BulletManager& m;
  Player& p;
  PlayerContext& ctx;
  GaugeRecord* gauge;
  float line = 0;
  std::optional<std::uint32_t> sound;

  void small(std::int32_t v, std::uint32_t c, const Item& it) {
    if (ctx.ascii != nullptr) ctx.ascii->popup_small(v, c, it.pos[0], it.pos[1]);
  }
  void large(std::int32_t v, std::uint32_t c, const Item& it) {
    if (ctx.ascii != nullptr) ctx.ascii->popup_large(v, c, it.pos[0], it.pos[1]);
  }

  // The extend of the run, applied to the player's lives and bombs.
  void extend() {
    // The spares receive the writes when the caller has no gauge record or display counters, so an
    // extend works without them.
    GaugeRecord spare_gauge;
    std::uint8_t spare_lives = 0;
    std::uint8_t spare_bombs = 0;
    grant_extend(p.run, ExtendContext{ctx.se_queue, gauge != nullptr ? *gauge : spare_gauge,
                                      ctx.hud_refresh_lives != nullptr ? *ctx.hud_refresh_lives : spare_lives,
                                      ctx.hud_refresh_bombs != nullptr ? *ctx.hud_refresh_bombs : spare_bombs, ctx.rng});
  }

  void gauge_down() {
    gauge_step_down(p.run);
  }

  void full_power(std::size_t collecting) {
    // The slot being collected is passed on so that the conversion leaves it out: its reward is
    // still being worked out.
    m.sweep(ctx.anm, ctx.rng, p, 1);
    p.events.push_back(EVENT_FULL_POWER);
    ItemManager::convert_power_items(m.items, ctx.anm, ctx.rng, collecting, ctx.effects);
  }

  std::int32_t point_base(const Item& it) const {
    const std::int64_t t = p.run.point_value;
    // Smaller y is higher, so an item above the line pays the full value.
    if (line > it.pos[1]) return p.run.point_value;
    const std::int64_t below = base::saturating_cast<std::int32_t>(it.pos[1] - line);
    // Below the line the value starts at half and loses a thousandth per pixel: 50000 caught 100
    // below gives 25000 - 50 * 100 = 20000. Far enough down it turns negative.
    return clamp_i32(t / 2 + (t / -1000) * below);
  }
  // The value doubles while the gauge is at or below the first bound of gauge_range_2, and the
  // result is clamped to 32 bits.
  std::int32_t doubled(std::int32_t v) const { return p.run.gauge_range_2.first >= p.run.gauge ? clamp_i32(std::int64_t{v} * 2) : v; }

  void next_extends() {
    // One item can pass several thresholds, so this repeats until the next one is out of reach.
    // The guard ends it after 64 rounds.
    for (int guard = 0; guard < 64 && p.run.extend_index >= 0 && p.run.point_items >= p.run.next_extend; ++guard) {
      extend();
      p.run.extend_index = base::wrapping_add(p.run.extend_index, 1);
      const std::int32_t i = p.run.extend_index;
      if (p.run.difficulty < 4) {
        static constexpr std::array<std::int32_t, 6> AT = {100, 250, 500, 800, 1100, 9999};
        // The table holds the threshold for the index just reached. Past its end the formula takes
        // over: index 6 gives 6 * 500 + 7499 = 10499.
        p.run.next_extend = i < 6 ? AT[static_cast<std::size_t>(i)] : clamp_i32(std::int64_t{i} * 500 + 7499);
      } else {
        static constexpr std::array<std::int32_t, 3> AT = {200, 666, 9999};
        p.run.next_extend = i < 3 ? AT[static_cast<std::size_t>(i)] : 99999;
      }
    }
  }

  void collect(std::size_t slot) {
    Item& it = m.items.items[slot];
    m.items.collected += 1;
    it.alive = 0;
    switch (it.kind) {
      case 0:
      case 2: {
        // At full power the item pays no score, and kind 0 just adds rank.
        if (p.run.power < 128.0f) {
          const float n = it.kind == 0 ? 1.0f : 8.0f;
          if (it.kind == 0) p.power_flag = 0;
          auto level = [](float power) {
            int l = 0;
            // Counts the thresholds reached, so 47 is level 2 and 48 is level 3. A change of level
            // swaps the number popup for the level-up one and its sound.
            for (float t : {8.0f, 24.0f, 48.0f, 80.0f, 128.0f, 999.0f}) l += t <= power ? 1 : 0;
            return l;
          };
          const int old_level = level(p.run.power);
          p.run.power += n;
          // The discarded numbers move the shared random stream on by a fixed amount. Dropping
          // them would change the random results that follow.
          ctx.rng.discard(4);
          if (p.run.power >= 128.0f) {
            p.run.power = 128.0f;
            ctx.rng.discard(4);
            full_power(slot);
          }
          add_score(p, 1);
          if (level(p.run.power) == old_level) {
            small(10, WHITE, it);
          } else {
            play_se(ctx.se_queue, 31, 0);
            small(-1, LEVEL_UP, it);
          }
        }
        if (it.kind == 0) add_rank(p, ctx.rank, 1);
        break;
      }
      case 1: {
        const std::int32_t t = p.run.point_value;
        std::int32_t v = point_base(it);
        v = doubled((v / 10) * 10);
        // The test comes after the doubling, so an item caught below the line can count as full:
        // with a point value of 50000, 30000 doubled to 60000 does. That brings the yellow popup,
        // more rank and the other sound.
        it.full_value = v >= t ? 1 : 0;
        small(v, v >= t ? YELLOW : WHITE, it);
        add_score(p, v / 10);
        p.point_tally = base::wrapping_add(p.point_tally, 1);
        p.run.stage_point_items = base::wrapping_add(p.run.stage_point_items, 1);
        p.run.point_items = base::wrapping_add(p.run.point_items, 1);
        add_rank(p, ctx.rank, it.full_value != 0 ? 10 : 3);
        // Must follow the point item count raised above, which it compares with the next
        // threshold.
        next_extends();
        p.point_tally2 = base::wrapping_add(p.point_tally2, 1);
        ctx.rng.discard(4);
        break;
      }
      case 3:
        if (p.run.bombs < 8.0f) {
          p.run.bombs += 1.0f;
          ctx.rng.discard(4);
          if (ctx.hud_refresh_bombs != nullptr) *ctx.hud_refresh_bombs = 2;
        }
        add_rank(p, ctx.rank, 5);
        break;
      case 4:
        if (p.run.power < 128.0f) {
          full_power(slot);
          play_se(ctx.se_queue, 31, 0);
          small(-1, LEVEL_UP, it);
        }
        p.run.power = 128.0f;
        ctx.rng.discard(4);
        small(1000, WHITE, it);
        add_score(p, 100);
        break;
      case 5: extend(); break;
      case 6: {
        // Each 40 grazes add 10 to a base of 300, so 400 grazes pay 400. The first case keeps the
        // value from falling below 10.
        const std::int32_t v = p.run.graze < -1199 ? 10 : (p.run.graze / 40) * 10 + 300;
        large(v, WHITE, it);
        add_score(p, v / 10);
        break;
      }
      case 7: {
        // Pays 5 points per point item in steps of 10, at least 100: 90 items give 450. From 2000
        // point items in the stage it is a flat 10000.
        const std::int32_t v = p.run.stage_point_items > 1999 ? 10000 : std::max(100, (p.run.point_items / 2) * 10);
        large(v, p.run.stage_stars < p.run.star_quota ? 0xDFFFFFFFu : 0xDFFFEF80u, it);
        add_score(p, v / 10);
        if (p.run.stage_stars == INT32_MAX) {
          p.run.stage_stars = 0;
        } else {
          p.run.stage_stars += 1;
          add_run_stars(p.run, 1);
          // The tally is tested before it is raised, so every second star adds 10 to the point
          // value.
          if (p.run.star_tally % 2 == 0) p.run.point_value = base::wrapping_add(p.run.point_value, 10);
          p.run.star_tally = base::wrapping_add(p.run.star_tally, 1);
          ctx.rng.discard(4);
        }
        // The bullet task's calc reads and clears this after the update, and feeds the bonus
        // gauges from it.
        p.stars_this_frame = base::wrapping_add(p.stars_this_frame, 1);
        if (m.items.star_gauge_lock <= 0 && p.bombing == 0) {
          if (p.focused != 0) {
            // std::clamp is undefined when its lower bound is above the upper one, so that case
            // stops here.
            if (p.run.gauge_range.first > p.run.gauge_range.second) base::panic("gauge range minimum above maximum");
            p.run.gauge = static_cast<std::int16_t>(std::clamp<std::int32_t>(p.run.gauge + 111, p.run.gauge_range.first, p.run.gauge_range.second));
          } else {
            gauge_down();
          }
        }
        break;
      }
      case 8: {
        const std::int32_t t = p.run.point_value;
        std::int32_t v = (point_base(it) / 10) * 10;
        // Pays a tenth of what a point item would: a point value of 50000 above the line gives
        // 5000 before any doubling. The popup's limit is scaled the same way.
        v = doubled((v / 100) * 10);
        small(v, v < (t / 100) * 10 ? WHITE : YELLOW, it);
        add_score(p, v / 10);
        break;
      }
      default: break;
    }
    // Sound 44 wins: once a full-value item was caught in this walk, later items can't turn it
    // back to 21.
    sound = (sound == 44u || it.full_value != 0) ? 44u : 21u;
  }
};

}  // namespace

// Turns the live power items into small point items where they are, keeping their list entries and
// flight state.
void ItemManager::convert_power_items(ItemManager& items, AnmManager& anm, GameRng& rng, std::size_t collecting,
                                      EffectManager& effects) {
  for (const std::uint16_t s : items.active) {
    if (s >= ITEM_COUNT || s == collecting) continue;
    Item& it = items.items[s];
    if (it.alive == 0 || (it.kind != 0 && it.kind != 2)) continue;
    it.kind = static_cast<std::uint8_t>(ItemKind::PointSmall);
    // Items that are falling or rising slower than 0.5 get a small lift; faster ones keep their
    // speed.
    if (it.velocity[1] > -0.5f) it.velocity = {0.0f, -0.5f, 0.0f};
    EffectSpawn spark;
    spark.pos = it.pos;
    spark.kind = SPARK_KIND;
    spawn_ring_effect(effects, anm, rng, spark);
    it.vm.reset();
    it.vm.set_script(anm, rng, ITEM_SPRITE_SLOT, POINT_SMALL_SCRIPT);
    it.vm.flags |= bullet_detail::VM_SPRITE_CHANGED;
  }
}

namespace bullet_detail {

void update_items(BulletManager& m, Player& p, PlayerContext& ctx, GaugeRecord* gauge) {
  check_shot_type(p.shot_type);
  ItemManager& items = m.items;
  const formats::ShtFile& plain = *p.sht;
  const formats::ShtFile& current = (p.focused == 1 && p.sht_focus) ? *p.sht_focus : plain;
  (void)current;
  const float g = ctx.anm.speed;
  // The shot files carry one item value, the attraction speed; items fall
  // and glide at the game speed.
  const float k = g;
  const float h = plain.item_size / 2.0f;
  Pass pass{m, p, ctx, gauge, plain.collection_line, std::nullopt};
  std::uint64_t live = 0;
  // The count is fixed before the walk, so items added during it wait for the next frame. Access
  // by index also stays valid if the list grows.
  const std::size_t count = items.active.size();
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint16_t slot = items.active[n];
    if (slot == ITEM_REMOVED || slot >= ITEM_COUNT) continue;
    Item& it = items.items[slot];
    if (it.alive == 0) continue;
    live += 1;
    bool move = false;
    bool check = false;
    auto attract = [&] {
      it.state = 1;
      // With the player appearing or hit, the item gives up the chase and drops from a small
      // upward speed.
      if (p.state == player_state::APPEARING || p.state == player_state::HIT) {
        it.velocity[1] = -0.7f;
        it.state = 0;
        move = true;
        return;
      }
      const float dx = p.pos[0] - it.pos[0];
      const float dy = p.pos[1] - it.pos[1];
      const double a = (dx == 0.0f && dy == 0.0f) ? 1.5707963267948966 : std::atan2(static_cast<double>(dy), static_cast<double>(dx));
      const float af = static_cast<float>(a);
      const double sp = static_cast<double>(plain.item_speed);
      it.velocity = {static_cast<float>(std::cos(static_cast<double>(af)) * sp),
                     static_cast<float>(std::sin(static_cast<double>(af)) * sp), 0.0f};
      // The chase moves the item itself and sets check, not move, so the shared fall step below
      // doesn't add gravity to it.
      it.pos[0] += it.velocity[0] * g;
      it.pos[1] += it.velocity[1] * g;
      it.pos[2] += it.velocity[2] * g;
      check = true;
    };
    switch (it.state) {
      case 1: attract(); break;
      case 2: {
        const std::int32_t t = it.timer.current;
        if (t < 60) {
          const float f = static_cast<float>(t) / 60.0f;
          // A straight blend over 60 ticks: at tick 30 the item is halfway between start and
          // target. At tick 60 it starts to fall from rest.
          for (int c = 0; c < 3; ++c) it.pos[c] = it.velocity[c] * (1.0f - f) + it.target[c] * f;
          check = true;
        } else {
          if (t == 60) {
            it.state = 0;
            it.velocity = {};
          }
          move = true;
        }
        break;
      }
      case 3:
        it.velocity[1] += 0.05f * g;
        // The star chases once it stops rising, or at once when the player's shot timer is
        // negative.
        if (it.velocity[1] > 0.0f || p.shot_timer.current < 0) it.state = 1;
        if (p.state == player_state::HIT) {
          it.state = 0;
          it.velocity = {0.0f, -0.7f, 0.0f};
        }
        move = true;
        break;
      case 5:
        it.velocity[1] += 0.05f * g;
        // While rising, state 5 sets neither move nor check, so the star can't be collected and
        // gets no fall step until it turns down.
        for (int c = 0; c < 3; ++c) it.pos[c] += it.velocity[c] * k;
        if (it.velocity[1] > 0.0f) {
          it.state = 1;
          if (p.state == player_state::HIT) {
            it.state = 0;
            it.velocity = {0.0f, -0.7f, 0.0f};
          }
          move = true;
        }
        break;
      default:
        // A player above the collection line draws in falling items at full power, when focused,
        // or with shot type 1 or 6.
        if (pass.line > p.pos[1] && (p.run.power >= 128.0f || p.focused != 0 || p.shot_type == 1 || p.shot_type == 6)) {
          attract();
        } else {
          it.velocity[0] = 0.0f;
          it.velocity[2] = 0.0f;
          it.velocity[1] = std::max(it.velocity[1], -2.2f);
          move = true;
        }
        break;
    }
    if (move) {
      for (int c = 0; c < 3; ++c) it.pos[c] += it.velocity[c] * k;
      // The fall speed grows by 0.03 a frame at normal speed and stops at 3.
      it.velocity[1] = it.velocity[1] < 3.0f ? it.velocity[1] + 0.03f * k : 3.0f;
      // Just falling items are lost, 16 below the field, and that costs rank. Chasing items may
      // pass this limit.
      if (it.state == 0 && it.pos[1] > LOST_BELOW) {
        add_rank(p, ctx.rank, -3);
        it.alive = 0;
        items.active[n] = ITEM_REMOVED;
        continue;
      }
      // State 3 can't be collected yet; it must first turn into a chase or a fall.
      check = it.state != 3;
    }
    if (check && (p.state == player_state::ALIVE || p.state == player_state::PROTECTED || p.state == 4)) {
      const PlayerBox& box = p.item_box;
      const bool hit = !(it.pos[0] + h < box[0] || it.pos[0] - h > box[2] || it.pos[1] + h < box[1] ||
                         it.pos[1] - h > box[3]);
      if (hit) {
        // The entry is marked before the reward runs, as the reward can work through this same
        // list.
        items.active[n] = ITEM_REMOVED;
        pass.collect(slot);
        continue;
      }
    }
    timer_tick(it.timer, g);
    it.vm.run(ctx.anm, ctx.rng);
  }
  // Also drops entries whose item died without being marked.
  std::erase_if(items.active, [&](std::uint16_t s) { return s == ITEM_REMOVED || s >= ITEM_COUNT || items.items[s].alive == 0; });
  // Counts the items alive when the walk reached them, so those lost or collected in this frame
  // are still included.
  items.live_count = live;
  // Many items in one frame make a single sound.
  if (pass.sound) play_se(ctx.se_queue, *pass.sound, 0);
  if (items.star_gauge_lock > 0) items.star_gauge_lock -= 1;
}

}  // namespace bullet_detail

}  // namespace velk::core
