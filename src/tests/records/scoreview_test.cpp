/*
 * Writes small archives and score files into temporary folders and checks what the score view
 * reads back. naming_ecl supplies the script and score_file the save, which travel from bytes to
 * card names and sorted rows. A card's name can come from a mounted pack, the scripts or the score
 * file, in that order of preference, and the sources hold different texts so that the winner
 * shows. The last test runs load_stats over a save folder and a game folder together, first
 * without a score file and then with one.
 */
#include "records/scoreview.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "velk/core/session/score.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/ecl_writer.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk {
namespace {

using testing::Bytes;

// The number is signed so that the card -1 can be declared too.
formats::SpellCardText card(std::int16_t n, std::string name) {
  formats::SpellCardText t;
  t.card_number = n;
  t.name = std::move(name);
  return t;
}

// Two subs: the first declares card 5 and two cards out of range, the second
// card 5 again and card 7 (in Shift-JIS), then a short declaration.
Bytes naming_ecl() {
  testing::EclSpec spec;
  testing::EclAssembler a;
  a.spell_card(0, card(5, "First")).spell_card(0, card(-1, "Minus")).spell_card(0, card(222, "Past")).end();
  spec.subs.push_back(a.take());
  testing::EclAssembler b;
  // The escapes keep the name in Shift-JIS whatever encoding this source is saved in; the first
  // test expects it back as the four characters of its own literal.
  b.spell_card(0, card(5, "Second")).spell_card(0, card(7, "\x83\x89\x83\x93\x83\x5e\x83\x93")).end();
  spec.subs.push_back(b.take());
  return testing::write_ecl(spec);
}

// Creates the parent folders first, and opens in binary so that no newline translation alters the
// bytes. The stream closes on return, so a reader called next finds the whole file.
void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(ScoreView, CardNamesFromTheScriptsKeepTheFirstDeclaration) {
  CardNameTable table;
  collect_card_names(naming_ecl(), table);
  EXPECT_EQ(table[5], "First");
  EXPECT_EQ(table[7], "ランタン");
  std::size_t named = 0;
  // An entry without a name is an empty optional, so has_value adds 0 or 1 to the count.
  for (const auto& n : table) named += n.has_value();
  EXPECT_EQ(named, 2u);  // -1 and 222 are ignored
  // Bytes that are no script add nothing; the walk over arbitrary bytes always ends.
  collect_card_names(Bytes{1, 2, 3}, table);
  EXPECT_EQ(named, 2u);
  // The extension matches in either case and must end the name after a dot, which drops "ecl" and
  // "x.ecl.txt". Names keep their spelling and order.
  EXPECT_EQ(collect_ecl_names({"ST01.ECL", "front.anm", "st02.ecl", "ecl", "x.ecl.txt"}),
            (std::vector<std::string>{"ST01.ECL", "st02.ecl"}));
}

TEST(ScoreView, TheNameTableReadsTheGameDataByItsOwnRules) {
  const Bytes ecl = naming_ecl();
  const std::vector<testing::ArchiveMember> members = {{"st01.ecl", ecl}};
  // make fills an empty game folder, and named says whether card 5 must have a name afterwards.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool named;
  };
  // The makers capture members by reference, so it has to outlive the loop that calls them. The
  // synthetic pack expects no name because it declares no card 5, not because it fails to open.
  const Case cases[] = {
      {"archive in capitals", [&](const auto& d) { write_file(d / "VELK.DAT", testing::write_archive(members)); }, true},
      {"the synthetic pack", [&](const auto& d) { write_file(d / "velk.pak", testing::game_data_pack()); }, false},
      {"a pack that fails to open: no fall-back",
       [&](const auto& d) {
         // A regular file called velk.pak settles the choice even when its bytes are no archive,
         // so the good velk.dat beside it must stay unread.
         write_file(d / "velk.pak", Bytes{'n', 'o', 'p', 'e'});
         write_file(d / "velk.dat", testing::write_archive(members));
       },
       false},
      {"a folder named velk.pak is passed over",
       [&](const auto& d) {
         std::filesystem::create_directories(d / "velk.pak");
         write_file(d / "velk.dat", testing::write_archive(members));
       },
       true},
      {"no game data", [](const auto&) {}, false},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that an archive written by one case is not found by the next.
    testing::TempDir dir;
    c.make(dir.path());
    const CardNameTable t = read_card_name_table(dir.path());
    EXPECT_EQ(t[5].has_value(), c.named) << c.name;
    if (c.named) {
      EXPECT_EQ(t[5], "First") << c.name;
    }
  }
  // The synthetic game data names its boss card.
  testing::TempDir dir;
  write_file(dir / "velk.pak", testing::game_data_pack());
  EXPECT_EQ(read_card_name_table(dir.path())[0], "Sample Sign \"Lantern Ring\"");
  EXPECT_FALSE(read_card_name_table({})[0]);  // no game folder
}

