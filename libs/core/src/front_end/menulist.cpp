// The title menu's list pages built from saved data: the replay selection
// (mode 7), the spell-practice stage page (mode 16) and the card list
// (mode 17), with the texts they draw into their sprites.
#include <algorithm>

#include <fmt/format.h>

#include "menu_internal.hpp"
#include "velk/base/log.hpp"
#include "velk/base/sjis.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/session/supervisor.hpp"

namespace velk::core {
using namespace menu_detail;

namespace {

// Each page runs as one step call per frame on the shared MainMenu: a first frame with mode_frames
// at 0 sets the page up, and later frames read the keys and move cursors. Replays are read from
// disk once on entry, and picks are then kept as indices into that list. The stage page settles
// the shot in m.cursor and the row in practice_row. The card list reads both, so its own position
// has to live in card_cursor. Texts are queued into sprite VMs when content changes, while
// highlights are plain colour or interrupt writes. Leaving goes through switch_mode, a pending
// switch or m.start.
constexpr std::string_view MENULIST_LOG = "velk_core::menulist";
constexpr std::uint32_t SE_REFUSED = 41;
// The fifteen numbered slots plus USER_REPLAY_MAX user files add up to exactly this cap, so
// raising one of the numbers means raising the other.
constexpr std::size_t REPLAY_LIST_MAX = 60;
constexpr std::size_t USER_REPLAY_MAX = 45;
constexpr std::size_t CARD_PAGE_ROWS = 15;
constexpr std::uint32_t ROW_LIT = 0xFFFFFFFF;
constexpr std::uint32_t ROW_DIM = 0xFF606060;

// The Last-Word cards' own start stages (cards 205 to 221).
constexpr std::array<std::uint8_t, 17> LAST_WORD_STAGE = {0, 1, 2, 5, 6, 7, 8, 5, 8, 3, 4, 3, 3, 3, 3, 3, 3};

// Builds Shift-JIS full-width digits, where each digit is the byte 0x82 followed by 0x4F plus its
// value. Number 7 is padded to 007 and becomes 82 4F 82 4F 82 56. The modulo keeps the result at
// three digits, or six bytes.
std::string card_digits_fullwidth(std::size_t number) {
  const std::string digits = fmt::format("{:03}", number % 1000);
  std::string out;
  for (char c : digits) {
    out.push_back(static_cast<char>(0x82));
    out.push_back(static_cast<char>(0x4F + (c - '0')));
  }
  return out;
}

// Stored score texts are fixed byte fields. Copying stops at the first zero byte, and a field with
// no zero is copied whole, so no terminator is required.
std::string nul_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

// Takes a zero-based card index and treats both ends of each range as inside: 12 matches, 13 does
// not. Card 204 is a range of its own.
bool is_boss_last_spell(std::size_t card) {
  constexpr std::array<std::pair<std::size_t, std::size_t>, 9> RANGES = {
      {{10, 12}, {29, 31}, {51, 53}, {74, 76}, {97, 99}, {116, 118}, {143, 146}, {171, 190}, {204, 204}}};
  return std::any_of(RANGES.begin(), RANGES.end(), [&](auto r) { return card >= r.first && card <= r.second; });
}

// Returns a pointer into the live score data, or null for an index past the table, so callers have
// to test it before reading counters or names.
const SpellCardRecord* card_record(const World& w, std::size_t card) {
  const auto& cards = w.state.globals.score.spell_cards;
  return card < cards.size() ? &cards[card] : nullptr;
}

// Makes a still sprite with no script behind it. If the slot is not loaded or the sprite index is
// too high, has_sprite and the size are left at their defaults, and the VM is still returned so
// that lists built from it keep their length.
AnmVm sprite_vm(const AnmManager& anm, std::uint16_t slot, std::uint16_t sprite) {
  AnmVm vm;
  vm.slot = slot;
  const AnmSlot* s = anm.loaded(slot);
  if (s != nullptr && sprite < s->sprites.size()) {
    vm.sprite = sprite;
    vm.has_sprite = 1;
    vm.sprite_size = {s->sprites[sprite].width, s->sprites[sprite].height};
  }
  vm.scale = {1.0f, 1.0f};
  vm.color = 0xFFFFFFFF;
  vm.flags = anm_flag::VISIBLE | anm_flag::ENABLED;
  return vm;
}

void draw_text(World& w, AnmVm& vm, output::TextNode text) {
  queue_sprite_text(w.state.anm, w.draw_list, vm, std::move(text), 0xFFFFFF, 0, SpriteTextStyle{4, 0, 0.0f});
}

output::TextNode builtin(std::uint8_t kind, std::uint8_t index = 0, std::uint8_t variant = 0) {
  return output::to_nodes(output::TextRef::make(kind, index, variant));
}

// The replays of the candidate names that read and parse, in order.
std::vector<MenuReplay> read_replays(World& w, const std::vector<std::string>& names) {
  std::vector<MenuReplay> out;
  if (w.host == nullptr) return out;
  const auto& marker = w.state.globals.version_marker;
  std::optional<std::string_view> versions;
  // The view points straight at the marker bytes in the globals and copies nothing. Without a
  // marker the parser is handed an empty optional.
  if (marker) versions = std::string_view(reinterpret_cast<const char*>(marker->data()), marker->size());
  for (const std::string& name : names) {
    if (out.size() >= REPLAY_LIST_MAX) break;
    auto bytes = w.host->read_save_file(name);
    // An unused slot or unreadable file is skipped without a message, as is one that fails to
    // parse. List positions therefore do not match slot numbers, and the file name travels along
    // in MenuReplay.
    if (!bytes) continue;
    auto replay = formats::parse_replay(*bytes, versions);
    if (!replay) continue;
    out.push_back(MenuReplay{name, std::move(*replay)});
  }
  return out;
}

// Puts the numbered slots ahead of the user files, which fixes the order shown in the list. Slot
// paths are added without checking that the files exist, since read_replays drops those it can't
// read.
std::vector<std::string> replay_candidates(World& w) {
  std::vector<std::string> names;
  for (std::uint32_t n = 1; n <= 15; ++n) names.push_back(replay_slot_path(n));
  if (w.host == nullptr) return names;
  std::vector<std::string> user;
  for (std::string& name : w.host->list_dir("replay/vlk_ud")) {
    // The listed names are relative to the replay folder, so the folder is put back in front. The
    // suffix test is case-sensitive.
    if (name.ends_with(".rpy")) user.push_back("replay/" + name);
  }
  // Sorting has to come before the cut: it makes the 45 files that stay depend on their names and
  // not on the order in which the folder was listed.
  std::sort(user.begin(), user.end());
  if (user.size() > USER_REPLAY_MAX) user.resize(USER_REPLAY_MAX);
  names.insert(names.end(), user.begin(), user.end());
  return names;
}

// Gives the lowest stage index that holds data. An empty result means there is nothing to play,
// and replay_step then refuses the file.
std::optional<std::int32_t> first_stage(const formats::Replay& r) {
  for (std::size_t s = 0; s < r.stages.size(); ++s) {
    if (r.stages[s]) return static_cast<std::int32_t>(s);
  }
  return std::nullopt;
}

// The replay's card id (15 bits) and whether it was a spell-practice replay.
std::uint16_t replay_card_id(const formats::Replay& r) {
  // The id is stored low byte first and shares its top bit with the flag below. Bytes 0xCD and
  // 0x80 read as 0x80CD, which gives card 205 with the flag set.
  return static_cast<std::uint16_t>((r.info[20] | (r.info[21] << 8)) & 0x7FFF);
}
bool replay_name_is_literal(const formats::Replay& r) { return (r.info[21] & 0x80) != 0; }

// Draws the card name into header sprite 11. A name with the flag set is drawn as stored, while
// other names carry their card id as origin so the text can be traced back to the table entry.
void show_replay_card(MainMenu& m, World& w, const formats::Replay& r) {
  AnmVm& vm = m.header_vms[0];
  vm = sprite_vm(w.state.anm, static_cast<std::uint16_t>(RESULT_TEXT_ANM_SLOT), 11);
  const auto name_bytes = formats::replay_card_name(r);
  std::string name(name_bytes.begin(), name_bytes.end());
  const std::uint16_t card = replay_card_id(r);
  // A card id outside the table keeps the stored name only.
  if (replay_name_is_literal(r) || card >= formats::SPELL_CARD_COUNT) {
    draw_text(w, vm, output::TextNode::plain(std::move(name)));
  } else {
    draw_text(w, vm, output::TextNode::with_origin(std::move(name), output::SpellOrigin{0, 0, card}));
  }
}

void show_replay_options(MainMenu& m, std::int32_t choices) {
  // All three option entries are sent the unlit interrupt first, and the chosen one is then
  // overwritten with the lit one. Swapping the two steps would leave nothing lit.
  for (std::size_t vm = 108; vm <= 110 && vm < m.entries.size(); ++vm) m.entries[vm].pending_interrupt = 21;
  if (choices == 2 && m.entries.size() > 110) m.entries[110].flags &= ~anm_flag::VISIBLE;
  const std::size_t lit = 108 + static_cast<std::size_t>(std::clamp(m.cursor, 0, 2));
  if (lit < m.entries.size()) m.entries[lit].pending_interrupt = 20;
}

void interrupt_file_entry(MainMenu& m) {
  // The list shows fifteen files at a time on entries 80 to 94, so file 17 sits on the second page
  // at entry 82.
  const std::size_t vm = 80 + static_cast<std::size_t>(m.replay_file) % 15;
  if (vm < m.entries.size()) m.entries[vm].pending_interrupt = 17;
}

// Falls back to two options when no valid replay is chosen. The third one is offered for replays
// whose name flag is set.
std::int32_t replay_choices(const MainMenu& m) {
  if (!m.chosen_replay || *m.chosen_replay >= m.replays.size()) return 2;
  return replay_name_is_literal(m.replays[*m.chosen_replay].replay) ? 3 : 2;
}

// Spell-practice stage rows and the cards they hold.
CardRange card_range(std::int32_t row) { return CARD_GROUPS[static_cast<std::size_t>(std::clamp(row, 0, 9))]; }

// Shots from 4 upwards pass at once, which also keeps them from indexing all_clears here. Shots 0
// to 3 need the 0x8000 bit in at least one of their first four entries. The shot must not be
// negative.
bool spell_team_open(const World& w, std::int32_t shot) {
  if (shot >= 4) return true;
  for (std::size_t d = 0; d < 4; ++d) {
    if ((w.state.globals.all_clears[static_cast<std::size_t>(shot)][d] & 0x8000) != 0) return true;
  }
  return false;
}

// The minimum is taken at 64 bits before narrowing, so a huge stage index ends at row 9 and can't
// wrap to a negative row.
std::int32_t clamp_row(std::uint64_t stage) { return static_cast<std::int32_t>(std::min<std::uint64_t>(stage, 9)); }

}  // namespace

namespace menu_detail {

// Column 12 follows the twelve shot columns 0 to 11. A non-zero count there in either counter set
// makes the card known, and an index outside the table counts as unknown.
bool card_known(const World& w, std::size_t card) {
  const SpellCardRecord* r = card_record(w, card);
  return r != nullptr && (r->counters[0][1][12] != 0 || r->counters[1][1][12] != 0);
}

// A known card is playable. Otherwise just cards 205 to 221 can be, when their unlock slot holds
// the card's own number: card 208 needs the value 208 in slot 3. The range test has to stay ahead
// of the subtraction.
bool card_playable(const World& w, std::size_t card) {
  if (card_known(w, card)) return true;
  if (card < 205 || card >= 222) return false;
  return w.state.globals.score.last_word_unlocks[card - 205] == card;
}

// The stored bytes are not touched for an unknown card, so callers may pass an empty span in that
// case.
output::TextNode card_name_text(bool known, std::size_t card, std::span<const std::uint8_t> stored) {
  if (!known) return builtin(6);
  return output::TextNode::with_origin(nul_text(stored), output::SpellOrigin{0, 0, static_cast<std::uint16_t>(card)});
}

// Fills page_vms with one VM for each of the fifteen rows. Rows past the end of the range get a VM
// without text, so a row number can be used directly as an index.
void build_card_page(MainMenu& m, World& w) {
  m.list_mode = 17;
  const CardRange range = card_range(m.practice_row);
  m.page_vms.clear();
  for (std::size_t i = 0; i < CARD_PAGE_ROWS; ++i) {
    AnmVm vm = sprite_vm(w.state.anm, static_cast<std::uint16_t>(RESULT_TEXT_ANM_SLOT), static_cast<std::uint16_t>(2 + i));
    // With a range starting at 100, page 1 and row 3 give card 100 + 15 + 3 = 118. The range end
    // is exclusive.
    const std::size_t card = range.first + CARD_PAGE_ROWS * static_cast<std::size_t>(m.card_page) + i;
    if (card < range.end) {
      const SpellCardRecord* r = card_record(w, card);
      const bool known = card_known(w, card);
      if (known && r != nullptr) {
        draw_text(w, vm, card_name_text(true, card, r->name));
      } else if (card >= 205 && card_playable(w, card)) {
        draw_text(w, vm, builtin(13));
      } else {
        draw_text(w, vm, builtin(6));
      }
    }
    // The cursor counts through the whole range, so its remainder gives the row: cursor 17 lights
    // row 2 of the second page.
    vm.color = static_cast<std::int32_t>(i) == m.card_cursor % static_cast<std::int32_t>(CARD_PAGE_ROWS) ? ROW_LIT : ROW_DIM;
    m.page_vms.push_back(vm);
  }
}

// Redraws one of the seven detail lines for the card under card_cursor. It works per line so that
// spell_cards_step can spread the redraw over several frames. The shot comes from m.cursor, which
// the stage page set and the card list leaves alone.
void card_detail_line(MainMenu& m, World& w, std::size_t line) {
  if (line >= m.detail_vms.size()) return;
  const CardRange range = card_range(m.practice_row);
  const std::size_t card = range.first + static_cast<std::size_t>(std::max(m.card_cursor, 0));
  const std::size_t shot = static_cast<std::size_t>(std::clamp(m.cursor, 0, 11));
  const SpellCardRecord* r = card_record(w, card);
  const bool known = card_known(w, card);
  std::span<const std::uint8_t> name;
  // With no record the span stays empty. That is harmless, because such a card is also unknown and
  // card_name_text then ignores it.
  if (r != nullptr) name = r->name;
  AnmVm& vm = m.detail_vms[line];
  auto resolve = [](std::uint8_t kind, std::vector<output::TextNode> args) { return output::resolve(output::TextRef::make(kind), std::move(args)); };
  switch (line) {
    case 0:
      // Card indices start at zero but the number shown starts at one, so card 0 is drawn as 001.
      draw_text(w, vm, resolve(14, {output::TextNode::plain(card_digits_fullwidth(card + 1)), card_name_text(known, card, name)}));
      break;
    case 1: {
      output::TextNode owner = builtin(6);
      if (known && r != nullptr) {
        owner = output::TextNode::with_origin(nul_text(r->second_name), output::SpellOrigin{1, 0, static_cast<std::uint16_t>(card)});
      }
      output::TextNode last = is_boss_last_spell(card) ? builtin(16) : output::TextNode::plain(" ");
      draw_text(w, vm, resolve(15, {std::move(owner), builtin(17, spell_card_difficulty(card)), std::move(last)}));
      break;
    }
    case 2: draw_text(w, vm, resolve(18, {builtin(20, static_cast<std::uint8_t>(shot))})); break;
    case 3: {
      // Two full-width spaces in Shift-JIS, used to set the two counter groups apart.
      const std::string space = "\x81\x40\x81\x40";
      std::string text;
      if (!known || r == nullptr) {
        text = space + "---/---(---/---)[--------]" + space + "---/---(---/---)[--------]";
      } else {
        // Prints the chosen shot's counters first and then those of column 12. With values 3, 12,
        // 1, 4 and 500 a group reads "  3/ 12(  1/  4)[00000500]". Cards above 204 have dashes in
        // place of the bracketed pair.
        for (const std::size_t col : {shot, std::size_t{12}}) {
          const auto& c = r->counters;
          if (card > 204) {
            text += fmt::format("{}{:3}/{:3}(---/---)[{:08}]", space, c[1][2][col], c[1][1][col], c[1][0][col]);
          } else {
            text += fmt::format("{}{:3}/{:3}({:3}/{:3})[{:08}]", space, c[1][2][col], c[1][1][col], c[0][2][col],
                                c[0][1][col], c[1][0][col]);
          }
        }
      }
      draw_text(w, vm, output::TextNode::plain(std::move(text)));
      break;
    }
    case 4: draw_text(w, vm, builtin(19)); break;
    case 5:
    case 6: {
      const std::uint8_t part = static_cast<std::uint8_t>(line - 5);
      // Card 204 also lands here while it is unknown, since card_playable accepts unknown cards
      // from 205 up. The indices involved, 204 to 221, still fit the eight-bit text index.
      if (card >= 204 && !known && !card_playable(w, card)) {
        draw_text(w, vm, builtin(21, static_cast<std::uint8_t>(card), part));
      } else if (r == nullptr || r->counters[1][2][12] == 0) {
        draw_text(w, vm, builtin(7));
      } else {
        const auto& comment = part == 0 ? r->practice_name : r->practice_second_name;
        // The first origin field tells the stored strings of a card apart: 0 is the name, 1 the
        // second name, and 2 and 3 are the two comment parts.
        draw_text(w, vm, output::TextNode::with_origin(nul_text(comment), output::SpellOrigin{static_cast<std::uint8_t>(2 + part), part, static_cast<std::uint16_t>(card)}));
      }
      break;
    }
    default: break;
  }
}


// Runs three levels in one mode: file list, stage choice and playback option. All of them use
// m.cursor, so replay_file and replay_stage keep the earlier choices, and cancelling puts the
// matching one back into the cursor.
void replay_step(MainMenu& m, World& w) {
  if (m.mode_frames == 0) {
    m.load_background(w, "select00.png");
    m.interrupt_entries(14);
    m.help_line.reset();
    m.replays = read_replays(w, replay_candidates(w));
    m.replay_level = 1;
    m.replay_level_frames = 0;
    m.chosen_replay.reset();
    m.cursor = 0;
    m.replay_file = 0;
  }
  m.replay_level_frames += 1;
  // Keys are ignored during the first eight frames and while a switch to another mode is waiting.
  if (m.mode_frames < 8 || m.pending) return;
  auto& se = w.state.se_queue;
  const std::int32_t count = static_cast<std::int32_t>(m.replays.size());
  if (m.replay_level == 1) {
    // An empty list must not reach the wrap arithmetic, which divides by count.
    if (count > 0) {
      // Left and right jump fifteen files and wrap through the whole list. With 20 files, left
      // from 3 goes to 8 and right from 18 goes to 13.
      std::int32_t c = m.cursor;
      if (pulsed(w, KEY_UP)) c = (c + count - 1) % count;
      else if (pulsed(w, KEY_DOWN)) c = (c + 1) % count;
      else if (count > 15 && pulsed(w, KEY_LEFT)) c = ((c - 15) % count + count) % count;
      else if (count > 15 && pulsed(w, KEY_RIGHT)) c = (c + 15) % count;
      if (c != m.cursor) {
        m.cursor = c;
        play_se(se, SE_SELECT, 0);
      }
    }
    m.replay_file = m.cursor;
    // Moving the cursor is possible a little earlier than confirming or cancelling, which wait
    // until the tenth step counted on this level.
    if (m.replay_level_frames <= 9) return;
    if (fresh(w, KEY_CONFIRM) && count > 0) {
      play_se(se, SE_OK, 0);
      const MenuReplay& entry = m.replays[static_cast<std::size_t>(m.cursor)];
      const auto stage = first_stage(entry.replay);
      if (!stage) {
        // A damaged file in the save folder: refused, and the list stays.
        base::log::error(MENULIST_LOG, "リプレイデータが異常");
        play_se(se, SE_REFUSED, 0);
        return;
      }
      m.chosen_replay = static_cast<std::size_t>(m.cursor);
      show_replay_card(m, w, entry.replay);
      // From here the cursor is a stage index and no longer a file index. It starts on a stage
      // known to hold data, which level 2 relies on.
      m.cursor = *stage;
      m.replay_stage = *stage;
      m.replay_level = 2;
      m.interrupt_entries(15);
      // Has to follow the call for all entries, so that the chosen file's own interrupt is the
      // last one written to it.
      interrupt_file_entry(m);
    } else if (fresh(w, KEY_CANCEL)) {
      play_se(se, SE_CANCEL, 0);
      m.replay_level_frames = 0;
      m.interrupt_entries(16);
      m.pending = PendingSwitch{30, MENU_TITLE, 4, 0};
    }
    return;
  }
  // Guards the indexing below for both deeper levels, dropping back to the file list if the choice
  // no longer points at a replay.
  if (!m.chosen_replay || *m.chosen_replay >= m.replays.size()) {
    m.replay_level = 1;
    return;
  }
  const formats::Replay& replay = m.replays[*m.chosen_replay].replay;
  if (m.replay_level == 2) {
    for (int dir : {-1, 1}) {
      if (!pulsed(w, dir < 0 ? KEY_UP : KEY_DOWN)) continue;
      // Looks for the next recorded stage in the pressed direction, wrapping over nine: up from 0
      // tries 8 first. The ninth step is the starting stage itself, so a replay with a single
      // stage stays where it is.
      for (int step = 1; step <= 9; ++step) {
        const std::int32_t s = ((m.cursor + dir * step) % 9 + 9) % 9;
        if (replay.stages[static_cast<std::size_t>(s)]) {
          m.cursor = s;
          break;
        }
      }
      play_se(se, SE_SELECT, 0);
      break;
    }
    m.replay_stage = m.cursor;
    if (fresh(w, KEY_CONFIRM)) {
      play_se(se, SE_OK, 0);
      m.replay_level = 3;
      m.cursor = 0;
      m.interrupt_entries(19);
      interrupt_file_entry(m);
      show_replay_options(m, replay_choices(m));
    } else if (fresh(w, KEY_CANCEL)) {
      play_se(se, SE_CANCEL, 0);
      m.replay_level = 1;
      // Returns to the file that was opened, as the cursor has held a stage index in the meantime.
      m.cursor = m.replay_file;
      m.chosen_replay.reset();
      m.interrupt_entries(14);
    }
    return;
  }
  const std::int32_t choices = replay_choices(m);
  std::int32_t c = m.cursor;
  if (pulsed(w, KEY_UP)) c = (c + choices - 1) % choices;
  else if (pulsed(w, KEY_DOWN)) c = (c + 1) % choices;
  if (c != m.cursor) {
    m.cursor = c;
    play_se(se, SE_SELECT, 0);
    show_replay_options(m, choices);
  }
  if (fresh(w, KEY_CONFIRM)) {
    play_se(se, SE_OK, 0);
    // The option index itself, 0 to 2, is the playback speed value, so the order of the options on
    // screen matters.
    w.state.globals.playback_speed = static_cast<std::uint8_t>(m.cursor);
    // Playback receives a clone, which leaves the menu's list intact. The music is stopped just
    // when playback could be set up.
    if (begin_replay_playback(w, replay.clone(), static_cast<std::uint64_t>(m.replay_stage), false, 0)) w.state.sound.stop_bgm();
    m.start = true;
  } else if (fresh(w, KEY_CANCEL)) {
    play_se(se, SE_CANCEL, 0);
    m.replay_level = 2;
    m.cursor = static_cast<std::int32_t>(m.replay_stage);
    m.interrupt_entries(15);
    interrupt_file_entry(m);
  }
}

// Left and right choose the shot, up and down the stage row. The choice is written to shot_type as
// soon as the cursor moves, while the row reaches stage_index on confirm or cancel.
void spell_stage_step(MainMenu& m, World& w) {
  auto& g = w.state.globals;
  // Sets the length of the shot wheel. With 4, the cursor wraps within shots 0 to 3, and those
  // still have to pass the selectable test below.
  const std::int32_t offered = MainMenu::all_teams_cleared(w, w.options.unlock) ? 12 : 4;
  auto selectable = [&](std::int32_t s) { return w.options.unlock || spell_team_open(w, s); };
  if (m.mode_frames == 0) {
    m.practice_row = clamp_row(g.stage_index);
    m.practice_ready = false;
    m.load_background(w, "select00.png");
    g.flags |= FLAG_STAGE_PRACTICE | FLAG_SPELL_PRACTICE;
    m.interrupt_entries(18);
    m.cursor = std::min<std::int32_t>(g.shot_type, offered - 1);
    // Moves on from a stored shot that isn't open. The step limit ends the search after one full
    // round, even if no shot qualifies.
    for (std::int32_t step = 0; step < offered && !selectable(m.cursor); ++step) m.cursor = (m.cursor + 1) % offered;
    // No shot has index -1, so the comparison further down fails on the entry frame and brings up
    // the portraits.
    m.shown_cursor = -1;
    m.list_mode = 16;
    m.page_vms.clear();
    for (std::uint16_t i = 0; i < 3; ++i) m.page_vms.push_back(sprite_vm(w.state.anm, static_cast<std::uint16_t>(RESULT_TEXT_ANM_SLOT), i));
    draw_text(w, m.page_vms[0], builtin(10));
    draw_text(w, m.page_vms[1], builtin(11));
    if (!m.header_vms[2].script) m.header_vms[2].set_script(w.state.anm, w.state.rng, 1, 4);
  }
  // Coming back from a practice run skips this page and goes to the card list. The flag stays set
  // until spell_cards_step clears it on its first frame.
  if (m.returning != 0) {
    if (g.practice_card < 205) {
      m.practice_row = clamp_row(g.stage_index);
    } else {
      // Starting a Last Word overwrote stage_index with the card's own stage, so the row can't be
      // recovered from it. Row 9 is restored by hand.
      g.stage_index = 9;
      m.practice_row = 9;
    }
    m.card_cursor = 0;
    switch_mode(m, MENU_SPELL_CARDS);
    m.rerun = true;
    return;
  }
  if (m.cursor != m.shown_cursor) {
    m.mode_frames = 0;
    m.shown_cursor = m.cursor;
    g.shot_type = static_cast<std::uint8_t>(m.cursor);
    m.show_portraits(m.cursor);
  }
  // This is a latch, cleared on the entry frame. Restarting mode_frames after a shot change
  // therefore doesn't by itself shut out input again.
  if (m.mode_frames > 7) m.practice_ready = true;
  if (!m.practice_ready || m.pending) return;
  auto& se = w.state.se_queue;
  for (int dir : {-1, 1}) {
    if (!pulsed(w, dir < 0 ? KEY_LEFT : KEY_RIGHT)) continue;
    std::int32_t c = m.cursor;
    // Skips closed shots, wrapping in both directions: left from 0 with four on offer tries 3. If
    // no other shot is open, the last step lands back on the current one.
    for (std::int32_t step = 0; step < offered; ++step) {
      c = ((c + dir) % offered + offered) % offered;
      if (selectable(c)) break;
    }
    m.cursor = c;
    play_se(se, SE_SELECT, 0);
    break;
  }
  if (pulsed(w, KEY_UP)) {
    m.practice_row = (m.practice_row + 9) % 10;
    play_se(se, SE_SELECT, 0);
  } else if (pulsed(w, KEY_DOWN)) {
    m.practice_row = (m.practice_row + 1) % 10;
    play_se(se, SE_SELECT, 0);
  }
  if (fresh(w, KEY_CONFIRM)) {
    play_se(se, SE_OK, 0);
    g.stage_index = static_cast<std::uint64_t>(m.practice_row);
    m.card_cursor = 0;
    switch_mode(m, MENU_SPELL_CARDS);
    m.rerun = true;
  } else if (fresh(w, KEY_CANCEL)) {
    play_se(se, SE_CANCEL, 0);
    g.stage_index = static_cast<std::uint64_t>(m.practice_row);
    m.interrupt_entries(6);
    m.list_mode = 0;
    m.pending = PendingSwitch{20, MENU_TITLE, 2, FLAG_STAGE_PRACTICE};
  }
}

// Handles the card cursor, the paged list, the detail lines and the start of a practice run. Apart
// from the entry frame, rows are redrawn on a page change, and the details wait until the cursor
// has rested.
void spell_cards_step(MainMenu& m, World& w) {
  auto& g = w.state.globals;
  const CardRange range = card_range(m.practice_row);
  const std::int32_t n = static_cast<std::int32_t>(range.end - range.first);
  if (m.mode_frames == 0) {
    m.returning = 0;
    m.interrupt_entries(26);
    // Has to run before the page is built, because card_playable reads the unlock slots to pick
    // the row texts.
    update_last_word_unlocks(w);
    // Signed arithmetic lets a last card from an earlier range come out negative: card 90 in a
    // range from 100 gives -10, and the cursor then starts at 0.
    const std::int32_t last = static_cast<std::int32_t>(g.practice_card) - static_cast<std::int32_t>(range.first);
    m.card_cursor = last >= 0 && last < n ? last : 0;
    m.card_page = m.card_cursor / static_cast<std::int32_t>(CARD_PAGE_ROWS);
    m.card_shown = m.card_cursor;
    build_card_page(m, w);
    m.header_vms[1] = sprite_vm(w.state.anm, static_cast<std::uint16_t>(RESULT_TEXT_ANM_SLOT), 17);
    draw_text(w, m.header_vms[1], builtin(12));
    m.detail_vms.clear();
    for (std::uint16_t i = 0; i < 7; ++i) m.detail_vms.push_back(sprite_vm(w.state.anm, 0, static_cast<std::uint16_t>(21 + i)));
    for (std::size_t line = 0; line < 7; ++line) card_detail_line(m, w, line);
    m.detail_step = 0;
  }
  if (m.detail_step > 0) {
    m.detail_step -= 1;
    switch (m.detail_step) {
      case 11: card_detail_line(m, w, 0); break;
      case 9: card_detail_line(m, w, 1); break;
      case 7: card_detail_line(m, w, 3); break;
      case 5: card_detail_line(m, w, 5); break;
      case 3:
        card_detail_line(m, w, 6);
        // The lines were made transparent when the cursor moved. They get full alpha back once the
        // last one is redrawn, so old and new texts are never seen mixed.
        for (AnmVm& vm : m.detail_vms) vm.color |= 0xFF000000u;
        break;
      default: break;
    }
  }
  if (m.mode_frames < 8 || m.pending) return;
  auto& se = w.state.se_queue;
  std::int32_t c = m.card_cursor;
  bool moved = false;
  if (pulsed(w, KEY_UP)) c = (c + n - 1) % n, moved = true;
  else if (pulsed(w, KEY_DOWN)) c = (c + 1) % n, moved = true;
  else if (n > 15 && pulsed(w, KEY_LEFT)) {
    // Goes back one page, or to the last card when there is no earlier page. With 40 cards, 20
    // goes to 5 and 10 goes to 39.
    c = c - 15 < 0 ? n - 1 : c - 15;
    moved = true;
  } else if (n > 15 && pulsed(w, KEY_RIGHT)) {
    // Goes forward one page and stops at the last card if that page is shorter. With 40 cards, 20
    // goes to 35 and 28 to 39, while 33 is already on the last page and wraps to 3.
    c = n % 15 < n - c ? std::min(c + 15, n - 1) : c % 15;
    moved = true;
  }
  if (moved) {
    play_se(se, SE_SELECT, 0);
    m.card_cursor = c;
    const std::int32_t page = c / static_cast<std::int32_t>(CARD_PAGE_ROWS);
    // Rebuilding queues the texts of the page again, so moves within a page just recolour the rows
    // below.
    if (page != m.card_page) {
      m.card_page = page;
      build_card_page(m, w);
    }
    for (std::size_t i = 0; i < m.page_vms.size(); ++i) {
      m.page_vms[i].color = static_cast<std::int32_t>(i) == c % static_cast<std::int32_t>(CARD_PAGE_ROWS) ? ROW_LIT : ROW_DIM;
    }
    for (AnmVm& vm : m.detail_vms) vm.color &= 0x00FFFFFFu;
    m.detail_step = 21;
  }
  const std::size_t card = range.first + static_cast<std::size_t>(m.card_cursor);
  if (fresh(w, KEY_CONFIRM)) {
    // Refusal comes before any global is written, so a locked card leaves the last practice choice
    // as it was.
    if (!card_playable(w, card)) {
      play_se(se, SE_REFUSED, 0);
      return;
    }
    play_se(se, SE_OK, 0);
    // A replay flag left over from earlier playback is cleared here, so that the run is started as
    // live practice.
    g.flags = (g.flags & ~FLAG_REPLAY) | FLAG_SPELL_PRACTICE;
    g.practice_card = static_cast<std::uint16_t>(card);
    const std::uint8_t cls = spell_card_difficulty(card);
    if (cls == 5) {
      g.difficulty = 1;
      // Relies on class 5 being given to cards 205 to 221 and no others. Card 208 reads index 3
      // and starts on stage 5.
      g.stage_index = LAST_WORD_STAGE[card - 205];
    } else {
      g.difficulty = cls;
      g.stage_index = static_cast<std::uint64_t>(m.practice_row);
    }
    g.new_run = true;
    w.state.sound.stop_bgm();
    g.next_scene = SCENE_PLAY;
    m.start = true;
  } else if (fresh(w, KEY_CANCEL)) {
    play_se(se, SE_CANCEL, 0);
    // Remembers the card on cancel too, so that opening the same range again puts the cursor back
    // on it.
    g.practice_card = static_cast<std::uint16_t>(card);
    m.practice_row = clamp_row(g.stage_index);
    m.list_mode = 0;
    switch_mode(m, MENU_SPELL_STAGE);
    m.rerun = true;
  }
}

}  // namespace menu_detail
}  // namespace velk::core
