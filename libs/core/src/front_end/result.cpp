// The result screen: its registration, the menus of the title's player-data
// page, the name entry after a game and the replay saving.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "velk/base/log.hpp"
#include "velk/core/front_end/front_end.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/session/score_txt.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/content.hpp"
#include "menu_internal.hpp"

namespace velk::core {
namespace {

// Runs the result screen as a state machine that update steps once per call. on_register loads the
// graphics, builds the sprites and picks the first state: name entry after a full game, the replay
// question after practice, otherwise the title's record menus. set_state restarts timer and the
// menu intro, and handle_input and enter_name turn keys into answers on which update changes
// state. Most of what is seen is steered by interrupt numbers sent to fixed indices in vms. update
// resets timer but does not count it up, so it must be stepped between calls.
constexpr std::string_view RESULT_LOG = "velk_core::result";

using menu_detail::KEY_CANCEL;
using menu_detail::KEY_CONFIRM;
using menu_detail::KEY_DOWN;
using menu_detail::KEY_LEFT;
using menu_detail::KEY_RIGHT;
using menu_detail::KEY_UP;
constexpr std::uint16_t KEY_ESCAPE = 0x0008;
constexpr std::uint16_t KEY_ANY = 0x100B;

constexpr std::int64_t SCORE_CAP = 999999999;

using menu_detail::fresh;
using menu_detail::pulsed;

void se(World& w, std::uint32_t id) { play_se(w.state.se_queue, id, 0); }

// A pending interrupt is a single value per sprite, so an interrupt_vm meant to single out one
// sprite has to come after this call, not before it.
void interrupt_all(ResultScreen& r, std::int16_t n, std::size_t first = 0) {
  for (std::size_t i = first; i < r.vms.size(); ++i) r.vms[i].pending_interrupt = n;
}
void interrupt_vm(ResultScreen& r, std::size_t i, std::int16_t n) {
  if (i < r.vms.size()) r.vms[i].pending_interrupt = n;
}

// Clearing menu_ready and intro_count makes the next handle_input play its intro and place the
// cursor afresh. The cursor itself is left alone, so a transition that needs a certain position
// sets it separately.
void set_state(ResultScreen& r, ResultState s) {
  r.state = static_cast<std::int32_t>(s);
  r.timer = 0;
  r.menu_ready = 0;
  r.intro_count = 0;
}

std::string month_day(const LocalTime& t) { return fmt::format("{:02}/{:02}", t.month, t.day); }

std::uint32_t capped_score(const World& w) {
  // Clamped while still 64 bits wide, then narrowed: 1200000000 becomes 999999999 and a negative
  // score becomes 0. The cap also lets the value fit a signed 32-bit field.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(w.state.globals.run_state.score, 0, SCORE_CAP));
}

void open_replay_slots(ResultScreen& r, World& w) {
  load_replay_slots(w, r.replay_slots);
  // Only a request: update flushes the sound effects at its end, after the slots have been loaded
  // in the same call.
  r.flush_sounds = 1;
  interrupt_all(r, 12);
  set_state(r, ResultState::ReplaySlots);
}

void colour_yes_no(ResultScreen& r) {
  for (std::int32_t i = 0; i < 2; ++i) {
    const std::size_t vm = static_cast<std::size_t>(50 + i);
    // Sprites 50 and 51 are the answers for cursor 0 and 1. Only the low 24 colour bits change, so
    // a fade held in the alpha byte goes on undisturbed.
    if (vm < r.vms.size()) r.vms[vm].color = (r.vms[vm].color & 0xFF000000u) | (i == r.cursor ? 0xFF6060u : 0x606060u);
  }
}

}  // namespace

namespace {

// Stores the low byte first, so 0x01020304 becomes 04 03 02 01. The caller must leave room for
// four bytes from the given offset.
void put_u32(HighScoreRecord& r, std::size_t at, std::uint32_t v) {
  for (std::size_t k = 0; k < 4; ++k) r[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// The run as the new high-score record keeps it: the continues, the
// configuration, the play time, the run's counters (misses, bombs, last
// spells, pauses, time orbs), the human rate and the cards captured.
void fill_run_fields(HighScoreRecord& r, const World& w) {
  const auto& g = w.state.globals;
  const RunState& run = g.run_state;
  r[38] = run.continues_used;
  const auto config = g.config.encode();
  std::copy(config.begin(), config.end(), r.begin() + 40);
  put_u32(r, 100, run.play_frames);
  put_u32(r, 104, static_cast<std::uint32_t>(run.point_items));
  put_u32(r, 112, run_misses(run));
  put_u32(r, 116, run.run_counters[RUN_COUNTER_BOMBS]);
  put_u32(r, 120, run.run_counters[RUN_COUNTER_LAST_SPELLS]);
  put_u32(r, 124, run.run_counters[RUN_COUNTER_PAUSES]);
  put_u32(r, 128, run.run_counters[RUN_COUNTER_STARS]);
  const std::int64_t human = formats::replay_human_rate(static_cast<std::int32_t>(run.run_counters[RUN_COUNTER_HUMAN_FRAMES]),
                                                        static_cast<std::int32_t>(run.run_counters[RUN_COUNTER_COUNTED_FRAMES]));
  put_u32(r, 132, static_cast<std::uint32_t>(static_cast<std::uint64_t>(human)));
  // Copies no more cards than both the run's flags and the record format hold.
  const std::size_t cards = std::min<std::size_t>(g.spell_flags.size(), formats::SPELL_CARD_COUNT);
  for (std::size_t k = 0; k < cards; ++k) r[136 + k] = g.spell_flags[k];
}

}  // namespace

namespace {

constexpr std::uint16_t KEY_DUMP = 0x2000;
constexpr std::size_t STATS_ROWS = 19;
constexpr std::size_t STATS_CONTINUE_COLUMN = 5;

void draw_lit(World& w, AnmVm& vm, output::TextNode text) {
  queue_sprite_text(w.state.anm, w.draw_list, vm, std::move(text), 0xFFFFFF, 0, SpriteTextStyle{4, 0, 0.0f});
  // Forces full opacity and keeps the colour bits; a caller that fades its text must set the alpha
  // again after drawing.
  vm.color |= 0xFF000000u;
}

void advance_total_time(World& w) {
  if (w.host == nullptr) return;
  update_total_time(w.state, static_cast<std::uint64_t>(std::max<std::int64_t>(w.host->game_clock_ms(), 0)));
}

// The card names of the shown page in text sprites 0 to 9, then the count of
// cards captured in the chosen column over the list's length in sprite 10.
void build_spell_page(ResultScreen& r, World& w, const std::vector<std::uint16_t>& cards) {
  const auto& records = w.state.globals.score.spell_cards;
  for (std::size_t i = 0; i < 10 && i < r.text_sprites.size(); ++i) {
    // Row i of the page is card page * 10 + i of the list, so row 3 of page 2 is entry 23.
    // shown_page has to be 0 or more here, which the spell list ensures by setting it just before
    // the call.
    const std::size_t at = static_cast<std::size_t>(r.shown_page) * 10 + i;
    if (at >= cards.size()) break;
    const std::uint16_t card = cards[at];
    const SpellCardRecord* rec = card < records.size() ? &records[card] : nullptr;
    // A card without attempts in column 12 of the story counters, or without a record, gets a
    // fixed placeholder text in place of its name.
    if (rec == nullptr || rec->counters[formats::SPELL_MODE_STORY][formats::SPELL_ATTEMPTS][12] == 0) {
      draw_lit(w, r.text_sprites[i], output::to_nodes(output::TextRef::make(8)));
      continue;
    }
    std::string name;
    // The stored name need not end in a zero byte, so the copy stops at a zero, at 48 bytes or at
    // the end of the field.
    for (std::size_t k = 0; k < rec->name.size() && k < 48 && rec->name[k] != 0; ++k) name.push_back(static_cast<char>(rec->name[k]));
    draw_lit(w, r.text_sprites[i], output::TextNode::with_origin(std::move(name), output::SpellOrigin{0, 0, card}));
  }
  if (r.text_sprites.size() > 10) {
    const auto d = static_cast<std::size_t>(std::clamp(r.spell_difficulty, 0, 5));
    const auto col = static_cast<std::size_t>(std::clamp(r.spell_column, 0, 12));
    draw_lit(w, r.text_sprites[10],
              output::resolve(output::TextRef::make(22), {output::TextNode::number(r.capture_counts[d][col]),
                                                    output::TextNode::number(static_cast<std::int64_t>(cards.size()))}));
  }
}

// The statistics page: the running time, the play time and the play counts.
void build_stats_page(ResultScreen& r, World& w) {
  advance_total_time(w);
  const auto& stats = w.state.globals.score.play_status;
  for (std::size_t k = 0; k < STATS_ROWS && k < r.text_sprites.size(); ++k) {
    draw_lit(w, r.text_sprites[k], play_count_table_text(stats, k, STATS_CONTINUE_COLUMN));
  }
  r.shown_seconds = static_cast<std::int32_t>(stats.total_time[2]);
}

constexpr std::uint16_t KEY_CODE_HOLD = 0x0104;   // focus or skip
constexpr std::uint16_t KEY_CODE_BREAK = 0x160B;  // keys that end a half-typed code
constexpr std::array<std::uint16_t, 10> UNLOCK_CODE = {KEY_LEFT, KEY_RIGHT, KEY_LEFT, KEY_RIGHT, KEY_LEFT,
                                                       KEY_LEFT, KEY_RIGHT, KEY_RIGHT, KEY_LEFT, KEY_RIGHT};
constexpr std::uint32_t SE_UNLOCK = 28;

// The hidden code of the difficulty list: typed while focus or skip is held,
// it opens every clear and makes every spell card count as met.
void unlock_step(ResultScreen& r, World& w) {
  // Called only from the score difficulty list, on frames where that menu has neither been
  // confirmed nor cancelled. Releasing the held key at any point starts the code over.
  WorldState& s = w.state;
  if ((s.input & KEY_CODE_HOLD) == 0) {
    r.code_step = 0;
    return;
  }
  // The tenth key only raises code_step to 10; the effect comes on the next call, and only if the
  // hold key is still down.
  if (r.code_step >= UNLOCK_CODE.size()) {
    r.code_step = 0;
    s.globals.no_continue_clears = all_clear_masks(0xFFFF);
    s.globals.all_clears = all_clear_masks(0xFFFF);
    for (SpellCardRecord& card : s.globals.score.spell_cards) {
      for (std::int32_t& attempts : card.counters[formats::SPELL_MODE_STORY][formats::SPELL_ATTEMPTS]) {
        // One more attempt in every column is what makes build_spell_page show the names. Counters
        // at their maximum stay there, since adding one would overflow.
        if (attempts < std::numeric_limits<std::int32_t>::max()) attempts += 1;
      }
    }
    se(w, SE_UNLOCK);
    return;
  }
  if (fresh(w, UNLOCK_CODE[r.code_step])) {
    r.code_step += 1;
  } else if ((s.input & KEY_CODE_BREAK) != 0 && s.input != s.input_prev) {
    r.code_step = 0;
  }
}

void refresh_running_time(ResultScreen& r, World& w) {
  advance_total_time(w);
  const auto& stats = w.state.globals.score.play_status;
  // Row 0 is redrawn only when the whole second has moved on, which avoids queueing the same text
  // again.
  if (static_cast<std::int32_t>(stats.total_time[2]) == r.shown_seconds || r.text_sprites.empty()) return;
  r.shown_seconds = static_cast<std::int32_t>(stats.total_time[2]);
  draw_lit(w, r.text_sprites[0], play_count_table_text(stats, 0, STATS_CONTINUE_COLUMN));
}

// Writes "score.txt" into the save folder while saving is on.
void dump_score_txt(World& w) {
  if (w.host == nullptr) return;
  update_total_time(w.state, static_cast<std::uint64_t>(std::max<std::int64_t>(w.host->game_clock_ms(), 0)));
  const LocalTime t = w.host->local_time();
  const std::string full = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::vector<std::uint8_t> bytes;
  // Drops the first two digits of the four-digit year, so a year 2004 starts the text with 04. The
  // length test keeps substr within the string.
  write_score_txt(bytes, w.state.globals.score, full.size() < 3 ? std::string_view(full) : std::string_view(full).substr(2));
  if (w.state.globals.config_dirty) w.host->write_file("score.txt", bytes);
}

}  // namespace

// A missing or unreadable background is logged and the screen goes on without it, but a failure to
// load either animation file is returned as an error, because the sprites below are built from
// them.
Expected<void, Error> ResultScreen::on_register(World& w) {
  WorldState& s = w.state;
  auto& g = s.globals;
  auto asset = formats::read_asset_with_override(w.content->source, w.content->overrides.get(), "result.jpg");
  if (asset) {
    auto id = w.draw_list.register_image("result.jpg", asset->bytes, asset->replacement);
    if (id) background = *id;
    else base::log::warn(RESULT_LOG, "result.jpg: {}", id.error().display());
  } else {
    base::log::warn(RESULT_LOG, "result.jpg: {}", asset.error().display());
  }
  const auto* pack = w.content->overrides.get();
  if (auto r = s.anm.load(w.draw_list, w.content->source, pack, RESULT_ANM_SLOT, "result00.anm"); !r) return r;
  if (auto r = s.anm.load(w.draw_list, w.content->source, pack, RESULT_TEXT_ANM_SLOT, "resulttext.anm"); !r) return r;
  vms.assign(RESULT_VM_COUNT, AnmVm{});
  // Sprite i runs script i, so every index passed to interrupt_vm is also a script number in the
  // result animation.
  for (std::size_t i = 0; i < RESULT_VM_COUNT; ++i) vms[i].set_script(s.anm, s.rng, RESULT_ANM_SLOT, i);
  // A sprite VM at the sprite's own size; it shows once a text is drawn into it.
  auto sprite_vm = [&](std::uint64_t slot_index, std::uint16_t sprite) {
    AnmVm vm;
    vm.slot = static_cast<std::uint16_t>(slot_index);
    vm.sprite = sprite;
    vm.has_sprite = 1;
    vm.color = 0xFFFFFFFF;
    vm.scale = {1.0f, 1.0f};
    // Enabled but not visible, so an empty text sprite shows nothing. The frame sprite has no text
    // to wait for and gets the visible flag by hand further down.
    vm.flags = anm_flag::ENABLED;
    const AnmSlot* slot = s.anm.loaded(slot_index);
    if (slot != nullptr && sprite < slot->sprites.size()) vm.sprite_size = {slot->sprites[sprite].width, slot->sprites[sprite].height};
    return vm;
  };
  text_sprites.assign(RESULT_TEXT_SPRITE_COUNT, AnmVm{});
  for (std::size_t i = 0; i < RESULT_TEXT_SPRITE_COUNT; ++i) {
    // The first 14 text sprites use sprites 21 to 34 of slot 0; the rest count up from sprite 2 of
    // the result text slot, so index 14 maps to 2 and index 15 to 3.
    text_sprites[i] = sprite_vm(i < 14 ? 0 : RESULT_TEXT_ANM_SLOT, static_cast<std::uint16_t>(i < 14 ? 21 + i : 2 + (i - 14)));
  }
  const AnmSlot* slot = s.anm.loaded(RESULT_ANM_SLOT);
  // Sprite 32 is used only if the slot holds at least 33 sprites; otherwise sprite 0 stands in,
  // which avoids an index past the end.
  frame_vm = sprite_vm(RESULT_ANM_SLOT, static_cast<std::uint16_t>(slot != nullptr && slot->sprites.size() >= 33 ? 32 : 0));
  frame_vm.flags |= anm_flag::VISIBLE;
  name = g.score.last_name.name;
  if (from_game != 0) {
    // Practice has no name entry: it opens on the replay question, and stage practice first raises
    // its best score for the shot, stage and difficulty.
    if ((g.flags & (FLAG_SPELL_PRACTICE | FLAG_STAGE_PRACTICE)) != 0) {
      if (g.config_record[37] != 0) copy_spell_records(g.score, g.spell_snapshot);
      if ((g.flags & FLAG_SPELL_PRACTICE) == 0) {
        // The remainder and the clamps keep all three indices inside the practice table whatever
        // the run's values are.
        const std::size_t shot = g.shot_type % formats::SHOT_TYPE_COUNT;
        const std::size_t stage = std::min<std::size_t>(g.stage_index, formats::PRACTICE_STAGE_COUNT - 1);
        const std::size_t diff = static_cast<std::size_t>(std::clamp<std::int32_t>(g.difficulty, 0, formats::DIFFICULTY_COUNT - 1));
        std::int32_t& best = g.score.practice[shot].best_scores[stage][diff];
        best = std::max<std::int32_t>(best, static_cast<std::int32_t>(capped_score(w)));
      }
      state = static_cast<std::int32_t>(ResultState::ReplayQuestion);
    } else {
      state = static_cast<std::int32_t>(ResultState::NameEntry);
    }
  }
  for (std::uint8_t group = 0; group < 6; ++group) {
    for (std::uint16_t card : spell_cards_for_difficulty(group)) {
      if (card >= g.score.spell_cards.size()) continue;
      const SpellCardRecord& rec = g.score.spell_cards[card];
      if (rec.has_data == 0) continue;
      for (std::size_t col = 0; col < 13; ++col) {
        if (rec.counters[formats::SPELL_MODE_STORY][formats::SPELL_CAPTURES][col] != 0 ||
            rec.counters[formats::SPELL_MODE_PRACTICE][formats::SPELL_CAPTURES][col] != 0) {
          // A card counts once per column whether captured in the story, in practice or in both.
          // The counts are added to what is already there, so registering the same screen twice
          // would double them.
          capture_counts[group][col] += 1;
        }
      }
    }
  }
  return {};
}

// Returns 0 for cancel, 1 for confirm and 2 while nothing is decided. The items are count sprites
// from first on. Cancel plays its own sound here, while the sound for confirm is left to the
// caller, as it depends on the item chosen.
std::int32_t ResultScreen::handle_input(World& w, std::size_t first, std::int32_t count, std::int32_t initial, std::int32_t intro) {
  auto item = [&](std::int32_t i) -> AnmVm* {
    const std::size_t k = first + static_cast<std::size_t>(i);
    return k < vms.size() ? &vms[k] : nullptr;
  };
  auto mark = [&] {
    for (std::int32_t i = 0; i < count; ++i) {
      if (AnmVm* vm = item(i)) vm->pending_interrupt = i == cursor ? 20 : 21;
    }
  };
  if (menu_ready == 0) {
    if (intro_count == 0) {
      // The cursor is placed only on the first call after set_state, so later changes to initial
      // have no effect while the menu is open.
      cursor = std::clamp(initial, 0, count - 1);
      for (std::int32_t i = 0; i < count; ++i) {
        if (AnmVm* vm = item(i)) {
          // The script has to take interrupt 22 now, because mark writes 20 or 21 into the same
          // pending field straight after and would otherwise replace it.
          vm->pending_interrupt = 22;
          (void)vm->run(w.state.anm, w.state.rng);
        }
      }
      mark();
    }
    intro_count += 1;
    // With an intro of 6, the first six calls return 2 without reading keys and the seventh is the
    // first to react.
    if (intro_count >= intro) menu_ready = 1;
    return 2;
  }
  std::int32_t move = 0;
  if (pulsed(w, KEY_UP)) move = -1;
  else if (pulsed(w, KEY_DOWN)) move = 1;
  if (move != 0) {
    // Adding count before the second remainder handles a move up from the top: with 4 items, -1
    // becomes 3.
    cursor = ((cursor + move) % count + count) % count;
    se(w, 12);
    mark();
  }
  if (fresh(w, KEY_CANCEL)) {
    se(w, 11);
    return 0;
  }
  if (fresh(w, KEY_CONFIRM)) {
    for (std::int32_t i = 0; i < count; ++i) {
      if (AnmVm* vm = item(i)) vm->pending_interrupt = i == cursor ? 23 : 1;
    }
    return 1;
  }
  return 2;
}

// Moves over a grid of 6 rows by 16 columns, cells 0 to 95. Cells 0 to 93 index the alphabet, 94
// types a space and 95 finishes. The first result is true when the name is finished, the second
// when escape was pressed.
std::pair<bool, bool> ResultScreen::enter_name(World& w) {
  std::int32_t c = name_cursor;
  if (pulsed(w, KEY_UP)) {
    c = ((c - 16) % 96 + 96) % 96;
    // Cell 93 is never left under the cursor; each direction steps on past it. Up from 13 lands on
    // 93 and goes on to 77, down from 77 goes to 13, left from 94 to 92 and right from 92 to 94.
    if (c == 93) c = 77;
    se(w, 12);
  }
  if (pulsed(w, KEY_DOWN)) {
    c = (c + 16) % 96;
    if (c == 93) c = 13;
    se(w, 12);
  }
  if (pulsed(w, KEY_LEFT)) {
    // Left and right wrap inside the row: from cell 16 the cursor goes to 31, not to 15.
    c = (c / 16) * 16 + (c % 16 + 15) % 16;
    if (c == 93) c = 92;
    se(w, 12);
  }
  if (pulsed(w, KEY_RIGHT)) {
    c = (c / 16) * 16 + (c % 16 + 1) % 16;
    if (c == 93) c = 94;
    se(w, 12);
  }
  name_cursor = c;
  bool done = false;
  if (pulsed(w, KEY_CONFIRM)) {
    if (c < 95) {
      const char ch = c < 94 ? NAME_ALPHABET[static_cast<std::size_t>(c)] : ' ';
      // The name holds eight characters. Once it is full, another letter replaces the last one,
      // because the index stops at 7 while name_len stays at 8.
      name[static_cast<std::size_t>(std::min(name_len, 7))] = static_cast<std::uint8_t>(ch);
      if (name_len < 8) {
        name_len += 1;
        // After the eighth letter the cursor jumps to the finishing cell, so the next confirm
        // accepts the name.
        if (name_len == 8) name_cursor = 95;
      }
      se(w, 10);
    } else {
      done = true;
      se(w, 11);
    }
  }
  if (pulsed(w, KEY_CANCEL) && name_len > 0) {
    name_len -= 1;
    name[static_cast<std::size_t>(name_len)] = ' ';
    se(w, 11);
  }
  return {done, fresh(w, KEY_ESCAPE)};
}

void ResultScreen::update(World& w) {
  auto& g = w.state.globals;
  auto st = static_cast<ResultState>(state);
  if (st == ResultState::Start) {
    set_state(*this, ResultState::TopMenu);
    st = ResultState::TopMenu;
  }
  switch (st) {
    case ResultState::TopMenu: {
      // Has to come before handle_input, whose first call gives the four menu items their own
      // interrupts; sent afterwards, this would overwrite them.
      if (menu_ready == 0 && intro_count == 0) interrupt_all(*this, 1);
      if (menu_ready == 1 && fresh(w, KEY_DUMP)) dump_score_txt(w);
      const std::int32_t r = handle_input(w, 0, 4, cursor, 20);
      if (r == 1) {
        constexpr ResultState next[] = {ResultState::ScoreDifficulty, ResultState::SpellDifficulty, ResultState::StatsIn,
                                        ResultState::Leave};
        se(w, cursor == 3 ? 11 : 10);
        set_state(*this, next[std::clamp(cursor, 0, 3)]);
      } else if (r == 0) {
        // Cancel works in two steps: the first press only moves the cursor to the last item, and a
        // press while already there leaves.
        if (cursor == 3) {
          set_state(*this, ResultState::Leave);
        } else {
          cursor = 3;
          for (std::size_t i = 0; i < 3; ++i) interrupt_vm(*this, i, 21);
          interrupt_vm(*this, 3, 20);
          // handle_input returns on cancel before it looks at confirm, so a confirm pressed in the
          // same frame is picked up here.
          if (fresh(w, KEY_CONFIRM)) {
            for (std::size_t i = 0; i < 3; ++i) interrupt_vm(*this, i, 1);
            interrupt_vm(*this, 3, 23);
            se(w, 11);
            set_state(*this, ResultState::Leave);
          }
        }
      }
      break;
    }
    case ResultState::Leave:
      if (timer == 1) {
        g.show_loading_request = true;
        interrupt_all(*this, 2);
      }
      // The scene changes only at 20, leaving time for the interrupt sent at timer 1 to play out.
      if (timer >= 20) g.next_scene = SCENE_TITLE;
      break;
    case ResultState::ScoreDifficulty: {
      const std::int32_t r = handle_input(w, 4, 5, score_difficulty, 6);
      if (r == 1) {
        se(w, 10);
        score_difficulty = cursor;
        set_state(*this, ResultState::ScoreShot);
      } else if (r == 0) {
        score_difficulty = cursor;
        set_state(*this, ResultState::TopMenu);
        cursor = 0;
      } else {
        // Runs only while the list is undecided, so the intro frames count too, and a confirm or
        // cancel skips the code for that frame.
        unlock_step(*this, w);
      }
      break;
    }
    case ResultState::ScoreShot: {
      // score_shot is -1 until the score list settles, so it is raised to 0 before it serves as a
      // starting position.
      const std::int32_t r = handle_input(w, 15, 12, std::max(score_shot, 0), 6);
      if (r == 1) {
        se(w, 10);
        interrupt_vm(*this, 40, 3);
        score_shot = -1;
        const std::int32_t keep = cursor;
        set_state(*this, ResultState::ScoreList);
        cursor = keep;
      } else if (r == 0) {
        score_shot = cursor;
        for (std::size_t i = 15; i <= 26; ++i) interrupt_vm(*this, i, 1);
        set_state(*this, ResultState::ScoreDifficulty);
      }
      break;
    }
    case ResultState::ScoreList: {
      // score_shot catches up with the cursor ten frames after the last move. Each move restarts
      // timer, so paging quickly puts the change off until the cursor rests.
      if (timer == 10) score_shot = cursor;
      if (timer < 6) break;
      std::int32_t move = 0;
      if (pulsed(w, KEY_LEFT)) move = -1;
      else if (pulsed(w, KEY_RIGHT)) move = 1;
      if (move != 0) {
        const std::int32_t old = cursor;
        cursor = ((cursor + move) % 12 + 12) % 12;
        se(w, 12);
        timer = 0;
        interrupt_vm(*this, 40, static_cast<std::int16_t>(3 + score_difficulty));
        // The twelve shot items start at sprite 15, the same base the shot menu uses, so the old
        // and new positions can be marked directly.
        interrupt_vm(*this, static_cast<std::size_t>(15 + old), 24);
        interrupt_vm(*this, static_cast<std::size_t>(15 + cursor), 25);
      }
      if (fresh(w, KEY_CANCEL)) {
        score_shot = cursor;
        interrupt_vm(*this, 40, 1);
        se(w, 11);
        const std::int32_t keep = cursor;
        set_state(*this, ResultState::ScoreShot);
        cursor = keep;
      }
      break;
    }
    case ResultState::SpellDifficulty: {
      const std::int32_t r = handle_input(w, 9, 6, spell_difficulty, 6);
      if (r == 1) {
        se(w, 10);
        spell_difficulty = cursor;
        set_state(*this, ResultState::SpellColumn);
      } else if (r == 0) {
        spell_difficulty = cursor;
        set_state(*this, ResultState::TopMenu);
        cursor = 1;
      }
      break;
    }
    case ResultState::SpellColumn: {
      const std::int32_t r = handle_input(w, 27, 13, spell_column, 6);
      if (r == 1) {
        se(w, 10);
        spell_column = cursor;
        set_state(*this, ResultState::SpellList);
        cursor = 0;
        // Page -1 can never equal the cursor, which forces the first page to be built even if the
        // same column was shown before.
        shown_page = -1;
        interrupt_vm(*this, 40, 3);
      } else if (r == 0) {
        spell_column = cursor;
        for (std::size_t i = 27; i <= 39; ++i) interrupt_vm(*this, i, 1);
        set_state(*this, ResultState::SpellDifficulty);
      }
      break;
    }
    case ResultState::SpellList: {
      // Cancel only sets leaving and restarts timer; the state changes ten frames later, and no
      // keys are read in between.
      if (leaving != 0 && timer >= 10) {
        leaving = 0;
        set_state(*this, ResultState::SpellColumn);
        break;
      }
      const auto cards = spell_cards_for_difficulty(static_cast<std::uint8_t>(std::clamp(spell_difficulty, 0, 5)));
      // Rounds up, so 23 cards make 3 pages. The minimum of 1 keeps the page wrap from dividing by
      // zero on an empty list.
      const std::int32_t pages = std::max<std::int32_t>(1, static_cast<std::int32_t>((cards.size() + 9) / 10));
      // Text is drawn only once the page has rested for ten frames, and only if the page or the
      // column differs from what is drawn.
      if (timer == 10 && (cursor != shown_page || spell_column != shown_column)) {
        shown_page = cursor;
        shown_column = spell_column;
        build_spell_page(*this, w, cards);
      }
      if (leaving == 0 && timer >= 6) {
        std::int32_t move = 0;
        if (pulsed(w, KEY_LEFT)) move = -1;
        else if (pulsed(w, KEY_RIGHT)) move = 1;
        if (move != 0) {
          cursor = ((cursor + move) % pages + pages) % pages;
          se(w, 12);
          timer = 0;
          interrupt_vm(*this, 40, 10);
        }
        move = 0;
        if (pulsed(w, KEY_UP)) move = -1;
        else if (pulsed(w, KEY_DOWN)) move = 1;
        if (move != 0) {
          const std::int32_t old = spell_column;
          // Up and down change the column without leaving the list, wrapping over the 13 columns,
          // while left and right turn pages.
          spell_column = ((spell_column + move) % 13 + 13) % 13;
          se(w, 12);
          timer = 0;
          page_changed = 1;
          interrupt_vm(*this, static_cast<std::size_t>(27 + old), 24);
          interrupt_vm(*this, static_cast<std::size_t>(27 + spell_column), 25);
        }
        if (fresh(w, KEY_CANCEL)) {
          leaving = 1;
          timer = 0;
          se(w, 11);
          interrupt_vm(*this, 40, 1);
        }
      }
      break;
    }
    case ResultState::NameEntry: {
      // This setup must be passed once per game, since each pass with timer at 0 builds and
      // inserts a new record.
      if (timer == 0) {
        const LocalTime now = w.host ? w.host->local_time() : LocalTime{};
        score_shot = (g.shot_type + g.shot_type_offset) % 12;
        score_difficulty = std::clamp<std::int32_t>(g.difficulty, 0, 4);
        // With config_record[37] set and a difficulty of 3 or below, no high score is entered and
        // the name entry is skipped.
        if (g.difficulty <= 3 && g.config_record[37] != 0) {
          copy_spell_records(g.score, g.spell_snapshot);
          set_state(*this, ResultState::ScoreSaved);
          break;
        }
        interrupt_all(*this, static_cast<std::int16_t>(3 + score_difficulty));
        HighScoreRecord rec = new_hscr_chunk();
        // A cleared run stores 99 as its stage; any other stores the index within its group of
        // nine, so stage index 16 becomes 7.
        const std::uint8_t stage = (g.flags & FLAG_CLEARED) != 0 ? 99 : static_cast<std::uint8_t>(g.stage_index % 9);
        set_high_score_entry(rec, capped_score(w), static_cast<std::uint8_t>(score_shot),
                             static_cast<std::uint8_t>(score_difficulty), stage, g.score.last_name.name, month_day(now));
        fill_run_fields(rec, w);
        rec[9] = 1;
        if (insert_high_score(g.score.high_scores, rec)) {
          name = g.score.last_name.name;
          name_len = 0;
          // With a valid score file the cursor starts on the finishing cell, so one confirm
          // accepts the last name used.
          name_cursor = g.score_valid ? 95 : 0;
        } else {
          // A score that does not make the table takes back the interrupts sent above and moves on
          // without asking for a name.
          interrupt_all(*this, 2);
          name = g.score.last_name.name;
          set_state(*this, ResultState::ScoreSaved);
        }
        break;
      }
      if (timer < 10) break;
      const auto [done, escape] = enter_name(w);
      // The entry is looked up and rewritten on every call, so the table follows the name while it
      // is being typed.
      if (auto i = first_flagged_entry(g.score.high_scores)) {
        HighScoreRecord& r = g.score.high_scores[*i];
        std::copy(name.begin(), name.end(), r.begin() + 23);
      }
      // Escape ends the entry just as finishing does: the name as it stands is kept and
      // remembered.
      if (done || escape) {
        g.score.last_name.name = name;
        g.score.last_name.value = 0;
        interrupt_all(*this, 2);
        set_state(*this, ResultState::ScoreSaved);
      }
      break;
    }
    case ResultState::ScoreSaved:
      if (timer <= 30) interrupt_vm(*this, 71, 18);
      if (timer >= 90 && fresh(w, KEY_CONFIRM)) {
        interrupt_vm(*this, 71, 2);
        set_state(*this, ResultState::ScoreSavedOut);
      }
      break;
    case ResultState::ScoreSavedOut:
      if (timer == 30) {
        set_state(*this, ResultState::ReplayQuestion);
        // Starts just short of the 10 at which the replay question sets itself up, so it opens on
        // the next step and not after ten.
        timer = 9;
      }
      break;
    case ResultState::ReplayQuestion: {
      if (timer == 10) {
        cursor = 0;
        // A replay is refused when saving is off or when the run used a continue. Each refusal
        // sends its own interrupt, and both skip the first four sprites.
        if (!g.config_dirty) {
          interrupt_all(*this, 19, 4);
          set_state(*this, ResultState::ReplayRefused);
          break;
        }
        if (g.run_state.continues_used != 0) {
          interrupt_all(*this, 14, 4);
          set_state(*this, ResultState::ReplayRefused);
          break;
        }
        interrupt_all(*this, 11, 4);
      }
      colour_yes_no(*this);
      if (timer < 12) break;
      if (pulsed(w, KEY_LEFT) || pulsed(w, KEY_RIGHT)) {
        cursor ^= 1;
        se(w, 12);
      }
      // Cancel counts as the second answer, so either way the screen leaves without saving.
      if (fresh(w, KEY_CANCEL) || (fresh(w, KEY_CONFIRM) && cursor == 1)) {
        se(w, 11);
        interrupt_all(*this, 2);
        set_state(*this, ResultState::Leave);
      } else if (fresh(w, KEY_CONFIRM)) {
        open_replay_slots(*this, w);
      }
      break;
    }
    case ResultState::ReplayRefused:
      if (timer >= 20 && (fresh(w, KEY_CONFIRM) || fresh(w, KEY_CANCEL))) {
        se(w, 11);
        set_state(*this, ResultState::Leave);
        interrupt_all(*this, 2);
      }
      break;
    case ResultState::ReplaySlots: {
      if (timer < 20) break;
      std::int32_t move = 0;
      if (pulsed(w, KEY_UP)) move = -1;
      else if (pulsed(w, KEY_DOWN)) move = 1;
      if (move != 0) {
        cursor = ((cursor + move) % 15 + 15) % 15;
        se(w, 12);
      }
      replay_slot = std::clamp(cursor, 0, 14);
      const bool cancel = fresh(w, KEY_CANCEL);
      if (fresh(w, KEY_CONFIRM)) {
        se(w, 10);
        const LocalTime now = w.host ? w.host->local_time() : LocalTime{};
        replay_date = month_day(now);
        replay_score = static_cast<std::int32_t>(capped_score(w));
        const auto slot = static_cast<std::size_t>(replay_slot);
        // A taken slot leads to the overwrite question first, an empty one straight to the name.
        // The chosen slot's sprite gets its interrupt after interrupt_all, which would otherwise
        // replace it.
        const bool used = slot < replay_slots.size() && replay_slots[slot].has_value();
        interrupt_all(*this, used ? 13 : 17);
        interrupt_vm(*this, 56 + slot, 16);
        set_state(*this, used ? ResultState::ReplayOverwrite : ResultState::ReplayName);
        cursor = 0;
        name_len = 0;
        name_cursor = g.score_valid ? 95 : 0;
      }
      // Tested after confirm, so if both keys go down in one frame cancel has the last word on the
      // state.
      if (cancel) {
        se(w, 11);
        interrupt_all(*this, 2);
        set_state(*this, ResultState::ReplayQuestion);
      }
      break;
    }
    case ResultState::ReplayOverwrite:
      colour_yes_no(*this);
      if (timer >= 20 && (pulsed(w, KEY_LEFT) || pulsed(w, KEY_RIGHT))) {
        cursor ^= 1;
        se(w, 12);
      }
      if (fresh(w, KEY_CANCEL)) {
        open_replay_slots(*this, w);
      } else if (fresh(w, KEY_CONFIRM)) {
        timer = 0;
        if (cursor == 0) {
          interrupt_all(*this, 17);
          interrupt_vm(*this, 56 + static_cast<std::size_t>(replay_slot), 16);
          set_state(*this, ResultState::ReplayName);
        } else {
          // Declining the overwrite and cancelling it end alike, with the slots read again and the
          // list shown.
          open_replay_slots(*this, w);
        }
      }
      break;
    case ResultState::ReplayName: {
      if (timer < 30) break;
      const auto [done, escape] = enter_name(w);
      if (done) {
        (void)build_replay_file(w, static_cast<std::uint32_t>(replay_slot + 1), name);
        g.score.last_name.name = name;
        g.score.last_name.value = 0;
        interrupt_all(*this, 2);
        set_state(*this, ResultState::Leave);
      } else if (escape) {
        // Back to the slot list, on the slot that was chosen.
        const std::int32_t slot = replay_slot;
        open_replay_slots(*this, w);
        cursor = slot;
      }
      break;
    }
    case ResultState::StatsIn:
      if (timer == 1) {
        for (std::size_t k = 0; k < 20 && k < text_sprites.size(); ++k) {
          // Rows are 17 apart, with one empty row before the last four: row 15 lies at 319 and row
          // 16 at 353 instead of 336.
          const float y = k < 16 ? 64.0f + 17.0f * static_cast<float>(k) : 353.0f + 17.0f * static_cast<float>(k - 16);
          text_sprites[k].position = {56.0f, y, 0.0f};
        }
        build_stats_page(*this, w);
      }
      for (std::size_t i = 0; i < 20 && i < text_sprites.size(); ++i) {
        // Must follow build_stats_page, which leaves its rows fully opaque. The alpha rises over
        // 40 frames, so timer 20 gives 20 * 255 / 40 = 127.
        text_sprites[i].color = (text_sprites[i].color & 0x00FFFFFFu) | (static_cast<std::uint32_t>(std::min(timer, 40) * 255 / 40) << 24);
      }
      if (timer >= 40) {
        state = static_cast<std::int32_t>(ResultState::Stats);
        timer = 0;
      }
      break;
    case ResultState::Stats:
      // Checks the clock every 60 frames, starting with frame 0 of this state.
      if (timer % 60 == 0) refresh_running_time(*this, w);
      if (fresh(w, KEY_ANY)) set_state(*this, ResultState::StatsOut);
      break;
    case ResultState::StatsOut:
      for (std::size_t i = 0; i < 20 && i < text_sprites.size(); ++i) {
        // Falls from 255 to 0 over 20 frames, giving 128 at timer 10; the lower bound keeps a late
        // frame from going negative and wrapping in the cast.
        const std::int32_t a = std::max(0, 255 - timer * 255 / 20);
        text_sprites[i].color = (text_sprites[i].color & 0x00FFFFFFu) | (static_cast<std::uint32_t>(a) << 24);
      }
      if (timer >= 20) {
        // Start turns into the top menu on the next update, and the cursor still marks the
        // statistics item because these states do not move it.
        set_state(*this, ResultState::Start);
        interrupt_all(*this, 1);
      }
      break;
    default: break;
  }
  // Done after the switch, so a request made by any state is answered in the same call and exactly
  // once.
  if (flush_sounds != 0) {
    flush_sounds = 0;
    flush_sound_effects(w);
  }
}

}  // namespace velk::core