TEST(ScoreView, DisplayNameOrder) {
  CardNameTable table;
  table[5] = "script";
  formats::MountedPack pack;
  // The key carries the zero-based card number: spell/5/name belongs to the card whose number text
  // is "006".
  pack.texts["spell/5/name"] = "pack";
  pack.texts["spell/6/name"] = "pack six";
  // The field's text ends at its first zero byte, so the 'x' after it must not show up in "score".
  const std::array<std::uint8_t, 48> field{'s', 'c', 'o', 'r', 'e', 0, 'x'};
  const std::array<std::uint8_t, 48> empty{};
  EXPECT_EQ(card_display_name(5, &pack, table, field), "pack");
  EXPECT_EQ(card_display_name(5, nullptr, table, field), "script");
  EXPECT_EQ(card_display_name(6, nullptr, table, field), "score");
  EXPECT_EQ(card_display_name(6, &pack, table), "pack six");
  // A field that starts with a zero byte counts as no name rather than as an empty one.
  EXPECT_EQ(card_display_name(6, nullptr, table, empty), std::nullopt);
  // Card 300 lies past the end of the table, so the lookup has to check the range before it
  // indexes.
  EXPECT_EQ(card_display_name(300, nullptr, table, std::nullopt), std::nullopt);
}

TEST(ScoreView, SmallHelpers) {
  // Each row holds the cleared mask, the no-continue mask and the text. 0x8000 gives A, 0x4000
  // gives B, and a star marks a bit set in the second mask, which is enough by itself: 0 with
  // 0xC000 reads "A* B*". Other bits, such as 0x0001, are not shown.
  const std::tuple<std::uint16_t, std::uint16_t, const char*> clears[] = {
      {0x8000 | 0x4000, 0x8000, "A* B"}, {0, 0, "-"},           {0x4000, 0, "B"},
      {0, 0xC000, "A* B*"},              {0x0001, 0x0001, "-"}, {0x8000, 0x8000, "A*"},
  };
  for (const auto& [cleared, no_continue, text] : clears) EXPECT_EQ(clear_flags_text(cleared, no_continue), text);

  // The fields are attempts, captures and card number. Failures are attempts less captures, here
  // 3, 4, 3 and 3, so card 4 leads and the tie goes 1, 2, 9.
  std::vector<FailedCard> failed = {{3, 0, 9}, {5, 1, 4}, {4, 1, 2}, {6, 3, 1}};
  sort_failed_cards(failed);
  EXPECT_EQ(failed[0].card, 4);  // 4 failures
  EXPECT_EQ(failed[1].card, 1);  // 3 failures, lower number first
  EXPECT_EQ(failed[2].card, 2);
  EXPECT_EQ(failed[3].card, 9);

  EXPECT_EQ(card_number_text(0), "001");
  EXPECT_EQ(card_number_text(221), "222");
  // The shown number is one higher than the stored one, and the sum must be made in a type wider
  // than 16 bits or 65535 would wrap to 0.
  EXPECT_EQ(card_number_text(65535), "65536");

  std::vector<CardHistoryRow> rows(3);
  // The cards are 0, 2 and 4, so a row's position differs from its card number.
  for (std::uint16_t i = 0; i < 3; ++i) rows[i].card = static_cast<std::uint16_t>(i * 2);
  // A count is captures, then attempts, and prints as "1 / 5". The two filled columns differ so
  // that the column argument can be seen to matter.
  rows[0].game[12] = {1, 5};
  rows[0].game[3] = {1, 2};
  rows[1].practice[12] = {0, 3};  // attempted only in spell practice
  const std::vector<std::string> names = {"Zero", "", ""};
  const auto shown = card_history_rows(rows, names, 12, false, UiLanguage::English);
  ASSERT_EQ(shown.size(), 2u);  // card 4 was never attempted
  EXPECT_EQ(shown[0], (std::vector<std::string>{"001", "Zero", "1 / 5", "0 / 0"}));
  // An empty name is replaced by a text with the one-based number, so card 2 becomes "Card No. 3".
  EXPECT_EQ(shown[1], (std::vector<std::string>{"003", "Card No. 3", "0 / 0", "0 / 3"}));
  EXPECT_EQ(card_history_rows(rows, names, 3, false, UiLanguage::English)[0][2], "1 / 2");
  // With the flag set, the row without attempts is listed as well.
  EXPECT_EQ(card_history_rows(rows, names, 12, true, UiLanguage::English).size(), 3u);
}

