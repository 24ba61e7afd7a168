// Task kind 11: the spell-card banner. It drains the World's banner queue
// each frame (keeping the spell-card records and starting the banner
// sprites), counts the running card's bonus and timer down, steers the card's
// effect while the card runs and after a capture (the flight to the player,
// the star burst and the payment), and hands its texts to the renderer.
#include "velk/core/overlays/spell_banner.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <tuple>

#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/enemy/enemy_task.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/timer.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/spellcard.hpp"
#include "overlay_util.hpp"

namespace velk::core {
namespace {

namespace fmt_ = velk::formats;
using overlay::run_if_scripted;
using overlay::set_vm_sprite;
using overlay::ASCII_SLOT;

// Turns queued requests into banner sprites, texts and spell-card records, and runs the card's
// bonus and effect. The calc task takes the banner out of WorldState, drains the requests, steps
// either the running card or the payment after it, runs the sprites and puts the banner back. The
// draw task takes it out in the same way, hands over the texts collected since the last draw and
// lays out the history digits. A path that takes the banner has to put it back, or the next task
// finds none and does nothing.
constexpr std::uint64_t PLATE_SLOT = 0;
constexpr std::uint64_t CUT_IN_SLOT = 15;
constexpr std::uint32_t FLAG_NO_BANNER_STEP = 1u << 10;
constexpr float PI = std::numbers::pi_v<float>;
constexpr std::size_t ITEM_STAR = 10;

void start(AnmVm& vm, AnmManager& anm, GameRng& rng, std::uint64_t slot, std::uint64_t script) {
  overlay::start_vm(vm, anm, rng, slot, script);
}

void set_flash(WorldState& s) { s.wait_frames = 2; }

std::size_t column_of(const SpellBanner& b) { return b.shot_type % 12; }

// Copies up to the first zero, at most `cap` bytes, into a zeroed field.
template <std::size_t N>
void store_text(std::array<std::uint8_t, N>& field, const std::vector<std::uint8_t>& text, std::size_t cap) {
  // Clearing the whole field keeps the tail of a longer old name from staying behind a shorter new
  // one. Nothing here compares cap with N, so callers must pass a cap that fits the field.
  field.fill(0);
  std::size_t n = 0;
  while (n < text.size() && n < cap && text[n] != 0) ++n;
  std::copy_n(text.begin(), n, field.begin());
}

// Counts up to the cap and then stays there.
void bump(std::int32_t& v) {
  if (v != fmt_::SPELL_COUNTER_CAP) v = std::min(v + 1, fmt_::SPELL_COUNTER_CAP);
}

// Acts just on attempts and captures; other requests leave the records alone. Practice and story
// runs count in separate modes. A card number outside the table is ignored.
void update_records(WorldState& s, const SpellBanner& b, const BannerRequest& r) {
  GameGlobals& g = s.globals;
  auto& records = g.score.spell_cards;
  const std::size_t mode = (g.flags & FLAG_SPELL_PRACTICE) != 0 ? fmt_::SPELL_MODE_PRACTICE : fmt_::SPELL_MODE_STORY;
  const std::size_t col = column_of(b);
  auto record_of = [&](std::int32_t n) -> fmt_::SpellCardRecord* {
    if (n < 0 || static_cast<std::size_t>(n) >= records.size()) return nullptr;
    return &records[static_cast<std::size_t>(n)];
  };
  if (const auto* a = r.get<BannerRequest::SpellAttempt>()) {
    fmt_::SpellCardRecord* rec = record_of(a->number);
    if (rec == nullptr) return;
    store_text(rec->name, a->name, 47);
    store_text(rec->second_name, a->comment, 47);
    // The new names are stored first, so a sum that no longer matches means the counters do not
    // belong to this record, and they start again from zero. This is why the sum is renewed after
    // each update below.
    if (rec->name_sum != fmt_::spell_record_checksum(*rec)) rec->counters = {};
    rec->has_data = 1;
    auto& attempts = rec->counters[mode][fmt_::SPELL_ATTEMPTS];
    // Counted twice, under the shot's column and under the total for all shots.
    bump(attempts[col]);
    bump(attempts[fmt_::SPELL_VALUE_ALL]);
    rec->difficulty = static_cast<std::uint8_t>(std::clamp(g.difficulty, 0, 4));
    rec->name_sum = fmt_::spell_record_checksum(*rec);
  } else if (const auto* c = r.get<BannerRequest::SpellCaptured>()) {
    fmt_::SpellCardRecord* rec = record_of(c->number);
    if (rec == nullptr) return;
    if (static_cast<std::size_t>(c->number) < g.spell_flags.size()) g.spell_flags[static_cast<std::size_t>(c->number)] = 1;
    const auto bonus = static_cast<std::uint32_t>(std::max(c->bonus, 0));
    auto& best = rec->counters[mode][fmt_::SPELL_BEST_BONUS];
    for (std::size_t k : {col, fmt_::SPELL_VALUE_ALL}) {
      // Keeps the higher bonus: a stored 5000 and a new 7000 give 7000. A negative bonus was
      // raised to 0 above, because as an unsigned value it would beat any real one.
      best[k] = static_cast<std::int32_t>(std::max(static_cast<std::uint32_t>(best[k]), bonus));
      bump(rec->counters[mode][fmt_::SPELL_CAPTURES][k]);
    }
    if (mode == fmt_::SPELL_MODE_PRACTICE) {
      store_text(rec->practice_name, c->capture_text, 63);
      store_text(rec->practice_second_name, c->second_text, 63);
    }
    rec->name_sum = fmt_::spell_record_checksum(*rec);
  }
}

// Carries out the visible side of one request and leaves the score records alone. Requests are
// applied in queue order, so a later one that starts the same sprite replaces the earlier.
void apply(SpellBanner& b, WorldState& s, const BannerRequest& r) {
  AnmManager& anm = s.anm;
  GameRng& rng = s.rng;
  auto& vm = b.vms;
  if (const auto* p = r.get<BannerRequest::PlayerSpell>()) {
    if (p->portrait >= 0) {
      // Portrait files sit from slot 16 on, where setup_dialogue loads them. A negative portrait
      // means the request shows none.
      start(vm[0], anm, rng, 16 + static_cast<std::uint64_t>(p->portrait), 0);
      set_vm_sprite(vm[0], anm, 0);
    }
    start(vm[2], anm, rng, CUT_IN_SLOT, 0);
    start(vm[4], anm, rng, CUT_IN_SLOT, 2);
    // The sprite is chosen after the start because set_vm_sprite looks in the slot the VM is on.
    set_vm_sprite(vm[2], anm, p->flag);
    set_vm_sprite(vm[4], anm, p->flag);
    set_flash(s);
    start(vm[6], anm, rng, PLATE_SLOT, 4);
    BannerText t;
    // Packs two numbers into one key, the variant above the low 16 bits: name_key 5 with variant 1
    // gives 65541.
    t.builtin = output::TextRef{static_cast<std::uint32_t>(p->name_key) + static_cast<std::uint32_t>(p->variant) * 65536u};
    t.sprite = 6;
    t.colour = 0xF0F0FF;
    b.texts.push_back(std::move(t));
    vm[10].pending_interrupt = 1;
    play_se(s.se_queue, 14, 0);
  } else if (r.get<BannerRequest::PlayerSpellEnd>() != nullptr) {
    vm[6].pending_interrupt = 1;
    vm[10].pending_interrupt = 2;
  } else if (const auto* n = r.get<BannerRequest::SpellName>()) {
    if (n->portrait >= 0) {
      // Reading the slot from the dialogue box follows the swap that DialogueBox::reset makes in
      // stages 7 and 8. Without a box, 18 is the plain slot of portrait 2.
      const std::uint64_t face = s.dialogue_box ? s.dialogue_box->face_slots[2] : 18;
      start(vm[1], anm, rng, face, 0);
      set_vm_sprite(vm[1], anm, static_cast<std::uint64_t>(n->portrait));
    }
    start(vm[2], anm, rng, CUT_IN_SLOT, 1);
    start(vm[4], anm, rng, CUT_IN_SLOT, 3);
    set_vm_sprite(vm[2], anm, 0);
    set_vm_sprite(vm[4], anm, 0);
    // Cards 205 to 221 use three plate sprites, the others just one. The text goes with sprite 7
    // in both cases.
    if (n->number >= 205 && n->number <= 221) {
      start(vm[7], anm, rng, PLATE_SLOT, 6);
      start(vm[8], anm, rng, PLATE_SLOT, 7);
      start(vm[9], anm, rng, PLATE_SLOT, 8);
    } else {
      start(vm[7], anm, rng, PLATE_SLOT, 5);
    }
    BannerText t;
    t.text = n->name;
    t.key = n->key;
    t.sprite = 7;
    // Centres the name around 320 at 15 pixels per byte: 20 bytes start at 170, and 21 bytes give
    // 162.5, cut to 162. The length is in bytes, not characters.
    t.x = std::trunc(320.0f - 7.5f * static_cast<float>(n->name.size()));
    t.colour = 0xFFF0F0;
    t.placement = 2;
    t.reference = 320.0f;
    b.texts.push_back(std::move(t));
    vm[11].pending_interrupt = 1;
    // Without history the digits are not raised and history_card keeps its old value.
    if (n->no_history == 0) {
      vm[13].pending_interrupt = 1;
      b.history_card = n->number;
    }
    // Remembered for SpellEnd, which sends the closing interrupt to VM 13 just if this request
    // raised it.
    b.no_history = n->no_history;
    set_flash(s);
    play_se(s.se_queue, 14, 0);
  } else if (r.get<BannerRequest::SpellEnd>() != nullptr) {
    vm[7].pending_interrupt = 1;
    vm[11].pending_interrupt = 2;
    if (b.no_history == 0) vm[13].pending_interrupt = 2;
  } else if (r.get<BannerRequest::SpellAttempt>() != nullptr) {
    b.panel_colour = 0x80808080u;
  }
}

// Applies the waiting requests in order. They are moved out first, so the loop runs over a list
// that new requests cannot change. While a replay is watched the sprites still react but the
// records stay untouched.
void drain(SpellBanner& b, WorldState& s, bool records) {
  std::vector<BannerRequest> queue = std::exchange(s.banner_requests, {});
  const bool watching = (s.globals.flags & FLAG_REPLAY) != 0;
  for (const BannerRequest& r : queue) {
    if (records && !watching) update_records(s, b, r);
    apply(b, s, r);
  }
  queue.clear();
  // Given back just if nothing was queued meanwhile, since the assignment would lose those
  // requests.
  if (s.banner_requests.empty()) s.banner_requests = std::move(queue);  // keep the storage
}

// A running card supplies live values and an ended one its saved result. When last_possible is 2
// the values on show are left as they are.
void show_bonus(SpellBanner& b, const EnemyManager& m) {
  if (m.spell_card) {
    b.bonus_shown = m.spell_card->bonus;
    b.bonus_possible_shown = m.spell_card->possible;
  } else if (m.last_possible != 2) {
    b.bonus_shown = m.last_bonus;
    b.bonus_possible_shown = m.last_possible;
  }
}

// Null for an effect that is not alive. The index is not checked, so callers pass fixed effect
// slots.
Effect* live(WorldState& s, std::size_t i) {
  Effect& e = s.effects.effects[i];
  return e.alive != 0 ? &e : nullptr;
}

// Covers the fraction k of the remaining distance per call: from 100 towards 180 with k at 1/16
// gives 105. The motion slows as it gets nearer.
void ease(std::array<float, 3>& at, float x, float y, float k) {
  at[0] += (x - at[0]) * k;
  at[1] += (y - at[1]) * k;
  at[2] = 0.0f;
}

// Sets up a new move from its start, replacing one still in progress; the VM carries it out when
// it is run.
void restart_position(AnmVm& vm, std::array<float, 3> from, std::array<float, 3> to, std::int32_t duration, std::uint8_t mode) {
  vm.pos_from = from;
  vm.pos_to = to;
  vm.interp_timers[anm_interp::POSITION] = AnmTimer::unset();
  vm.interp_ends[anm_interp::POSITION] = AnmTimer::at(duration);
  vm.interp_modes[anm_interp::POSITION] = mode;
}

void restart_scale(AnmVm& vm, float from, float to, std::int32_t duration) {
  vm.scale_from = {from, from};
  vm.scale_to = {to, to};
  vm.interp_timers[anm_interp::SCALE] = AnmTimer::unset();
  vm.interp_ends[anm_interp::SCALE] = AnmTimer::at(duration);
  vm.interp_modes[anm_interp::SCALE] = 0;
}

// Steps 5.1 to 5.4: the running card. True when the card ended this frame.
bool run_card(SpellBanner&, World& w, EnemyManager& m) {
  WorldState& s = w.state;
  SpellCard& card = *m.spell_card;
  const Enemy* owner = card.owner_slot < m.enemies.size() ? &m.at(card.owner_slot) : nullptr;
  // The index is compared as well as the slot, because another enemy may have taken the slot since
  // the card began.
  const bool alive = owner != nullptr && (owner->flags & enemy_flag::ALIVE) != 0 &&
                     static_cast<std::int32_t>(owner->index) == card.owner_index;
  // Queued here and applied by the second drain in banner_calc, in the same frame.
  if (!alive) s.banner_requests.emplace_back(BannerRequest::SpellEnd{});
  Effect* fx = live(s, effect_slot::SPELL);
  if (card.possible == 0) {
    // The sprite test makes this happen once, at the first frame where the bonus is found lost.
    // The velocity is changed just if sprite 222 was really set.
    if (fx != nullptr && fx->vm.sprite == 221) {
      set_vm_sprite(fx->vm, s.anm, 222);
      if (fx->vm.sprite == 222) {
        fx->velocity[0] = 4.0f;
        fx->velocity[1] = 4.0f;
      }
    }
  } else if (card.possible == 1 && m.no_graze_bonus != 1 && !(owner != nullptr && (owner->flags & enemy_flag::SURVIVAL) != 0)) {
    // The whole-number division comes first: a step of 3300 takes 55 per frame at speed 1. The
    // rest is then rounded down to a multiple of 10, so 1000000 becomes 999940.
    const float step = static_cast<float>(card.bonus_step / 60) * s.anm.speed;
    const std::uint32_t t = base::saturating_cast<std::uint32_t>(step);
    const std::uint32_t left = static_cast<std::uint32_t>(card.bonus) - t;
    card.bonus = static_cast<std::int32_t>(left / 10u * 10u);
  }
  if (fx != nullptr) {
    if (fx->shape.extra != 0.0f) {
      // While extra is non-zero the radius follows the VM's y position; once that reaches 0, extra
      // is cleared and this stops.
      fx->shape.radius2 = fx->vm.position[1];
      if (fx->vm.position[1] == 0.0f) fx->shape.extra = 0.0f;
    }
    if (m.effect_detached == 0 && owner != nullptr) {
      ease(fx->anchor, owner->origin[0] + owner->pos[0], owner->origin[1] + owner->pos[1], 1.0f / 16.0f);
    }
    // The final spell turns the other way and twice as fast, 1.8 degrees a frame against 0.9, as
    // long as its owner lives.
    const float turn = card.final_spell != 0 && alive ? -PI / 100.0f : PI / 200.0f;
    fx->shape.angle = wrap_angle(fx->shape.angle + turn);
    // An end time of 0 means no position move has been set up yet. With a timeout of 1800, the
    // value shrinks from 256 to 8 over 1700 frames.
    if (fx->vm.interp_ends[anm_interp::POSITION].current == 0) {
      const std::int32_t d = owner != nullptr ? base::wrapping_sub(owner->timeout_time, 100) : -100;
      restart_position(fx->vm, {256.0f, 0.0f, 0.0f}, {8.0f, 0.0f, 0.0f}, d, 0);
    }
  }
  if (alive) return false;
  // The result is copied out before reset destroys the card; the reference card must not be used
  // after that. show_bonus reads these values from then on.
  m.last_bonus = card.bonus;
  m.last_bonus_max = card.bonus_max;
  m.last_bonus_step = card.bonus_step;
  m.last_possible = card.possible;
  m.spell_card.reset();
  return true;
}

// Step 6: the captured card's effect flies to the player, scatters stars
// and pays the bonus at its frame 130.
void run_capture(World& w, EnemyManager& m) {
  WorldState& s = w.state;
  // The effect's timer drives the whole sequence, and it is read even when the effect is no longer
  // alive, so the payment still comes at frame 130.
  Effect& fx = s.effects.effects[effect_slot::SPELL];
  const bool fx_alive = fx.alive != 0;
  const std::int32_t f = fx.timer.current;
  if (f == 130) {
    WorldEnemyServices services(w);
    m.award_spell_bonus(true, s, services);
    return;
  }
  // Shrinks over 70 frames from frame 60 and so ends at 130, together with the payment. The
  // position move started at frame 30 runs for 100 frames and ends there too.
  if (fx_alive && f == 60) restart_scale(fx.vm, fx.shape.width, 0.0f, 70);
  if (fx_alive && f == 30) {
    restart_position(fx.vm, {fx.shape.radius, fx.shape.radius2, 0.0f}, {60.0f, 60.0f, 0.0f}, 100, 4);
    restart_scale(fx.vm, fx.shape.width, 64.0f, 20);
  }
  if (fx_alive) {
    // banner_calc stops with a panic before this point if there is no player.
    const Player& p = *s.player;
    const bool late = f >= 81;
    // From frame 81 the effect closes in four times as fast and turns faster as well.
    ease(fx.anchor, p.pos[0], p.pos[1], late ? 0.25f : 1.0f / 16.0f);
    fx.shape.angle = wrap_angle(fx.shape.angle + (late ? -PI / 60.0f : -PI / 200.0f));
    fx.shape.radius2 = fx.vm.position[1];
  }
  if (f < 9 || m.pending_bonus_rate <= 0 || !s.bullets) return;
  // One full turn in 40 frames, starting from -PI/2 at frame 10; frame 20 gives angle 0. The
  // second point lies opposite, so the stars come from both sides of the circle.
  const float a = wrap_angle((static_cast<float>(f) + fx.timer.frame_fraction - 10.0f) * 2.0f * PI / 40.0f - PI / 2.0f);
  const float b = a + PI;
  const std::int32_t n = m.pending_bonus_rate;
  const std::int32_t first = std::min(n, 7);
  const std::int32_t rest = n - first;
  auto spawn_at = [&](float angle, std::int32_t count) {
    const std::array<float, 3> at = {fx.anchor[0] + 128.0f * std::cos(angle), fx.anchor[1] + 128.0f * std::sin(angle), 0.0f};
    for (std::int32_t i = 0; i < count; ++i) {
      spawn_item(s.bullets->items, s.anm, s.rng, s.player->state, at, ITEM_STAR, s.player->run.power, 0);
    }
  };
  spawn_at(a, first);
  // The second side always scatters six; the rate falls by what both sides
  // were meant to take.
  spawn_at(b, 6);
  // Up to 14 are taken off per call: 20 leaves 6 (7 and then 7 of the remaining 13), and the next
  // call brings that to 0, which ends the scattering.
  m.pending_bonus_rate = std::max(0, n - first - std::min(rest, 7));
}

void count_timer(EnemyManager& m, const AnmManager& anm) {
  Timer& t = m.spell_timer;
  // When speed_restored is set, one whole frame is taken off and the fraction dropped before the
  // usual countdown below.
  if (anm.speed_restored != 0) {
    t.current = base::wrapping_sub(t.current, 1);
    t.previous = -999;
    t.frame_fraction = 0.0f;
  }
  timer_count_down(t, anm.speed, false);
}

TaskStatus banner_calc(World& w) {
  WorldState& s = w.state;
  std::unique_ptr<SpellBanner> b = s.spell_banner.take();
  if (!b) return TaskStatus::Next;
  // Drained before the history is read, so an attempt or capture queued for this frame already
  // shows in the counts.
  drain(*b, s, true);
  const auto& records = s.globals.score.spell_cards;
  if (b->history_card >= 0 && static_cast<std::size_t>(b->history_card) < records.size()) {
    const auto mode = (s.globals.flags & FLAG_SPELL_PRACTICE) != 0 ? fmt_::SPELL_MODE_PRACTICE : fmt_::SPELL_MODE_STORY;
    const auto& c = records[static_cast<std::size_t>(b->history_card)].counters[mode];
    b->history_captures = c[fmt_::SPELL_CAPTURES][column_of(*b)];
    b->history_attempts = c[fmt_::SPELL_ATTEMPTS][column_of(*b)];
  } else {
    b->history_captures = 0;
    b->history_attempts = 0;
  }
  if (!s.player) base::panic("no player in this Sys");
  // Skipping the step stops the card, the sprites and the timer, but requests were already applied
  // and the bonus on show is still refreshed below.
  if ((s.globals.flags & FLAG_NO_BANNER_STEP) == 0 && s.shared_flag == 0) {
    if (!s.enemies) base::panic("no enemy manager");
    EnemyManager& m = *s.enemies;
    const Player& p = *s.player;
    std::uint32_t alpha = b->panel_colour >> 24;
    // With the player in this corner the panel fades by 4 a frame, from 0x80 down to 0x20.
    // Elsewhere it climbs back to 0x80.
    if (p.pos[0] >= 64.0f && p.pos[1] < 64.0f) {
      if (alpha >= 0x21) alpha -= 4;
    } else if (alpha < 0x80) {
      alpha += 4;
    }
    b->panel_colour = (b->panel_colour & 0x00FFFFFFu) | ((alpha & 0xFFu) << 24);
    bool ended = false;
    if (m.spell_card) {
      // In the frame where a card ends, run_capture is not called; it starts in the next frame at
      // the earliest.
      ended = run_card(*b, w, m);
    } else if (m.pending_bonus != 0) {
      run_capture(w, m);
    }
    // Applies the SpellEnd from run_card before the sprites run, so its interrupts take effect in
    // this frame.
    if (ended) drain(*b, s, false);
    // VM 12 is not run here; banner_draw sets its sprite and position from the last history digit.
    // The sprites share one random generator, so the order of this list can matter.
    for (std::size_t i : {0, 2, 4, 6, 10, 1, 3, 5, 7, 8, 9, 11, 13}) {
      AnmVm& vm = b->vms[i];
      // A true result from run clears the VM, so a finished sprite has no script left and is
      // passed over from then on.
      if (vm.script && vm.run(s.anm, s.rng)) vm = AnmVm{};
    }
    count_timer(m, s.anm);
  }
  if (s.enemies) show_bonus(*b, *s.enemies);
  s.spell_banner.put(std::move(b));
  return TaskStatus::Next;
}

TaskStatus banner_draw(World& w) {
  WorldState& s = w.state;
  std::unique_ptr<SpellBanner> b = s.spell_banner.take();
  if (!b) return TaskStatus::Next;
  // Read again because the bonus may have changed between calc and draw.
  if (s.enemies) show_bonus(*b, *s.enemies);
  const AnmSlot* plate = s.anm.loaded(PLATE_SLOT);
  for (BannerText& t : b->texts) {
    const AnmVm& vm = b->vms[t.sprite % BANNER_VM_COUNT];
    if (plate == nullptr || vm.sprite >= plate->sprites.size()) continue;
    const AnmSprite& sp = plate->sprites[vm.sprite];
    const auto [tw, th] = w.draw_list.texture_size(sp.texture);
    output::DrawText op;
    // A builtin key comes first, then a keyed text with its own bytes, then plain text.
    if (t.builtin) {
      op.text = output::TextNode{output::TextNode::Text{{}, output::BuiltinOrigin{std::nullopt, *t.builtin}}};
    } else if (t.key) {
      op.text = output::TextNode{output::TextNode::Text{std::string(t.text.begin(), t.text.end()), *t.key}};
    } else {
      op.text = output::TextNode::plain(std::string(t.text.begin(), t.text.end()));
    }
    op.align = t.placement;
    op.anchor_x = t.reference;
    op.slot = sp.texture;
    op.top = base::saturating_cast<std::uint32_t>(std::round(static_cast<float>(th) * sp.v_top));
    op.band_width = tw;
    op.band_height = 15;
    op.left_x = static_cast<float>(tw) * sp.u_left + t.x;
    op.limit_x = static_cast<float>(tw) * sp.u_left + sp.width;
    op.target = 1;
    op.r = static_cast<std::uint8_t>(t.colour >> 16);
    op.g = static_cast<std::uint8_t>(t.colour >> 8);
    op.b = static_cast<std::uint8_t>(t.colour);
    w.draw_list.queue_texture_op(std::move(op));
  }
  // Texts are handed over at most once. One that was passed over for a missing sprite is dropped
  // as well.
  b->texts.clear();
  auto& vm = b->vms;
  if (vm[6].script && (vm[6].flags & anm_flag::VISIBLE) != 0) {
    // The ASCII part follows the name plate, 32 pixels to its left.
    vm[10].position = vm[6].position;
    vm[10].position[0] -= 32.0f;
  }
  if (vm[7].script && (vm[7].flags & anm_flag::VISIBLE) != 0) {
    vm[11].position = vm[7].position;
    if (b->no_history == 0) {
      std::vector<DigitGlyph> digits;
      layout_number_digits(digits, vm[13], b->bonus_shown, b->bonus_possible_shown,
                           static_cast<std::uint32_t>(b->history_captures), static_cast<std::uint32_t>(b->history_attempts));
      if (!digits.empty()) {
        // The last glyph is the units digit of the attempts, which layout_number_digits always
        // adds. VM 12 is placed on it: digit 7 uses sprite 143.
        const DigitGlyph& d = digits.back();
        set_vm_sprite(vm[12], s.anm, 136u + d.digit);
        vm[12].position = {d.x, d.y, 0.0f};
      }
    }
    // The current tint is saved before the neutral one replaces it, as it could not be recovered
    // afterwards.
    b->tint_on = s.anm.tint_on;
    b->tint = s.anm.tint;
    s.anm.tint = 0x80808080u;
    s.anm.tint_on = 0;
  } else {
    b->tint_on = 0;
  }
  s.spell_banner.put(std::move(b));
  return TaskStatus::Next;
}

}  // namespace

Expected<TaskKey, Error> SpellBanner::create(World& world) {
  world.state.banner_requests.clear();
  // The banner must exist before its tasks are registered, since the calc registration sets up its
  // sprites just if it finds one.
  SpellBanner& b = world.state.spell_banner.emplace();
  b.shot_type = world.state.globals.shot_type;
  for (auto [chain, priority] : {std::pair{Chain::Calc, 12}, std::pair{Chain::Draw, 15}}) {
    auto r = world.register_task(chain, static_cast<std::uint16_t>(priority), 0, TaskKind::SpellBanner);
    if (!r) return fail(Error(r.error().display()));
  }
  return TaskKey{TaskKind::SpellBanner, 0};
}

void install_spell_banner_tasks(TaskTable& t) {
  KindCode& k = t[TaskKind::SpellBanner];
  k.on_register = [](World& w, TaskKey, Chain chain) -> Expected<void, TaskError> {
    // Loading on the calc registration alone, and unloading on the calc removal alone, keeps the
    // file from being loaded or dropped twice by the two tasks.
    if (chain != Chain::Calc) return {};
    if (auto r = overlay::load_slot(w, CUT_IN_SLOT, "face_cdbg.anm"); !r) return fail(TaskError{r.error().display()});
    if (w.state.spell_banner) {
      SpellBanner& b = *w.state.spell_banner;
      for (std::size_t i = 0; i < 8; ++i) b.vms[i] = AnmVm{};
      AnmManager& anm = w.state.anm;
      GameRng& rng = w.state.rng;
      // The name plate (hidden) and the banner parts that wait for their interrupts.
      for (auto [i, slot, script] : {std::tuple{6u, PLATE_SLOT, 4u}, std::tuple{10u, ASCII_SLOT, 1u},
                                     std::tuple{11u, ASCII_SLOT, 0u}, std::tuple{12u, ASCII_SLOT, 4u},
                                     std::tuple{13u, ASCII_SLOT, 2u}}) {
        b.vms[i].set_script(anm, rng, slot, script);
        b.vms[i].owner_tag = static_cast<std::int16_t>(script);
      }
      // While this flag is off, banner_draw does not move VM 10 to the plate.
      b.vms[6].flags &= ~anm_flag::VISIBLE;
    }
    return {};
  };
  k.calc = [](World& w, TaskKey, std::uint8_t) { return banner_calc(w); };
  k.draw = [](World& w, TaskKey, std::uint8_t) { return banner_draw(w); };
  k.on_remove = [](World& w, TaskKey, Chain chain, std::uint8_t) {
    if (chain == Chain::Calc) w.state.anm.unload(w.draw_list, CUT_IN_SLOT);
  };
}

void layout_number_digits(std::vector<DigitGlyph>& out, const AnmVm& number_vm, std::int32_t first,
                          std::uint8_t show_first, std::uint32_t second, std::uint32_t third) {
  out.clear();
  const float y = number_vm.position[1] + 1.0f;
  const float x0 = number_vm.position[0] - 40.0f;
  // Keeps the last eight digits, so 123456789 shows 23456789. A bonus that is zero, negative or
  // not to be shown becomes a single 0.
  const std::uint32_t shown = (show_first != 0 && first > 0) ? static_cast<std::uint32_t>(first) % 100000000u : 0;
  // Eight columns 7 pixels apart; the leading zeros stay empty, the units
  // column never does.
  std::array<std::uint8_t, 8> digits{};
  std::uint32_t n = shown;
  for (int c = 7; c >= 0; --c) {
    digits[c] = static_cast<std::uint8_t>(n % 10);
    n /= 10;
  }
  // Stopping at 7 keeps the units digit even for 0. The value 1200 gives a lead of 4, so its first
  // glyph stands 28 pixels right of x0.
  int lead = 0;
  while (lead < 7 && digits[lead] == 0) ++lead;
  for (int c = lead; c < 8; ++c) out.push_back({x0 + 7.0f * static_cast<float>(c), y, digits[c]});

  // Lays out a number of up to three digits, larger values showing as 999. Places are fixed, so 7
  // stands in the units column with the space before it empty, or as 07 when tens_anyway is set.
  auto three = [&](float start, std::uint32_t value, bool tens_anyway) {
    const std::uint32_t v = std::min<std::uint32_t>(value, 999);
    if (v > 99) out.push_back({start, y, static_cast<std::uint8_t>(v / 100)});
    if (v >= 10 || tens_anyway) out.push_back({start + 7.0f, y, static_cast<std::uint8_t>((v / 10) % 10)});
    out.push_back({start + 14.0f, y, static_cast<std::uint8_t>(v % 10)});
  };
  const float second_start = x0 + 49.0f + 39.0f;
  three(second_start, second, false);
  // The third number starts 27 pixels on, past the three 7-pixel columns of the second. Once the
  // second has three digits, the third shows at least two, so 120 and 7 appear as 120 and 07.
  three(second_start + 27.0f, third, std::min<std::uint32_t>(second, 999) > 99);
}

}  // namespace velk::core
