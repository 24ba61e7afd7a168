// High-score ranking, spell-card difficulties and the Last Word rules.
#include "velk/core/session/score.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "velk/base/byte_reader.hpp"

namespace velk::core {
namespace {

using formats::SPELL_ATTEMPTS;
using formats::SPELL_CAPTURES;
using formats::SPELL_MODE_PRACTICE;
using formats::SPELL_MODE_STORY;
using formats::SPELL_VALUE_ALL;

constexpr std::size_t STORY_CARDS = 191;
constexpr std::size_t EXTRA_END = 205;

// The story cards come in 50 groups, one per spell, with one card for each
// difficulty from the group's lowest up to 3. The first group starts at 2;
// these groups start at 1; every other group has all four.
constexpr std::array<std::size_t, 7> GROUPS_FROM_NORMAL = {10, 29, 36, 51, 74, 97, 116};

// Walks the story cards group by group, counting up to 3 from the group's first difficulty. Cards
// 0 and 1 get 2 and 3, cards 2 to 5 get 0 to 3, as do 6 to 9, and 10 to 12 get 1 to 3. Group
// starts are matched by exact card number, so one wrong entry shifts the groups after it.
constexpr std::array<std::uint8_t, formats::SPELL_CARD_COUNT> make_difficulty_table() {
  std::array<std::uint8_t, formats::SPELL_CARD_COUNT> t{};
  std::size_t card = 0;
  while (card < STORY_CARDS) {
    std::uint8_t first = 0;
    if (card == 0) first = 2;
    for (const std::size_t g : GROUPS_FROM_NORMAL)
      if (g == card) first = 1;
    for (std::uint8_t d = first; d <= 3 && card < STORY_CARDS; ++d) t[card++] = d;
  }
  // Cards 191 to 204 get 4 and those from 205 on get 5.
  for (; card < EXTRA_END; ++card) t[card] = 4;
  for (; card < t.size(); ++card) t[card] = 5;
  return t;
}
constexpr auto CARD_DIFFICULTY = make_difficulty_table();

// The 43 cards whose spell-practice captures count for cards 210 and 219.
constexpr std::array<std::uint16_t, 43> LIST_T2 = {
    10,  11,  12,  29,  30,  31,  51,  52,  53,  74,  75,  76,  97,  98,  99,  116, 117, 118, 143, 144, 145, 146,
    171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 204};

constexpr std::uint16_t BIT_ENDING = 0x4000;  // bit 14 of a clear mask
constexpr std::uint16_t BIT_EXTRA = 0x0100;   // bit 8

void put_text(HighScoreRecord& r, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
}

// Reads up to the first zero byte and returns UTF-8: a byte from 0x80 up becomes two, so 0xE9
// turns into 0xC3 0xA9.
std::string latin1(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) {
    if (b == 0) break;
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// Places `record` at its rank: after every entry with a strictly higher score.
void insert_ranked(std::vector<HighScoreRecord>& table, const HighScoreRecord& record) {
  // Because equal scores also stop the search, a new record goes ahead of older ones with the same
  // score.
  const std::uint32_t score = high_score_value(record);
  const auto at = std::find_if(table.begin(), table.end(),
                               [&](const HighScoreRecord& e) { return high_score_value(e) <= score; });
  table.insert(at, record);
  if (table.size() > HIGH_SCORE_TABLE_SIZE) table.resize(HIGH_SCORE_TABLE_SIZE);
}

std::vector<HighScoreRecord> dummies(std::uint8_t difficulty) {
  std::vector<HighScoreRecord> t;
  // The extra slot leaves room for one insertion before the table is cut back to size.
  t.reserve(HIGH_SCORE_TABLE_SIZE + 1);
  for (std::size_t rank = 0; rank < HIGH_SCORE_TABLE_SIZE; ++rank) t.push_back(dummy_high_score(rank, difficulty));
  return t;
}

// Orders by difficulty, then shot type. The sort must be stable, since it is what keeps the rank
// order inside each pair.
void sort_by_pair(std::vector<HighScoreRecord>& list) {
  std::stable_sort(list.begin(), list.end(), [](const HighScoreRecord& a, const HighScoreRecord& b) {
    return std::pair(a[21], a[20]) < std::pair(b[21], b[20]);
  });
}

// Null for a card beyond the stored records, which makes the three predicates below answer false
// for it.
const SpellCardRecord* card_at(const ScoreData& s, std::size_t n) {
  return n < s.spell_cards.size() ? &s.spell_cards[n] : nullptr;
}
std::int32_t total(const SpellCardRecord& r, std::size_t mode, std::size_t group, std::size_t value = SPELL_VALUE_ALL) {
  return r.counters[mode][group][value];
}
bool captured(const ScoreData& s, std::size_t n) {
  const auto* r = card_at(s, n);
  return r && (total(*r, SPELL_MODE_STORY, SPELL_CAPTURES) != 0 || total(*r, SPELL_MODE_PRACTICE, SPELL_CAPTURES) != 0);
}
bool attempted(const ScoreData& s, std::size_t n) {
  const auto* r = card_at(s, n);
  return r && (total(*r, SPELL_MODE_STORY, SPELL_ATTEMPTS) != 0 || total(*r, SPELL_MODE_PRACTICE, SPELL_ATTEMPTS) != 0);
}
bool practice_captured(const ScoreData& s, std::size_t n) {
  const auto* r = card_at(s, n);
  return r && total(*r, SPELL_MODE_PRACTICE, SPELL_CAPTURES) != 0;
}

}  // namespace

HighScoreRecord new_hscr_chunk() {
  HighScoreRecord r{};
  const auto h = formats::score_chunk_header("HSCR", formats::HIGH_SCORE_RECORD_SIZE, 4);
  std::copy(h.begin(), h.end(), r.begin());
  return r;
}

HighScoreRecord dummy_high_score(std::size_t rank, std::uint8_t difficulty) {
  HighScoreRecord r{};
  put_text(r, 0, "DMYS");
  // Rank 0 gets 100000 and rank 9 gets 10000. The cap keeps later ranks at 10000, where the
  // unsigned subtraction would otherwise wrap.
  base::store_u32(&r[12], static_cast<std::uint32_t>(100000 - 10000 * std::min<std::size_t>(rank, 9)));
  r[21] = difficulty;
  // put_text adds no terminator; the zeroed record supplies the zero after both texts.
  put_text(r, 23, "--------");
  put_text(r, 32, "--/--");
  r[358] = 1;
  return r;
}

std::uint32_t high_score_value(const HighScoreRecord& r) { return base::load_u32(&r[12]); }
// The four-byte tag alone decides. A record without it is treated as filler and dropped when the
// lists are written back, whatever its score.
bool is_dummy(const HighScoreRecord& r) { return std::memcmp(r.data(), "HSCR", 4) != 0; }

// Leaves the bytes it does not name as they were, including the tag, so the record must already
// begin with HSCR to count as a real entry.
void set_high_score_entry(HighScoreRecord& r, std::uint32_t score, std::uint8_t shot_type, std::uint8_t difficulty,
                          std::uint8_t stage, const std::array<std::uint8_t, 8>& name, std::string_view date) {
  base::store_u32(&r[12], score);
  r[20] = shot_type;
  r[21] = difficulty;
  r[22] = stage;
  std::copy(name.begin(), name.end(), r.begin() + 23);
  r[31] = 0;
  // Clearing all six bytes first removes the tail of a longer old date and leaves a zero after the
  // five characters at most that are copied.
  std::fill(r.begin() + 32, r.begin() + 38, std::uint8_t{0});
  put_text(r, 32, date.substr(0, 5));
}

std::string high_score_name(const HighScoreRecord& r) { return latin1(std::span(r).subspan(23, 9)); }
std::string high_score_date(const HighScoreRecord& r) { return latin1(std::span(r).subspan(32, 6)); }

// Starts from a full table of dummies and puts the matching records among them. With 95000 and
// 85000 stored, the result begins 100000, 95000, 90000, 85000, 80000. A score below the lowest
// dummy lands at the end and is cut off if the table is already full.
std::vector<HighScoreRecord> high_score_table(std::span<const HighScoreRecord> high_scores, std::uint8_t shot_type,
                                              std::uint8_t difficulty) {
  std::vector<HighScoreRecord> table = dummies(difficulty);
  for (const HighScoreRecord& r : high_scores) {
    if (r[20] != shot_type || r[21] != difficulty) continue;
    // Real entries are passed over unread: the list is already in rank order.
    const std::uint32_t score = high_score_value(r);
    const auto at = std::find_if(table.begin(), table.end(), [&](const HighScoreRecord& e) {
      return is_dummy(e) && high_score_value(e) <= score;
    });
    table.insert(at, r);
  }
  if (table.size() > HIGH_SCORE_TABLE_SIZE) table.resize(HIGH_SCORE_TABLE_SIZE);
  return table;
}

bool insert_high_score(std::vector<HighScoreRecord>& high_scores, const HighScoreRecord& record) {
  const std::uint8_t shot = record[20];
  const std::uint8_t difficulty = record[21];
  std::vector<HighScoreRecord> table = high_score_table(high_scores, shot, difficulty);
  const std::uint32_t score = high_score_value(record);
  // Counting the strictly higher scores gives the rank directly, and ties go to the newcomer. If
  // the whole table is higher, the rank equals the table size, the resize drops the record and the
  // function returns false.
  const auto rank = static_cast<std::size_t>(std::count_if(
      table.begin(), table.end(), [&](const HighScoreRecord& e) { return high_score_value(e) > score; }));
  table.insert(table.begin() + static_cast<std::ptrdiff_t>(rank), record);
  table.resize(HIGH_SCORE_TABLE_SIZE);

  // Removes the pair's old entries before adding the table's real ones, so entries pushed out of
  // the table also leave the list.
  std::erase_if(high_scores, [&](const HighScoreRecord& r) { return r[20] == shot && r[21] == difficulty; });
  for (const HighScoreRecord& e : table)
    if (!is_dummy(e)) high_scores.push_back(e);
  sort_by_pair(high_scores);
  return rank < HIGH_SCORE_TABLE_SIZE;
}

void regroup_high_scores(std::vector<HighScoreRecord>& high_scores) {
  // Keyed by (difficulty, shot type): the map's order is the groups' order.
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<HighScoreRecord>> groups;
  for (const HighScoreRecord& r : high_scores) {
    auto [it, fresh] = groups.try_emplace(std::pair(r[21], r[20]));
    // A group is filled with dummies once, on its first record. insert_ranked compares against
    // real entries as well, so the input may come in any order, unlike in high_score_table.
    if (fresh) it->second = dummies(r[21]);
    insert_ranked(it->second, r);
  }
  high_scores.clear();
  for (const auto& [pair, table] : groups)
    for (const HighScoreRecord& e : table)
      if (!is_dummy(e)) high_scores.push_back(e);
}

std::optional<std::size_t> first_flagged_entry(std::span<const HighScoreRecord> high_scores) {
  // The result is an index into the list as given, across all groups, not a rank.
  for (std::size_t i = 0; i < high_scores.size(); ++i)
    if (high_scores[i][9] != 0) return i;
  return std::nullopt;
}

std::uint8_t spell_card_difficulty(std::size_t card) {
  return card < CARD_DIFFICULTY.size() ? CARD_DIFFICULTY[card] : 5;
}

// For 5 and above this returns all cards, not just those marked 5; lower values select the exact
// matches below card 205.
std::vector<std::uint16_t> spell_cards_for_difficulty(std::uint8_t difficulty) {
  std::vector<std::uint16_t> out;
  const std::size_t end = difficulty >= 5 ? formats::SPELL_CARD_COUNT : EXTRA_END;
  for (std::size_t card = 0; card < end; ++card)
    if (difficulty >= 5 || CARD_DIFFICULTY[card] == difficulty) out.push_back(static_cast<std::uint16_t>(card));
  return out;
}

void update_last_word_unlocks(ScoreData& s, std::span<const ClearRecord, formats::CLEAR_RECORD_COUNT> clears) {
  int e = 0, o = 0, sp = 0, t = 0;
  for (std::size_t shot = 0; shot < formats::SHOT_TYPE_COUNT; ++shot) {
    const auto& masks = clears[shot].no_continue;
    // A shot type adds one to e however many of its first four masks have the ending bit.
    if (std::any_of(masks.begin(), masks.begin() + 4, [](std::uint16_t m) { return (m & BIT_ENDING) != 0; })) ++e;
    if ((masks[4] & BIT_EXTRA) != 0) ++o;
  }
  for (std::size_t n = 0; n < formats::SPELL_CARD_COUNT; ++n) sp += practice_captured(s, n);
  for (const std::uint16_t n : LIST_T2) t += practice_captured(s, n);
  const auto all = [&](auto cards, auto pred) { return std::all_of(cards.begin(), cards.end(), pred); };

  bool every_normal = true;
  // Requires a capture in counter 6, from story or practice, for all cards of difficulty 1; a
  // missing record fails the rule.
  for (const std::uint16_t n : spell_cards_for_difficulty(1)) {
    const auto* r = card_at(s, n);
    every_normal = every_normal && r &&
                   (r->counters[SPELL_MODE_STORY][SPELL_CAPTURES][6] != 0 ||
                    r->counters[SPELL_MODE_PRACTICE][SPELL_CAPTURES][6] != 0);
  }
  const auto& shot4 = clears[4].no_continue;
  const auto a = [&](std::size_t n) { return attempted(s, n); };
  // Holds the sixteen cards before the last one, whose own rule needs them all attempted.
  std::array<std::size_t, 16> last_words{};
  for (std::size_t i = 0; i < last_words.size(); ++i) last_words[i] = FIRST_LAST_WORD_CARD + i;

  // Position decides the card: entry k unlocks FIRST_LAST_WORD_CARD + k, so the order must not
  // change. Rules that use a() read recorded attempts, not unlocks set in this call, so a chain
  // such as 208 to 210 and then 212 opens only after those cards have been tried.
  const std::array<bool, formats::LAST_WORD_COUNT> rules = {
      e >= 2,                                                             // 205
      e >= 3,                                                             // 206
      sp >= 50,                                                           // 207
      e >= 4,                                                             // 208
      captured(s, 137),                                                   // 209
      t >= 15,                                                            // 210
      captured(s, 195) && captured(s, 145) && a(204),                     // 211
      a(208) && a(209) && a(210),                                         // 212
      a(205) && a(206) && a(207) && a(211),                               // 213
      every_normal,                                                       // 214
      ((shot4[2] | shot4[3]) & BIT_ENDING) != 0,                          // 215
      sp >= 120,                                                          // 216
      e >= 6,                                                             // 217
      o >= 3,                                                             // 218
      t >= 30,                                                            // 219
      clears[12].cleared[3] >= 0x4000,                                // 220
      all(last_words, a),                                                 // 221
  };
  // Only writes slots whose rule holds, so an unlock from earlier stays even if its rule no longer
  // does.
  for (std::size_t k = 0; k < rules.size(); ++k)
    if (rules[k]) s.last_word_unlocks[k] = static_cast<std::uint8_t>(FIRST_LAST_WORD_CARD + k);
}

void copy_spell_records(ScoreData& score, const std::optional<std::vector<SpellCardRecord>>& snapshot) {
  // A snapshot replaces the whole list without merging; with no snapshot the records stay as they
  // are.
  if (snapshot) score.spell_cards = *snapshot;
}

}  // namespace velk::core
