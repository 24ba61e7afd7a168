// The HUD's draw step (task kind 10, draw chain): the stage-clear tally, the
// boss timer with its warning ticks, the linked-enemy count, the panel's
// numbers and the sliding notices as text lines, and the matrices of the
// stage-change picture sprites. The sprites are drawn by the HUD emitter.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/text_list.hpp"
#include "velk/core/world/world.hpp"
#include "world/text_pool.hpp"
#include "overlay_util.hpp"

namespace velk::core {
namespace {

using overlay::FLAG_PRACTICE_RUN;
using overlay::need_player;
// Suppresses the linked-enemy count in draw_linked_count while set.
constexpr std::uint32_t FLAG_NO_COUNT = 1u << 10;
// The linked enemies are counted along the chain at most this far, so a
// chain that loops back on itself ends.
constexpr std::int32_t LINK_WALK_LIMIT = 481;

constexpr std::array<const char*, 6> RANK_LINES = {"Easy Rank    *0.5", "Normal Rank  *1.0", "Hard Rank    *1.2",
                                                   "Lunatic Rank *1.5", "Extra Rank   *2.0", "Phantasm Rank*2.0"};
// Entry k belongs to the configured value k + 3, and the factors match those in hud_clear_bonus.
constexpr std::array<const char*, 4> PENALTY_LINES = {"Player Penalty*0.5", "Player Penalty*0.2", "Player Penalty*0.1",
                                                      "Player Penalty*0.05"};

// A line of the HUD: size 13, layer 1; `argb` is 0xAARRGGBB.
void put(WorldState& s, std::string_view text, float x, float y, std::uint32_t argb, std::uint8_t play_area = 0,
         float sx = 1.0f, float sy = 1.0f) {
  // A full list drops the line silently, so lines put first win.
  if (s.text_list.size() >= TEXT_LINES_MAX) return;
  TextLine line;
  line.text = text_pool::text_of(text);
  line.x = x;
  line.y = y;
  // The list stores red and blue the other way round, so 0xFFFF4040 is kept as 0xFF4040FF.
  line.colour = swap_red_blue(argb);
  line.scale_x = sx;
  line.scale_y = sy;
  line.size = 13.0f;
  line.layer = 1;
  line.banner = play_area;
  TextList::push(s.text_list, std::move(line));
}

// Minutes counted from noon to an hour from 0 to 11: 750 gives 12 - 12 = 0.
std::int32_t hours_of(std::int32_t m) { return m / 60 - (m / 720) * 12; }

// Works in 64 bits and truncates: 1 of 3 gives 33.33%. A count of zero frames is treated as one to
// avoid dividing by zero.
std::string percent(std::int32_t v, std::int32_t alive) {
  const std::int32_t a = alive == 0 ? 1 : alive;
  const auto whole = static_cast<std::int32_t>(std::int64_t{v} * 100 / a);
  const auto hundredths = static_cast<std::int32_t>(std::int64_t{v} * 10000 / a % 100);
  return fmt::format("{:3}.{:02}%", whole, hundredths);
}

// Multiplies in 64 bits and keeps the low 32, so a printed line wraps the same way as the matching
// term in hud_clear_bonus.
std::int32_t mul(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::int64_t{a} * b)));
}

