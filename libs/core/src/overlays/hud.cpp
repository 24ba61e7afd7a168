// Task kind 10: the HUD's set-up when a stage starts, its frame (boss gauge,
// clock, notices, tally, the dialogue and the commands it leaves) and the
// hand-over of the panel to the next stage's HUD.
#include "velk/core/overlays/hud.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/world/world.hpp"
#include "overlay_util.hpp"

namespace velk::core {
namespace {

using overlay::run_if_scripted;
using overlay::set_vm_sprite;
using overlay::start_vm;
using overlay::ASCII_SLOT;
using overlay::CAPTURE_SLOT;
using overlay::FLAG_PRACTICE_RUN;
using overlay::need_player;

constexpr const char* HUD_LOG = "velk_core::hud";
constexpr std::uint64_t FRONT_SLOT = 10;
constexpr std::uint64_t LOADING_SLOT = 12;
constexpr std::uint64_t TITLE_SLOT = 13;
constexpr std::uint64_t TIMES_SLOT = 14;
// Bits 5 and 6 form one two-bit field: the mask is 0x60 and FLAG_STAGE_MAY_END is the value 2
// inside it, 0x40. Writers either clear both bits first, as command 4 does, or set bit 6 only when
// both are zero, as run_tally does.
constexpr std::uint32_t FLAG_STAGE_END_MASK = 3u << 5;
constexpr std::uint32_t FLAG_STAGE_MAY_END = 2u << 5;
constexpr std::uint32_t FLAG_STAGE_CLEARED = 1u << 9;

constexpr std::array<const char*, 9> STAGE_TEXT = {"1", "2", "3", "4a", "4b", "5", "6", "7", "8"};
// Indexed by stage_of, so it needs nine entries in the same order as STAGE_TEXT. These are the
// amounts before difficulty scaling, which hud_clear_bonus applies later.
constexpr std::array<std::int32_t, 9> CLEAR_BONUS = {1000000, 1500000, 2000000, 2500000, 2500000,
                                                     3000000, 4000000, 6000000, 6660000};
// Indexed by notice kind: the timer value at which run_notices frees the slot. The first 30 counts
// of each are spent sliding in.
constexpr std::array<std::int32_t, 3> NOTICE_FRAMES = {250, 180, 280};

// The modulo keeps the result within the nine-entry stage tables whatever stage_index holds.
std::uint64_t stage_of(const GameGlobals& g) { return g.stage_index % 9; }
bool spell_practice(const GameGlobals& g) { return (g.flags & FLAG_SPELL_PRACTICE) != 0; }

// Practice cards from 205 on take the last entry whatever the stage is, so card 210 loads
// stg8txt.anm. The result indexes STAGE_TEXT only; the other tables go by stage_of.
std::uint64_t stage_text_index(const GameGlobals& g) {
  return spell_practice(g) && g.practice_card >= 205 ? 8 : stage_of(g);
}

// Shots 0 to 3 use their own number. Later ones pair up, two to a number, with the odd one marked
// "a" and the even one "h": shot 2 gives loading02.anm, shot 4 gives loading00h.anm and shot 11
// gives loading03a.anm.
std::string loading_name(std::uint8_t shot) {
  if (shot < 4) return fmt::format("loading{:02}.anm", shot);
  return fmt::format("loading{:02}{}.anm", shot / 2 - 2, shot % 2 == 1 ? "a" : "h");
}

// The panel sprite whose pixels go into the place of sprite 10, if any.
std::optional<std::size_t> panel_copy_source(const GameGlobals& g) {
  // The default source for each stage. In spell practice the card can override it for stage
  // indices 3, 5, 7 and 8.
  constexpr std::array<std::size_t, 9> BY_STAGE = {16, 17, 18, 19, 20, 21, 23, 23, 32};
  const std::uint64_t i = stage_of(g);
  if (!spell_practice(g)) return BY_STAGE[i];
  const std::int32_t c = g.practice_card;
  switch (i) {
    case 3:
      if (c == 214) return 19;
      // Six cards map onto six consecutive sprites: 216 gives 26 and 221 gives 31. Other cards of
      // this stage index, apart from 214, copy nothing and leave the panel as loaded.
      if (c >= 216 && c <= 221) return static_cast<std::size_t>(c - 190);
      return std::nullopt;
    case 5: return c == 212 ? BY_STAGE[5] : 22;
    case 7: return c >= 147 && c <= 150 ? 23 : 24;
    case 8: return (c >= 191 && c <= 193) || c == 213 ? 32 : 25;
    default: return BY_STAGE[i];
  }
}

// Clamping matters because the step count is added to without an upper limit, while the sprite
// number must stay between 0 and 15.
std::uint64_t clock_sprite(std::int32_t steps) { return static_cast<std::uint64_t>(std::clamp(steps, 0, 15)); }

// Covers the picture with a grid of 32-pixel tiles, each showing its own piece of a 512-pixel
// texture. For row 1, column 2 the centre is (79.5, 47.5), the texture offset (0.125, 0.0625) and
// the script 4, since the odd sum of row and column picks the second of the two alternating
// scripts.
void build_tiles(Hud& hud, AnmManager& anm, GameRng& rng) {
  hud.tile_vms.assign(HUD_TILE_ROWS * HUD_TILE_COLUMNS, AnmVm{});
  for (std::size_t r = 0; r < HUD_TILE_ROWS; ++r) {
    for (std::size_t c = 0; c < HUD_TILE_COLUMNS; ++c) {
      AnmVm& vm = hud.tile_vms[r * HUD_TILE_COLUMNS + c];
      vm.set_script(anm, rng, CAPTURE_SLOT, (r + c) % 2 == 0 ? 3 : 4);
      const auto fc = static_cast<float>(c);
      const auto fr = static_cast<float>(r);
      vm.position = {32.0f * fc + 15.5f, 32.0f * fr + 15.5f, 0.0f};
      // This value grows by one per row and by two per column, so the tiles get different numbers
      // along a diagonal: row 1, column 2 gets 5.
      vm.int_vars[4] = static_cast<std::int32_t>(r + 2 * c);
      vm.uv_offset = {32.0f * fc / 512.0f, 32.0f * fr / 512.0f};
    }
  }
  // run_sprites counts this down as tile scripts end. At zero the tiles are neither run nor given
  // matrices in hud_draw.
  hud.tiles_left = static_cast<std::int32_t>(hud.tile_vms.size());
}

// Runs once, from the calc chain's on_register, with the Hud already taken out of the world.
// Sprite files are loaded first because the scripts set further down refer to their slots. An
// error ends the set-up at once, leaving the later steps undone.
Expected<void, TaskError> hud_setup(World& w, Hud& hud) {
  WorldState& s = w.state;
  GameGlobals& g = s.globals;
  auto failed = [](const Error& e) { return fail(TaskError{e.display()}); };
  // 1, 2: the sprite files.
  if (auto r = overlay::load_slot(w, FRONT_SLOT, "front.anm"); !r) return failed(r.error());
  // Has to follow the load of front.anm, whose sprites it copies between.
  if (auto n = panel_copy_source(g)) s.anm.copy_sprite_region(w.draw_list, *n);
  if (auto r = overlay::load_slot(w, TIMES_SLOT, "times.anm"); !r) return failed(r.error());
  if (auto r = overlay::load_slot(w, TITLE_SLOT, fmt::format("stg{}txt.anm", STAGE_TEXT[stage_text_index(g)])); !r) {
    return failed(r.error());
  }
  // The one load whose failure is tolerated: it is logged at debug level and the stage starts
  // without the picture.
  if (auto r = overlay::load_slot(w, LOADING_SLOT, loading_name(g.shot_type)); !r) {
    base::log::debug(HUD_LOG, "loading anm: {}", r.error().display());
  }
  // 3: the dialogue.
  if (auto r = setup_dialogue(w); !r) return failed(r.error());
  // 4.
  hud.loading_vm.owner_tag = -1;
  hud.stage_capture_vm.owner_tag = -1;
  hud.tiles_left = 0;
  if (!s.enemies) base::panic("no enemy manager");
  // Boss presence, life ratio and gauge state are cleared together, so the gauge starts hidden and
  // the boss timer is not drawn until a boss appears.
  s.enemies->boss_present = 0;
  s.enemies->boss_life_ratio = 0;
  hud.boss_gauge_state = 0;
  hud.boss_gauge_shown = 0;
  // draw_panel counts this down once per draw and holds both refresh counters at 1 until it
  // reaches zero, so the panel keeps being refreshed for the first 16 draws and one more after
  // them.
  s.wait_frames = 16;
  s.hud_refresh_lives = 2;
  s.hud_refresh_bombs = 2;
  // 5: the panel carried from the previous stage.
  std::unique_ptr<SavedHud> saved = s.saved_hud.take();
  if (saved && hud.fresh != 1) {
    hud.rank_vm = std::move(saved->rank_vm);
    hud.overlay_vm = std::move(saved->overlay_vm);
    hud.sidebar_vms = std::move(saved->sidebar_vms);
    hud.clear_bonus = saved->clear_bonus;
    // Both timer values travel together. draw_boss_timer plays a tick when they differ, so
    // restoring only one could sound a tick at the stage start.
    s.enemies->boss_seconds = saved->boss_seconds;
    hud.last_boss_seconds = saved->last_boss_seconds;
    // The carried panel comes with the picture taken at the previous stage's clear, which the
    // tiles then show in pieces.
    start_vm(hud.stage_capture_vm, s.anm, s.rng, CAPTURE_SLOT, 1);
    set_vm_sprite(hud.stage_capture_vm, s.anm, 1);
    build_tiles(hud, s.anm, s.rng);
  } else {
    // 6: a fresh panel.
    hud.sidebar_vms.assign(HUD_SIDEBAR_VMS, AnmVm{});
    // Sprite k runs script k of front.anm. Other code relies on these positions: 10 and 11 are the
    // life and bomb marks, 12 is the boss gauge, and 13 is checked by draw_panel.
    for (std::size_t k = 0; k < HUD_SIDEBAR_VMS; ++k) hud.sidebar_vms[k].set_script(s.anm, s.rng, FRONT_SLOT, k);
    hud.overlay_vm.set_script(s.anm, s.rng, ASCII_SLOT, 26);
    hud.rank_vm.set_script(s.anm, s.rng, ASCII_SLOT, 25);
    // Difficulties 0 to 3 give badges 283 to 286, and 4 or above gives 287. The practice cards
    // from 205 on are tested first, so they get 288 whatever the difficulty.
    std::uint64_t badge = 283;
    if (spell_practice(g) && g.practice_card >= 205) {
      badge = 288;
    } else if (g.difficulty >= 4) {
      badge = 287;
    } else if (g.difficulty >= 1) {
      badge = 283 + static_cast<std::uint64_t>(g.difficulty);
    }
    set_vm_sprite(hud.rank_vm, s.anm, badge);
  }
  // 7: the stage and music titles.
  hud.title_vms.assign(HUD_TITLE_VMS, AnmVm{});
  if (!spell_practice(g)) {
    for (std::size_t k = 0; k < HUD_TITLE_VMS; ++k) hud.title_vms[k].set_script(s.anm, s.rng, TITLE_SLOT, k);
  } else {
    const SpellMusicRow* row = spell_music_row(g.practice_card);
    const bool keep_music = g.keep_music;
    // With music kept running there is no new title to show, unless the card's row asks for a
    // stop. A card without a row falls back to sprite 3.
    if (!keep_music || (row != nullptr && row->stop_flag != 0)) {
      // The practised card's music title: the sprite after the stage and
      // music titles numbered by the card's track in the music table.
      AnmVm& vm = hud.title_vms[0];
      vm.set_script(s.anm, s.rng, TITLE_SLOT, 3);
      set_vm_sprite(vm, s.anm, 3 + (row != nullptr ? row->group : 0u));
    }
  }
  // 8: the clocks.
  hud.clock_vm.owner_tag = -1;
  const Player& p = need_player(s);
  hud.title_clock_vm.set_script(s.anm, s.rng, TIMES_SLOT, 0);
  set_vm_sprite(hud.title_clock_vm, s.anm, clock_sprite(p.clock_steps));
  return {};
}

// Queues a copy of the play area into the texture region of the stage-change sprite. It runs first
// in hud_calc while stage_clear runs last, so a picture requested in one frame is queued in the
// next.
void capture_picture(World& w, Hud& hud) {
  if (hud.capture_request == 0) return;
  // Cleared before the checks below, so a request that finds no loaded slot or a sprite index out
  // of range is dropped, not retried each frame.
  hud.capture_request = 0;
  AnmManager& anm = w.state.anm;
  const AnmSlot* slot = anm.loaded(CAPTURE_SLOT);
  const std::size_t k = hud.stage_capture_vm.sprite;
  if (slot == nullptr || k >= slot->sprites.size()) return;
  const AnmSprite& sp = slot->sprites[k];
  const auto [tw, th] = w.draw_list.texture_size(sp.texture);
  output::CapturePlayArea op;
  // The sprite's edges are fractions of the texture, while the copy needs pixels: a left edge of
  // 0.25 in a 512-pixel texture becomes 128.
  op.dst_x = base::saturating_cast<std::uint32_t>(static_cast<float>(tw) * sp.u_left);
  op.dst_y = base::saturating_cast<std::uint32_t>(static_cast<float>(th) * sp.v_top);
  op.dst_w = base::saturating_cast<std::uint32_t>(sp.width);
  op.dst_h = base::saturating_cast<std::uint32_t>(sp.height);
  op.slot = sp.texture;
  w.draw_list.queue_texture_op(op);
}

void run_events(WorldState& s, Hud& hud) {
  if (!s.enemies) return;
  // The list is moved out before the loop, so the enemy manager holds an empty one while the
  // events are handled.
  std::vector<std::uint16_t> events = std::exchange(s.enemies->hud_events, {});
  Player& p = need_player(s);
  // Read once before the loop, so every event of this frame shows the same clock step.
  const std::int32_t steps = p.clock_steps;
  for (std::uint16_t e : events) {
    switch (e) {
      case 148: p.frames_played = base::wrapping_add(p.frames_played, 1800); break;
      case 179:
        start_vm(hud.clock_vm, s.anm, s.rng, TIMES_SLOT, 2);
        set_vm_sprite(hud.clock_vm, s.anm, clock_sprite(steps));
        break;
      case 180: overlay::set_alpha(hud.clock_vm, 0); break;
      case 181:
        set_vm_sprite(hud.clock_vm, s.anm, clock_sprite(steps));
        // The interrupt depends on how late it is. By the tally's reckoning of 660 + 30 minutes
        // per step, 12 steps stand for 5:00 AM.
        hud.clock_vm.pending_interrupt = steps < 12 ? 1 : 2;
        break;
      default: break;
    }
  }
  // Hand the list's storage back so that later frames reuse it.
  events.clear();
  // Skipped if new events have arrived in the meantime, since the swap would lose them.
  if (s.enemies->hud_events.empty()) s.enemies->hud_events = std::move(events);
}

bool dialogue_running(const WorldState& s) { return s.dialogue_box && s.dialogue_box->running(); }

void move_gauge(Hud& hud) {
  if (hud.boss_gauge_target > hud.boss_gauge_shown) {
    hud.boss_gauge_shown = std::min(hud.boss_gauge_shown + 0.01f, hud.boss_gauge_target);
  } else if (hud.boss_gauge_target < hud.boss_gauge_shown) {
    hud.boss_gauge_shown = std::max(hud.boss_gauge_shown - 0.02f, hud.boss_gauge_target);
  }
}

// A small state machine: 0 hidden, 1 entering, 2 in place, 3 leaving. It posts interrupts to the
// gauge's script and learns from the script's waiting flag when a move is done. It must run before
// run_sprites, which lets the script act on the interrupt in the same frame. During dialogue
// everything here stands still.
void run_boss_gauge(WorldState& s, Hud& hud) {
  if (dialogue_running(s) || !s.enemies) return;
  EnemyManager& m = *s.enemies;
  hud.boss_gauge_target = m.boss_life_ratio;
  if (hud.sidebar_vms.size() < 13) base::panic("boss gauge sprite out of bounds");
  AnmVm& gauge = hud.sidebar_vms[12];
  // Read before any interrupt is posted below, so it tells where the script stood after its last
  // run.
  const bool signalled = (gauge.flags & anm_flag::WAITING_INTERRUPT) != 0;
  if (m.boss_present != 0) {
    if (hud.boss_gauge_state == 0) {
      gauge.pending_interrupt = 1;
      hud.boss_gauge_alpha = 0;
      hud.boss_gauge_state = 1;
      return;
    }
    // Rises by 4 a frame and snaps to 255 from 251 up, so it never passes the top of a byte: 63
    // steps reach 252 and the next gives 255. draw_boss_timer uses the same alpha for its text.
    hud.boss_gauge_alpha = hud.boss_gauge_alpha >= 251 ? 255 : hud.boss_gauge_alpha + 4;
    if (signalled) {
      hud.boss_gauge_state = 2;
    } else if (hud.boss_gauge_state == 1) {
      // While the gauge is still entering, the bar is not filled yet.
      return;
    }
    move_gauge(hud);
    return;
  }
  if (hud.boss_gauge_state == 0) return;
  // The leave interrupt is posted once, on the first frame without a boss; state 3 keeps it from
  // being posted again.
  if (hud.boss_gauge_state < 3) {
    gauge.pending_interrupt = 2;
    hud.boss_gauge_state = 3;
  }
  hud.boss_gauge_alpha = std::max(hud.boss_gauge_alpha - 4, 0);
  if (signalled) {
    hud.boss_gauge_shown = 0;
    hud.boss_gauge_alpha = 0;
    hud.boss_gauge_state = 0;
  } else {
    move_gauge(hud);
  }
}

void run_sprites(WorldState& s, Hud& hud) {
  AnmManager& anm = s.anm;
  GameRng& rng = s.rng;
  for (AnmVm& vm : hud.sidebar_vms) run_if_scripted(vm, anm, rng);
  for (AnmVm& vm : hud.title_vms) run_if_scripted(vm, anm, rng);
  // The clock beside the titles follows the first title's visibility and is left out in spell
  // practice, where that title may show music instead.
  if (!hud.title_vms.empty() && overlay::alpha_of(hud.title_vms[0]) != 0 && !spell_practice(s.globals)) {
    run_if_scripted(hud.title_clock_vm, anm, rng);
  }
  run_if_scripted(hud.clear_vm, anm, rng);
  run_if_scripted(hud.clock_vm, anm, rng);
  // 5: the clock fades while the player is under it.
  const Player& p = need_player(s);
  // Alpha 0 means hidden by event 180 and is left alone; otherwise the fade-in below would bring
  // the clock back.
  if (const std::uint32_t a = overlay::alpha_of(hud.clock_vm); a != 0) {
    if (p.pos[0] >= 64.0f && p.pos[1] < 128.0f) {
      // Fades down to 64 but no further, so the clock stays faintly readable under the player.
      if (a > 64) overlay::set_alpha(hud.clock_vm, std::max<std::uint32_t>(a - 4, 64));
    } else {
      overlay::set_alpha(hud.clock_vm, a >= 252 ? 255 : a + 4);
    }
  }
  // 6.
  run_if_scripted(hud.overlay_vm, anm, rng);
  run_if_scripted(hud.rank_vm, anm, rng);
  if (hud.loading_vm.owner_tag >= 0) {
    run_if_scripted(hud.loading_vm, anm, rng);
    run_if_scripted(hud.stage_capture_vm, anm, rng);
    for (AnmVm& vm : hud.shard_vms) run_if_scripted(vm, anm, rng);
  }
  if (hud.tiles_left != 0) {
    for (AnmVm& vm : hud.tile_vms) {
      if (!vm.script) continue;
      // A script that ends reports true and takes one off the count. Tiles without a script are
      // skipped so that they do not touch it.
      if (vm.run(anm, rng)) hud.tiles_left -= 1;
    }
  }
}

// Unpacks the player's notice events into one slot per kind, then slides and ages the slots. A
// newer notice replaces an older one of the same kind and restarts its timer.
void run_notices(WorldState& s, Hud& hud) {
  Player& p = need_player(s);
  if (!p.events.empty()) {
    s.wait_frames = 2;
    for (std::uint64_t e : p.events) {
      // The low byte is the kind, the next the sub-kind, then two carried bytes, and the upper 32
      // bits are the value. For instance 0x000003E800000002 is kind 2 with the value 1000.
      const auto kind = static_cast<std::uint8_t>(e);
      // The kind indexes the slots and NOTICE_FRAMES, so it is checked before either is used.
      if (kind > 2) base::panic("notice kind out of bounds");
      Notice& n = hud.notices[kind];
      n.kind = kind;
      n.sub = static_cast<std::uint8_t>(e >> 8);
      n.carried = {static_cast<std::uint8_t>(e >> 16), static_cast<std::uint8_t>(e >> 24)};
      n.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(e >> 32));
      n.timer = AnmTimer::at(0);
      n.x = 416.0f;
    }
    p.events.clear();
  }
  for (Notice& n : hud.notices) {
    if (n.kind == NOTICE_EMPTY) continue;
    const std::int32_t f = n.timer.current;
    // Slides from 416 to 104 over 30 counts, with the timer's fraction keeping the motion smooth
    // at reduced speed. At count 15 the text is at 260.
    n.x = f >= 30 ? 104.0f : 416.0f - 312.0f * (static_cast<float>(f) + n.timer.frame_fraction) / 30.0f;
    if (f >= NOTICE_FRAMES[n.kind]) {
      n.kind = NOTICE_EMPTY;
    } else {
      n.timer.step(s.anm.speed);
    }
  }
}

// Handles tally_state: 2 means no tally, 1 means stage_clear has just filled it in, and 0 means it
// is on screen. The bonus is paid only on the step from 1 to 0, so it reaches the score once.
void run_tally(World& w, Hud& hud) {
  WorldState& s = w.state;
  if (hud.tally_state == 2) return;
  if (hud.tally_state == 1) {
    hud.tally_state = 0;
    const std::int32_t b = hud_clear_bonus(hud, w);
    hud.clear_bonus = b;
    Player& p = need_player(s);
    // The last digit is dropped before adding, so a bonus of 1234567 adds 1234560 to the score.
    p.run.score = base::wrapping_add(p.run.score, static_cast<std::int64_t>(b / 10) * 10);
    base::log::info(HUD_LOG, "clear bonus {}: score {}", b, p.run.score);
  }
  bool advanced = false;
  if (hud.clock_shown != 0 && hud.clock_shown != hud.clock_to) {
    // The clock holds for 60 frames, then advances one minute a frame, or four while one of the
    // two input bits is set. The minimum stops it exactly at clock_to.
    if (hud.clock_shown < hud.clock_to && hud.tally_wait >= 60) {
      const std::int32_t step = (s.replay_input & 0x0101u) != 0 ? 4 : 1;
      hud.clock_shown = std::min(hud.clock_to, hud.clock_shown + step);
      advanced = true;
    } else {
      hud.tally_wait += 1;
    }
  }
  GameGlobals& g = s.globals;
  // Waits for a frame in which the clock did not move, so its final time is shown before the stage
  // may end. Stages from index 6 on are left to the dialogue's command 4.
  if (!advanced && (g.flags & FLAG_STAGE_END_MASK) == 0 && hud.tally_stage < 6 && hud.clock_shown != 0 &&
      hud.clock_shown >= hud.clock_to) {
    g.flags |= 1u << 6;
  }
}

// Freezes the stage's results into the tally fields and, before index 6, starts the change
// picture. Clock steps are added here, so the old count has to be saved first to give the tally
// its starting time.
void stage_clear(World& w, Hud& hud) {
  WorldState& s = w.state;
  GameGlobals& g = s.globals;
  Player& p0 = need_player(s);
  base::log::info(HUD_LOG, "stage clear (msg op 9) at frame {} score {}", s.frame, p0.run.score);
  g.flags |= FLAG_STAGE_CLEARED;
  Player& p = need_player(s);
  const std::uint64_t i = stage_of(g);
  const std::int32_t s0 = p.clock_steps;
  if (i >= 6) {
    hud.clear_vm.owner_tag = -1;
    hud.clear_vm.script.reset();
    hud.clear_vm.pending_interrupt = 1;
    if (i == 8) p.clock_steps = base::wrapping_add(p.clock_steps, 4);
    p.run.extend_index = -1;
  } else {
    // Missing the star quota costs two steps, one hour on the clock; meeting it costs one, half an
    // hour. The same number picks sprite 130 or 129.
    const std::int32_t d = p.run.stage_stars < p.run.star_quota ? 2 : 1;
    start_vm(hud.clear_vm, s.anm, s.rng, ASCII_SLOT, 3);
    set_vm_sprite(hud.clear_vm, s.anm, static_cast<std::uint64_t>(128 + d));
    hud.clear_vm.pending_interrupt = 1;
    hud.loading_vm.set_script(s.anm, s.rng, LOADING_SLOT, 0);
    hud.loading_vm.owner_tag = 0;
    hud.stage_capture_vm.set_script(s.anm, s.rng, CAPTURE_SLOT, 1);
    hud.stage_capture_vm.owner_tag = 1;
    hud.shard_vms.assign(HUD_SHARD_VMS, AnmVm{});
    for (std::size_t j = 0; j < HUD_SHARD_VMS; ++j) {
      AnmVm& vm = hud.shard_vms[j];
      vm.set_script(s.anm, s.rng, CAPTURE_SLOT, 2);
      vm.int_vars[4] = static_cast<std::int32_t>(3 + 4 * j);
      overlay::set_alpha(vm, static_cast<std::uint32_t>(64 - 2 * j));
    }
    // The copy is made by capture_picture at the start of the next hud_calc.
    hud.capture_request = 1;
    p.clock_steps = base::wrapping_add(p.clock_steps, d);
    const std::uint8_t shot = g.shot_type;
    // The mask 0xC08 selects shots 3, 10 and 11, and the test against 12 keeps the shift in range.
    // The extra bomb is granted only below three.
    if (shot < 12 && ((0xC08u >> shot) & 1u) != 0 && p.run.bombs < 3.0f) {
      p.run.bombs += 1.0f;
      // The values are thrown away, but drawing them advances the shared generator; removing this
      // would change all later random results.
      for (int k = 0; k < 4; ++k) (void)s.rng.next_u16();
      s.hud_refresh_bombs = 2;
      play_se(s.se_queue, 35, 0);
    }
  }
  hud.tally_stage = i;
  hud.tally_wait = 0;
  hud.tally_clear = CLEAR_BONUS[i];
  hud.tally_points = p.run.stage_point_items;
  hud.tally_graze = p.run.stage_graze;
  hud.tally_night = p.run.stage_stars;
  // Minutes counted from noon, 660 being 11 PM. Going from 2 steps to 4 moves the clock from 720
  // to 780, midnight to 1 AM.
  hud.clock_from = 660 + 30 * s0;
  hud.clock_to = 660 + 30 * p.clock_steps;
  hud.clock_shown = hud.clock_from;
  hud.tally_state = 1;
}

void music_fade(Sound& sound, float speed) {
  if (sound.music_mode == MUSIC_OFF) return;
  if (sound.midi()) {
    sound.commands.emplace_back(std::in_place_type<output::MidiCommand>, output::MidiFadeOut{4000u});
    return;
  }
  // Stretches the four-second fade when the game runs slowed, so speed 0.5 gives 8 seconds. The
  // range test also keeps zero out of the division.
  const std::int32_t seconds = speed > 0.0f && speed <= 1.0f ? base::saturating_cast<std::int32_t>(4.0f / speed) : 4;
  sound.fade_request = FadeRequest{1, seconds};
}

void run_commands(World& w, Hud& hud, const std::vector<HudCommand>& commands) {
  WorldState& s = w.state;
  GameGlobals& g = s.globals;
  for (const HudCommand& c : commands) {
    // Ends the whole loop, not only this command, so anything queued after an unknown kind is
    // dropped as well.
    if (c.kind >= 9) break;
    switch (c.kind) {
      case 0:
        if (c.int_arg < 0) {
          s.sound.stop_bgm();
          break;
        }
        // Sprite 3 is the music title, so the list must have four entries before it is touched.
        if (hud.title_vms.size() < 4) base::panic("music title sprite out of bounds");
        start_vm(hud.title_vms[3], s.anm, s.rng, TITLE_SLOT, 3);
        set_vm_sprite(hud.title_vms[3], s.anm, static_cast<std::uint64_t>(c.int_arg) + 3);
        s.sound.play_bgm_slot(static_cast<std::uint64_t>(c.int_arg));
        break;
      case 1: music_fade(s.sound, s.anm.speed); break;
      case 2: {
        ScreenRequest r;
        r.type = 4;
        r.param0 = 442;
        r.param1 = 0x00FFFFFF;
        r.draw_priority = 21;
        s.effects.screen_requests.push_back(r);
        // Same length as the screen effect above, so the panel is refreshed for as long as the
        // effect lasts.
        s.wait_frames = 442;
        break;
      }
      case 3: stage_clear(w, hud); break;
      case 4: g.flags = (g.flags & ~FLAG_STAGE_END_MASK) | FLAG_STAGE_MAY_END; break;
      case 5:
        base::log::info(HUD_LOG, "final route choice {} at frame {}", c.byte_arg, s.frame);
        // Stores the choice in bits 11 and 12 after clearing the old one; only the low two bits of
        // the argument count.
        g.flags = (g.flags & ~(3u << 11)) | (static_cast<std::uint32_t>(c.byte_arg & 3u) << 11);
        break;
      case 6: play_se(s.se_queue, c.byte_arg, 0); break;
      case 7:
        // Rejects values that a narrower size_t would cut short.
        if (c.u64_arg <= SIZE_MAX) s.anm.copy_sprite_region(w.draw_list, static_cast<std::size_t>(c.u64_arg));
        break;
      case 8:
        if (!s.stage) base::panic("no stage");
        s.stage->route_value = c.u64_arg;
        break;
      default: break;
    }
  }
}

// Takes the Hud out of the world so the steps can change both without aliasing, then puts it back
// at the end. Meanwhile s.hud is empty, so the steps must use the reference they are given.
// Commands run after the tally, which therefore picks up a stage clear one frame later.
TaskStatus hud_calc(World& w) {
  WorldState& s = w.state;
  std::unique_ptr<Hud> hud = s.hud.take();
  if (!hud) return TaskStatus::Next;
  capture_picture(w, *hud);
  run_events(s, *hud);
  run_boss_gauge(s, *hud);
  run_sprites(s, *hud);
  run_notices(s, *hud);
  run_tally(w, *hud);
  std::vector<HudCommand> commands;
  run_dialogue(w, static_cast<std::uint16_t>(s.replay_input), static_cast<std::uint16_t>(s.replay_input_prev), commands);
  run_commands(w, *hud, commands);
  if (s.stage) {
    // The stage is hidden once the loading picture's script has come to rest, and shown again as
    // soon as either condition fails.
    s.stage->hide = hud->loading_vm.owner_tag >= 0 && (hud->loading_vm.flags & anm_flag::WAITING_INTERRUPT) != 0;
  }
  hud->hud_frames = base::wrapping_add(hud->hud_frames, 1);
  s.hud.put(std::move(hud));
  return TaskStatus::Next;
}

// Moves the panel's running sprites into saved_hud, leaving empty ones behind, and then unloads
// the HUD's slots. The sprites outlive their files here, which works because hud_setup loads
// front.anm again before it restores them.
void hud_hand_over(World& w) {
  WorldState& s = w.state;
  if (s.hud) {
    Hud& hud = *s.hud;
    auto saved = std::make_unique<SavedHud>();
    saved->rank_vm = std::exchange(hud.rank_vm, AnmVm{});
    saved->overlay_vm = std::exchange(hud.overlay_vm, AnmVm{});
    saved->sidebar_vms = std::exchange(hud.sidebar_vms, {});
    saved->clear_bonus = hud.clear_bonus;
    saved->boss_seconds = s.enemies ? s.enemies->boss_seconds : 0;
    saved->last_boss_seconds = hud.last_boss_seconds;
    s.saved_hud.put(std::move(saved));
  }
  for (std::uint64_t slot : {FRONT_SLOT, TIMES_SLOT, TITLE_SLOT, LOADING_SLOT, std::uint64_t{16}, std::uint64_t{17},
                             std::uint64_t{18}, std::uint64_t{19}}) {
    s.anm.unload(w.draw_list, slot);
  }
}

}  // namespace

