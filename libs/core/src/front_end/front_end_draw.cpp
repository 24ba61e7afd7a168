// The front-end task's draw step: the sprite transforms of the screen in the
// World's front-end slot and every text the screen shows as lines of the
// ascii text layer (the title menu's list pages, the result screen's tables,
// panels, name entry and replay slots, the music room's track numbers), and
// the ending's fade colour. The sprites themselves are drawn by the kind-1
// emitter (emit/front_end.cpp).
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "velk/base/cast.hpp"
#include "velk/core/front_end/front_end.hpp"
#include "velk/core/session/score.hpp"
#include "menu_internal.hpp"
#include "velk/core/world/text_list.hpp"
#include "velk/core/world/world.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/replay.hpp"
#include "world/text_pool.hpp"

namespace velk::core {
namespace {

constexpr std::uint32_t WHITE = 0xFFFFFFFF;
constexpr std::uint32_t GREY = 0xFF808080;
// These three codes lie outside printable ASCII and select special glyphs: the music room's
// cursor, and the space and end cells of the name-entry alphabet.
constexpr char CURSOR_GLYPH = '\x7F';
constexpr char SPACE_GLYPH = '\x80';
constexpr char END_GLYPH = '\x81';

// Texts here are strings of glyph codes, one byte each (names and dates are
// the records' own bytes); a line keeps them as UTF-8 of those codes.
void put(WorldState& s, std::string_view glyphs, float x, float y, std::uint32_t argb, float sx = 1.0f,
         float sy = 1.0f, bool lit = false) {
  // A full list drops the line without a report. The test comes before text_pool::take, so no
  // pooled string is taken for a line that will not be shown.
  if (s.text_list.size() >= TEXT_LINES_MAX) return;
  TextLine line;
  line.text = text_pool::take();
  // The cast to unsigned bytes matters for codes such as 0x80, which are negative where char is
  // signed.
  append_byte_text(line.text, std::span(reinterpret_cast<const std::uint8_t*>(glyphs.data()), glyphs.size()));
  line.x = x;
  line.y = y;
  line.colour = swap_red_blue(argb);
  line.scale_x = sx;
  line.scale_y = sy;
  line.size = 13.0f;
  line.layer = 1;
  line.zero = lit ? 1 : 0;
  (void)TextList::push(s.text_list, std::move(line));
}

// Widths count bytes: every byte is one glyph.
std::string right(std::string_view s, std::size_t n) {
  // Pads but never cuts: right("7", 2) gives " 7", while a text longer than n passes through whole
  // and pushes the following columns to the right. left follows the same rule.
  std::string out(s.size() < n ? n - s.size() : 0, ' ');
  out.append(s);
  return out;
}
std::string left(std::string_view s, std::size_t n) {
  std::string out(s);
  if (out.size() < n) out.append(n - out.size(), ' ');
  return out;
}

// Bytes [at, at + n) up to the first NUL.
template <class Bytes>
std::string nul_text(const Bytes& bytes, std::size_t at, std::size_t n) {
  std::string out;
  for (std::size_t i = at; i < at + n && i < bytes.size() && bytes[i] != 0; ++i) out.push_back(static_cast<char>(bytes[i]));
  return out;
}

// Reads four bytes with the lowest first, so 78 56 34 12 gives 0x12345678. Each byte is widened
// before its shift to keep the top one out of a signed int's sign bit. The caller must make sure
// at + 3 is inside the buffer.
template <class Bytes>
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Works out the matrix from the vm as it stands, so callers that move a vm set the position before
// this call.
void update(const AnmManager& anm, AnmVm& vm) { vm.update_matrix(anm, static_cast<std::int64_t>(vm.draw_mode)); }

constexpr std::array<std::string_view, 12> SHOT_SHORT_NAMES = {"Ar & Ve", "Co & Ln", "Ta & Ol", "Hz & We",
                                                              "Arlen",   "Veska",   "Corra",   "Linnet",
                                                              "Tamsin",  "Oriel",   "Hazel",   "Wenna"};
// The modulo keeps a shot byte read from a replay inside the table. The result is 7 bytes wide for
// each of the names, so columns stay aligned.
std::string shot_short_name(std::size_t shot) { return left(SHOT_SHORT_NAMES[shot % 12], 7); }

// The order is shared with other data: the index is also the replay's stage index and the bit
// number in the practice page's mask of open stages.
constexpr std::array<std::string_view, 9> STAGE_LABELS = {"Stage1", "Stage2",  "Stage3",  "Stage4A", "Stage4B",
                                                          "Stage5", "Stage6A", "Stage6B", "StageEX"};
// Indexed in step with CARD_GROUPS, so a group added there needs a label at the same place here.
constexpr std::array<std::string_view, 10> GROUP_LABELS = {"Stage1", "Stage2",  "Stage3",  "Stage4A", "Stage4B",
                                                           "Stage5", "Stage6A", "Stage6B", "Extra",   "Last Word"};
constexpr std::array<std::string_view, 5> DIFFICULTY_NAMES = {"Easy", "Normal", "Hard", "Lunatic", "Extra"};

using menu_detail::CARD_GROUPS;
using menu_detail::CardRange;

// A card's counters; a card past the end of the records counts as all zero.
struct CardCounts {
  // Borrowed from the World's score records, not owned; null makes get return zero for any
  // counter.
  const SpellCardRecord* r = nullptr;
  // Nothing here checks the indices. The pages pass a column from 0 to 11 for the cursor's choice,
  // or 12, which they count separately; the spell list clamps its column to 0 to 12.
  std::int32_t get(std::size_t mode, std::size_t value, std::size_t col) const {
    return r == nullptr ? 0 : r->counters[mode][value][col];
  }
  std::int32_t game_attempts(std::size_t col) const { return get(formats::SPELL_MODE_STORY, formats::SPELL_ATTEMPTS, col); }
  std::int32_t game_captures(std::size_t col) const { return get(formats::SPELL_MODE_STORY, formats::SPELL_CAPTURES, col); }
  std::int32_t practice_attempts(std::size_t col) const {
    return get(formats::SPELL_MODE_PRACTICE, formats::SPELL_ATTEMPTS, col);
  }
  std::int32_t practice_captures(std::size_t col) const {
    return get(formats::SPELL_MODE_PRACTICE, formats::SPELL_CAPTURES, col);
  }
};
CardCounts counts_of(const WorldState& s, std::size_t card) {
  const auto& cards = s.globals.score.spell_cards;
  return CardCounts{card < cards.size() ? &cards[card] : nullptr};
}

// Negative values become 0 and large ones become hi, so an unset index of -1 picks the first entry
// instead of wrapping to a huge size_t.
std::size_t clamp_index(std::int64_t v, std::int64_t hi) { return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, hi)); }