// Lays the lines out from top to bottom with a running y, so leaving one out closes the gap. The
// caller must have checked that a player exists.
void draw_tally(WorldState& s, const Hud& hud) {
  const GameGlobals& g = s.globals;
  const Player& p = *s.player;
  constexpr float X = 120.0f;
  // Stage index 7 has the most lines, so from there on the list starts 16 pixels higher.
  float y = hud.tally_stage < 7 ? 96.0f : 80.0f;
  put(s, hud.tally_stage < 6 ? "Stage Clear" : "All Clear!", X, y, 0xFFFFFF40);
  put(s, fmt::format("Clear = {:8}0", hud.tally_clear), X, y += 32, 0xFFFFFFFF);
  put(s, fmt::format("Point = {:8}0", mul(hud.tally_points, 5000)), X, y += 16, 0xFFE0E0FF);
  put(s, fmt::format("Graze = {:8}0", mul(hud.tally_graze, 50)), X, y += 16, 0xFFD0D0FF);
  put(s, fmt::format("Time  = {:8}0", mul(hud.tally_night, 100)), X, y += 16, 0xFFD0D0FF);
  put(s, "over-80% = " + percent(p.frames_low, p.frames_alive), X, y += 32, 0xFFD0D0FF);
  put(s, "over 80% = " + percent(p.frames_high, p.frames_alive), X, y += 16, 0xFFD0D0FF);
  // A replay whose info byte 19 is set leaves out the life, bomb and night lines.
  const bool watched_skip = (g.flags & FLAG_REPLAY) != 0 && g.replay && g.replay->info[19] != 0;
  if (hud.tally_stage >= 6 && (g.flags & FLAG_PRACTICE_RUN) == 0 && !watched_skip) {
    put(s, fmt::format("Player ={:8}0", mul(base::saturating_cast<std::int32_t>(p.run.lives), 2500000)), X, y += 16, 0xFFFFFF80);
    put(s, fmt::format("Bomb   = {:7}0", mul(base::saturating_cast<std::int32_t>(p.run.bombs), 500000)), X, y += 16, 0xFFFFFF80);
    if (hud.tally_stage == 7) {
      put(s, fmt::format("Last Time = {:2}:{:02}", hours_of(hud.clock_to), hud.clock_to % 60), X, y += 16, 0xFFFFFF80);
      put(s, "Night Bonus", X, y += 16, 0xFFFFFF80);
      // Same amount as 12 minus the steps times 2000000 in the bonus, computed unsigned so that it
      // wraps; 14 steps come out as -4000000.
      put(s, fmt::format("        {:8}0", static_cast<std::int32_t>(static_cast<std::uint32_t>(24000000u - static_cast<std::uint32_t>(p.clock_steps) * 2000000u))),
          X, y += 16, 0xFFFFFF80);
    }
  }
  y += 32;
  // The range test protects the table lookup; any other difficulty puts an empty line.
  put(s, g.difficulty >= 0 && g.difficulty <= 5 ? RANK_LINES[static_cast<std::size_t>(g.difficulty)] : "", X, y, 0xFFFF8080);
  if (g.difficulty >= 0 && g.difficulty <= 3 && (g.flags & FLAG_PRACTICE_RUN) == 0) {
    y += 16;
    const std::uint8_t lives = g.config_record[28];
    // Bounds the index below: 4 picks the *0.2 line, while values under 3 carry no penalty and
    // print nothing.
    if (lives >= 3 && lives <= 6) {
      put(s, PENALTY_LINES[lives - 3u], X, y, 0xFFFF8080);
      y += 16;
    }
  }
  put(s, fmt::format("Total = {:8}0", hud.clear_bonus), X, y += 16, 0xFFFFFFFF);
  if (hud.tally_stage < 6) {
    y += 40;
    put(s, hud_clock_text(hud.clock_from), X, y, 0xFFDFDFDF);
    put(s, ">>", 219.0f, y, 0xFFAFAFAF);
    put(s, hud_clock_text(hud.clock_shown), 253.0f, y, 0xFFFF8F8F);
  }
}

// The gauge state keeps the timer up after the boss has gone, until the fade-out is finished. A
// true result also guarantees an enemy manager, which both boss drawing functions use unchecked.
bool boss_timer_shown(const WorldState& s, const Hud& hud) {
  if (s.dialogue_box && s.dialogue_box->running()) return false;
  return s.enemies && (s.enemies->boss_present != 0 || hud.boss_gauge_state != 0);
}

