// The spell-card and boss group: boss slots, life, life marks, time-outs and
// death behaviour, spell-card declarations and ends (the capture test and
// its bonus), and the final-spell modes.
#include <cmath>

#include "exec.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/enemy/enemy_services.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::core::ecl_detail {

namespace {

// Carries a boss card from declaration to end by moving state between the script's enemy, the
// enemy manager, the player and the banner queue. exec_spell picks the work by opcode; declare
// fills a SpellCard and records the player's death and bomb counts, and end_card compares those
// with the live counts to tell a capture from a failure. The running enemy is edited through
// vm.enemy rather than its pool entry, so work over the whole pool goes through with_pool_view.
// The final flags span the card: opcode 176 sets the first, and end_card swaps it for the second
// on a capture or clears both.
constexpr const char* SPELL_LOG = "velk_core::eclvm::ops_spell";
constexpr std::uint32_t FLAG_FINAL_A = 1u << 7;
constexpr std::uint32_t FLAG_FINAL_B = 1u << 8;
constexpr std::uint32_t FLAG_HIT_ANYWHERE = 1u << 13;
constexpr std::uint32_t FLAG_PRACTICE = 1u << 14;
// Fixed pool index shared by declare and end_card, which lets the end find the effect without a
// stored handle. Both check it against the pool's size before indexing.
constexpr std::size_t DECLARATION_EFFECT = 641;
constexpr std::int32_t SURVIVAL_BONUS_MAX = 99999990;

// True while the practice bit is set together with either final bit. exec_spell then ignores the
// script's new death mode, death_sub, life-mark subs and opcode 134's timeout_sub, while life
// values and clocks are still written.
bool practice_case(const WorldState& w) {
  const std::uint32_t f = w.globals.flags;
  return (f & FLAG_PRACTICE) != 0 && (f & (FLAG_FINAL_A | FLAG_FINAL_B)) != 0;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Starts one of a sprite's timed changes over `duration` frames.
void start_change(AnmVm& vm, std::size_t slot, std::int32_t duration) {
  // Overwriting the start, end and mode replaces a change already held in the slot. The from and
  // to values are the caller's to fill.
  vm.interp_timers[slot] = AnmTimer::unset();
  vm.interp_ends[slot] = AnmTimer::at(duration);
  vm.interp_modes[slot] = 0;
}

// The declaration effect's opening: its ring's radii follow the sprite's
// position (held until the banner starts it), its width the sprite's scale.
void open_declaration_effect(Effect& fx, const std::array<float, 3>& pos) {
  fx.pos = pos;
  AnmVm& vm = fx.vm;
  vm.pos_from = vm.position;
  vm.pos_to = {8.0f, 64.0f, 0.0f};
  start_change(vm, anm_interp::POSITION, 0);
  vm.scale_from = vm.scale;
  vm.scale_to = {256.0f, 64.0f};
  start_change(vm, anm_interp::SCALE, 100);
  fx.shape.radius = 256.0f;
  fx.shape.angle = 0.0f;
  fx.shape.count = 64;
  fx.shape.width = 15.0f;
  fx.shape.radius2 = 6.0f;
}

// The captured card's closing: the ring shrinks to its own two radii over 30
// frames and fades toward 0x20D080A0 over 60.
void close_declaration_effect(Effect& fx) {
  AnmVm& vm = fx.vm;
  // Equal endpoints with a zero duration keep the sprite where it is and replace the position
  // change set by the opening.
  vm.pos_from = vm.position;
  vm.pos_to = vm.position;
  start_change(vm, anm_interp::POSITION, 0);
  vm.scale_from = vm.scale;
  vm.scale_to = {fx.shape.radius, fx.shape.radius2};
  start_change(vm, anm_interp::SCALE, 30);
  constexpr std::uint32_t FADE_TO = 0x20D080A0u;
  vm.color_from = vm.color;
  vm.color_to = FADE_TO;
  start_change(vm, anm_interp::COLOR, 60);
  start_change(vm, anm_interp::ALPHA, 60);
}

// Switches the stage's spell-card background on: a fresh list of sprites
// running the background scripts of the effects' extra sprite set, fading in
// from nothing.
void alloc_spell_sprites(Stage& stage, AnmManager& anm, GameRng& rng) {
  stage.background_mode = 1;
  stage.fade_frames = 0;
  stage.ring_active = 0;
  const std::size_t n = formats::port_choices::SPELL_BACKGROUND_SPRITES;
  // Sprites left by an earlier card are replaced with default ones before their scripts are set.
  // Sprite i runs script route_value + i, so with a route value of 4 the first gets script 4.
  stage.card_sprites.assign(n, AnmVm{});
  for (std::size_t i = 0; i < n; ++i)
    stage.card_sprites[i].set_script(anm, rng, EFFECT_EXTRA_SLOT, stage.route_value + i);
}

// Runs `op` over the whole pool with the running enemy (and its running main
// context) back in its entry; the script then goes on after this instruction.
template <class F>
void with_pool_view(Exec& x, F&& op) {
  EclVm& vm = x.vm;
  EnemyManager& m = vm.manager;
  // Saved because op may alter the ip in the enemy's entry; it is written back last, so such a
  // change is dropped.
  const std::uint64_t here = x.ctx.ip;
  const bool main = vm.enemy.running_extra == 0;
  // A copy, not a move, so references to vm.enemy still read valid data while op runs. Changes
  // made to vm.enemy in that time are lost, because the pool entry overwrites it below.
  Enemy held = vm.enemy;
  // When an extra context is running, x.ctx is not the enemy's main context, so held.ecl must keep
  // its own value.
  if (main) held.ecl = x.ctx;
  Box<Enemy>& slot = m.enemies[vm.enemy_index];
  std::unique_ptr<Enemy> placeholder = slot.take();
  slot.emplace(std::move(held));
  op();
  Enemy& back = *slot;
  // Must come before the next line, which moves the enemy out of back.
  if (main) x.ctx = back.ecl;
  vm.enemy = std::move(back);
  slot.put(std::move(placeholder));
  x.ctx.ip = here;
}

// The card is built in a local and moved into m.spell_card after the log line and both banner
// requests have read it. award_spell_bonus runs while captured, survival_card and the owner fields
// still hold their earlier values, so it must stay above those assignments.
void declare(Exec& x) {
  EclVm& vm = x.vm;
  EnemyManager& m = vm.manager;
  Enemy& e = vm.enemy;
  const auto b = x.bytes();
  const std::size_t at = x.in.position;
  // The declared size is clamped to the end of the script bytes, so an overlong instruction gives
  // a shorter span instead of a read past the buffer.
  const std::size_t end = std::min<std::size_t>(b.size(), at + x.in.size);
  const formats::SpellCardText text = formats::decode_spell_card_text(b.subspan(at, end - at));
  Player& p = need_player(vm.world);

  SpellCard card;
  const std::int32_t bonus = text.bonus;
  // Spreads six sevenths of the bonus over the time limit in units of 60 frames, with at least one
  // unit so the division holds for short or zero limits. A bonus of 7000000 and a limit of 3600
  // frames give d = 60 and a step of (7000000 - 1000000) / 60 = 100000.
  std::int32_t d = e.timeout_time / 60;
  if (d < 2) d = 1;
  card.bonus_step = base::wrapping_sub(bonus, bonus / 7) / d;
  card.bonus_max = (e.flags & enemy_flag::SURVIVAL) != 0 ? SURVIVAL_BONUS_MAX : bonus;
  card.bonus = bonus;
  card.start_time = std::max(e.timeout_time, 0);
  card.name = bytes_of(text.name);
  card.comment = bytes_of(text.second);
  card.capture_text = bytes_of(text.third);
  card.capture_text2 = bytes_of(text.fourth);
  card.number = text.card_number;
  card.portrait = text.value;
  card.owner_index = e.index;
  card.owner_slot = vm.enemy_index;
  // end_card demands that both counts still equal these snapshots, so a single death or bomb
  // during the card rules out a capture.
  card.death_snapshot = static_cast<std::uint32_t>(p.death_count);
  card.bomb_snapshot = static_cast<std::uint32_t>(p.bombs_count);
  // Remembered in the card because the flag may change before the end, where this value picks the
  // failure event.
  card.final_spell = (vm.world.globals.flags & FLAG_FINAL_A) != 0 ? 1 : 0;

  base::log::info(SPELL_LOG, "spell card {} ({} bytes name, bonus {}) at enemy frame {}", card.number,
                  card.name.size(), bonus, m.frame.current);
  m.award_spell_bonus(false, vm.world, vm.services);
  m.survival_card = (e.flags & enemy_flag::SURVIVAL) != 0 ? 1 : 0;
  m.owner_recorded = 1;
  m.owner_recorded_index = vm.enemy_index;
  m.effect_detached = 0;
  m.captured = 0;
  vm.world.hud_refresh_lives = 3;
  vm.world.hud_refresh_bombs = 3;

  BannerRequest::SpellName name;
  name.number = card.number;
  name.portrait = card.portrait;
  name.name = card.name;
  name.key = output::SpellOrigin{0, 0, static_cast<std::uint16_t>(card.number)};
  vm.world.banner_requests.emplace_back(std::move(name));
  BannerRequest::SpellAttempt attempt;
  attempt.number = card.number;
  attempt.name = card.name;
  attempt.comment = card.comment;
  vm.world.banner_requests.emplace_back(std::move(attempt));

  m.spell_card = std::move(card);
  m.last_possible = 2;
  m.spell_timer = Timer::at(e.timeout_time);
  if (vm.world.stage) alloc_spell_sprites(*vm.world.stage, vm.anm, vm.world.rng);

  EffectSpawn fx;
  fx.pos = e.pos;
  fx.kind = (vm.world.globals.flags & (FLAG_FINAL_A | FLAG_FINAL_B)) != 0 ? 52 : 39;
  vm.services.spawn_effect(DECLARATION_EFFECT, fx);
  // The opening is applied only if the spawn left a live effect at the index, so a failed spawn
  // just omits the ring.
  if (DECLARATION_EFFECT < vm.world.effects.effects.size()) {
    Effect& slot = vm.world.effects.effects[DECLARATION_EFFECT];
    if (slot.alive != 0) open_declaration_effect(slot, e.pos);
  }

  if (!vm.world.bullets) base::panic("no bullet manager in this Sys");
  vm.services.sweep_bullets(1);
  e.rank_speed = {-0.5f, 0.5f};
  e.rank_ways = {0, 0};
  e.rank_layers = {0, 0};
}

// The capture rate of a captured card.
std::int32_t capture_rate(const EnemyManager& m, const SpellCard& c) {
  // Survival cards take a flat rate, whatever time is left.
  if (m.survival_card != 0) return 700;
  const std::int32_t r = m.spell_timer.current;
  // With the timer at or above six sevenths of the start time the rate is 1000, and under 180
  // frames it is 100. Between the two it rises in a straight line: for a start of 2100, k is 1800,
  // and with 990 frames left the rate is 100 + 900 * 810 / 1620 = 550.
  const std::int32_t k = c.start_time - c.start_time / 7;
  if (r >= k) return 1000;
  if (r < 180) return 100;
  std::int32_t div = k - 180;
  if (div < 2) div = 1;
  // Widened to 64 bits because 900 times a long remaining time can exceed the 32-bit range.
  const std::int64_t v = 100 + 900 * static_cast<std::int64_t>(r - 180) / div;
  return static_cast<std::int32_t>(v);
}

// Also runs without an active card: the capture test and banners are then skipped, but the circle
// alpha, the owner record, the survival state and the graze flag are still cleared.
void end_card(Exec& x) {
  EclVm& vm = x.vm;
  EnemyManager& m = vm.manager;
  WorldState& w = vm.world;
  w.ascii_layer.circle_alpha = 0;
  std::optional<SpellCard> taken = std::move(m.spell_card);
  // Moving from an optional leaves it engaged, so the reset is what makes later checks of
  // m.spell_card see no card.
  m.spell_card.reset();
  if (taken) {
    const SpellCard& c = *taken;
    m.last_bonus = c.bonus;
    m.last_bonus_max = c.bonus_max;
    m.last_bonus_step = c.bonus_step;
    m.last_possible = c.possible;
    w.banner_requests.emplace_back(BannerRequest::SpellEnd{});
    w.hud_refresh_lives = 3;
    w.hud_refresh_bombs = 3;
    play_se(w.se_queue, 15, 0);
    if (w.stage) {
      w.stage->background_mode = 0;
      w.stage->card_sprites.clear();
    }
    // Bullets become items only when the card did not end by time-out.
    if (c.timed_out == 0) m.bullets_to_items(w, vm.services);
    Player& p = need_player(w);
    p.bomb_cooldown = 16;
    // Only a player in the ALIVE state is switched to state 3 with a timer of 70; a player in
    // another state keeps it.
    if (p.state == player_state::ALIVE) {
      p.state = 3;
      p.state_timer = Timer::at(70);
    }
    const bool captured = c.possible == 1 && static_cast<std::uint32_t>(p.death_count) == c.death_snapshot &&
                          static_cast<std::uint32_t>(p.bombs_count) == c.bomb_snapshot;
    Effect* fx = DECLARATION_EFFECT < w.effects.effects.size() ? &w.effects.effects[DECLARATION_EFFECT] : nullptr;
    if (captured) {
      // A capture leaves just the second final flag set, and only if one of the two was set
      // before; otherwise neither is added.
      if ((w.globals.flags & (FLAG_FINAL_A | FLAG_FINAL_B)) != 0)
        w.globals.flags = (w.globals.flags & ~(FLAG_FINAL_A | FLAG_FINAL_B)) | FLAG_FINAL_B;
      m.captured = 1;
      BannerRequest::SpellCaptured cap;
      cap.number = c.number;
      cap.bonus = c.bonus;
      cap.capture_text = c.capture_text;
      cap.second_text = c.capture_text2;
      w.banner_requests.emplace_back(std::move(cap));
      // Reads survival_card and spell_timer, so it must run before survival_card is cleared
      // further down.
      const std::int32_t rate = capture_rate(m, c);
      play_se(w.se_queue, 35, 0);
      p.spell_captures = base::wrapping_add(p.spell_captures, 1);
      // The four values are dropped; what counts is that the generator advances. Removing the
      // draws would shift the random results that follow.
      for (int k = 0; k < 4; ++k) w.rng.next_u16();
      if (fx && fx->alive != 0) close_declaration_effect(*fx);
      m.pending_bonus = 1;
      m.pending_bonus_value = c.bonus;
      m.pending_bonus_rate = rate;
    } else {
      w.globals.flags &= ~(FLAG_FINAL_A | FLAG_FINAL_B);
      if (fx) fx->alive = 0;
      // The event depends on the final flag as it stood at declaration, since the live flags have
      // just been cleared.
      p.events.push_back(c.final_spell != 0 ? 0x601u : 0x501u);
    }
  }
  if (m.owner_recorded == 1) {
    const std::uint16_t o = m.owner_recorded_index;
    // The running enemy's current state is in vm.enemy, so its flag is cleared there; another
    // owner is changed in the pool after a bounds check.
    if (o == vm.enemy_index) vm.enemy.flags &= ~enemy_flag::SURVIVAL;
    else if (o < m.enemies.size()) m.at(o).flags &= ~enemy_flag::SURVIVAL;
    m.survival_card = 0;
  }
  m.owner_recorded = 0;
  m.no_graze_bonus = 0;
}

// Operand 0 from 0 to 3 claims that slot, a negative value releases the enemy from its slots, and
// 4 or more does nothing.
void boss_slot(Exec& x) {
  EclVm& vm = x.vm;
  EnemyManager& m = vm.manager;
  Enemy& e = vm.enemy;
  const std::int32_t s = x.i(0);
  if (s >= 4) return;
  AsciiLayer& ascii = vm.world.ascii_layer;
  if (s >= 0) {
    if (static_cast<std::size_t>(s) < ascii.marker_vms.size()) ascii.marker_states[static_cast<std::size_t>(s)] = 0;
    m.boss_slots[static_cast<std::size_t>(s)] = {1, vm.enemy_index};
    e.flags |= enemy_flag::BOSS;
    e.boss_slot = s;
    e.radius_sq = 0.0f;
    if (s == 0) {
      m.boss_present = 1;
      m.boss_life_ratio = 1.0f;
    }
    return;
  }
  // Matches by enemy index rather than by e.boss_slot, so slots claimed under several numbers are
  // all vacated.
  for (BossSlot& b : m.boss_slots)
    if (b.present != 0 && b.index == vm.enemy_index) b.present = 0;
  m.boss_present = 0;
  e.flags &= ~enemy_flag::BOSS;
  // A hidden marker is state 2 at (-999, -999), as the enemy removal leaves it.
  if (e.boss_slot >= 0 && e.boss_slot < 4 && static_cast<std::size_t>(e.boss_slot) < ascii.marker_vms.size()) {
    const auto k = static_cast<std::size_t>(e.boss_slot);
    ascii.marker_states[k] = 2;
    ascii.marker_vms[k].position = {-999.0f, -999.0f, 0.0f};
  }
  // Owned effects are marked as fading instead of being removed at once. Stale or dead indices are
  // skipped, and the list is then emptied so the enemy no longer refers to them.
  for (std::uint64_t i : e.owned_effects)
    if (i < vm.world.effects.effects.size() && vm.world.effects.effects[i].alive != 0)
      vm.world.effects.effects[i].fading = 1;
  e.owned_effects.clear();
}

}  // namespace

// Every path returns Flow::Next, so the run loop steps to the following instruction, including
// after a rejected index or an opcode without a case.
Flow exec_spell(Exec& x) {
  EclVm& vm = x.vm;
  EnemyManager& m = vm.manager;
  Enemy& e = vm.enemy;
  WorldState& w = vm.world;
  switch (x.in.opcode) {
    case 95:
      with_pool_view(x, [&] { m.cancel_all(w, vm.services); });
      break;
    case 122: declare(x); break;
    case 123: end_card(x); break;
    case 127: boss_slot(x); break;
    case 129:
      if (!practice_case(w))
        e.flags = (e.flags & ~enemy_flag::DEATH_MODE_MASK) |
                  ((static_cast<std::uint32_t>(x.word(0).value) & 7u) << enemy_flag::DEATH_MODE_SHIFT);
      break;
    case 130:
      // Keeps the low 16 bits and reads them as signed, so 0xFFFF becomes -1.
      if (!practice_case(w)) e.death_sub = static_cast<std::int16_t>(static_cast<std::uint16_t>(x.word(0).value));
      break;
    case 131: {
      const std::int32_t life = x.i(0);
      e.life = life;
      e.max_life = life;
      // Set together with life and max_life, so opcode 131 gives all three the same starting
      // figure. The gauge segments are dropped only when the enemy is the boss in slot 0.
      e.mark_base_life = life;
      if ((e.flags & enemy_flag::BOSS) != 0 && e.boss_slot == 0) m.gauge_segments = {};
      break;
    }
    case 132: e.clock = Timer::at(x.i(0)); break;
    case 133: {
      const std::int32_t idx = x.i(0);
      const std::int32_t life = x.i(1);
      const std::int32_t sub = x.i(2);
      // The operands are read before the range check; an index outside 0 to 3 then leaves the
      // marks unchanged.
      if (idx < 0 || idx > 3) break;
      e.life_marks[static_cast<std::size_t>(idx)] = life;
      if (!practice_case(w)) e.life_mark_subs[static_cast<std::size_t>(idx)] = sub;
      break;
    }
    case 134: {
      const std::int32_t t = x.i(0);
      const std::int32_t sub = x.i(1);
      e.timeout_time = t;
      if (!practice_case(w)) e.timeout_sub = sub;
      // The clock restarts so that the new limit counts from now rather than from the enemy's
      // earlier frames.
      e.clock = Timer::at(0);
      break;
    }
    case 153:
      e.timeout_sub = e.death_sub;
      e.clock = Timer::at(0);
      break;
    case 155: {
      // Only the low byte decides, so a value of 256 counts as off.
      const bool on = (x.word(0).value & 0xFF) != 0;
      if (on) e.flags |= enemy_flag::SURVIVAL;
      else e.flags &= ~enemy_flag::SURVIVAL;
      m.survival_card = on ? 1 : 0;
      // Raises the maximum of a card already declared. Turning the mode off again does not bring
      // the old maximum back.
      if (m.spell_card && on) m.spell_card->bonus_max = SURVIVAL_BONUS_MAX;
      break;
    }
    case 158: {
      const std::int32_t idx = x.i(0);
      const std::int32_t a = x.i(1);
      const std::int32_t b = x.i(2);
      const std::int32_t kind = x.i(3);
      if (idx < 0 || idx > 7) break;
      const float ml = static_cast<float>(e.max_life);
      // Life values are stored as fractions of max_life, with the third operand first. With
      // max_life 2000, operands 500 and 1500 give 0.75 and 0.25, so max_life has to be set
      // beforehand.
      m.gauge_segments[static_cast<std::size_t>(idx)] = {static_cast<float>(b) / ml, static_cast<float>(a) / ml, kind};
      break;
    }
    case 164:
      m.effect_detached = static_cast<std::uint8_t>(x.i(0) & 1);
      m.gauge_version += 1;
      break;
    case 176: {
      std::uint32_t& f = w.globals.flags;
      // Both other bits are cleared first, so FLAG_HIT_ANYWHERE depends solely on the test below
      // and not on an earlier card.
      f = (f & ~(FLAG_FINAL_B | FLAG_HIT_ANYWHERE)) | FLAG_FINAL_A;
      const std::int16_t pc = m.practice_card;
      const bool practice = (f & FLAG_PRACTICE) != 0;
      // In practice the card number decides, and outside it the stage number does; the two are
      // never combined.
      if ((practice && ((pc >= 143 && pc <= 146) || (pc >= 171 && pc <= 190))) ||
          (!practice && (m.stage == 6 || m.stage == 7)))
        f |= FLAG_HIT_ANYWHERE;
      e.flags |= enemy_flag::FREEZE_WITH_PLAYER;
      break;
    }
    case 184: m.no_graze_bonus = static_cast<std::uint8_t>(x.i(0) & 1); break;
    default: break;
  }
  return Flow::Next;
}

}  // namespace velk::core::ecl_detail