// An index past the end gives the origin, so a page drawn while its entries are absent puts text
// at 0, 0 and does not read outside the vector.
std::array<float, 3> pos_of(const std::vector<AnmVm>& vms, std::size_t i) {
  return i < vms.size() ? vms[i].position : std::array<float, 3>{};
}

// ---- the title menu's pages ----

// "replay/vlk_ud0001.rpy" lists as "User ", "replay/vlk_03.rpy" as "No. 3".
std::string replay_label(std::string_view file_name) {
  std::string_view rest = file_name;
  if (rest.starts_with("replay/vlk_")) rest.remove_prefix(11);
  if (rest.ends_with(".rpy")) rest.remove_suffix(4);
  if (rest.starts_with("ud")) return "User ";
  // Digits are kept as written: "03" gives "No.03" and "7" gives "No. 7". With up to two
  // characters the label is five wide, the same as "User ", which keeps the name column in line.
  return "No." + right(rest, 2);
}

bool replay_is_spell_practice(const formats::Replay& r) { return (r.info[21] & 0x80) == 0; }
// Meaningful only when replay_is_spell_practice holds, since that test needs the top bit of byte
// 21 clear. The stored number counts from 0 and the shown one from 1: bytes 20 and 21 of 44 and 0
// give card 45.
std::uint32_t replay_card_number(const formats::Replay& r) { return r.info[21] * 256u + r.info[20] + 1u; }

void replay_page(MainMenu& m, WorldState& s) {
  put(s, "No.   Name       Date  Player   Rank", pos_of(m.entries, 79)[0], pos_of(m.entries, 79)[1], WHITE);
  // Rounds the selection down to a page of 15. With replay_file at 17, 17 / 15 is 1, so the page
  // starts at replay 15 and the third row is lit. A negative selection shows the first page with
  // no row lit.
  const std::size_t first = static_cast<std::size_t>(std::max(m.replay_file, 0) / 15) * 15;
  for (std::size_t i = 0; i < 15 && first + i < m.replays.size(); ++i) {
    const MenuReplay& entry = m.replays[first + i];
    const formats::Replay& r = entry.replay;
    std::string row = fmt::format("{} {}  {} {}  ", replay_label(entry.file_name), right(nul_text(r.info, 10, 9), 8),
                                  right(nul_text(r.info, 4, 6), 6), right(shot_short_name(r.info[2]), 7));
    if (replay_is_spell_practice(r)) row += fmt::format("Spell No.{:3}", replay_card_number(r));
    else row += right(DIFFICULTY_NAMES[std::min<std::size_t>(r.info[3], 4)], 8);
    const bool lit = static_cast<std::int32_t>(first + i) == m.replay_file;
    const auto at = pos_of(m.entries, 80 + i);
    put(s, row, at[0], at[1], lit ? WHITE : GREY, 1.0f, 1.0f, lit);
  }
  // The details at the side need a chosen replay that is still inside the list and level 2 or 3;
  // otherwise the page ends with the file list.
  if (!m.chosen_replay || *m.chosen_replay >= m.replays.size() || (m.replay_level != 2 && m.replay_level != 3)) return;
  const formats::Replay& r = m.replays[*m.chosen_replay].replay;
  const auto rate_at = pos_of(m.entries, 78);
  put(s, fmt::format("       {:2.3f}%", formats::replay_slow_rate(r)), rate_at[0], rate_at[1], WHITE);
  const auto head_at = pos_of(m.entries, 95);
  put(s, "Stage    LastScore", head_at[0], head_at[1], WHITE);
  if (replay_is_spell_practice(r)) {
    // A spell-practice replay has one result instead of nine stages, so a single row is written
    // and header_vms[0] is placed 16 below it. The literal 0 after the score adds a last digit:
    // 12345 reads as 123450.
    const auto at = pos_of(m.entries, 97);
    put(s, fmt::format("No.{:03} {:9}0", replay_card_number(r), formats::replay_header_score(r)), at[0], at[1], WHITE);
    m.header_vms[0].position = {at[0], at[1] + 16.0f, at[2]};
    return;
  }
  for (std::size_t st = 0; st < 9; ++st) {
    const auto at = pos_of(m.entries, 96 + st);
    const std::string label = left(STAGE_LABELS[st], 7);
    // A stage without data in the replay keeps this row of dashes.
    std::string row = label + " ----------";
    if (const auto& stage = r.stages[st]) {
      row = fmt::format("{} {:9}0", label, formats::ReplayStageHeader::decode(stage->header).score);
    }
    const bool current = static_cast<std::int64_t>(st) == m.replay_stage;
    // At level 2 the stage under the cursor is lit and the rest are grey. At level 3 the same
    // colours are used with alpha 0x60, so the list stays visible but faded, and no row is lit.
    if (m.replay_level == 2) put(s, row, at[0], at[1], current ? WHITE : GREY, 1.0f, 1.0f, current);
    else put(s, row, at[0], at[1], current ? 0x60FFFFFFu : 0x60808080u);
  }
}

