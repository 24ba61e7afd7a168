// The title menu: its record's registration, the mode machine, the title
// entries, the difficulty, shot-type and practice-stage selections, the
// attract demo and the unlock rules.
#include <algorithm>

#include <fmt/format.h>

#include "velk/base/log.hpp"
#include "velk/core/front_end/front_end.hpp"
#include "menu_internal.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/content.hpp"

namespace velk::core {
using namespace menu_detail;
namespace {

// Runs the title menu as a mode machine. on_register loads the animations, builds one VM per menu
// entry and picks the starting cursor from the scene just left. On a normal frame update calls
// mode_step, which hands the current mode to its step function; that function does its setup while
// mode_frames is 0 and reads input some frames later. Steps change mode at once through
// switch_mode or after a delay through a PendingSwitch, and a set rerun flag makes update run the
// new mode in the same frame. A game or demo begins when a step sets start, which removes the menu
// task.
constexpr std::string_view MENU_LOG = "velk_core::menu";

constexpr std::uint32_t ENTRY_DIMMED = 0xFF404040;
constexpr std::uint32_t ENTRY_PLAIN = 0xFFFFFFFF;

bool cheat_unlock(const World& w) { return w.options.unlock; }

// The clear (practice) words of shot types 0..3 at difficulties 0..3.
bool any_word_bit(const ClearMasks& words, std::uint16_t bit, std::size_t shot_first, std::size_t shot_last) {
  // Both ends of the shot range are inclusive, so passing the same shot type twice tests that one
  // alone.
  for (std::size_t s = shot_first; s <= shot_last; ++s) {
    for (std::size_t d = 0; d < 4; ++d) {
      if ((words[s][d] & bit) != 0) return true;
    }
  }
  return false;
}

// One clear by one of the four shot types, on one of the four difficulties, is enough here;
// teams_cleared asks for a clear by each of the four.
bool extra_unlocked(const World& w) { return any_word_bit(w.state.globals.no_continue_clears, 0x4000, 0, 3); }
bool spell_practice_unlocked(const World& w) { return any_word_bit(w.state.globals.all_clears, 0x8000, 0, 3); }
// Each of shot types 0..3 needs its own clear, though the difficulty may differ between them. This
// opens shot types 4..11.
bool teams_cleared(const World& w) {
  for (std::size_t s = 0; s < 4; ++s) {
    if (!any_word_bit(w.state.globals.no_continue_clears, 0x4000, s, s)) return false;
  }
  return true;
}

// difficulty_step stores 4 after the extra difficulty, which has no row among the four normal
// ones, so 4 or more falls back to row 1.
std::int32_t stored_difficulty_cursor(const World& w) {
  const std::uint8_t d = w.state.globals.config.last_difficulty;
  return d < 4 ? d : 1;
}

// The entry indices that make up the display of one shot type. Types 0..3 fill `second` and types
// 4..11 fill `partner`; the two differ in the interrupt they get, 9 for `second` and 23 for
// `partner`.
struct Portrait {
  // Shown by shot_step only; show_portraits leaves it switched off.
  std::size_t name;
  std::size_t first;
  std::optional<std::size_t> second;
  std::optional<std::size_t> partner;
};
// Indexed by shot type. Type 5, for example, sends interrupt 9 to entries 124 and 112 and
// interrupt 23 to entry 111. Indices must stay within 111..130, the range that is reset before a
// new selection is shown.
constexpr std::array<Portrait, 12> PORTRAITS = {{
    {119, 111, 112, std::nullopt}, {120, 114, 113, std::nullopt}, {121, 115, 116, std::nullopt},
    {122, 118, 117, std::nullopt}, {123, 111, std::nullopt, 112}, {124, 112, std::nullopt, 111},
    {125, 114, std::nullopt, 113}, {126, 113, std::nullopt, 114}, {127, 115, std::nullopt, 116},
    {128, 116, std::nullopt, 115}, {129, 118, std::nullopt, 117}, {130, 117, std::nullopt, 118},
}};

// Whether shot type `s` may be chosen in the shot-type mode.
bool shot_selectable(const World& w, std::int32_t mode, std::int32_t s, bool all_teams) {
  // The normal and stage-practice modes accept any shot type, because there the number on offer
  // already limits the cursor. The extra and spell modes ask for a clear by that very shot type,
  // or by all four teams for types 4 and up.
  if (mode != MENU_EXTRA_SHOT && mode != MENU_SPELL_SHOT) return true;
  if (cheat_unlock(w)) return true;
  if (s >= 4) return all_teams;
  const auto& g = w.state.globals;
  if (mode == MENU_SPELL_SHOT) return any_word_bit(g.all_clears, 0x8000, static_cast<std::size_t>(s), static_cast<std::size_t>(s));
  return any_word_bit(g.no_continue_clears, 0x4000, static_cast<std::size_t>(s), static_cast<std::size_t>(s));
}

}  // namespace

// `kind` equals the title row: 1 for the extra entry, 2 for spell practice. Other kinds are never
// locked, and the unlock option opens both.
bool MainMenu::entry_locked(const World& world, int kind) {
  if (cheat_unlock(world)) return false;
  if (kind == 1) return !extra_unlocked(world);
  if (kind == 2) return !spell_practice_unlocked(world);
  return false;
}

bool MainMenu::all_teams_cleared(const World& world, bool cheat) { return cheat || teams_cleared(world); }

// This only records the number; the VMs run later in the same update pass, in step_vms.
void MainMenu::interrupt_entries(std::int16_t number) {
  for (AnmVm& vm : entries) vm.pending_interrupt = number;
}

void MainMenu::light_entry(std::size_t entry, bool lit) {
  // A negative base sprite means the entry had no sprite at registration, so there is nothing to
  // swap. Otherwise the unlit picture directly follows the lit one: a base of 40 gives 40 when lit
  // and 41 when not.
  if (entry >= entries.size() || entry >= entry_sprites.size() || entry_sprites[entry] < 0) return;
  entries[entry].sprite = static_cast<std::uint16_t>(entry_sprites[entry] + (lit ? 0 : 1));
}

void MainMenu::refresh_title_entries(const World& world) {
  // Title row i is entry i + 1, so cursor 3 lights entry 4. For the same reason the lockable rows
  // 1 and 2 are entries 2 and 3 below.
  for (std::size_t i = 0; i < 9; ++i) light_entry(i + 1, static_cast<std::int32_t>(i) == cursor);
  if (entries.size() > 3) {
    entries[2].color = entry_locked(world, 1) ? ENTRY_DIMMED : ENTRY_PLAIN;
    entries[3].color = entry_locked(world, 2) ? ENTRY_DIMMED : ENTRY_PLAIN;
  }
}

void MainMenu::show_portraits(std::int32_t shot_type) {
  const Portrait& p = PORTRAITS[static_cast<std::size_t>(std::clamp(shot_type, 0, 11))];
  // The whole range is switched off first and the chosen entries are then switched back on, which
  // also replaces their interrupt 8. Reversing the order would hide the new selection.
  for (std::size_t i = 111; i <= 130 && i < entries.size(); ++i) {
    entries[i].flags &= ~0x2u;
    entries[i].pending_interrupt = 8;
  }
  auto show = [&](std::size_t i, std::int16_t n) {
    if (i >= entries.size()) return;
    entries[i].pending_interrupt = n;
    entries[i].flags |= 0x2u;
  };
  show(p.first, 9);
  if (p.second) show(*p.second, 9);
  if (p.partner) show(*p.partner, 23);
}

void MainMenu::load_background(World& world, std::string_view name) {
  // Asking again for the picture already loaded costs nothing, so modes can call this on each
  // entry.
  if (background && background->name == name) return;
  // The old texture is released before the new one is read. If the read or the registration fails,
  // the menu goes on without a background, and the next call tries again because no name is
  // stored.
  if (background) world.draw_list.free_texture(background->texture);
  background.reset();
  auto asset = formats::read_asset_with_override(world.content->source, world.content->overrides.get(), name);
  if (!asset) {
    base::log::warn(MENU_LOG, "{}: {}", name, asset.error().display());
    return;
  }
  auto id = world.draw_list.register_image(name, asset->bytes, asset->replacement);
  if (!id) {
    base::log::warn(MENU_LOG, "{}: {}", name, id.error().display());
    return;
  }
  background = LoadedPicture{*id, std::string(name)};
}

void MainMenu::render_help_text(World& world, std::size_t line, output::TextRef text) {
  if (line >= help_vms.size()) return;
  queue_sprite_text(world.state.anm, world.draw_list, help_vms[line], output::to_nodes(text), 0xFFF0E0, 0x300000,
                    SpriteTextStyle{5, 1, 256.0f});
}

std::int32_t MainMenu::reported_cursor() const {
  // The two spell-practice modes move their own row variables instead of `cursor`, so those are
  // what the menu event must carry.
  if (mode == MENU_SPELL_STAGE) return practice_row;
  if (mode == MENU_SPELL_CARDS) return card_cursor;
  return cursor;
}

Expected<void, Error> MainMenu::on_register(World& world) {
  WorldState& s = world.state;
  auto& g = s.globals;
  s.sys_countdown = 0;
  // No new play request is made when coming back from the score view or when music is off.
  if (s.sound.music_mode != MUSIC_OFF && g.prev_scene != SCENE_SCORE_VIEW) s.sound.play_bgm_file("bgm/velk_01.mid");
  const auto* pack = world.content->overrides.get();
  if (auto r = s.anm.load(world.draw_list, world.content->source, pack, MENU_ANM_SLOT, "title01.anm"); !r) return r;
  if (auto r = s.anm.load(world.draw_list, world.content->source, pack, RESULT_TEXT_ANM_SLOT, "resulttext.anm"); !r) return r;
  s.text_list.clear();
  if (s.supervisor) s.supervisor->layer_text.clear();
  s.ascii_layer.setup_gauge(s.anm, s.rng, -10000, 10000);

  // Assigning fresh VMs drops the state of an earlier visit. The value -1 in entry_sprites marks
  // an entry without a sprite until the loop below finds one.
  entries.assign(MENU_ENTRY_COUNT, AnmVm{});
  entry_sprites.assign(MENU_ENTRY_COUNT, -1);
  for (std::size_t n = 0; n < MENU_ENTRY_COUNT; ++n) {
    entries[n].set_script(s.anm, s.rng, MENU_ANM_SLOT, n);
    // The base sprite is saved before any highlight shifts it. light_entry and show_sprite compute
    // from this value, so repeated changes don't add up.
    if (entries[n].has_sprite != 0) entry_sprites[n] = entries[n].sprite;
  }

  // One bit per unlock that holds now. Comparing it with the bits still in g.flags finds what has
  // been unlocked since the menu was last registered.
  std::uint32_t mask = 0;
  if (extra_unlocked(world)) mask |= 0x8000;
  if (spell_practice_unlocked(world)) mask |= 0x10000;
  if (teams_cleared(world)) mask |= 0x20000;
  // After boot the bits are recorded without showing pictures, so unlocks earned in earlier
  // sessions are not announced again.
  if (g.prev_scene != SCENE_BOOT) {
    constexpr std::array<std::pair<std::uint32_t, const char*>, 3> NOTICES = {
        {{0x8000, "info00.jpg"}, {0x10000, "info02.jpg"}, {0x20000, "info01.jpg"}}};
    for (auto [bit, file] : NOTICES) {
      // If the extra entry has just opened, mask holds 0x8000 while g.flags does not, and
      // info00.jpg is queued.
      if ((mask & bit) != 0 && (g.flags & bit) == 0) s.info_pictures.emplace_back(file);
    }
  }
  // This must follow the loop above: once the new bits are stored, the same unlock no longer
  // counts as new.
  g.flags = (g.flags & ~FLAG_NOTICES) | mask;
  s.info_picture_input = s.input;
  update_last_word_unlocks(world);

  help_vms.assign(MENU_HELP_COUNT, AnmVm{});
  for (std::size_t i = 0; i < MENU_HELP_COUNT; ++i) {
    help_vms[i].set_script(s.anm, s.rng, 0, 9);
    help_vms[i].sprite = static_cast<std::uint16_t>(21 + i);
  }
  help_line = 0;

  if ((g.flags & FLAG_REPLAY) != 0) g.shot_type = 0;
  // start_demo sets the replay flag together with the demo flag. Dropping it here keeps title_step
  // from opening the replay list after a demo; after an ordinary replay the flag stays and the
  // list does open.
  if ((g.flags & FLAG_DEMO) != 0) g.flags &= ~FLAG_REPLAY;
  const bool practice = (g.flags & FLAG_STAGE_PRACTICE) != 0;
  const bool spell = (g.flags & FLAG_SPELL_PRACTICE) != 0;
  // 0 is a normal entry, 1 a return from stage practice, 2 a return from spell practice. A nonzero
  // value makes the title, difficulty and shot steps pass straight through to the stage selection.
  returning = practice ? (spell ? 2 : 1) : 0;
  if (practice) {
    cursor = spell ? 2 : 3;
  } else {
    switch (g.prev_scene) {
      case SCENE_PLAY:
      case SCENE_NEXT_STAGE:
      // Difficulty 4 and up belongs to the extra entry on row 1; other games put the cursor back
      // on row 0.
      case SCENE_GAME_RESULT: cursor = g.difficulty >= 4 ? 1 : 0; break;
      case SCENE_SCORE_VIEW: cursor = 5; break;
      case SCENE_MUSIC_ROOM: cursor = 6; break;
      default: cursor = 0; break;
    }
  }
  // The flags are cleared only after `returning` and the cursor have been derived from them. The
  // practice flags are set again later by the steps that need them.
  g.flags &= ~(FLAG_STAGE_PRACTICE | FLAG_DEMO | FLAG_SPELL_PRACTICE);
  return {};
}

namespace {

void start_demo(MainMenu& m, World& w) {
  auto& g = w.state.globals;
  // Steps through four demo files: after index 3, (3 + 1) & 3 gives 0. The index is stored before
  // the file is read, so a demo that can't be loaded is passed over on the next attempt.
  const std::uint8_t n = static_cast<std::uint8_t>((g.demo_index + 1) & 3);
  g.demo_index = n;
  const std::string name = fmt::format("demorpy{}.rpy", n);
  auto bytes = w.content->source.read(name);
  if (!bytes) {
    base::log::warn(MENU_LOG, "{}: {}", name, bytes.error().display());
    base::log::debug(MENU_LOG, "error : Demo Play is not ready");
    return;
  }
  std::optional<std::string_view> versions;
  if (g.version_marker) versions = std::string_view(reinterpret_cast<const char*>(g.version_marker->data()), g.version_marker->size());
  auto replay = formats::parse_replay(*bytes, versions);
  if (!replay) {
    base::log::warn(MENU_LOG, "{}: {}", name, replay.error().display());
    base::log::debug(MENU_LOG, "error : Demo Play is not ready");
    return;
  }
  // The flags from before the call are the ones kept, so whatever begin_replay_playback does to
  // g.flags on success is replaced below.
  const std::uint32_t flags_before = g.flags;
  if (!begin_replay_playback(w, std::move(*replay), std::nullopt, true, n)) {
    base::log::debug(MENU_LOG, "error : Demo Play is not ready");
    return;
  }
  g.flags = (flags_before & ~FLAG_SPELL_PRACTICE) | FLAG_DEMO | FLAG_REPLAY;
  g.replay_fps_flag = false;
  w.state.sound.stop_bgm();
  // Set only on full success. On the earlier returns the menu simply carries on, and title_step
  // goes on waiting.
  m.start = true;
}

// Frame 0 sets up or redirects, frames 0 to 8 draw the help text, the cursor moves from frame 9,
// and confirm and cancel work from frame 19.
void title_step(MainMenu& m, World& w) {
  auto& g = w.state.globals;
  if (m.mode_frames == 0) {
    m.load_background(w, "title00.png");
    m.interrupt_entries(2);
    auto help_interrupt = [&](std::int16_t n) {
      if (m.help_line && *m.help_line < m.help_vms.size()) m.help_vms[*m.help_line].pending_interrupt = n;
    };
    // Tested before `returning`, so coming back from a replay opens the replay list. The flag is
    // used up here; left set, it would send the next visit to the title to the list again.
    if ((g.flags & FLAG_REPLAY) != 0) {
      switch_mode(m, MENU_REPLAY);
      m.interrupt_entries(13);
      help_interrupt(2);
      g.flags &= ~FLAG_REPLAY;
      return;
    }
    if (m.returning != 0) {
      // on_register cleared this flag, so it is restored from `returning` before the target mode
      // is chosen from it.
      if (m.returning == 2) g.flags |= FLAG_SPELL_PRACTICE;
      switch_mode(m, (g.flags & FLAG_SPELL_PRACTICE) != 0 ? MENU_SPELL_SHOT : MENU_PRACTICE_DIFFICULTY);
      m.interrupt_entries(5);
      help_interrupt(2);
      // With rerun set, the following steps run within the same update, so the player lands on the
      // stage selection without seeing the modes between.
      m.rerun = true;
      return;
    }
    m.refresh_title_entries(w);
  }
  // One of the nine lines is drawn per frame, which spreads the text work over frames 0 to 8.
  if (m.mode_frames < 9) m.render_help_text(w, m.mode_frames, output::TextRef::make(0, static_cast<std::uint8_t>(m.mode_frames)));
  if (m.mode_frames == 9) {
    // No cursor equals -1, so follow_help_line starts the current line anew even if the cursor has
    // not moved.
    m.shown_cursor = -1;
    m.idle_frames = 0;
  }
  // Set by apply_choice on row 8. Input is ignored from then on, and the quit scene is requested
  // once the count reaches 60.
  if (m.quitting != 0) {
    m.quit_frames += 1;
    if (m.quit_frames > 59) g.next_scene = SCENE_QUIT;
    return;
  }
  if (m.mode_frames < 9 || m.pending) return;

  // Up is tested first and the loop ends after one direction, so pressing both moves up.
  for (int dir : {-1, 1}) {
    if (!pulsed(w, dir < 0 ? KEY_UP : KEY_DOWN)) continue;
    std::int32_t c = m.cursor;
    for (int step = 0; step < 9; ++step) {
      // Adding 9 before the second remainder keeps the result positive: from row 0 going up, -1
      // becomes 8.
      c = ((c + dir) % 9 + 9) % 9;
      // Locked rows are stepped over. With both locked, Down from row 0 passes 1 and 2 and stops
      // on 3.
      if (!((c == 1 && MainMenu::entry_locked(w, 1)) || (c == 2 && MainMenu::entry_locked(w, 2)))) break;
    }
    if (c != m.cursor) {
      m.cursor = c;
      play_se(w.state.se_queue, SE_SELECT, 0);
      m.refresh_title_entries(w);
    }
    break;
  }
  if (w.state.input == 0) {
    m.idle_frames += 1;
    if (m.idle_frames > 1500) {
      // Reset before the attempt, so a demo that fails to start is tried again only after another
      // full idle wait.
      m.idle_frames = 0;
      start_demo(m, w);
      if (m.start) return;
    }
  } else {
    m.idle_frames = 0;
  }
  follow_help_line(m);
  // Movement already works from frame 9, but a choice has to wait for frame 19.
  if (m.mode_frames < 19) return;
  if (fresh(w, KEY_CONFIRM)) {
    play_se(w.state.se_queue, SE_OK, 0);
    flush_sound_effects(w);
    // Rows 7 and 8 don't send their help line this interrupt.
    if (m.cursor <= 6 && m.help_line && *m.help_line < m.help_vms.size()) m.help_vms[*m.help_line].pending_interrupt = 2;
    m.apply_choice(w);
  } else if (fresh(w, KEY_CANCEL) && m.cursor != 8) {
    // Cancel doesn't quit; it moves the cursor to row 8, where a confirm is still needed. Only two
    // entries change, so they are relit directly.
    m.light_entry(static_cast<std::size_t>(m.cursor + 1), false);
    m.cursor = 8;
    m.light_entry(9, true);
    play_se(w.state.se_queue, SE_CANCEL, 0);
  }
}

// Serves the normal, practice and extra difficulty modes. The extra mode has a single row, so its
// cursor stays at 0 and Up and Down are not read.
void difficulty_step(MainMenu& m, World& w) {
  auto& g = w.state.globals;
  const bool extra = m.mode == MENU_EXTRA_DIFFICULTY;
  if (m.mode_frames == 0) {
    // Coming back from a shot mode, the selection background was already requested on the way in.
    if (m.previous_mode != MENU_SHOT && m.previous_mode != MENU_PRACTICE_SHOT && m.previous_mode != MENU_EXTRA_SHOT) {
      m.load_background(w, "select00.png");
    }
    m.interrupt_entries(extra ? 12 : 7);
    m.cursor = extra ? 0 : stored_difficulty_cursor(w);
    m.help_line.reset();
  }
  // This stands after the frame 0 setup, so the background and entry interrupts are still applied
  // on the way through.
  if (m.returning != 0) {
    // The mode numbering matters: each difficulty mode must be directly followed by its shot mode,
    // and shot_step relies on the same order when it goes back by one.
    switch_mode(m, m.mode + 1);
    m.cursor = 0;
    m.rerun = true;
    return;
  }
  if (extra) {
    m.light_entry(135, true);
  }
  if (m.mode_frames < 8 || m.pending) return;
  if (!extra) {
    std::int32_t c = m.cursor;
    // Adding 3 modulo 4 is one step up with wrap: row 0 goes to 3.
    if (pulsed(w, KEY_UP)) c = (c + 3) % 4;
    else if (pulsed(w, KEY_DOWN)) c = (c + 1) % 4;
    // Frame 8 runs the highlight pass even without a move, so the starting row is lit.
    if (c != m.cursor || m.mode_frames == 8) {
      if (c != m.cursor) play_se(w.state.se_queue, SE_SELECT, 0);
      m.cursor = c;
      for (std::int32_t i = 0; i < 4; ++i) {
        const std::size_t vm = static_cast<std::size_t>(131 + i);
        if (vm < m.entries.size()) m.entries[vm].pending_interrupt = i == c ? 24 : 25;
        m.light_entry(vm, i == c);
      }
    }
  }
  // The extra row 0 is stored as 4. Cancel stores too, so the row is remembered even if no game is
  // started.
  auto store = [&] { g.config.last_difficulty = static_cast<std::uint8_t>(m.cursor + (extra ? 4 : 0)); };
  if (fresh(w, KEY_CONFIRM)) {
    store();
    play_se(w.state.se_queue, SE_OK, 0);
    switch_mode(m, m.mode + 1);
    m.cursor = 0;
  } else if (fresh(w, KEY_CANCEL)) {
    store();
    play_se(w.state.se_queue, SE_CANCEL, 0);
    m.interrupt_entries(6);
    const std::int32_t back = m.mode == MENU_PRACTICE_DIFFICULTY ? 3 : extra ? 1 : 0;
    // The title returns 20 updates later, on the row this mode was opened from. Until then the
    // pending check above ignores input, and update clears the practice flag when the switch takes
    // place.
    m.pending = PendingSwitch{20, MENU_TITLE, back, FLAG_STAGE_PRACTICE};
  }
}

void start_game(MainMenu& m, World& w, bool extra) {
  auto& g = w.state.globals;
  if (extra) {
    g.difficulty = 4;
    g.stage_index = 8;
  } else {
    // The stored value can be 4 after a visit to the extra mode, so it is capped to the normal
    // range.
    g.difficulty = std::min<std::int32_t>(g.config.last_difficulty, 3);
    g.stage_index = 0;
  }
  g.flags &= ~FLAG_REPLAY;
  g.new_run = true;
  w.state.sound.stop_bgm();
  g.next_scene = SCENE_PLAY;
  // next_scene names where to go; start makes update step the VMs once more and remove this task.
  m.start = true;
}

void shot_step(MainMenu& m, World& w) {
  auto& g = w.state.globals;
  const bool all = MainMenu::all_teams_cleared(w, cheat_unlock(w));
  const std::int32_t offered = all ? 12 : 4;
  bool moved = false;
  if (m.mode_frames == 0) {
    m.interrupt_entries(8);
    const std::size_t label = static_cast<std::size_t>(131 + std::clamp<std::int32_t>(g.config.last_difficulty, 0, 4));
    if (label < m.entries.size()) m.entries[label].pending_interrupt = 9;
    // The remembered shot type may not be on offer now: with four offered, type 7 becomes 3.
    m.cursor = std::min<std::int32_t>(offered - 1, g.shot_type);
    // In the extra and spell modes a remembered type that isn't cleared gives way to the first one
    // that is. If none qualifies, the cursor stays where it was.
    if ((m.mode == MENU_EXTRA_SHOT || m.mode == MENU_SPELL_SHOT) && m.cursor < 4 && !shot_selectable(w, m.mode, m.cursor, all)) {
      for (std::int32_t t = 0; t < 4; ++t) {
        if (shot_selectable(w, m.mode, t, all)) {
          m.cursor = t;
          break;
        }
      }
    }
    // Forces the portraits to be set up on the first frame without a key press.
    moved = true;
  }
  if (m.returning != 0) {
    switch_mode(m, m.mode == MENU_SPELL_SHOT ? MENU_SPELL_STAGE : MENU_PRACTICE_STAGE);
    // The stage list has eight rows, so a stage index of 8 or more lands on row 7.
    m.cursor = static_cast<std::int32_t>(std::min<std::uint64_t>(g.stage_index, 7));
    m.practice_row = m.cursor;
    m.rerun = true;
    return;
  }
  if (m.mode_frames >= 8 && !m.pending) {
    for (int dir : {-1, 1}) {
      if (!pulsed(w, dir < 0 ? KEY_LEFT : KEY_RIGHT)) continue;
      std::int32_t c = m.cursor;
      // After `offered` steps the search is back at its start, so with no other selectable type
      // the cursor stays put. The sound plays even then.
      for (std::int32_t step = 0; step < offered; ++step) {
        c = ((c + dir) % offered + offered) % offered;
        if (shot_selectable(w, m.mode, c, all)) break;
      }
      if (c != m.cursor) {
        m.cursor = c;
        moved = true;
      }
      play_se(w.state.se_queue, SE_SELECT, 0);
      break;
    }
  }
  if (moved) {
    // Interrupt 8 goes to the whole range first and is then overwritten for the chosen entries.
    // Unlike show_portraits, this leaves flag 0x2 on for the entries being replaced.
    for (std::size_t i = 111; i <= 130 && i < m.entries.size(); ++i) {
      m.entries[i].pending_interrupt = 8;
      m.entries[i].flags |= 0x2u;
    }
    const Portrait& p = PORTRAITS[static_cast<std::size_t>(std::clamp(m.cursor, 0, 11))];
    auto show = [&](std::size_t i, std::int16_t n) {
      if (i >= m.entries.size()) return;
      m.entries[i].pending_interrupt = n;
      m.entries[i].flags |= 0x2u;
    };
    show(p.name, 9);
    show(p.first, 9);
    if (p.second) show(*p.second, 9);
    if (p.partner) show(*p.partner, 23);
  }
  if (m.mode_frames < 8 || m.pending) return;
  if (fresh(w, KEY_CONFIRM)) {
    play_se(w.state.se_queue, SE_OK, 0);
    g.shot_type = static_cast<std::uint8_t>(m.cursor);
    if (m.mode == MENU_SPELL_SHOT) {
      m.practice_row = m.cursor;
      switch_mode(m, MENU_SPELL_STAGE);
      m.rerun = true;
    } else if (m.mode == MENU_PRACTICE_SHOT) {
      switch_mode(m, MENU_PRACTICE_STAGE);
      m.rerun = true;
    } else {
      start_game(m, w, m.mode == MENU_EXTRA_SHOT);
    }
  } else if (fresh(w, KEY_CANCEL)) {
    play_se(w.state.se_queue, SE_CANCEL, 0);
    flush_sound_effects(w);
    // The highlighted type is kept on cancel as well, so the cursor returns to it next time.
    g.shot_type = static_cast<std::uint8_t>(m.cursor);
    if (m.mode == MENU_SPELL_SHOT) {
      play_se(w.state.se_queue, SE_CANCEL, 0);
      m.interrupt_entries(6);
      m.pending = PendingSwitch{30, MENU_TITLE, 2, FLAG_STAGE_PRACTICE};
    } else {
      // Relies on the shot mode being numbered one above its difficulty mode.
      switch_mode(m, m.mode - 1);
    }
  }
}

void practice_stage_step(MainMenu& m, World& w) {
  auto& g = w.state.globals;
  if (m.mode_frames == 0) {
    g.flags |= FLAG_STAGE_PRACTICE;
    // Ends the pass-through that on_register began; left nonzero, a later visit to the difficulty
    // or shot mode would skip itself.
    m.returning = 0;
    m.interrupt_entries(18);
    m.show_portraits(g.shot_type);
    m.cursor = static_cast<std::int32_t>(std::min<std::uint64_t>(g.stage_index, 7));
    if (cheat_unlock(w)) {
      m.stage_open.fill(true);
    } else {
      const std::size_t shot = g.shot_type % 12;
      const std::size_t diff = std::min<std::size_t>(g.config.last_difficulty, 3);
      std::uint16_t word = g.all_clears[shot][diff];
      // With nothing recorded for this shot type and difficulty, the first stage is still offered.
      if (word == 0) word = 1;
      // Bit 7 also opens rows 3 and 4: a word of 0x81 becomes 0x99, which opens rows 0, 3, 4 and
      // 7.
      if ((word & 0x80) != 0) word |= 0x18;
      for (std::size_t k = 0; k < 8; ++k) m.stage_open[k] = ((word >> k) & 1) != 0;
    }
    if (!m.stage_open[static_cast<std::size_t>(m.cursor)]) m.cursor = 0;
  }
  if (m.mode_frames < 8) return;
  for (int dir : {-1, 1}) {
    if (!pulsed(w, dir < 0 ? KEY_UP : KEY_DOWN)) continue;
    std::int32_t found = m.cursor;
    bool ok = false;
    // Looks up to six rows ahead for an open one. The check after the loop takes the row just
    // behind the cursor, which is the seventh ahead in a ring of eight, so the search covers the
    // other seven rows.
    for (int step = 1; step <= 6 && !ok; ++step) {
      const std::int32_t c = ((m.cursor + dir * step) % 8 + 8) % 8;
      if (m.stage_open[static_cast<std::size_t>(c)]) found = c, ok = true;
    }
    if (!ok) {
      const std::int32_t c = ((m.cursor - dir) % 8 + 8) % 8;
      if (m.stage_open[static_cast<std::size_t>(c)]) found = c;
    }
    if (found != m.cursor) {
      m.cursor = found;
      play_se(w.state.se_queue, SE_SELECT, 0);
    }
    break;
  }
  if (fresh(w, KEY_CONFIRM)) {
    play_se(w.state.se_queue, SE_OK, 0);
    g.difficulty = std::min<std::int32_t>(g.config.last_difficulty, 3);
    g.stage_index = static_cast<std::uint64_t>(m.cursor);
    g.flags = (g.flags & ~(FLAG_STAGE_PRACTICE | FLAG_REPLAY)) | FLAG_STAGE_PRACTICE;
    g.new_run = true;
    w.state.sound.stop_bgm();
    g.next_scene = SCENE_PLAY;
    m.start = true;
  } else if (fresh(w, KEY_CANCEL)) {
    play_se(w.state.se_queue, SE_CANCEL, 0);
    switch_mode(m, MENU_PRACTICE_SHOT);
  }
}

void mode_step(MainMenu& m, World& w) {
  switch (m.mode) {
    case MENU_TITLE: title_step(m, w); break;
    case MENU_DIFFICULTY:
    case MENU_PRACTICE_DIFFICULTY:
    case MENU_EXTRA_DIFFICULTY: difficulty_step(m, w); break;
    case MENU_SHOT:
    case MENU_PRACTICE_SHOT:
    case MENU_EXTRA_SHOT:
    case MENU_SPELL_SHOT: shot_step(m, w); break;
    case MENU_PRACTICE_STAGE: practice_stage_step(m, w); break;
    case MENU_OPTIONS: options_step(m, w); break;
    case MENU_KEYS: keys_step(m, w); break;
    case MENU_REPLAY: replay_step(m, w); break;
    case MENU_SPELL_STAGE: spell_stage_step(m, w); break;
    case MENU_SPELL_CARDS: spell_cards_step(m, w); break;
    default: break;
  }
}

void step_vms(MainMenu& m, World& w) {
  // Entries without a script are skipped. Of the help lines only the current one advances, so an
  // interrupt given to another line waits until that line is current.
  for (AnmVm& vm : m.entries) {
    if (vm.script) (void)vm.run(w.state.anm, w.state.rng);
  }
  if (m.help_line && *m.help_line < m.help_vms.size()) (void)m.help_vms[*m.help_line].run(w.state.anm, w.state.rng);
}

}  // namespace

// `cursor` is the title row that was confirmed. switch_mode leaves the cursor alone, so rows that
// need another starting value set it after the switch.
void MainMenu::apply_choice(World& w) {
  auto& g = w.state.globals;
  switch (cursor) {
    case 0:
      // Clears practice flags left by an earlier choice, which would otherwise carry over into a
      // normal game.
      g.flags &= ~(FLAG_STAGE_PRACTICE | FLAG_SPELL_PRACTICE);
      interrupt_entries(5);
      switch_mode(*this, MENU_DIFFICULTY);
      cursor = stored_difficulty_cursor(w);
      break;
    case 1:
      g.flags &= ~(FLAG_STAGE_PRACTICE | FLAG_SPELL_PRACTICE);
      interrupt_entries(5);
      switch_mode(*this, MENU_EXTRA_DIFFICULTY);
      break;
    case 2:
      // Both flags mark spell practice; stage practice on row 3 sets the first and clears the
      // second.
      g.flags |= FLAG_STAGE_PRACTICE | FLAG_SPELL_PRACTICE;
      interrupt_entries(5);
      switch_mode(*this, MENU_SPELL_STAGE);
      cursor = g.shot_type;
      break;
    case 3:
      g.flags = (g.flags | FLAG_STAGE_PRACTICE) & ~FLAG_SPELL_PRACTICE;
      interrupt_entries(5);
      switch_mode(*this, MENU_PRACTICE_DIFFICULTY);
      cursor = stored_difficulty_cursor(w);
      break;
    case 4:
      interrupt_entries(13);
      switch_mode(*this, MENU_REPLAY);
      break;
    case 5: g.next_scene = SCENE_SCORE_VIEW; break;
    case 6: g.next_scene = SCENE_MUSIC_ROOM; break;
    case 7:
      cursor = 0;
      // The options open after 29 updates rather than at once, and title_step ignores input while
      // it waits.
      pending = PendingSwitch{29, MENU_OPTIONS, 0, 0};
      break;
    case 8:
      if (w.state.sound.midi()) w.state.sound.midi_reset();
      interrupt_entries(1);
      quitting = 1;
      break;
    default: break;
  }
}

TaskStatus MainMenu::update(World& w) {
  auto& g = w.state.globals;
  // Called before the step and again on a rerun, so the event holds the mode and cursor as they
  // were on entering the latest pass.
  auto report = [&] { g.menu_event = MenuEvent{true, mode, reported_cursor()}; };
  report();
  if (g.trace_scene_clear != 0) return TaskStatus::Next;
  // Counted down before the step, so a delay of 20 set in this frame ends in the twentieth update
  // after it.
  if (pending && pending->frames > 0) pending->frames -= 1;
  for (;;) {
    // Compared after the step: if the mode has changed, mode_frames stays 0 and the new mode gets
    // its setup frame.
    const std::int32_t started = mode;
    mode_step(*this, w);
    if (start) {
      start = false;
      step_vms(*this, w);
      return TaskStatus::Remove;
    }
    if (options_changed) {
      options_changed = false;
      return TaskStatus::ResetToTitle;
    }
    if (pending && pending->frames <= 0) {
      const PendingSwitch p = *pending;
      pending.reset();
      previous_mode = mode;
      mode = p.mode;
      mode_frames = 0;
      // The flags are cleared only now, so the old mode still sees them during the delay.
      g.flags &= ~p.mask;
      shown_cursor = -1;
      cursor = p.cursor;
      if (p.mode == MENU_OPTIONS) {
        // Snapshot for leave_options to compare with. It is taken only on the way in from the
        // title; returning from the key screen uses switch_mode, so the comparison covers the
        // whole visit.
        const auto bytes = g.config.encode();
        std::copy_n(bytes.begin(), config_copy.size(), config_copy.begin());
      }
    }
    if (mode == started) mode_frames += 1;
    step_vms(*this, w);
    if (!rerun) return TaskStatus::Next;
    rerun = false;
    report();
  }
}

}  // namespace velk::core