void draw_boss_timer(WorldState& s, Hud& hud) {
  const std::int32_t secs = s.enemies->boss_seconds;
  const std::int32_t t = std::min(secs, 99);
  // Capped at 99 above but not below zero, so 120 prints "99" and -5 prints "-05". Widening before
  // the negation keeps the lowest 32-bit value from overflowing.
  const std::string text = secs >= 0 ? fmt::format("{:02}", t) : fmt::format("-{:02}", -static_cast<std::int64_t>(t));
  std::uint32_t rgb = 0xA0D0FF;
  if (secs < 5) rgb = 0xFF4040;
  else if (secs < 10) rgb = 0xE080C0;
  else if (secs < 20) rgb = 0xA080FF;
  put(s, text, 384.0f, 16.0f, (static_cast<std::uint32_t>(hud.boss_gauge_alpha & 0xFF) << 24) | rgb);
  // Ticks only when the second changes, since this runs at every draw: sound 29 from 9 down to 3,
  // then sound 38 from 2 on.
  if (secs != hud.last_boss_seconds) {
    if (secs <= 2) play_se(s.se_queue, 38, 0);
    else if (secs <= 9) play_se(s.se_queue, 29, 0);
  }
  hud.last_boss_seconds = secs;
}

// Follows the chain that starts after the first boss slot's enemy and shows how many of its
// members are alive, next to the boss's child count. The boss itself is not counted.
void draw_linked_count(WorldState& s) {
  const EnemyManager& m = *s.enemies;
  const GameGlobals& g = s.globals;
  if (m.boss_slots[0].present == 0 || g.pause_menu == 2 || g.continue_menu || (g.flags & FLAG_NO_COUNT) != 0) return;
  need_player(s);
  const Enemy& boss = m.at(m.boss_slots[0].index);
  std::int32_t count = 0;
  std::optional<std::uint16_t> link = boss.next;
  // Dead members do not raise the count, so the walk needs its own step limit to end on a loop.
  for (std::int32_t steps = 0; link && count < LINK_WALK_LIMIT && steps < LINK_WALK_LIMIT; ++steps) {
    const Enemy& e = m.at(*link);
    if ((e.flags & enemy_flag::ALIVE) != 0) count += 1;
    link = e.next;
  }
  s.ascii_layer.popup_number(count, boss.child_count);
}

void draw_panel(WorldState& s, Hud& hud) {
  Player& p = need_player(s);
  const std::uint32_t c = s.text_colour;
  const std::int64_t shown = std::clamp<std::int64_t>(p.run.shown_score, 0, 999999999);
  put(s, fmt::format("{:09}", shown), 488.0f, 56.0f, c);
  put(s, fmt::format("{}", std::min<unsigned>(p.run.continues_used, 9)), 605.0f, 56.0f, c);
  const std::int64_t high = std::clamp<std::int64_t>(p.run.high_score, 0, 999999999);
  put(s, fmt::format("{:09}", high), 488.0f, 40.0f, c);
  put(s, fmt::format("{}", std::min<unsigned>(p.run.high_score_continues, 9)), 605.0f, 40.0f, c);
  const std::int32_t lives = base::saturating_cast<std::int32_t>(p.run.lives);
  const std::int32_t bombs = base::saturating_cast<std::int32_t>(p.run.bombs);
  if (hud.sidebar_vms.size() < 12) base::panic("panel mark sprite out of bounds");
  // Marks sit 16 pixels apart and stop at the eighth: 3 lives give x 520, and 8 or more give 600.
  // With none left the position is not touched.
  if (lives >= 1) hud.sidebar_vms[10].position = {static_cast<float>((std::min(lives, 8) - 1) * 16 + 488), 88.0f, 0.46f};
  if (bombs >= 1) hud.sidebar_vms[11].position = {static_cast<float>((std::min(bombs, 8) - 1) * 16 + 488), 104.0f, 0.46f};
  // The panel refresh and the spell frame.
  const bool running_word = hud.sidebar_vms.size() >= 14 && hud.sidebar_vms[13].script.has_value();
  // The wanted spell-frame value. It takes effect only while a refresh is in progress; once both
  // counters are zero, the value from the last refresh is kept.
  std::uint8_t h = ((s.globals.flags >> 7) & 3u) == 1 && s.enemies && s.enemies->spell_card ? 1 : 0;
  if (!running_word && s.wait_frames == 0) {
    if (s.hud_refresh_lives == 0 && s.hud_refresh_bombs == 0) {
      h = hud.spell_frame;
    } else {
      if (s.hud_refresh_lives != 0) s.hud_refresh_lives -= 1;
      if (s.hud_refresh_bombs != 0) s.hud_refresh_bombs -= 1;
    }
  } else {
    // Holding the counters at 1 guarantees one more refresh after the wait has ended.
    s.hud_refresh_lives = 1;
    s.hud_refresh_bombs = 1;
  }
  // The wait stands still while pause_menu is 2.
  if (s.wait_frames >= 1 && s.globals.pause_menu != 2) s.wait_frames -= 1;
  hud.spell_frame = h;
  put(s, fmt::format("{}", p.run.graze), 488.0f, 152.0f, c);
  // These two keep their colours as given: they are in the list's own order.
  AsciiLayer::popup_fraction(s.text_list, p.run.point_items, p.run.next_extend, c, 168.0f);
  AsciiLayer::popup_fraction(s.text_list, p.run.stage_stars, p.run.star_quota, p.run.stage_stars >= p.run.star_quota ? 0xFFC0F0FFu : c, 184.0f);
  // The tint lasts for one draw, so whoever wants a colour has to set it again each frame.
  s.text_colour = 0xFFFFFFFF;
  const std::int32_t power = base::saturating_cast<std::int32_t>(p.run.power);
  put(s, power >= 128 ? std::string("MAX") : fmt::format("{}", power), 488.0f, 136.0f, 0xFFFFFFFF);
}