void practice_scores_page(const MainMenu& m, WorldState& s) {
  const auto& g = s.globals;
  const std::size_t shot = g.shot_type % 12;
  const std::size_t d = g.config.last_difficulty;
  const auto at = pos_of(m.entries, 141);
  put(s, "Stage    HI-Score", at[0], at[1] - 96.0f, WHITE);
  // One bit for each stage, with bit 0 for Stage1. An empty mask becomes 1, so the first stage
  // shows as open. Bit 7, Stage6B, also opens bits 3 and 4, the two fourth stages: 0x80 becomes
  // 0x98.
  std::uint32_t open = g.all_clears[shot][std::min<std::size_t>(d, 3)];
  if (open == 0) open = 1;
  if ((open & 0x80) != 0) open |= 0x18;
  const formats::PracticeRecord& rec = g.score.practice[shot];
  // The clear mask is read with the difficulty capped at 3, but the score tables go up to 4, hence
  // a second index.
  const std::size_t dd = std::min<std::size_t>(d, 4);
  for (std::size_t st = 0; st < 8; ++st) {
    const std::string row = fmt::format("{} {:9}0 ({:3})", left(STAGE_LABELS[st], 7), rec.best_scores[st][dd], rec.games[st][dd]);
    const bool current = static_cast<std::int64_t>(st) == m.cursor;
    const std::uint32_t colour = current ? WHITE : (open & (1u << st)) != 0 ? 0xFFA0A0A0u : 0xFF404040u;
    put(s, row, at[0], at[1] - 80.0f + 16.0f * static_cast<float>(st), colour, 1.0f, 1.0f, current);
  }
}

// '@' wins when both counts are full. With n at 13, counts of 13 and 13 give '@', 9 and 13 give
// '*', and 9 and 12 leave a blank.
char group_marker(std::size_t a, std::size_t b, std::size_t n) { return a == n ? '@' : b == n ? '*' : ' '; }