// Takes minutes counted from noon: 690 gives "PM11:30", 720 gives "AM 0:00" and 1020 gives "AM
// 5:00".
std::string hud_clock_text(std::int32_t m) {
  return fmt::format("{}{:2}:{:02}", m < 720 ? "PM" : "AM", m / 60 - (m / 720) * 12, m % 60);
}

// Adds the tally up in wrapping 32-bit arithmetic, then scales by difficulty and by the configured
// byte. With graze 100, points 20, night 500 and stage 0 the sum is 1155000; difficulty 2 makes it
// 1386000, and a configured 3 halves that to 693000.
std::int32_t hud_clear_bonus(const Hud& hud, const World& w) {
  const WorldState& s = w.state;
  const GameGlobals& g = s.globals;
  const Player* p = s.player.get();
  auto add = [](std::int32_t a, std::int64_t b) { return base::wrapping_add(a, static_cast<std::int32_t>(static_cast<std::uint32_t>(b))); };
  std::int32_t b = 0;
  b = add(b, std::int64_t{hud.tally_graze} * 50);
  b = add(b, hud.tally_clear);
  b = add(b, std::int64_t{hud.tally_points} * 5000);
  b = add(b, std::int64_t{hud.tally_night} * 100);
  if (hud.tally_stage >= 6 && (g.flags & FLAG_PRACTICE_RUN) == 0 && p != nullptr) {
    b = add(b, std::int64_t{base::saturating_cast<std::int32_t>(p->run.lives)} * 2500000);
    b = add(b, std::int64_t{base::saturating_cast<std::int32_t>(p->run.bombs)} * 500000);
  }
  // An early finish pays and a late one costs: 4 steps add 16000000, while 13 steps subtract
  // 2000000.
  if (hud.tally_stage == 7 && p != nullptr) b = add(b, (12 - std::int64_t{p->clock_steps}) * 2000000);
  // Widened before scaling, since multiplying by 12 or 15 could overflow 32 bits before the
  // division.
  const auto i64 = static_cast<std::int64_t>(b);
  switch (g.difficulty) {
    case 0: b = b / 2; break;
    case 2: b = static_cast<std::int32_t>(static_cast<std::uint32_t>(i64 * 12 / 10)); break;
    case 3: b = static_cast<std::int32_t>(static_cast<std::uint32_t>(i64 * 15 / 10)); break;
    case 4:
    case 5: b = static_cast<std::int32_t>(static_cast<std::uint32_t>(i64 * 2)); break;
    default: break;
  }
  switch (g.config_record[28]) {
    case 3: b = static_cast<std::int32_t>(std::int64_t{b} * 5 / 10); break;
    case 4: b = static_cast<std::int32_t>(std::int64_t{b} * 2 / 10); break;
    case 5: b = b / 10; break;
    case 6: b = b / 20; break;
    default: break;
  }
  return b;
}

