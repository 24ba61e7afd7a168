// The score text dump against a golden file, and its edge cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "velk/base/sjis.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/session/score_txt.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/game_folder_front_end.hpp"

namespace velk::core {
namespace {

// The fixed time text keeps the dump the same on every run, and decoding from Shift-JIS lets the
// searches below use ordinary Japanese literals.
std::string dump(const formats::ScoreData& d) {
  std::vector<std::uint8_t> out;
  write_score_txt(out, d, "24/03/07 09:05:01");
  return base::sjis_decode(std::string(out.begin(), out.end()));
}

TEST(ScoreTxt, TheSampleRecordMatchesTheGoldenFile) {
  std::vector<std::uint8_t> out;
  write_score_txt(out, testing::front_end_score_data(), "24/03/07 09:05:01");
  const auto golden = std::filesystem::path(velk::testing::source_dir()) / "libs/core/tests/data/score_txt_golden.txt";
  // Binary mode leaves CR LF pairs untouched, since the undecoded dump is compared byte for byte.
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  const std::vector<std::uint8_t> expected(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(out, expected);
}

TEST(ScoreTxt, EdgeCasesOfRecordsAndCards) {
  formats::ScoreData d = formats::ScoreData::make_default(std::nullopt);
  const std::string empty = dump(d);
  EXPECT_EQ(empty.find("難易度"), std::string::npos);
  EXPECT_NE(empty.find("スペルカード一覧 本編　練習\r\n# ===="), std::string::npos);  // no card met

  formats::HighScoreRecord rec = new_hscr_chunk();
  set_high_score_entry(rec, 12345, 3, 2, 12, {'Z', 0, 0, 0, 0, 0, 0, 0}, "01/02");
  rec[38] = 2;
  ASSERT_TRUE(insert_high_score(d.high_scores, rec));
  auto& full = d.spell_cards[7];
  full.has_data = 1;
  // Filling the whole array leaves no terminating zero, so the writer has to stop at 48 characters
  // by itself.
  full.name.fill('n');
  full.counters[1][1][12] = 1;  // met in practice only
  // Data and a name without a single count are not enough for a card to be listed.
  auto& unmet = d.spell_cards[8];
  unmet.has_data = 1;
  unmet.name[0] = 'u';
  const std::string text = dump(d);
  EXPECT_NE(text.find("難易度 Hard\r\n"), std::string::npos);
  EXPECT_NE(text.find("  No.10 \r\n    得点  123452\r\n"), std::string::npos);  // after nine dummies
  EXPECT_NE(text.find("    ステージ         12\r\n"), std::string::npos);
  // Index 7 prints as No.008. The practice count lands in the second pair, 0/  1, while the first
  // pair stays 0/  0.
  EXPECT_NE(text.find("No.008 " + std::string(48, 'n') + "   0/  0   0/  1  (Easy)"), std::string::npos);
  EXPECT_EQ(text.find("No.009 "), std::string::npos);
}

}  // namespace
}  // namespace velk::core