void spell_groups_page(MainMenu& m, World& w) {
  WorldState& s = w.state;
  const std::size_t col = clamp_index(m.cursor, 11);
  const auto at = pos_of(m.entries, 141);
  const float x0 = at[0] - 32.0f;
  const float y0 = at[1] - 136.0f;
  const bool pages = m.list_mode == 16 && m.page_vms.size() >= 3;
  if (pages) m.page_vms[0].position = {x0, at[1] - 152.0f, 0.0f};
  std::size_t sum_a = 0, sum_b = 0, sum_o = 0, game = 0;
  for (std::size_t gi = 0; gi < CARD_GROUPS.size(); ++gi) {
    const CardRange range = CARD_GROUPS[gi];
    const std::size_t n = range.end - range.first;
    // For this group, a counts the cards captured in practice in the chosen column, b those
    // captured in column 12, and o those met or unlocked. Story captures add up in `game` across
    // all groups and do not appear in the row.
    std::size_t a = 0, b = 0, o = 0;
    for (std::size_t card = range.first; card < range.end; ++card) {
      const CardCounts c = counts_of(s, card);
      if (c.practice_captures(col) != 0) ++a;
      if (c.practice_captures(12) != 0) ++b;
      // Cards below this number count as met after an attempt in either mode. From here on, a card
      // counts when its own entry in last_word_unlocks holds its own number, and it adds nothing
      // to the story total.
      if (card < FIRST_LAST_WORD_CARD) {
        if (c.game_attempts(12) != 0 || c.practice_attempts(12) != 0) ++o;
        if (c.game_captures(col) != 0) ++game;
      } else if (s.globals.score.last_word_unlocks[card - FIRST_LAST_WORD_CARD] == card) {
        ++o;
      }
    }
    sum_a += a;
    sum_b += b;
    sum_o += o;
    const float y = y0 + 16.0f * static_cast<float>(gi);
    const bool lit = static_cast<std::int64_t>(gi) == m.practice_row;
    const std::uint32_t colour = lit ? WHITE : 0xFFA0A0A0u;
    put(s, std::string(1, group_marker(a, b, n)) + left(GROUP_LABELS[gi], 9), x0, y, colour, 1.0f, 1.0f, lit);
    put(s, fmt::format("{:3}({:3})/{:3}/{:3}", a, b, o, n), x0 + 182.0f, y, colour, 0.75f, 1.0f, lit);
  }
  constexpr std::size_t ALL = formats::SPELL_CARD_COUNT;
  // Ten rows of 16 take up 160, so the total line stands 5 further down.
  const float yt = y0 + 165.0f;
  put(s, std::string(1, group_marker(sum_a, sum_b, ALL)) + "Total", x0, yt, 0xFFD06060u);
  put(s, fmt::format("{:3}({:3})/{:3}/{:3}", sum_a, sum_b, sum_o, ALL), x0 + 182.0f, yt, 0xFFD06060u, 0.75f, 1.0f);
  if (pages) {
    m.page_vms[1].position = {400.0f, 376.0f, 0.0f};
    m.page_vms[2].position = {552.0f, 426.0f, 0.0f};
  }
  std::size_t all_game = 0;
  for (std::size_t card = 0; card < FIRST_LAST_WORD_CARD; ++card) {
    if (counts_of(s, card).game_captures(12) != 0) ++all_game;
  }
  const std::array<float, 4> target = {static_cast<float>(sum_a) / 222.0f, static_cast<float>(game) / 205.0f,
                                       static_cast<float>(sum_b) / 222.0f, static_cast<float>(all_game) / 205.0f};
  // Each rate closes part of its remaining gap on every draw: none at frame 0, half at frame 25,
  // and from frame 50 on it equals the target. The rates live in the menu, so the movement carries
  // on from one draw to the next.
  for (std::size_t i = 0; i < 4; ++i) {
    float& rate = m.capture_rates[i];
    if (m.mode_frames < 50) rate += (target[i] - rate) * static_cast<float>(m.mode_frames) / 50.0f;
    else rate = target[i];
  }
  // Set only while no script is present; setting it on every draw would keep starting it over.
  if (!m.header_vms[2].script) m.header_vms[2].set_script(s.anm, s.rng, 1, 4);
}

void spell_cards_page(MainMenu& m, WorldState& s) {
  // The loop below indexes page_vms by row up to 14, so fewer than 15 vms means the page is not
  // ready to be drawn.
  if (m.list_mode != 17 || m.page_vms.size() < 15) return;
  const CardRange range = CARD_GROUPS[clamp_index(m.practice_row, 9)];
  const std::size_t col = clamp_index(m.cursor, 11);
  m.header_vms[1].position = {334.0f, 78.0f, m.header_vms[1].position[2]};
  // A group that begins at card 30 with card_page 1 starts at card 45. The loop stops at the
  // group's end, so the last page may be short, and a page beyond it has no rows.
  const std::size_t first = range.first + static_cast<std::size_t>(std::max(m.card_page, 0)) * 15;
  for (std::size_t l = 0; l < 15 && first + l < range.end; ++l) {
    const std::size_t card = first + l;
    const CardCounts c = counts_of(s, card);
    const float y = 94.0f + 16.0f * static_cast<float>(l);
    const char marker = c.practice_captures(col) != 0 ? '@' : c.practice_captures(12) != 0 ? '*' : ' ';
    AnmVm& row = m.page_vms[l];
    // The text takes its colour from the row's sprite, so both change together when the sprite's
    // colour does.
    put(s, fmt::format("{}No.{:03}", marker, card + 1), 16.0f, y, row.color);
    put(s, fmt::format("{:3}/{:3}({:3}/{:3})", c.practice_captures(col), c.practice_attempts(col), c.game_captures(col),
                       c.game_attempts(col)),
        430.0f, y, row.color, 0.8f, 1.0f);
    row.position = {118.0f, y, row.position[2]};
  }
  constexpr std::array<float, 5> DETAIL_Y = {344.0f, 360.0f, 376.0f, 392.0f, 416.0f};
  for (std::size_t i = 0; i < m.detail_vms.size(); ++i) {
    AnmVm& vm = m.detail_vms[i];
    // The first five lines use the table and the others continue at steps of 16, further right:
    // index 5 lands at y 432 and index 6 at 448.
    if (i < 5) vm.position = {64.0f, DETAIL_Y[i], vm.position[2]};
    else vm.position = {96.0f, 352.0f + 16.0f * static_cast<float>(i), vm.position[2]};
  }
}