Expected<TaskKey, Error> Hud::create(World& world, bool fresh) {
  // Both objects must exist before the tasks are registered: on_register takes the Hud from the
  // world and does nothing without one, and its set-up goes on to the dialogue.
  world.state.dialogue_box.emplace();
  Hud& hud = world.state.hud.emplace();
  hud.fresh = fresh ? 1 : 0;
  for (auto [chain, priority] : {std::pair{Chain::Calc, 15}, std::pair{Chain::Draw, 17}}) {
    auto r = world.register_task(chain, static_cast<std::uint16_t>(priority), 0, TaskKind::Hud);
    if (!r) return fail(Error(r.error().display()));
  }
  return TaskKey{TaskKind::Hud, 0};
}

void install_hud_tasks(TaskTable& t) {
  KindCode& k = t[TaskKind::Hud];
  k.on_register = [](World& w, TaskKey, Chain chain) -> Expected<void, TaskError> {
    // The kind is registered on two chains, and this test lets the set-up run for only one of
    // them.
    if (chain != Chain::Calc) return {};
    std::unique_ptr<Hud> hud = w.state.hud.take();
    if (!hud) return {};
    auto r = hud_setup(w, *hud);
    // Put back before the result is returned, so the Hud is in the world even when its set-up
    // failed.
    w.state.hud.put(std::move(hud));
    return r;
  };
  k.calc = [](World& w, TaskKey, std::uint8_t) { return hud_calc(w); };
  k.draw = [](World& w, TaskKey, std::uint8_t) {
    hud_draw(w);
    return TaskStatus::Next;
  };
  k.on_remove = [](World& w, TaskKey, Chain chain, std::uint8_t) {
    // Limited to one chain as well, because a second hand-over would replace the saved panel with
    // the emptied one.
    if (chain == Chain::Calc) hud_hand_over(w);
  };
}

}  // namespace velk::core
