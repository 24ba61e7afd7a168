/*
 * Pins down the score rules on plain data, without a World or files. High score records are raw
 * byte arrays built by entry(), ranked among dummy entries that fill each table to ten and grouped
 * by difficulty, then shot type. For the Last Words, a small local World collects spell counters
 * and clear records, update_last_word_unlocks turns them into unlock bytes, and unlocked() reads
 * those back as card numbers.
 */
#include "velk/core/session/score.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "velk/base/byte_reader.hpp"

namespace velk::core::score_tests {
namespace {

using formats::SPELL_ATTEMPTS;
using formats::SPELL_CAPTURES;
using formats::SPELL_MODE_PRACTICE;
using formats::SPELL_MODE_STORY;
using formats::SPELL_VALUE_ALL;

// Arguments come as shot type, then difficulty, but in the record the difficulty is byte 21 and
// the shot type byte 20.
HighScoreRecord entry(std::uint32_t score, std::uint8_t shot, std::uint8_t difficulty, std::uint8_t tag = 0) {
  HighScoreRecord r = new_hscr_chunk();
  set_high_score_entry(r, score, shot, difficulty, 3, {'P', 'L', 'A', 'Y', 'E', 'R', ' ', ' '}, "01/02");
  r[100] = tag;  // tells equal scores apart
  return r;
}

std::vector<std::uint32_t> scores(std::span<const HighScoreRecord> list) {
  std::vector<std::uint32_t> out;
  for (const auto& r : list) out.push_back(high_score_value(r));
  return out;
}

TEST(HighScores, EmptyListGivesTenDummies) {
  const auto table = high_score_table({}, 4, 2);
  ASSERT_EQ(table.size(), 10u);
  // Dummies fall in steps of 10000, so a real score needs at least 10000 to enter an otherwise
  // empty table.
  EXPECT_EQ(scores(table), (std::vector<std::uint32_t>{100000, 90000, 80000, 70000, 60000, 50000, 40000, 30000, 20000, 10000}));
  EXPECT_TRUE(is_dummy(table[0]));
  EXPECT_EQ(table[9][21], 2);
  EXPECT_EQ(table[9][358], 1);
  EXPECT_EQ(high_score_name(table[3]), "--------");
  EXPECT_EQ(high_score_date(table[3]), "--/--");
}

TEST(HighScores, InsertRanksAboveEqualScores) {
  std::vector<HighScoreRecord> list;
  // 10000 ties the last dummy and goes ahead of it; 9999 ranks eleventh.
  EXPECT_TRUE(insert_high_score(list, entry(10000, 0, 0)));
  // The list stores real entries only; dummies appear when a table is built from it.
  EXPECT_EQ(high_score_table(list, 0, 0)[9], list[0]);
  EXPECT_FALSE(insert_high_score(list, entry(9999, 0, 0)));
  EXPECT_EQ(list.size(), 1u);

  // Of two equal scores the later one ranks first.
  EXPECT_TRUE(insert_high_score(list, entry(55000, 0, 0, 1)));
  // Five dummies, 100000 to 60000, rank above, so the two entries take places 5 and 6 with the
  // later one first.
  EXPECT_TRUE(insert_high_score(list, entry(55000, 0, 0, 2)));
  const auto table = high_score_table(list, 0, 0);
  EXPECT_EQ(table[5][100], 2);
  EXPECT_EQ(table[6][100], 1);
  EXPECT_TRUE(is_dummy(table[7]));  // the 50000 dummy
  // The 10000 entry was pushed out of the ten.
  EXPECT_EQ(list.size(), 2u);

  // Other pairs are kept, and the list is grouped by difficulty, then shot type.
  EXPECT_TRUE(insert_high_score(list, entry(20000, 3, 0)));
  EXPECT_TRUE(insert_high_score(list, entry(30000, 1, 2)));
  EXPECT_TRUE(insert_high_score(list, entry(40000, 0, 2)));
  std::vector<std::pair<int, int>> pairs;
  for (const auto& r : list) pairs.emplace_back(r[21], r[20]);
  // Each pair is difficulty, then shot type; the last two were inserted in the opposite order.
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}, {0, 3}, {2, 0}, {2, 1}}));
  EXPECT_EQ(scores(list)[0], 55000u);
}