// The shot-type screen's mark of what the highlighted team has cleared.
void clear_mark(MainMenu& m, World& w) {
  WorldState& s = w.state;
  const auto& g = s.globals;
  if (m.mode != MENU_SHOT || m.mode_frames < 9) return;
  // C++ keeps the sign in %, so 12 is added before the second modulo: a cursor of -1 becomes 11.
  const std::size_t shot = static_cast<std::size_t>(((m.cursor % 12) + 12) % 12);
  const std::size_t d = std::min<std::size_t>(g.config.last_difficulty, 4);
  const auto& clears = g.no_continue_clears[shot];
  const auto& practice = g.all_clears[shot];
  auto any = [](const auto& words, std::uint16_t bit) {
    return std::any_of(words.begin(), words.begin() + 4, [&](std::uint16_t v) { return (v & bit) != 0; });
  };
  // The chosen difficulty is tested first. Only if it lacks bit 0x80 do the others count, and then
  // a cursor above 3 gives 147 at once. For cursor 2 on difficulty 1, with the bit set for
  // difficulty 0 only, the result is also 147. With no match the function returns and leaves
  // header_vms[0] untouched.
  std::uint16_t sprite = 0;
  if ((clears[d] & 0x80) != 0) sprite = (practice[d] & 0x40) != 0 ? 146 : 148;
  else if (m.cursor > 3) sprite = 147;
  else if (any(clears, 0x80)) sprite = 147;
  else if (any(practice, 0x40)) sprite = 145;
  else return;
  AnmVm& vm = m.header_vms[0];
  // replay_page places this same vm for its own use, so it is reset before the mark is built. If
  // the menu's animation slot is not loaded, or is too short for the sprite, no sprite is
  // assigned.
  vm.reset();
  const AnmSlot* slot = s.anm.loaded(MENU_ANM_SLOT);
  if (slot != nullptr && sprite < slot->sprites.size()) {
    vm.slot = static_cast<std::uint16_t>(MENU_ANM_SLOT);
    vm.sprite = sprite;
    vm.has_sprite = 1;
    vm.sprite_size = {slot->sprites[sprite].width, slot->sprites[sprite].height};
  }
  vm.flags |= anm_flag::VISIBLE;
  vm.position = {400.0f, 170.0f, 0.0f};
}

void draw_menu(MainMenu& m, World& w, std::uint8_t sub) {
  WorldState& s = w.state;
  // Without the test on sub, a draw task with sub 1 would put the page's text into the list a
  // second time.
  if (s.globals.trace_scene_clear != 0 || sub == 1) return;
  for (AnmVm& vm : m.entries) update(s.anm, vm);
  if (m.help_line && *m.help_line < m.help_vms.size()) update(s.anm, m.help_vms[*m.help_line]);
  switch (m.mode) {
    case MENU_REPLAY: replay_page(m, s); break;
    case MENU_PRACTICE_STAGE: practice_scores_page(m, s); break;
    case MENU_SPELL_STAGE: spell_groups_page(m, w); break;
    case MENU_SPELL_CARDS: spell_cards_page(m, s); break;
    default: break;
  }
  clear_mark(m, w);
}

// ---- the result screen ----

constexpr std::array<std::string_view, 5> RESULT_DIFFICULTIES = {"      Easy", "    Normal", "      Hard", "   Lunatic",
                                                                 "     Extra"};
constexpr std::array<char, 4> DIFFICULTY_LETTERS = {'E', 'N', 'H', 'L'};

// The stage byte of a high-score record as the list shows it.
std::string stage_text(std::uint8_t stage) {
  // Both fourth stages show as 4, both sixth stages as 6, and the extra stage, index 8, as 1.
  // Values from 9 to 98 are printed unchanged and anything from 99 up as "C".
  constexpr std::array<int, 9> SHOWN = {1, 2, 3, 4, 4, 5, 6, 6, 1};
  if (stage >= 99) return "C";
  return std::to_string(stage <= 8 ? SHOWN[stage] : stage);
}

// Eight spaces with the input cursor under the name's next character.
std::string name_cursor_text(std::int32_t name_len) {
  std::string t(8, ' ');
  // A length of 3 gives "   _    ". A full name of 8 keeps the cursor under the last character,
  // because index 8 would fall outside the string.
  t[static_cast<std::size_t>(std::clamp(name_len, 0, 7))] = '_';
  return t;
}

bool is_state(const ResultScreen& r, ResultState st) { return r.state == static_cast<std::int32_t>(st); }

void spell_list_text(ResultScreen& r, WorldState& s) {
  // Must come before spell_card_page, which reads the flag: left set, the row spacing would keep
  // growing after frame 20.
  if (r.timer >= 20) r.page_changed = 0;
  const std::size_t col = clamp_index(r.shown_column, 12);
  for (const SpellRow& row : spell_card_page(r)) {
    const std::size_t card = static_cast<std::size_t>(row.card);
    const CardCounts c = counts_of(s, card);
    // Cards from FIRST_LAST_WORD_CARD on take their counts from practice and the others from the
    // story. The colour below goes by the story counters for both kinds.
    const std::size_t mode = card >= FIRST_LAST_WORD_CARD ? formats::SPELL_MODE_PRACTICE : formats::SPELL_MODE_STORY;
    const std::int32_t attempts = c.get(mode, formats::SPELL_ATTEMPTS, col);
    const std::int32_t captures = c.get(mode, formats::SPELL_CAPTURES, col);
    std::string counts = "---/---(-)";
    if (attempts != 0) {
      const std::uint8_t d = spell_card_difficulty(card);
      counts = fmt::format("{:3}/{:3}({})", captures, attempts, d < 4 ? DIFFICULTY_LETTERS[d] : '-');
    }
    std::uint32_t colour = 0xC0C0C0FFu;
    if (c.game_attempts(col) != 0) {
      // Captured cards darken down the page by 8 in red and green per row: row 9 subtracts
      // 0x00484800 and gives 0xFFA8A8FF. Ten rows never borrow from the next byte.
      colour = c.game_captures(col) == 0 ? 0xFFC0A0A0u : 0xFFF0F0FFu - static_cast<std::uint32_t>(row.row) * 0x00080800u;
    }
    put(s, fmt::format("No.{:02}", card + 1), row.x, row.y, colour);
    put(s, counts, row.x + 446.0f, row.y, colour);
    if (captures != 0) {
      put(s, fmt::format("MaxBonus {:8}", c.get(mode, formats::SPELL_BEST_BONUS, col)), row.x + 424.0f, row.y - 13.0f,
          0xFFA08090u, 0.8f, 0.8f);
    }
  }
}

