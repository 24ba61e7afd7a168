/*
 * Checks the score.dat reader and writer on files built in memory. Some tests fill a ScoreData,
 * encode it and compare what parsing gives back; others assemble raw chunks with cat and
 * score_chunk, so that they can break rules the encoder would keep. Parsing checks a file's
 * version record against a version list, so the tests that expect success make their data from the
 * same list they parse with.
 */
#include "velk/formats/scoredat.hpp"

#include <gtest/gtest.h>

#include <string>

#include "velk/base/byte_reader.hpp"
#include "velk/testing/scoredat_writer.hpp"
#include "velk/testing/version_list_writer.hpp"

namespace velk::formats::scoredat_tests {
namespace {

using testing::Bytes;
using testing::score_chunk;
using testing::ScoreDatKnobs;
using testing::write_score_dat_chunks;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A body without this chunk is refused with no_header_chunk, so inputs that aim at another rule of
// the chunk walk carry it.
const Bytes VKSK = score_chunk("VKSK", 1, {});

// Builds a whole raw record, header included: the chunk header fills bytes 0 to 11, so the score
// lands at offset 12. The size of 360 in the header matches the length of the record itself.
HighScoreRecord hscr(std::uint32_t score, std::uint8_t shot, std::uint8_t difficulty) {
  HighScoreRecord r{};
  const auto h = score_chunk_header("HSCR", 360, 4);
  std::copy(h.begin(), h.end(), r.begin());
  base::store_u32(&r[12], score);
  r[20] = shot;
  r[21] = difficulty;
  return r;
}

// Puts values at the edges of the tables: card 221, practice 11 and clear 12 are the highest
// indexes a file may name, as ChunkWalkRules shows 222, 12 and 13 being dropped.
ScoreData filled_record(std::optional<std::string_view> list) {
  ScoreData d = ScoreData::make_default(list);
  d.high_scores = {hscr(5000, 0, 1), hscr(7000, 3, 1), hscr(100, 3, 1)};
  SpellCardRecord& card = d.spell_cards[137];
  const char name[] = "A card";
  std::copy(name, name + sizeof name, card.name.begin());
  card.second_name[0] = 'b';
  card.practice_name[0] = 'c';
  card.practice_second_name[63] = 'd';
  card.counters[SPELL_MODE_PRACTICE][SPELL_CAPTURES][SPELL_VALUE_ALL] = 3;
  card.counters[SPELL_MODE_STORY][SPELL_BEST_BONUS][4] = -7;
  card.difficulty = 2;
  // The check byte covers the name and the counters, so it is taken after both are set. An edit to
  // either one after this line would leave it stale.
  card.name_sum = spell_record_checksum(card);
  card.has_data = 1;
  // A card with nothing but its flag must survive as well, though its other fields are all
  // defaults.
  d.spell_cards[221].has_data = 1;
  d.practice[11].present = 1;
  d.practice[11].best_scores[8][4] = 999'999'999;
  d.practice[11].games[0][0] = 3;
  d.clears[12].cleared[3] = 0x4000;
  d.clears[4].no_continue[2] = 0xC001;
  d.clears[4].ending_skippable = 1;
  d.last_name = {{'A', 'K', 'I', ' ', ' ', ' ', ' ', ' '}, 42};
  d.last_word_unlocks[16] = 221;
  d.play_status.total_time = {1, 2, 3, 4};
  d.play_status.counters[6][16] = 999'999;
  d.play_status.flags[31] = 1;
  return d;
}

TEST(ScoreDat, RoundTrip) {
  const std::string list = testing::sample_version_list();
  ScoreData d = filled_record(list);
  // Records without their flag are not written and come back as defaults.
  d.spell_cards[5].name[0] = 'x';
  d.practice[2].games[1][1] = 9;
  const auto parsed = parse_score_dat(encode_score_dat(d, 0x12, 0x34), list);
  ASSERT_TRUE(parsed) << parsed.error().display();
  // Reset after encoding, so that d now describes what the file can hold.
  d.spell_cards[5] = {};
  d.practice[2] = {};
  EXPECT_EQ(*parsed, d);
  // A loaded card keeps its check byte over name and counters, so its next
  // declaration keeps its history.
  EXPECT_EQ(spell_record_checksum(parsed->spell_cards[137]), parsed->spell_cards[137].name_sum);
}

// A new file has to take its version record from the list it will later be loaded with, or the
// next load fails the version check.
TEST(ScoreDat, NewFileFromTheVersionListPassesItsOwnCheck) {
  const std::string list = testing::sample_version_list();
  const ScoreData fresh = ScoreData::make_default(list);
  const auto reloaded = parse_score_dat(encode_score_dat(fresh, 1, 2), list);
  ASSERT_TRUE(reloaded) << reloaded.error().display();
  EXPECT_EQ(reloaded->version, current_version_record(list));
  // The built-in pair is no line of that list: such a file would be refused.
  const auto builtin = parse_score_dat(encode_score_dat(ScoreData{}, 1, 2), list);
  ASSERT_FALSE(builtin);
  EXPECT_EQ(builtin.error(), ScoreDatError::exe_check());
}

// Each row holds the expected error value and its displayed text separately, so a changed message
// is caught even when the value still matches.
TEST(ScoreDat, ErrorValues) {
  const std::string list = testing::sample_version_list();
  const Bytes good = cat({VKSK, score_chunk("FLSP", 1, Bytes(20, 0))});
  ScoreDatKnobs bad_sum;
  bad_sum.checksum = 1;
  bad_sum.format_version = 2;  // the checksum is tested first
  ScoreDatKnobs header28;
  header28.header_size = 27;
  ScoreDatKnobs version2;
  version2.format_version = 2;
  ScoreDatKnobs huge;
  // The body itself stays small. The declared size alone is over the cap, by one byte.
  huge.decoded_size = SCORE_DAT_MAX_DECODED + 1;
  // The version chunk comes last, so losing one byte makes it end past the body. That is reported
  // as a failed version check, unlike the overlong LSNM chunk in ChunkWalkRules, which ends the
  // walk without an error.
  Bytes vrsm_cut = cat({VKSK, testing::score_version_chunk("0100d", 1, 2)});
  vrsm_cut.resize(vrsm_cut.size() - 1);

  struct Case {
    const char* rule;
    Bytes file;
    ScoreDatError error;
    std::string text;
  };
  // A chunk of size 0 has to be an error, because a walk that steps forward by the chunk size
  // would never leave it. The 11-byte body is one byte short of a chunk header, so no VKSK can be
  // found in it.
  const Case cases[] = {
      {"27 bytes", Bytes(27, 0), ScoreDatError::too_small(), "score.dat too small"},
      {"checksum before header", write_score_dat_chunks(good, bad_sum), ScoreDatError::checksum(), "score.dat checksum"},
      {"header size 27", write_score_dat_chunks(good, header28), ScoreDatError::header(), "score.dat header"},
      {"format version 2", write_score_dat_chunks(good, version2), ScoreDatError::header(), "score.dat header"},
      {"decoded size over the cap", write_score_dat_chunks(good, huge), ScoreDatError::header(), "score.dat header"},
      {"a version the list lacks", write_score_dat_chunks(cat({VKSK, testing::score_version_chunk("0100d", 1, 2)})),
       ScoreDatError::exe_check(), "score.dat exesumcheck error"},
      {"a version chunk cut short", write_score_dat_chunks(vrsm_cut), ScoreDatError::exe_check(),
       "score.dat exesumcheck error"},
      {"a chunk of size 0", write_score_dat_chunks(cat({VKSK, score_chunk("FLSP", 1, Bytes(20, 0), 0)})),
       ScoreDatError::empty_chunk(), "score.dat: empty chunk"},
      {"a body under 12 bytes", write_score_dat_chunks(Bytes(11, 0)), ScoreDatError::no_header_chunk(),
       "score.dat: no VKSK chunk"},
      {"no VKSK chunk", write_score_dat_chunks(score_chunk("FLSP", 1, Bytes(20, 0))), ScoreDatError::no_header_chunk(),
       "score.dat: no VKSK chunk"},
      {"VKSK of another version", write_score_dat_chunks(score_chunk("VKSK", 2, {})), ScoreDatError::no_header_chunk(),
       "score.dat: no VKSK chunk"},
  };
  for (const auto& c : cases) {
    const auto r = parse_score_dat(c.file, std::string_view(list));
    ASSERT_FALSE(r) << c.rule;
    EXPECT_EQ(r.error(), c.error) << c.rule;
    EXPECT_EQ(r.error().display(), c.text) << c.rule;
  }
}

// Covers oddities that must not fail the parse. A dropped chunk leaves the defaults in place, so
// the expected data is the default plus the few records that are accepted. VKSK stands late in the
// body on purpose: it has to be present, not first.
TEST(ScoreDat, ChunkWalkRules) {
  const std::string list = testing::sample_version_list();
  Bytes clrd13(24, 0);
  clrd13[21] = 13;  // index byte at chunk offset 33
  clrd13[0] = 7;
  // The fill of 5 would show in the comparison if the record were stored. Its index sits at body
  // offset 360, and 12 is one past the last practice slot.
  Bytes pscr12(364, 5);
  pscr12[360] = 12;
  Bytes catk222(544, 0);
  base::store_u16(&catk222[0], 222);
  // The chunk's version byte is at offset 8. With 2 there the walk passes over it, and the debug
  // record that follows is the one that is kept.
  Bytes vrsm2 = testing::score_version_chunk("zzzzz", 1, 2);
  vrsm2[8] = 2;
  // A longer HSCR chunk is accepted and keeps its first 360 bytes.
  const HighScoreRecord a = hscr(1, 2, 3);
  Bytes long_hscr(a.begin(), a.end());
  long_hscr.resize(400, 0xEE);
  // The size field has to agree with the 400 bytes, or the walk would not land on the next record.
  base::store_u16(&long_hscr[4], 400);
  Bytes flsp(20, 0);
  flsp[0] = 205;
  const Bytes chunks = cat({score_chunk("CLRD", 4, clrd13), score_chunk("PSCR", 2, pscr12),
                            score_chunk("CATK", 3, catk222), vrsm2, testing::score_version_chunk("debug", 9, 9),
                            long_hscr, Bytes(a.begin(), a.end()), VKSK, score_chunk("FLSP", 1, flsp),
                            // Runs past the end: the walk stops, the record stands.
                            score_chunk("LSNM", 1, Bytes(12, 'x'), 200)});
  const auto r = parse_score_dat(write_score_dat_chunks(chunks), std::string_view(list));
  ASSERT_TRUE(r) << r.error().display();
  ScoreData expected = ScoreData::make_default(list);
  expected.version.name = {'d', 'e', 'b', 'u', 'g', 0, 0, 0};
  expected.version.exe_size = 9;
  expected.version.exe_checksum = 9;
  // The record is kept as read, so its size field still says 400. That is why the expectation is
  // copied from long_hscr and not from a.
  HighScoreRecord kept{};
  std::copy_n(long_hscr.begin(), 360, kept.begin());
  expected.high_scores = {kept, a};
  expected.last_word_unlocks[0] = 205;
  EXPECT_EQ(*r, expected);

  // Written back, the long record's size fields say 360, so what follows it
  // is still found.
  const auto again = parse_score_dat(encode_score_dat(*r, 0, 0), std::string_view(list));
  ASSERT_TRUE(again) << again.error().display();
  // Only the count is compared, since the rewritten size makes the first record differ from the
  // one in r.
  EXPECT_EQ(again->high_scores.size(), 2u);
  EXPECT_EQ(again->last_word_unlocks[0], 205);
}

TEST(ScoreDat, SampleFileParses) {
  // The list is a temporary that lives until the end of this statement, so the view is valid for
  // the call but not after it.
  const auto r = parse_score_dat(testing::sample_score_dat(), std::string_view(testing::sample_version_list()));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->last_name.value, 7);
}

}  // namespace
}  // namespace velk::formats::scoredat_tests