TEST(HighScores, RegroupKeepsTheTenBestOfEachPair) {
  std::vector<HighScoreRecord> list;
  // Twelve scores of one pair, unsorted. With the extra 300000 below they make thirteen, so three
  // must go: 120000, 110000 and 5.
  const std::uint32_t pair_a[] = {500000, 5, 120000, 300000, 150000, 700000, 250000, 110000, 600000, 400000, 130000, 200000};
  for (std::size_t i = 0; i < std::size(pair_a); ++i) {
    list.push_back(entry(pair_a[i], 7, 3, static_cast<std::uint8_t>(i)));
    // An entry of another pair in the middle, so regrouping has to gather a split group. Its 80000
    // comes first because difficulty 1 sorts before 3.
    if (i == 4) list.push_back(entry(80000, 2, 1));
  }
  list.push_back(entry(300000, 7, 3, 99));  // equal to an earlier one: ranks above it
  regroup_high_scores(list);
  EXPECT_EQ(scores(list), (std::vector<std::uint32_t>{80000, 700000, 600000, 500000, 400000, 300000, 300000, 250000,
                                                      200000, 150000, 130000}));
  // Tag 99 is the later 300000 and tag 3 the earlier one, the fourth value of pair_a.
  EXPECT_EQ(list[5][100], 99);
  EXPECT_EQ(list[6][100], 3);
}

TEST(HighScores, EntryTexts) {
  HighScoreRecord r = entry(1, 0, 0);
  EXPECT_EQ(high_score_name(r), "PLAYER  ");
  EXPECT_EQ(high_score_date(r), "01/02");
  EXPECT_EQ(r[22], 3);
  // A file's record may fill byte 31 too; bytes from 0x80 read as Latin-1.
  std::fill(r.begin() + 23, r.begin() + 32, 'A');
  // 0xE9 is a single byte in the record but becomes two bytes, C3 A9, in UTF-8.
  r[24] = 0xE9;
  r[37] = '9';
  // The name ends at byte 31 even without a zero there. The literal is split because A is a hex
  // digit and would otherwise be read as part of the escape.
  EXPECT_EQ(high_score_name(r), "A\xC3\xA9""AAAAAAA");
  // The date starts at byte 32, so byte 37 is its sixth character.
  EXPECT_EQ(high_score_date(r), "01/029");
  EXPECT_EQ(first_flagged_entry(std::vector{entry(1, 0, 0)}), std::nullopt);
  // A nonzero byte 9 marks an entry; the search gives its index in the list, or nothing when no
  // entry is marked.
  r[9] = 1;
  EXPECT_EQ(first_flagged_entry(std::vector{entry(1, 0, 0), r}), 1u);
}

TEST(SpellCards, DifficultyTable) {
  const std::pair<std::size_t, int> goldens[] = {{0, 2},   {1, 3},   {2, 0},   {3, 1},   {10, 1},  {12, 3},
                                                 {13, 0},  {29, 1},  {116, 1}, {119, 0}, {190, 3}, {191, 4},
                                                 {204, 4}, {205, 5}, {221, 5}};
  for (const auto& [card, d] : goldens) EXPECT_EQ(spell_card_difficulty(card), d) << card;
  // The five difficulties hold 42 + 49 + 50 + 50 + 14 = 205 cards; with the 17 cards from 205 to
  // 221 that makes all 222.
  EXPECT_EQ(spell_cards_for_difficulty(0).size(), 42u);
  const auto normal = spell_cards_for_difficulty(1);
  ASSERT_EQ(normal.size(), 49u);
  EXPECT_EQ(normal.front(), 3);
  EXPECT_EQ(normal[1], 7);
  EXPECT_EQ(normal.back(), 188);
  EXPECT_EQ(spell_cards_for_difficulty(2).size(), 50u);
  EXPECT_EQ(spell_cards_for_difficulty(3).size(), 50u);
  const auto extra = spell_cards_for_difficulty(4);
  ASSERT_EQ(extra.size(), 14u);
  EXPECT_EQ(extra.front(), 191);
  EXPECT_EQ(extra.back(), 204);
  // From 5 upwards the list is not filtered: 5 gives every card, not just the 17 whose own
  // difficulty is 5.
  for (const std::uint8_t d : {5, 6, 255}) EXPECT_EQ(spell_cards_for_difficulty(d).size(), 222u) << int(d);
}