void high_score_text(const ResultScreen& r, WorldState& s) {
  const auto [px, py, pz] = r.vms[40].position;
  (void)pz;
  // draw_result keeps score_shot of -1 away from here; -1 % 12 stays -1 and would turn into 255 as
  // a byte.
  const auto table = high_score_table(s.globals.score.high_scores, static_cast<std::uint8_t>(r.score_shot % 12),
                                      static_cast<std::uint8_t>(std::clamp(r.score_difficulty, 0, 4)));
  const bool entering = is_state(r, ResultState::NameEntry);
  put(s, "No  Name       Score(Stage)   Date   Slow", px + 24.0f, py + 18.0f, 0xFFE0E0EFu);
  for (std::size_t i = 0; i < table.size() && i < 10; ++i) {
    const HighScoreRecord& rec = table[i];
    const float y = py + 36.0f + 18.0f * static_cast<float>(i);
    const bool fresh = rec[9] != 0;
    const std::uint32_t colour = entering ? (fresh ? 0xFFF0F0FFu : 0xC0FFC0C0u) : 0xFFFFC0C0u;
    float slow = 0.0f;
    // Copied because the record is a plain byte array with no float alignment. The bytes are taken
    // in the host's order, unlike the score, which u32_at puts together in a fixed order.
    std::memcpy(&slow, rec.data() + 16, sizeof slow);
    put(s, fmt::format("{:2}", i + 1), px + 24.0f, y, colour);
    put(s, fmt::format("{} {:9}{:1}({})", right(nul_text(rec, 23, 8), 8), u32_at(rec, 12), rec[38], stage_text(rec[22])),
        px + 72.0f, y, colour);
    put(s, fmt::format(" {}   {:.2f}", right(nul_text(rec, 32, 6), 5), slow), px + 392.0f, y, colour);
    // The cursor is a second line at the same x as the name, so its underscore falls below the
    // next character to be typed.
    if (entering && fresh) put(s, name_cursor_text(r.name_len), px + 72.0f, y, colour);
  }
}

void result_panel_text(const ResultScreen& r, WorldState& s) {
  const auto& g = s.globals;
  const RunState& run = g.run_state;
  const float x0 = r.vms[71].position[0] + 210.0f;
  const float y0 = r.vms[71].position[1] + 32.0f;
  const std::uint32_t colour = r.vms[71].color;
  const auto score = std::clamp<std::int64_t>(run.score, 0, HIGH_SCORE_MAX);
  put(s, fmt::format("{:9}", score), x0, y0, colour);
  // Capped at 9 to stay one digit. The offset of 117 is nine glyphs of 13, which places it right
  // after the nine-wide score as its last digit.
  put(s, fmt::format("{}", std::min<std::uint32_t>(run.continues_used, 9)), x0 + 117.0f, y0, colour);
  put(s, RESULT_DIFFICULTIES[clamp_index(g.difficulty, 4)], x0, y0 + 22.0f, colour);
  std::string rate = "      100%";
  if ((g.flags & FLAG_CLEARED) == 0) {
    const double whole = g.difficulty >= 4 ? 80000.0 : 195559.0;
    // The cap keeps an uncleared run from reading 100%: 40000 of 80000 shows 50.00%, and reaching
    // the whole shows 99.00%.
    const double part = std::min(static_cast<double>(run.run_counters[RUN_COUNTER_PROGRESS]) / whole, 0.99);
    rate = fmt::format("    {:.2f}%", part * 100.0);
  }
  put(s, rate, x0 + 13.0f, y0 + 44.0f, colour);
  const std::array<std::uint32_t, 4> rows = {run.continues_used, run_misses(run), run.run_counters[RUN_COUNTER_BOMBS],
                                             run.run_counters[RUN_COUNTER_LAST_SPELLS]};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    put(s, fmt::format("{:9}", rows[i]), x0 + 13.0f, y0 + 66.0f + 22.0f * static_cast<float>(i), colour);
  }
  put(s, "    0.00%", x0 + 13.0f, y0 + 154.0f, colour);
}

