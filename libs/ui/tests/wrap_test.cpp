// Line breaking on a tiny hand-weighted model (every boundary it proposes is
// known), and the real Japanese model against the reference parser.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "velk/base/text.hpp"
#include "velk/ui/wrap.hpp"

namespace velk::ui {
namespace {

using Segs = std::vector<std::string_view>;

// Proposes a boundary before カ, 。, っ and c, and after 「; nothing else (the
// never-seen 無 keeps the base score at -5).
const PhraseModel& tiny() {
  // A boundary needs 2 * sum > total. The weights add up to 4000 + 1000 - 4990 = 10, so one hit of
  // 1000 passes and a sum of 0 does not. Without the 無 entry the total would be 5000, and a single
  // hit would fail (2000 - 5000 < 0). New test texts must therefore not contain 無, and a new
  // weight has to be balanced here.
  static const PhraseModel m = *PhraseModel::from_json(R"({
    "UW4": {"カ": 1000, "。": 1000, "っ": 1000, "c": 1000},
    "UW3": {"「": 1000},
    "UW6": {"無": -4990}
  })");
  return m;
}

TEST(SplitPhrases, KeepsWordsWholeAndAppliesTheLineStartAndEndRules) {
  struct Case {
    const char* text;
    Segs want;
  };
  // In "あ。カ" the model proposes both inner boundaries and the line-start rule removes the first.
  // In "「カ" both the 「 and the カ weight speak for a break, and the line-end rule still refuses it.
  const Case cases[] = {
      {"", {}},
      {"ab  cd", {"ab  ", "cd"}},
      {"  ab", {"  ", "ab"}},
      {"a )", {"a )"}},                     // ')' may not start a line
      {"a (b", {"a ", "(b"}},
      {"あカい", {"あ", "カい"}},
      {"あ。カ", {"あ。", "カ"}},             // no break before 。
      {"「カ", {"「カ"}},                     // none after 「
      {"あっカ", {"あっ", "カ"}},             // none before a small kana
      {"カ カ", {"カ ", "カ"}},               // one-character runs ask no model
      {"abcd", {"abcd"}},                   // a Latin word is never asked
      {"あbcd", {"あb", "cd"}},              // glued to CJK text the model sees the letters
      {"x\u3000カ", {"x\u3000", "カ"}},      // the ideographic space is whitespace
  };
  for (const Case& c : cases) EXPECT_EQ(split_phrases(c.text, tiny()), c.want) << c.text;
  EXPECT_EQ(wrap_lines("ab  cd", tiny()), (Segs{"ab", "cd"}));
  // The leading spaces form a segment of their own, which is trimmed to an empty slice but keeps
  // its place. The no-break space counts as whitespace and is trimmed too.
  EXPECT_EQ(wrap_lines("  ab\u00a0", tiny()), (Segs{"", "ab"}));
  EXPECT_TRUE(wrap_lines("", tiny()).empty());
}

TEST(CanBreakAt, ChecksTheCharactersOnBothSides) {
  struct Case {
    std::string_view text;
    std::size_t pos;
    bool want;
  };
  // Offsets are bytes, and each kana or bracket here takes three, so 3 is the boundary after the
  // first character. "…" may not start a line, yet offset 0 is allowed because the ends of the
  // text are accepted before any character is looked at.
  const Case cases[] = {{"ab", 0, true},       {"ab", 2, true},      {"ab", 1, true},     {"a)", 1, false},
                        {"(b", 1, false},      {"あ」", 3, false},    {"『あ", 3, false},   {"あ%", 3, false},
                        {"あい", 3, true},     {"\u2026", 0, true}};
  for (const Case& c : cases) EXPECT_EQ(can_break_at(c.text, c.pos), c.want) << c.text << " @" << c.pos;
}

TEST(InsertPhraseBreaks, MarksBreaksBetweenPhrasesOnly) {
  struct Case {
    const char* text;
    const char* want;
  };
  // U+2060 marks the places inside a phrase and U+200B those between phrases. In "あカ いカ" the
  // segments are "あ", "カ ", "い" and "カ": the space ends the second one, so neither mark is written
  // around it.
  const Case cases[] = {
      {"", ""},
      {"Wait\u2026 what", "Wait... what"},
      {"Plain text", "Plain text"},
      {"あいカ", "あ\u2060い\u200Bカ"},
      {"あ\u2026カ", "あ\u2060\u2026\u200Bカ"},  // Japanese keeps its ellipsis
      {"あカ いカ", "あ\u200Bカ い\u200Bカ"},   // nothing after a space, nothing next to it
  };
  for (const Case& c : cases) EXPECT_EQ(insert_phrase_breaks(c.text, tiny()), c.want) << c.text;
}

TEST(PhraseModel, RefusesMalformedModels) {
  EXPECT_FALSE(PhraseModel::from_json("[1, 2]").has_value());
  EXPECT_FALSE(PhraseModel::from_json("{\"UW1\": {\"a\": 0.5}}").has_value());
  EXPECT_FALSE(PhraseModel::from_json("{not json").has_value());
  // An empty object is a valid model: the total and each sum are 0, and 0 > 0 is false, so it
  // proposes no boundary.
  EXPECT_TRUE(PhraseModel::from_json("{}")->boundaries(U"あいう").empty());
}

// The reference parser of the model's own package, run by node.
std::vector<std::vector<std::string>> reference_phrases(const std::vector<std::string>& sentences) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const fs::path dir = fs::temp_directory_path() / ("velk-budoux-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before node reads it.
  std::ofstream(dir / "in.json") << nlohmann::json(sentences).dump();
  // Under node, argv[2] is the first argument after the script: the package directory, followed by
  // the input file. The command below must keep that order.
  std::ofstream(dir / "peer.js") << "const pkg = process.argv[2];\n"
                                    "const { Parser } = require(pkg + '/dist/parser.js');\n"
                                    "const { model } = require(pkg + '/dist/data/models/ja.js');\n"
                                    "const p = new Parser(model);\n"
                                    "const input = JSON.parse(require('fs').readFileSync(process.argv[3], 'utf8'));\n"
                                    "process.stdout.write(JSON.stringify(input.map((s) => p.parse(s))));\n";
  // VELK_BUDOUX_PACKAGE has to be a string literal, because it is joined to the literals on both
  // sides at compile time. The single quotes let the paths contain spaces.
  const std::string cmd = "node '" + (dir / "peer.js").string() + "' '" VELK_BUDOUX_PACKAGE "' '" +
                          (dir / "in.json").string() + "' > '" + (dir / "out.json").string() + "'";
  const int rc = std::system(cmd.c_str());
  std::vector<std::vector<std::string>> out;
  // After a failed run out stays empty, which the caller notices by comparing the sizes.
  if (rc == 0) {
    std::ifstream in(dir / "out.json");
    std::stringstream ss;
    ss << in.rdbuf();
    out = nlohmann::json::parse(ss.str()).get<std::vector<std::vector<std::string>>>();
  }
  fs::remove_all(dir);
  return out;
}

TEST(PhraseModel, JapanesePhrasesEqualTheReferenceParsers) {
  // Without node there is nothing to compare with, so the test is skipped instead of failing.
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> sentences = {
      "今日は天気です。",
      "私はその人を常に先生と呼んでいた。",
      "設定を保存しました",
      "ゲームフォルダが見つかりません。パスを確認してください。",
      "「はい」と答えた。",
      "画面の明るさを調整します",
      "キーボードまたはゲームパッドで操作できます",
      "リプレイを保存しますか？",
      "VELK_FONTで日本語フォントを指定できます",
      "１２３４５６",
      "あ",
      "東京特許許可局",
      "ちょっと待ってください…",
      "音量：１００％",
      "漢字とひらがなとカタカナ、そしてEnglishが混ざった文章です。",
  };
  const auto want = reference_phrases(sentences);
  // This has to be fatal: the loop below indexes want by sentence.
  ASSERT_EQ(want.size(), sentences.size()) << "the reference parser did not run";
  // The model is asked directly, not through split_phrases, whose line-start and line-end rules
  // would merge phrases that the reference parser keeps apart.
  const PhraseModel& model = PhraseModel::japanese();
  for (std::size_t k = 0; k < sentences.size(); ++k) {
    const std::string& s = sentences[k];
    std::u32string run;
    std::vector<std::size_t> offsets;
    for (std::size_t pos = 0; pos < s.size();) {
      offsets.push_back(pos);
      run.push_back(base::utf8_next(s, pos));
    }
    // With the end offset added, offsets[start] exists even for an empty sentence.
    offsets.push_back(s.size());
    std::vector<std::string> got;
    std::size_t start = 0;
    // start and i are character indices; offsets converts them into the byte range that substr
    // needs. The piece after the last boundary is added behind the loop, so "あ", which has no
    // boundary, still gives one phrase.
    for (std::size_t i : model.boundaries(run)) {
      got.push_back(s.substr(offsets[start], offsets[i] - offsets[start]));
      start = i;
    }
    got.push_back(s.substr(offsets[start]));
    EXPECT_EQ(got, want[k]) << s;
  }
}

TEST(SplitPhrases, TheRealModelSplitsJapaneseButNotLatinText) {
  EXPECT_EQ(split_phrases("Two  words"), (Segs{"Two  ", "words"}));
  const auto segs = split_phrases("私はその人を常に先生と呼んでいた。");
  EXPECT_GE(segs.size(), 3u);
  std::string joined;
  for (auto s : segs) joined += s;
  // Joining the segments must give back the sentence, so no byte is lost or repeated between two
  // slices.
  EXPECT_EQ(joined, "私はその人を常に先生と呼んでいた。");
  // "。" takes three bytes in UTF-8, so this compares the first character of the last segment,
  // which the line-start rule keeps from being a full stop.
  EXPECT_NE(segs.back().substr(0, 3), "。");
}

}  // namespace
}  // namespace velk::ui