// Encodes a score file whose records each exercise a rule of the view: tied scores, two groups, a
// stage of 99 and a negative counter.
Bytes score_file() {
  formats::ScoreData d = formats::ScoreData::make_default(std::nullopt);
  auto entry = [](std::uint32_t score, std::uint8_t shot, std::uint8_t diff, std::uint8_t stage, const char* name) {
    formats::HighScoreRecord r = core::new_hscr_chunk();
    std::array<std::uint8_t, 8> n{};
    // Copies at most eight characters and leaves the rest of the field zero.
    for (std::size_t i = 0; i < 8 && name[i]; ++i) n[i] = static_cast<std::uint8_t>(name[i]);
    core::set_high_score_entry(r, score, shot, diff, stage, n, "01/02");
    return r;
  };
  // The arguments run score, shot, difficulty, stage. The two 900s tie on purpose, and LOW is
  // listed first so that the view has to sort.
  d.high_scores = {entry(500, 0, 1, 3, "LOW"), entry(900, 0, 1, 99, "FIRST"), entry(900, 0, 1, 4, "SECOND"),
                   entry(100, 3, 0, 2, "EASY")};
  d.clears[2].no_continue[1] = 0x8000;  // CLRD bytes 12..21
  d.clears[2].cleared[1] = 0xC000;      // bytes 22..31
  auto& c = d.spell_cards[4];
  c.has_data = 1;
  c.name = {'S', 'c', 'o', 'r', 'e', 'd'};
  c.counters[formats::SPELL_MODE_STORY][formats::SPELL_ATTEMPTS][12] = 7;
  c.counters[formats::SPELL_MODE_STORY][formats::SPELL_CAPTURES][12] = -3;  // a broken counter reads as 0
  c.counters[formats::SPELL_MODE_PRACTICE][formats::SPELL_ATTEMPTS][2] = 4;
  // Computed last, from the record as filled in above; a later change to the record could leave
  // the sum stale.
  c.name_sum = formats::spell_record_checksum(c);
  return formats::encode_score_dat(d, 1, 2);
}