void alphabet_text(const ResultScreen& r, WorldState& s) {
  for (std::size_t k = 0; k < NAME_ALPHABET.size(); ++k) {
    // The last two cells stand for space and end, so they get visible glyphs in place of the
    // characters in the alphabet.
    const char glyph = k == 94 ? SPACE_GLYPH : k == 95 ? END_GLYPH : NAME_ALPHABET[k];
    float x = 160.0f + 20.0f * static_cast<float>(k % 16);
    float y = 356.0f + 18.0f * static_cast<float>(k / 16);
    if (static_cast<std::int32_t>(k) != r.name_cursor) {
      put(s, std::string(1, glyph), x, y, 0xC0C0C0C0u);
      continue;
    }
    const std::int32_t t = r.timer;
    // The scale climbs from 1.2 for 32 frames and falls back from 2.0 over the next 32. At frame
    // 48 the pulse is 16 * 0.025 = 0.4 and the scale 1.6; the glyph then moves 4.8 left and up, so
    // it grows about its middle and not from its corner.
    const float pulse = static_cast<float>(((t % 32) + 32) % 32) * 0.025f;
    const float scale = ((t % 64) + 64) % 64 < 32 ? 1.2f + pulse : 2.0f - pulse;
    x -= (scale - 1.0f) * 8.0f;
    y -= (scale - 1.0f) * 8.0f;
    put(s, std::string(1, glyph), x, y, 0xFFFFFFC0u, scale, scale);
  }
}

void replay_slots_text(ResultScreen& r, WorldState& s) {
  for (std::size_t i = 49; i <= 54; ++i) update(s.anm, r.vms[i]);
  const bool naming = is_state(r, ResultState::ReplayName);
  std::uint32_t head = WHITE;
  // While a name is typed the heading is dimmed, and it brightens when the cursor stands on the
  // end cell, 95.
  if (naming) head = r.name_cursor == 95 ? 0xFFFFFFC0u : 0xC0C0C0C0u;
  const auto head_at = r.vms[55].position;
  put(s, "No.   Name     Date   Player Score", head_at[0], head_at[1], head);
  const std::string typed(r.name.begin(), r.name.end());
  for (std::size_t i = 0; i < REPLAY_SLOT_COUNT; ++i) {
    const auto at = r.vms[56 + i].position;
    const std::uint32_t colour = static_cast<std::int32_t>(i) == r.replay_slot ? 0xFFFF8080u : GREY;
    // During naming the stored replays are not read: the rows are built from the typed name and
    // the current run.
    if (naming) {
      put(s,
          fmt::format("No.{:02} {} {}  {} {:9}0", i + 1, right(typed, 8), right(r.replay_date, 5),
                      right(shot_short_name(s.globals.shot_type), 7), r.replay_score),
          at[0], at[1], colour);
      // Six spaces cover the width of "No.01 ", so the cursor lines up with the name column.
      put(s, "      " + name_cursor_text(r.name_len), at[0], at[1], 0xFFF0F0FFu);
      continue;
    }
    const formats::Replay* replay = i < r.replay_slots.size() && r.replay_slots[i] ? &*r.replay_slots[i] : nullptr;
    if (replay == nullptr) {
      put(s, fmt::format("No.{:02} -------- --/--  -------          0", i + 1), at[0], at[1], colour);
      continue;
    }
    std::string name = nul_text(replay->info, 10, 9);
    if (name.empty()) name = "NO NAME";
    put(s,
        fmt::format("No.{:02} {} {}  {} {:9}0", i + 1, right(name, 8), right(nul_text(replay->info, 4, 6), 5),
                    right(shot_short_name(replay->info[2]), 7), formats::replay_header_score(*replay)),
        at[0], at[1], colour);
  }
}

void draw_result(ResultScreen& r, World& w) {
  WorldState& s = w.state;
  if (r.removed != 0) return;
  for (AnmVm& vm : r.vms) {
    const auto kept = vm.position;
    // position2 is added only while the matrix is made. The old position is put back afterwards,
    // or the offset would add up with every draw.
    vm.position = {kept[0] + vm.position2[0], kept[1] + vm.position2[1], kept[2] + vm.position2[2]};
    update(s.anm, vm);
    vm.position = kept;
  }
  // The text functions below index vms directly, up to 71, so a shorter list ends the step after
  // the matrices are done.
  if (r.vms.size() < RESULT_VM_COUNT) return;
  const bool panel_shown = r.vms[40].position[0] < 640.0f;
  if (is_state(r, ResultState::SpellList)) {
    if (panel_shown && r.shown_page != -1) spell_list_text(r, s);
  } else if (panel_shown && r.score_shot != -1) {
    high_score_text(r, s);
  }
  if (is_state(r, ResultState::ScoreSaved) || is_state(r, ResultState::ScoreSavedOut)) result_panel_text(r, s);
  if (is_state(r, ResultState::NameEntry) || is_state(r, ResultState::ReplayName)) alphabet_text(r, s);
  // Compares the state as a number, so it depends on the replay states standing together in the
  // enum between these two.
  if (r.state >= static_cast<std::int32_t>(ResultState::ReplayQuestion) &&
      r.state <= static_cast<std::int32_t>(ResultState::ReplayOverwrite)) {
    replay_slots_text(r, s);
  }
}