struct World {
  ScoreData score;
  std::array<ClearRecord, formats::CLEAR_RECORD_COUNT> clears{};
  // Sets the counter to 1 rather than adding, because the rules here ask how many cards have a
  // count, not how high it is.
  void count(std::size_t card, std::size_t mode, std::size_t group, std::size_t value = SPELL_VALUE_ALL) {
    score.spell_cards[card].counters[mode][group][value] = 1;
  }
  // Marks an ending without continues for the first shot types, so the number of shot types is the
  // number of endings.
  void ending(std::size_t shots, std::size_t difficulty) {
    for (std::size_t s = 0; s < shots; ++s) clears[s].no_continue[difficulty] |= 0x4000;
  }
};

// Reads the unlock bytes as a set of card numbers. Byte k must hold 0 or 205 + k, so a card stored
// in the wrong place fails here even if the set looks right.
std::set<int> unlocked(const World& w) {
  std::set<int> out;
  for (std::size_t k = 0; k < w.score.last_word_unlocks.size(); ++k)
    if (w.score.last_word_unlocks[k] != 0) {
      EXPECT_EQ(w.score.last_word_unlocks[k], 205 + k);
      out.insert(static_cast<int>(205 + k));
    }
  return out;
}

TEST(LastWords, EachRule) {
  // The cards behind Last Words 210 and 219, which need 15 and 30 practice captures among these
  // 43.
  const std::array<std::uint16_t, 43> t2 = {10,  11,  12,  29,  30,  31,  51,  52,  53,  74,  75,  76,  97,  98,  99,
                                            116, 117, 118, 143, 144, 145, 146, 171, 172, 173, 174, 175, 176, 177, 178,
                                            179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 204};
  struct Case {
    const char* rule;
    std::function<void(World&)> setup;
    std::set<int> cards;
  };
  // Each case lists every card it unlocks, so a rule that fires too early fails as well. Story
  // captures of cards 0 to 119 include 18 of the list, yet 210 stays locked: the list counts
  // practice only. Six endings on difficulty 1 include shot type 4 but not 215, which its ending
  // on Hard gives.
  const Case cases[] = {
      {"nothing", [](World&) {}, {}},
      {"two endings", [](World& w) { w.ending(2, 3); }, {205}},
      {"three endings", [](World& w) { w.ending(3, 0); }, {205, 206}},
      {"six endings", [](World& w) { w.ending(6, 1); }, {205, 206, 208, 217}},
      {"endings on Extra do not count", [](World& w) { w.ending(6, 4); }, {}},
      {"fifty practice captures", [](World& w) { for (int n = 0; n < 50; ++n) w.count(n, SPELL_MODE_PRACTICE, SPELL_CAPTURES); }, {207}},
      // Cards 100..219 include card 137 and 28 cards of the list.
      {"120 practice captures", [](World& w) { for (int n = 100; n < 220; ++n) w.count(n, SPELL_MODE_PRACTICE, SPELL_CAPTURES); }, {207, 209, 210, 216}},
      {"story captures are no practice captures", [](World& w) { for (int n = 0; n < 120; ++n) w.count(n, SPELL_MODE_STORY, SPELL_CAPTURES); }, {}},
      {"card 137 captured", [](World& w) { w.count(137, SPELL_MODE_STORY, SPELL_CAPTURES); }, {209}},
      {"15 of the list", [&](World& w) { for (int i = 0; i < 15; ++i) w.count(t2[i], SPELL_MODE_PRACTICE, SPELL_CAPTURES); }, {210}},
      {"30 of the list", [&](World& w) { for (int i = 13; i < 43; ++i) w.count(t2[i], SPELL_MODE_PRACTICE, SPELL_CAPTURES); }, {210, 219}},
      {"195 and 145 captured, 204 tried",
       [](World& w) {
         // The two captures are in different modes, because this rule accepts either.
         w.count(195, SPELL_MODE_STORY, SPELL_CAPTURES);
         w.count(145, SPELL_MODE_PRACTICE, SPELL_CAPTURES);
         // An attempt is enough for card 204. It has its own counter, which is why the 120
         // practice captures, covering 195, 145 and 204, do not unlock 211.
         w.count(204, SPELL_MODE_PRACTICE, SPELL_ATTEMPTS);
       },
       {211}},
      {"195 and 145 captured, 204 untried",
       [](World& w) {
         w.count(195, SPELL_MODE_STORY, SPELL_CAPTURES);
         w.count(145, SPELL_MODE_PRACTICE, SPELL_CAPTURES);
       },
       {}},
      {"208 to 210 tried", [](World& w) { for (int n : {208, 209, 210}) w.count(n, SPELL_MODE_STORY, SPELL_ATTEMPTS); }, {212}},
      {"205, 206, 207 and 211 tried", [](World& w) { for (int n : {205, 206, 207, 211}) w.count(n, SPELL_MODE_PRACTICE, SPELL_ATTEMPTS); }, {213}},
      {"every Normal card captured at value 6",
       [](World& w) {
         // Odd cards are captured in story mode and even ones in practice, so a card may be
         // captured in either mode; the value index must be the same 6 throughout.
         for (auto n : spell_cards_for_difficulty(1)) w.count(n, n % 2 ? SPELL_MODE_STORY : SPELL_MODE_PRACTICE, SPELL_CAPTURES, 6);
       },
       {214}},
      {"one Normal card missing at value 6",
       [](World& w) {
         // Card 188, the last Normal card, is captured at value 5 instead, and that single gap is
         // enough to fail the rule.
         for (auto n : spell_cards_for_difficulty(1)) w.count(n, SPELL_MODE_STORY, SPELL_CAPTURES, n == 188 ? 5 : 6);
       },
       {}},
      {"shot type 4's ending on Hard", [](World& w) { w.clears[4].no_continue[2] = 0x4000; }, {215}},
      {"shot type 4's ending in the cleared masks only", [](World& w) { w.clears[4].cleared[3] = 0x4000; }, {}},
      {"three Extra clears", [](World& w) { for (int s : {0, 5, 11}) w.clears[s].no_continue[4] = 0x0100; }, {218}},
      {"two Extra clears", [](World& w) { for (int s : {0, 5}) w.clears[s].no_continue[4] = 0x0100; }, {}},
      {"the thirteenth record", [](World& w) { w.clears[12].cleared[3] = 0x4001; }, {220}},
      {"every Last Word tried", [](World& w) { for (int n = 205; n <= 220; ++n) w.count(n, SPELL_MODE_STORY, SPELL_ATTEMPTS); }, {212, 213, 221}},
      {"a rule that fails keeps its byte", [](World& w) { w.score.last_word_unlocks[4] = 209; }, {209}},
      {"a short card list holds no card rule",
       [](World& w) {
         w.count(137, SPELL_MODE_STORY, SPELL_CAPTURES);
         // Card 137 was captured but no longer has a record; a rule whose card lies past the end
         // of the list does not hold, and nothing is read out of range.
         w.score.spell_cards.resize(100);
       },
       {}},
  };
  for (const auto& c : cases) {
    // A new World for each case, because unlock bytes are set but not cleared and would carry
    // over.
    World w;
    c.setup(w);
    update_last_word_unlocks(w.score, w.clears);
    EXPECT_EQ(unlocked(w), c.cards) << c.rule;
  }
}

TEST(CopySpellRecords, RestoresTheSnapshotWhenThereIsOne) {
  ScoreData s;
  s.spell_cards[3].has_data = 1;
  // Without a snapshot the records stay as they are.
  copy_spell_records(s, std::nullopt);
  EXPECT_EQ(s.spell_cards[3].has_data, 1);
  std::vector<SpellCardRecord> snapshot(formats::SPELL_CARD_COUNT);
  snapshot[7].counters[0][1][2] = 5;
  copy_spell_records(s, snapshot);
  // The whole list is replaced, so the mark on card 3 is gone, not merged with the snapshot.
  EXPECT_EQ(s.spell_cards, snapshot);
}

}  // namespace
}  // namespace velk::core::score_tests