TEST(ScoreView, TheScoreFileAsAView) {
  testing::TempDir dir;
  write_file(dir / "score.dat", score_file());
  CardNameTable table;
  formats::MountedPack pack;
  pack.texts["spell/5/name"] = "From the pack";
  const ScorePart part = read_score_view(dir.path(), &pack, table);
  // The message is evaluated only when the assertion fails. That matters because std::get would
  // throw if the variant held a ScoreView.
  ASSERT_TRUE(std::holds_alternative<ScoreView>(part)) << std::get<std::string>(part);
  const ScoreView& v = std::get<ScoreView>(part);
  ASSERT_EQ(v.card_rows.size(), CARD_NAME_COUNT);
  // Neither the pack nor the table names card 4, so the score file's own name is used.
  EXPECT_EQ(v.card_rows[4].name, "Scored");
  EXPECT_EQ(v.card_rows[5].name, "From the pack");
  // The stored captures of -3 come out as 0, while the 7 attempts stay.
  EXPECT_EQ(v.card_rows[4].game[12], (CardCount{0, 7}));
  EXPECT_EQ(v.card_rows[4].practice[2], (CardCount{0, 4}));
  ASSERT_EQ(v.high_scores.size(), 2u);
  EXPECT_EQ(v.high_scores[0].difficulty, 0);  // (difficulty 0, shot 3) before (1, 0)
  EXPECT_EQ(v.high_scores[0].shot, 3);
  const auto& g = v.high_scores[1].rows;
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].name, "FIRST");  // equal scores keep their order
  EXPECT_EQ(g[1].name, "SECOND");
  // The view shows ten times the stored score, 900 becoming 9000.
  EXPECT_EQ(g[0].score, 9000u);
  EXPECT_EQ(g[0].stage, STAGE_ALL_CLEAR);
  EXPECT_EQ(g[2].date, "01/02");
  EXPECT_EQ(v.clears[2][1].no_continue, 0x8000);
  EXPECT_EQ(v.clears[2][1].cleared, 0xC000);
  EXPECT_EQ(clear_flags_text(v.clears[2][1].cleared, v.clears[2][1].no_continue), "A* B");

  // Missing, broken, and no save folder at all.
  testing::TempDir empty;
  const ScorePart missing = read_score_view(empty.path(), nullptr, table);
  EXPECT_EQ(std::get<std::string>(missing), (empty / "score.dat").string() + ": No such file or directory (os error 2)");
  write_file(empty / "score.dat", Bytes(64, 0x55));
  const std::string broken = std::get<std::string>(read_score_view(empty.path(), nullptr, table));
  // rfind from position 0 tests for a prefix. The reason after the colon is left open, but the
  // size check below requires that there is one.
  EXPECT_EQ(broken.rfind((empty / "score.dat").string() + ": ", 0), 0u) << broken;
  EXPECT_GT(broken.size(), (empty / "score.dat").string().size() + 2);
  // Without a save folder the result is still the string alternative, but empty, which tells it
  // apart from a failed read.
  EXPECT_EQ(std::get<std::string>(read_score_view(std::nullopt, nullptr, table)), "");
}

}  // namespace
}  // namespace velk

#include "settings/settings.hpp"

namespace velk {
namespace {

TEST(ScoreView, LoadStatsJoinsTheSummaryTheNamesAndTheScoreFile) {
  testing::TempDir save, game;
  write_file(game / "velk.dat", testing::write_archive(std::vector<testing::ArchiveMember>{{"st01.ecl", naming_ecl()}}));
  Settings s = Settings::built_in();
  s.set_by_key(SettingSource::CommandLine, "save_dir", save.path().string());
  s.set_by_key(SettingSource::CommandLine, "game_dir", game.path().string());
  // The pack names card 7, which the script names too, so "Translated" shows that the pack wins.
  const PackMounter mount = [](const Settings&) {
    formats::MountedPack p;
    p.texts["spell/7/name"] = "Translated";
    return std::optional<formats::MountedPack>(std::move(p));
  };
  {
    // The temporary stream is destroyed at the end of the statement, so the line is on disk before
    // load_stats reads it.
    std::ofstream(save / "stats.jsonl") << stats_event_line(stats::Start{PlayMode::Story, 0, 1, 0}, 5) << "\n";
  }
  // No score file yet: the names come from the pack and the scripts.
  StatsView v = load_stats(s, mount);
  EXPECT_EQ(v.summary.runs, 1u);
  ASSERT_EQ(v.card_names.size(), CARD_NAME_COUNT);
  EXPECT_EQ(v.card_names[5], "First");
  EXPECT_EQ(v.card_names[7], "Translated");
  // A card that no source names gets an empty string, which keeps the list at full length and
  // indexed by card number.
  EXPECT_EQ(v.card_names[4], "");
  EXPECT_NE(std::get<std::string>(v.score).find("score.dat: No such file"), std::string::npos);
  // With one, its card rows name the cards.
  write_file(save / "score.dat", score_file());
  // Loads everything again from disk. The score file adds the name of card 4 but does not displace
  // the names from the pack or the script.
  v = load_stats(s, mount);
  ASSERT_TRUE(std::holds_alternative<ScoreView>(v.score));
  EXPECT_EQ(v.card_names[4], "Scored");
  EXPECT_EQ(v.card_names[7], "Translated");
  EXPECT_EQ(v.card_names[5], "First");
}

}  // namespace
}  // namespace velk