// ---- the ending and the music room ----

void draw_ending(Ending& e, World& w) {
  if (e.finished) return;
  for (AnmVm& vm : e.vms) update(w.state.anm, vm);
  if (e.fade == 0) {
    e.fade_colour = 0;
    return;
  }
  // At least 1, since the length is the divisor below.
  const std::int32_t length = std::max(e.fade_frames, 1);
  const std::int32_t done = std::clamp(e.fade_elapsed, 0, length);
  // With a length of 60 and 15 frames done, a is 15 * 255 / 60 = 63: a fade-out shows alpha 63 and
  // a fade-in 192.
  const std::uint32_t a = static_cast<std::uint32_t>(done * 255 / length);
  std::uint32_t alpha = a;
  // Kinds 1 and 3 uncover the picture and the other nonzero kinds cover it; those above 2 use
  // white instead of black.
  const bool fading_in = e.fade == 1 || e.fade == 3;
  const bool white = e.fade > 2;
  if (fading_in) {
    if (e.fade_elapsed < length) {
      alpha = 255 - a;
    } else {
      // A finished fade-in clears itself. A finished fade-out stays set at alpha 255, so the
      // picture remains covered until the kind is changed elsewhere.
      e.fade = 0;
      alpha = 0;
    }
  }
  if (e.fade_elapsed < length) e.fade_elapsed += 1;
  e.fade_colour = alpha << 24 | (white ? 0xFFFFFFu : 0u);
}

TaskStatus draw_music_room(MusicRoom& room, World& w) {
  WorldState& s = w.state;
  // Ends the draw task by itself; the other screens reach draw_text_pages' common Next.
  if (room.leaving != 0) return TaskStatus::Remove;
  update(s.anm, room.vms[0]);
  const std::int32_t count = static_cast<std::int32_t>(room.track_vms.size());
  // At most ten rows, held inside the track list at both ends. Each y depends on the distance from
  // top, so track top + 3 stands at 156.
  for (std::int32_t r = std::max(room.top, 0); r < std::min(count, room.top + 10); ++r) {
    AnmVm& vm = room.track_vms[static_cast<std::size_t>(r)];
    const float y = 102.0f + 18.0f * static_cast<float>(r - room.top);
    vm.position = {93.0f, y, vm.position[2]};
    update(s.anm, vm);
    if (r == room.cursor) put(s, std::string(1, CURSOR_GLYPH), 33.0f, y, vm.color);
    put(s, fmt::format("{:2}.", r + 1), 48.0f, y, vm.color);
  }
  for (std::size_t i = 1; i < room.vms.size(); ++i) update(s.anm, room.vms[i]);
  put(s, "Now Playing", 320.0f, 32.0f, WHITE);
  // The title is placed on a copy and only the matrix is taken back, so the stored position of
  // title_vm does not change.
  AnmVm title = room.title_vm;
  title.position = {320.0f, 52.0f, title.position[2]};
  update(s.anm, title);
  room.title_vm.matrix = title.matrix;
  return TaskStatus::Next;
}

}  // namespace

std::vector<SpellRow> spell_card_page(const ResultScreen& r) {
  std::vector<SpellRow> rows;
  // A page of -1 means none is shown, and vm 40 must exist because the rows are placed from its
  // position.
  if (r.shown_page < 0 || r.vms.size() <= 40) return rows;
  const auto cards = spell_cards_for_difficulty(static_cast<std::uint8_t>(std::clamp(r.spell_difficulty, 0, 5)));
  std::int32_t step = 33;
  // After a page change the rows fold together and open again: the step is 33 at frame 0, 16 at
  // frame 5, 0 at frame 10 and 29 at frame 19. At frame 20 the formula gives 33 again, the resting
  // step, so clearing the flag then causes no jump.
  if (r.page_changed != 0) step = r.timer < 10 ? ((10 - r.timer) * 33) / 10 : ((r.timer - 10) * 33) / 10;
  const auto [x, y, z] = r.vms[40].position;
  (void)z;
  const std::size_t first = static_cast<std::size_t>(r.shown_page) * 10;
  for (std::size_t k = 0; k < 10 && first + k < cards.size(); ++k) {
    rows.push_back(SpellRow{cards[first + k], static_cast<std::int32_t>(k), x,
                            y + 16.0f + static_cast<float>(static_cast<std::int32_t>(k) * step)});
  }
  return rows;
}

// An empty slot or a null Box draws nothing and returns Next, so the task stays. Only the title
// menu is given sub.
TaskStatus draw_text_pages(World& world, std::uint8_t sub, FrontEndScreen& screen) {
  if (auto* m = std::get_if<Box<MainMenu>>(&screen); m != nullptr && *m) draw_menu(**m, world, sub);
  else if (auto* r = std::get_if<Box<ResultScreen>>(&screen); r != nullptr && *r) draw_result(**r, world);
  else if (auto* e = std::get_if<Box<Ending>>(&screen); e != nullptr && *e) draw_ending(**e, world);
  else if (auto* room = std::get_if<Box<MusicRoom>>(&screen); room != nullptr && *room) return draw_music_room(**room, world);
  return TaskStatus::Next;
}

}  // namespace velk::core