// Draws what run_notices has prepared; an empty slot falls through to the default. Kind 2 ignores
// the sliding x and stays in place.
void draw_notices(WorldState& s, const Hud& hud) {
  for (const Notice& n : hud.notices) {
    switch (n.kind) {
      case 0: put(s, fmt::format(" BONUS {:8}", n.value), n.x, 48.0f, 0xFFFFFF80, 1); break;
      case 1:
        if (n.sub == 1) put(s, "Full Power Mode!", n.x, 168.0f, 0xFFC0B0FF, 1);
        else if (n.sub == 5) put(s, "Spell Bonus Failed", n.x, 168.0f, 0xFFE0B0FF, 1, 0.9f);
        else put(s, "Last Spell Failed", n.x, 168.0f, 0xFFE0B0FF, 1, 0.9f);
        break;
      case 2: {
        put(s, "Spell Card Bonus!", 105.0f, 80.0f, 0xFFFF0000, 1);
        const std::string v = fmt::format("+{}", n.value);
        const std::int32_t len = static_cast<std::int32_t>(v.size());
        // Centres the text in the 384-pixel play area, which begins at 32, taking 28 pixels per
        // character at double size. For "+1000" that is (384 - 140) / 2 + 32 = 154.
        put(s, v, static_cast<float>(((384 - 28 * len) >> 1) + 32), 96.0f, 0xFFFF8080, 1, 2.0f, 2.0f);
        break;
      }
      default: break;
    }
  }
}

}  // namespace

// Takes the Hud out of the world as hud_calc does and puts it back even when stage_hold skips the
// drawing. This step also changes state: it counts the panel waits down and plays the timer's
// ticks.
void hud_draw(World& w) {
  WorldState& s = w.state;
  std::unique_ptr<Hud> hud = s.hud.take();
  if (!hud) return;
  if (!s.globals.stage_hold) {
    if (hud->tally_state != 2 && s.player) draw_tally(s, *hud);
    // Matrices are only updated for sprites that hud_calc is running too: the change picture after
    // a stage clear, and the tiles until the last one has ended.
    if (hud->loading_vm.owner_tag >= 0) {
      hud->loading_vm.update_matrix(s.anm, 5);
      hud->stage_capture_vm.update_matrix(s.anm, 5);
      for (AnmVm& vm : hud->shard_vms) vm.update_matrix(s.anm, 5);
    }
    if (hud->tiles_left != 0) {
      for (AnmVm& vm : hud->tile_vms) vm.update_matrix(s.anm, 5);
    }
    if (boss_timer_shown(s, *hud)) {
      draw_boss_timer(s, *hud);
      draw_linked_count(s);
    }
    draw_panel(s, *hud);
    draw_notices(s, *hud);
  }
  s.hud.put(std::move(hud));
}

}  // namespace velk::core
