// The in-game pause and continue menus, run by the ascii manager's calc: sprite
// entries of the ascii set shown and hidden by interrupts over a captured
// picture of the play, ending in a scene request, a continue or the game.
#include <algorithm>

#include "pause_menu.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/world/game_host.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "menu_internal.hpp"

namespace velk::core {
namespace {

// Runs two menus as frame-stepped state machines whose state lives in AsciiManager: menu_mode and
// menu_timer drive the pause menu, while continue_choice and two frame counters drive the continue
// menu. The first call of either builds its sprite entries and asks for a picture capture. Later
// calls read fresh key presses and change state, and while the menu stays open they run the sprite
// scripts last, so that interrupts queued in a call reach the scripts in that same call. Closing
// the pause menu waits 20 frames after the choice. The outcome is handed on through GameGlobals,
// in next_scene, pause_menu and continue_menu.
inline constexpr std::uint64_t ASCII_SLOT = 1;
inline constexpr std::uint64_t CAPTURE_SLOT = 3;
inline constexpr std::uint64_t COUNT_SLOT = 14;
inline constexpr std::uint32_t LIT = 0xFFFFFFFFu;
inline constexpr std::uint32_t LIT_CONFIRM = 0xFFFF8080u;
inline constexpr std::uint32_t UNLIT = 0xFF505050u;

using menu_detail::KEY_CONFIRM;
using menu_detail::KEY_DOWN;
using menu_detail::KEY_UP;
inline constexpr std::uint16_t KEY_PAUSE = 0x0008;
inline constexpr std::uint16_t KEY_QUIT = 0x0200;
inline constexpr std::uint16_t KEY_RETRY = 0x4000;

inline constexpr std::uint32_t SE_CONFIRM = 10;
inline constexpr std::uint32_t SE_MOVE = 0;

// True on the frame a key goes down. With a mask of several bits, one bit already held on the
// previous frame suppresses the others.
bool fresh(const WorldState& g, std::uint16_t bits) {
  return (g.input & bits) != 0 && (g.input_prev & bits) == 0;
}

// Only one interrupt can be pending, so a second call before the entry's script runs replaces the
// first.
void interrupt(AnmVm& vm, std::int16_t n) { vm.pending_interrupt = n; }

void request_capture(AnmManager& anm) {
  // A request that is still pending is kept, so opening a menu and asking again for a retry cannot
  // replace it.
  if (anm.capture_request) return;
  const AnmSlot* s = anm.loaded(CAPTURE_SLOT);
  if (s == nullptr || s->sprites.empty()) return;
  anm.capture_request = s->sprites[0];
}

// Colours follow the mode that the call started with, because this runs before the keys are read;
// a cursor move therefore shows its colour one call later.
void set_colours(AsciiManager& m) {
  const std::uint8_t mode = m.menu_mode;
  if (m.menu_vms.size() < PAUSE_ENTRY_COUNT) return;
  if (mode >= 1 && mode <= 3) {
    // Modes 1 to 3 double as the index of the entry under the cursor: mode 2 lights entry 2 and
    // dims 1 and 3.
    for (std::uint8_t e = 1; e <= 3; ++e) m.menu_vms[e].color = e == mode ? LIT : UNLIT;
  } else if (mode >= 5 && mode <= 8) {
    // Both confirmations share entries 5 and 6, so modes 5 and 7 light entry 5, and modes 6 and 8
    // light entry 6.
    const std::size_t under = (mode == 5 || mode == 7) ? 5 : 6;
    m.menu_vms[5].color = under == 5 ? LIT_CONFIRM : UNLIT;
    m.menu_vms[6].color = under == 6 ? LIT_CONFIRM : UNLIT;
  }
}

void hide_visible(AsciiManager& m) {
  // Goes by the sprites' visible flag and not by menu_shown, so the same call clears the main
  // list, the confirmation and the extra labels, whichever are up.
  for (const std::size_t i : MenuEntries::visible_entries(m.menu_vms)) {
    interrupt(m.menu_vms[i], 2);
    m.menu_shown[i] = 0;
  }
}

// EndBgm with the flag set, while streamed music plays.
void end_bgm_for_continue(Sound& sound) {
  // Nothing is queued when music is off or played as MIDI, since the command is meant for streamed
  // music.
  if (sound.music_mode == MUSIC_OFF || sound.midi()) return;
  output::EndBgm end;
  end.ended = true;
  sound.commands.emplace_back(std::in_place_type<output::BgmCommand>, end);
}

void open_pause(World& w, AsciiManager& m) {
  WorldState& s = w.state;
  const GameGlobals& g = s.globals;
  m.menu_vms.assign(PAUSE_ENTRY_COUNT, AnmVm{});
  // Entry i runs script 12 + i of the ascii set, so the order of menu_vms is fixed by the scripts
  // and the indices used throughout the menu depend on it.
  for (std::size_t i = 0; i < PAUSE_ENTRY_COUNT; ++i) m.menu_vms[i].set_script(s.anm, s.rng, ASCII_SLOT, 12 + i);
  const bool practice = (g.flags & FLAG_STAGE_PRACTICE) != 0;
  const bool marked = g.config_record.size() > 37 && g.config_record[37] != 0;
  if (!practice) m.menu_vms[8].flags &= ~anm_flag::VISIBLE;
  if (!marked) m.menu_vms[9].flags &= ~anm_flag::VISIBLE;
  m.capture_vm.reset();
  m.capture_vm.set_script(s.anm, s.rng, CAPTURE_SLOT, 0);
  m.capture_vm.position = {32.0f, 16.0f, 0.0f};
  request_capture(s.anm);
  const bool late_card = (g.flags & FLAG_SPELL_PRACTICE) != 0 && g.practice_card >= 205;
  // The label sprite is 283 plus the difficulty, held to 0..4, so difficulty 2 gives 285. A
  // practised card numbered 205 or above takes 288 instead.
  m.menu_vms[7].sprite = static_cast<std::uint16_t>(late_card ? 288 : 283 + std::clamp(g.difficulty, 0, 4));
  // Only the main list is brought in; entries 4 to 6 wait until select shows the confirmation.
  for (std::size_t i = 0; i <= 3; ++i) {
    interrupt(m.menu_vms[i], 1);
    m.menu_shown[i] = 1;
  }
  m.menu_shown[7] = 1;
  m.menu_shown[8] = practice ? 1 : 0;
  m.menu_shown[9] = marked ? 1 : 0;
  m.menu_mode = 1;
  m.menu_timer = 0;
}

// The play-time stopwatch runs again from the game clock's now.
void restart_stopwatch(World& w) {
  if (w.host == nullptr) return;
  // A negative clock reading becomes 0, as a direct cast to the unsigned timer would turn it into
  // a huge value.
  const std::int64_t now = w.host->game_clock_ms();
  w.state.globals.play_timer = now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// The captured picture behind a retry, from the dialogue box's text box.
void start_retry_picture(WorldState& s) {
  if (s.dialogue_box) Hud::start_text(*s.dialogue_box, s.anm, s.rng);
}

// A retry of a practised card whose music goes on: the music ends and comes
// back in over two seconds from silence.
void retry_music_back_in(Sound& sound) {
  sound.end_bgm();
  sound.fade_active = 1;
  sound.fade_left = 120;
  sound.fade_total = 120;
  sound.fade_curve = 2;
  sound.fade_offset = VOLUME_SILENT;
  const std::int32_t v = std::min<std::int32_t>(sound.bgm_volume, 100);
  std::int32_t level = VOLUME_SILENT;
  if (v != 0) {
    const float q = 1.0f - static_cast<float>(v) / 100.0f;
    level = base::saturating_cast<std::int32_t>((1.0f - q * q) * -5000.0f) - 5000;
  }
  sound.commands.emplace_back(std::in_place_type<output::BgmCommand>, output::SetBgmVolume{level});
}

void close_pause(World& w, AsciiManager& m) {
  WorldState& s = w.state;
  s.sound.end_bgm();
  s.globals.pause_menu = 0;
  restart_stopwatch(w);
  m.capture_vm.reset();
  // Mode 0 is what makes the next run_pause_menu build everything again, so it has to be set
  // together with dropping the entries.
  m.menu_mode = 0;
  m.menu_vms.clear();
}

}  // namespace

std::vector<std::size_t> MenuEntries::visible_entries(const std::vector<AnmVm>& entries) {
  std::vector<std::size_t> out;
  // The second bound keeps the indices usable for menu_shown even if the vector were longer than
  // the pause menu's entry count.
  for (std::size_t i = 0; i < entries.size() && i < PAUSE_ENTRY_COUNT; ++i) {
    if ((entries[i].flags & anm_flag::VISIBLE) != 0) out.push_back(i);
  }
  return out;
}

void MenuEntries::reset(AsciiManager& m) {
  for (std::size_t i = 0; i <= 3 && i < m.menu_vms.size(); ++i) {
    m.menu_shown[i] = 0;
    interrupt(m.menu_vms[i], 2);
  }
  // Sent on the way back into play, here and in the pause-key branch of run_pause_menu; the paths
  // to the title and to a retry leave the picture as it is.
  interrupt(m.capture_vm, 1);
}

// Entries 0 to 3 form the main list and 4 to 6 the confirmation. Interrupt 1 shows and 2 hides:
// confirm 1 sends 2 to the main list and 1 to the others, confirm 0 the reverse. An entry already
// in the wanted state is skipped so its script is not triggered again.
void MenuEntries::select(AsciiManager& m, std::uint8_t confirm) {
  for (std::size_t i = 0; i <= 6 && i < m.menu_vms.size(); ++i) {
    const bool main_entry = i <= 3;
    const std::uint8_t wanted = main_entry ? (confirm == 0 ? 1 : 0) : (confirm == 1 ? 1 : 0);
    if (m.menu_shown[i] == wanted) continue;
    m.menu_shown[i] = wanted;
    interrupt(m.menu_vms[i], static_cast<std::int16_t>(main_entry ? confirm + 1 : 2 - confirm));
  }
}

void MenuEntries::hide_three(AsciiManager& m, std::array<std::size_t, 3> entries) {
  for (const std::size_t i : entries) {
    if (i >= m.menu_vms.size()) continue;
    m.menu_shown[i] = 0;
    interrupt(m.menu_vms[i], 2);
  }
}

// Mode 0 is closed, and 1 to 3 are the main list with the cursor on that entry. Modes 5 and 6 are
// accept and go back for leaving to the title, 7 and 8 the same for a retry. Modes 4, 9 and 10
// only wait, then resume play, go to the title or retry.
void run_pause_menu(World& w, AsciiManager& m) {
  WorldState& s = w.state;
  GameGlobals& g = s.globals;
  g.pause_menu = 2;
  if (m.menu_mode == 0) open_pause(w, m);
  set_colours(m);
  // Confirm, up and down are ignored for the first few calls of a mode, so one press cannot run
  // through two modes. The pause, quit and retry shortcuts are not held back by this.
  const bool ready = m.menu_timer >= 4;
  const bool confirm = ready && fresh(s, KEY_CONFIRM);
  const bool up = ready && fresh(s, KEY_UP);
  const bool down = ready && fresh(s, KEY_DOWN);
  const bool watching = (g.flags & FLAG_REPLAY) != 0;
  const std::uint8_t mode = m.menu_mode;
  const bool choosing = (mode >= 1 && mode <= 3) || (mode >= 5 && mode <= 8);
  std::uint8_t next = mode;
  bool closed = false;
  if (choosing) {
    if (confirm) play_se(s.se_queue, SE_CONFIRM, 0);
    if (up || down) play_se(s.se_queue, SE_MOVE, 0);
  }
  // The shortcuts are tested before the mode's own keys and skip the confirmation, going straight
  // to a waiting mode. Retry is not offered while a replay is watched.
  if (choosing && fresh(s, KEY_PAUSE)) {
    hide_visible(m);
    interrupt(m.capture_vm, 1);
    next = 4;
  } else if (choosing && fresh(s, KEY_QUIT)) {
    hide_visible(m);
    next = 9;
  } else if (choosing && !watching && fresh(s, KEY_RETRY)) {
    hide_visible(m);
    next = 10;
  } else {
    switch (mode) {
      case 1:
        // While a replay is watched, entry 3, the retry, is left out of the cycle: up from 1 goes
        // to 2, and down from 2 returns to 1.
        if (up) next = watching ? 2 : 3;
        else if (down) next = 2;
        else if (confirm) {
          MenuEntries::reset(m);
          next = 4;
        }
        break;
      case 2:
        if (up) next = 1;
        else if (down) next = watching ? 1 : 3;
        else if (confirm) {
          MenuEntries::select(m, 1);
          // The confirmation opens on mode 6, its go-back answer, so a second confirm press
          // returns to the list and does not quit. Mode 3 does the same with mode 8.
          next = 6;
        }
        break;
      case 3:
        if (up) next = 2;
        else if (down) next = 1;
        else if (confirm) {
          MenuEntries::select(m, 1);
          next = 8;
        }
        break;
      case 5: case 6: case 7: case 8: {
        // With two answers, up and down both just swap within the pair: 5 with 6, or 7 with 8.
        // Confirming 6 returns to mode 2 and 8 to mode 3, the entry the question came from.
        const std::uint8_t pair = mode <= 6 ? 5 : 7;
        if (up || down) {
          next = mode == pair ? pair + 1 : pair;
        } else if (confirm) {
          if (mode == pair + 1) {
            MenuEntries::select(m, 0);
            next = mode == 6 ? 2 : 3;
          } else {
            MenuEntries::hide_three(m, {4, 5, 6});
            next = mode == 5 ? 9 : 10;
          }
        }
        break;
      }
      case 4: case 9: case 10:
        // Gives the hiding scripts 20 frames before close_pause drops the entries. Mode 4 falls
        // through both tests below and simply closes.
        if (m.menu_timer < 20) break;
        if (mode == 9) {
          // The result of the write is ignored, so a failed save does not keep the player from
          // reaching the title.
          if (w.host) (void)write_score_dat(s, s.rng, 0, *w.host);
          g.next_scene = SCENE_TITLE;
        } else if (mode == 10) {
          if ((g.flags & 0x4001u) == 0 && g.difficulty >= 0 && g.difficulty <= 3) {
            g.next_scene = SCENE_RETRY;
          } else {
            const bool practice = (g.flags & FLAG_SPELL_PRACTICE) != 0;
            // A practised card without the music flag brings its music back in; any other run that
            // reaches this branch stops it.
            if (practice && !spell_card_music_flag(g.practice_card)) {
              retry_music_back_in(s.sound);
            } else {
              s.sound.stop_bgm();
            }
            start_retry_picture(s);
            request_capture(s.anm);
            g.next_scene = SCENE_SPELL_RETRY;
          }
        }
        close_pause(w, m);
        closed = true;
        break;
      default: break;
    }
  }
  if (closed) return;
  if (next != mode) {
    m.menu_mode = next;
    // Restarting the timer gives the new mode its own input delay, or its own 20-frame wait if it
    // is a closing one.
    m.menu_timer = 0;
  }
  for (AnmVm& vm : m.menu_vms) {
    if (vm.script) vm.run(s.anm, s.rng);
  }
  if (m.capture_vm.script) m.capture_vm.run(s.anm, s.rng);
  m.menu_timer += 1;
}

// continue_choice is 0 while choosing, 1 once the game is given up and 3 once a continue is taken.
// continue_frames counts from the opening and choice_frames from the confirmed answer.
void run_continue_menu(World& w, AsciiManager& m) {
  WorldState& s = w.state;
  GameGlobals& g = s.globals;
  Player* player = s.player.get();
  // Brings the shown score level with the real one before a scene change; a run without a player
  // is tolerated.
  auto keep_score = [&] {
    if (player != nullptr) player->run.shown_score = player->run.score;
  };
  const bool spell_practice = (g.flags & FLAG_SPELL_PRACTICE) != 0;
  if (m.continue_open != 1) {
    m.count_vm.reset();
    m.backdrop_vm.reset();
    m.continue_vms.clear();
    m.continue_open = 1;
    m.continue_cursor = 0;
    m.continue_choice = 0;
    m.continue_frames = 0;
    m.choice_frames = 0;
    base::log::info("velk_core::ascii", "continue menu opened");
    bool early = true;
    // These three cases offer no continue: they set the next scene, reset continue_open and return
    // before any entry is built.
    if ((g.flags & 0x4001u) == 1) {
      g.continue_menu = false;
      g.next_scene = SCENE_GAME_RESULT;
    } else if ((g.flags & FLAG_REPLAY) != 0) {
      g.continue_menu = false;
      g.next_scene = SCENE_TITLE_AFTER_GAME;
    } else if (!(spell_practice || g.difficulty >= 4 || (g.continues_shown <= 10 && g.stage_index % 9 != 7))) {
      g.flags &= ~0x4018u;
      g.continue_menu = false;
      g.next_scene = SCENE_ENDING;
    } else {
      early = false;
    }
    if (early) {
      keep_score();
      m.continue_open = 0;
      return;
    }
    add_play_time(w);
    if (!spell_practice) end_bgm_for_continue(s.sound);
    m.continue_vms.assign(CONTINUE_ENTRY_COUNT, AnmVm{});
    for (std::size_t i = 0; i < CONTINUE_ENTRY_COUNT; ++i) {
      m.continue_vms[i].set_script(s.anm, s.rng, ASCII_SLOT, 22 + i);
      interrupt(m.continue_vms[i], 1);
    }
    m.count_vm.set_script(s.anm, s.rng, COUNT_SLOT, 1);
    m.count_vm.sprite = static_cast<std::uint16_t>(std::clamp(g.continues_shown, 0, 15));
    m.backdrop_vm.set_script(s.anm, s.rng, CAPTURE_SLOT, 0);
    m.backdrop_vm.position = {32.0f, 16.0f, 0.0f};
    request_capture(s.anm);
    m.continue_cursor = 0;
    // Spell practice starts on 1, play again, unless the card was captured; a capture starts on 0,
    // which leaves.
    if (spell_practice) m.continue_cursor = s.enemies ? static_cast<std::uint8_t>(s.enemies->captured == 0 ? 1 : 0) : 1;
  }
  if (m.continue_choice == 0) {
    if (m.continue_vms.size() >= 3) {
      // The cursor values run against the entry order: cursor 1 lights entry 1 and cursor 0 lights
      // entry 2.
      m.continue_vms[1].color = m.continue_cursor == 1 ? LIT_CONFIRM : UNLIT;
      m.continue_vms[2].color = m.continue_cursor == 0 ? LIT_CONFIRM : UNLIT;
    }
    // Play again in spell practice is accepted after 4 frames, everything else after 30. The count
    // is not restarted by a move, so moving to the other answer at frame 10 locks the keys until
    // frame 30.
    const std::int32_t wait = spell_practice && m.continue_cursor == 1 ? 4 : 30;
    if (m.continue_frames >= wait) {
      if (fresh(s, KEY_UP) || fresh(s, KEY_DOWN)) {
        m.continue_cursor ^= 1;
        play_se(s.se_queue, SE_MOVE, 0);
      } else if (fresh(s, KEY_CONFIRM)) {
        play_se(s.se_queue, SE_CONFIRM, 0);
        const bool normal = g.difficulty >= 0 && g.difficulty <= 3 && !spell_practice;
        if (m.continue_cursor == 0) {
          m.continue_choice = 1;
          m.choice_frames = 0;
          for (AnmVm& vm : m.continue_vms) interrupt(vm, 2);
          interrupt(m.count_vm, 2);
        } else if (normal) {
          m.continue_choice = 3;
          m.choice_frames = 0;
        } else {
          const std::int32_t card = g.practice_card;
          // In spell practice only cards 143 to 146 and 171 to 190 stop the music here; the others
          // end it and swell it back. Outside spell practice it stops.
          const bool stops = spell_practice ? (card >= 143 && card <= 146) || (card >= 171 && card <= 190) : true;
          if (stops) {
            s.sound.stop_bgm();
          } else {
            s.sound.end_bgm();
            s.sound.swell_bgm();
          }
          g.next_scene = SCENE_SPELL_RETRY;
          start_retry_picture(s);
          g.continue_menu = false;
          restart_stopwatch(w);
          m.continue_open = 0;
          return;
        }
      }
    }
  } else if (m.continue_choice == 1) {
    if (m.choice_frames >= 20) {
      for (AnmVm& vm : m.continue_vms) vm.flags &= ~anm_flag::VISIBLE;
      m.count_vm.flags &= ~anm_flag::VISIBLE;
      g.continue_menu = false;
      g.next_scene = SCENE_GAME_RESULT;
      m.continue_open = 0;
      keep_score();
      return;
    }
  } else if (m.continue_choice == 3) {
    // Taking a continue is a timed sequence: at 15 the number goes up and is shown again, at 60
    // everything is hidden, and at 90 play resumes. The equality tests rely on choice_frames
    // rising by exactly one per call.
    if (m.choice_frames == 15) {
      g.continue_counted = true;
      // Wraps to 0 at the largest 32-bit value because adding one there would overflow. The sprite
      // below stops at 15 however high the count goes.
      g.continues_shown = g.continues_shown == 2147483647 ? 0 : g.continues_shown + 1;
      m.count_vm.sprite = static_cast<std::uint16_t>(std::clamp(g.continues_shown, 0, 15));
      interrupt(m.count_vm, 1);
    } else if (m.choice_frames == 60) {
      for (AnmVm& vm : m.continue_vms) interrupt(vm, 2);
      interrupt(m.count_vm, 2);
    } else if (m.choice_frames >= 90) {
      s.wait_frames = 8;
      g.continue_resumed = true;
      g.continue_menu = false;
      restart_stopwatch(w);
      m.continue_open = 0;
      return;
    }
  }
  for (AnmVm& vm : m.continue_vms) {
    if (vm.script) vm.run(s.anm, s.rng);
  }
  if (m.count_vm.script) m.count_vm.run(s.anm, s.rng);
  if (m.backdrop_vm.script) m.backdrop_vm.run(s.anm, s.rng);
  m.continue_frames += 1;
  m.choice_frames += 1;
}

}  // namespace velk::core
