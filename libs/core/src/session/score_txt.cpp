// The score text dump.
#include "velk/core/session/score_txt.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include <fmt/format.h>

#include "velk/base/sjis.hpp"
#include "velk/core/session/score.hpp"

namespace velk::core {
namespace {

constexpr std::array<std::string_view, 5> DIFFICULTY_NAMES = {"Easy", "Normal", "Hard", "Lunatic", "Extra"};
// Indexed by the record's stage byte, not by stage number: the fourth and sixth stages take two
// entries each, so 5 is "Stage 5" and 7 is "Stage 6-Nyssa".
constexpr std::array<std::string_view, 9> STAGE_LINES = {"Stage 1",  "Stage 2",        "Stage 3",       "Stage 4-uncanny",
                                                         "Stage 4-powerful", "Stage 5", "Stage 6-Mireth", "Stage 6-Nyssa",
                                                         "Extra Stage"};
constexpr std::string_view RULE_DOUBLE = "# ======================================== ";
constexpr std::string_view RULE_SINGLE = "# ---------------------------------------- ";

// Appends to a buffer the caller owns. Use text for UTF-8, which gets converted, and raw for bytes
// that are already Shift JIS; mixing them up garbles the output.
struct Out {
  std::vector<std::uint8_t>& bytes;

  void text(std::string_view utf8) { append_shift_jis(bytes, utf8); }
  void raw(std::string_view sjis) { bytes.insert(bytes.end(), sjis.begin(), sjis.end()); }
  void end_line() { bytes.insert(bytes.end(), {'\r', '\n'}); }
  void line(std::string_view utf8) {
    text(utf8);
    end_line();
  }
};

// Reads four bytes, lowest first: 10 27 00 00 in hex gives 0x2710, or 10000. There is no bounds
// check, so at + 3 must lie inside the record.
std::uint32_t u32_at(const HighScoreRecord& r, std::size_t at) {
  return std::uint32_t(r[at]) | std::uint32_t(r[at + 1]) << 8 | std::uint32_t(r[at + 2]) << 16 | std::uint32_t(r[at + 3]) << 24;
}
std::int32_t i32_at(const HighScoreRecord& r, std::size_t at) { return static_cast<std::int32_t>(u32_at(r, at)); }

// Fixed-width fields need no terminator: a name that fills its whole field ends at the span's end.
std::string bytes_until_nul(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

// A byte outside the table, apart from 99, prints as its plain number, so 12 gives "12".
std::string stage_name(std::uint8_t stage) {
  if (stage < STAGE_LINES.size()) return std::string(STAGE_LINES[stage]);
  if (stage == 99) return "All Clear";
  return std::to_string(stage);
}

// At least two digits; a negative value as "-" and its two-digit magnitude.
std::string two_digits(std::int64_t v) {
  return v < 0 ? fmt::format("-{:02}", -v) : fmt::format("{:02}", v);
}

std::string builtin_sjis(std::uint8_t kind, std::uint8_t index = 0) {
  // The result of as_text is dereferenced unchecked, so kind must name an entry that resolves to
  // plain text.
  const auto node = output::to_nodes(output::TextRef::make(kind, index));
  return node.as_text()->text;
}

// A card's name as the lists show it: the stored bytes, or the unknown mark
// for a card without a record, filled up with spaces to 48 bytes.
std::string padded_card_name(const SpellCardRecord& card) {
  std::string name = card.has_data != 0 ? bytes_until_nul(card.name) : base::sjis_encode("？？？？？");
  // Counts bytes, not characters: the five full-width question marks take 10 bytes and get 38
  // spaces. A name longer than 48 bytes is left whole.
  if (name.size() < 48) name.append(48 - name.size(), ' ');
  return name;
}

// Picks the fields straight out of the record's bytes by offset. The name and date go through raw
// because they are stored in the file's own encoding.
void write_record(Out& o, const formats::ScoreData& score, const HighScoreRecord& r, std::size_t place) {
  o.line(fmt::format("  No.{} ", place));
  // The byte at 38 supplies the last digit of the score and is printed again below as the continue
  // count: 1234567 with 2 continues shows as 12345672.
  o.line(fmt::format("    得点  {}{}", u32_at(r, 12), r[38]));
  o.text("    名前  ");
  o.raw(bytes_until_nul(std::span(r).subspan(23, 8)));
  o.end_line();
  o.line(fmt::format("    ステージ         {}", stage_name(r[22])));
  o.text("    日付               ");
  o.raw(bytes_until_nul(std::span(r).subspan(32, 6)));
  o.end_line();
  o.line(fmt::format("    処理落ち率        {:.2f}％", std::bit_cast<float>(u32_at(r, 16))));
  // Counts 60 frames to the second: 10000 frames give 10000 / 3600 = 2 minutes and 166 % 60 = 46
  // seconds.
  const std::int64_t frames = i32_at(r, 100);
  o.line(fmt::format("    プレイ時間      {}分{}秒", two_digits(frames / 3600), two_digits((frames / 60) % 60)));
  o.line(fmt::format("    初期プレイヤー数     {}人", static_cast<int>(r[68]) + 1));
  o.line(fmt::format("    得点アイテム数   {:5}個", u32_at(r, 104)));
  o.line(fmt::format("    刻符数          {:6}個", u32_at(r, 128)));
  o.line(fmt::format("    ミス回数           {:3}回", i32_at(r, 112)));
  o.line(fmt::format("    ボム回数           {:3}回", i32_at(r, 116)));
  o.line(fmt::format("    ラストスペル回数   {:3}回", i32_at(r, 120)));
  o.line(fmt::format("    ポーズ回数         {:3}回", i32_at(r, 124)));
  o.line(fmt::format("    コンティニュー回数 {:3}回", r[38]));
  // Stored in hundredths of a percent, so 5025 prints as 50.25%.
  o.line(fmt::format("    人間率          {:3.2f}%", static_cast<double>(i32_at(r, 132)) / 100.0));
  o.line("    取得スペルカード一覧 (総取得回数/総遭遇回数)");
  // From byte 136 on, the record holds one flag per card. The second bound ends the loop at the
  // record's end if it has fewer flags than there are cards.
  for (std::size_t k = 0; k < formats::SPELL_CARD_COUNT && 136 + k < r.size(); ++k) {
    if (r[136 + k] == 0) continue;
    const SpellCardRecord blank{};
    const SpellCardRecord& card = k < score.spell_cards.size() ? score.spell_cards[k] : blank;
    o.text(fmt::format("      No.{:03} ", k + 1));
    o.raw(padded_card_name(card));
    // The heading fixes the order: captures from [2] first, then encounters from [1].
    o.line(fmt::format(" ({}/{})", card.counters[0][2][12], card.counters[0][1][12]));
  }
}

}  // namespace

void append_shift_jis(std::vector<std::uint8_t>& out, std::string_view utf8) {
  const std::string sjis = base::sjis_encode(utf8);
  out.insert(out.end(), sjis.begin(), sjis.end());
}

// Builds the label, five difficulty columns and a total as arguments for one format entry. Both
// indexes are clamped, to 16 and 6, so an oversized one repeats the last row or column instead of
// reading past the counters.
output::TextNode play_count_row(const formats::PlayStatus& stats, output::TextNode label, std::size_t index,
                             std::size_t total_column) {
  std::vector<output::TextNode> args;
  args.push_back(std::move(label));
  const std::size_t row = std::min<std::size_t>(index, 16);
  for (std::size_t k = 0; k < 5; ++k) args.push_back(output::TextNode::number(stats.counters[k][row]));
  args.push_back(output::TextNode::number(stats.counters[std::min<std::size_t>(total_column, 6)][row]));
  return output::resolve(output::TextRef::make(26), std::move(args));
}

output::TextNode play_count_table_text(const formats::PlayStatus& stats, std::size_t row, std::size_t continue_column) {
  // The fourth element, the milliseconds, is not shown.
  auto time = [](std::uint8_t kind, const std::array<std::uint32_t, 4>& t) {
    return output::resolve(output::TextRef::make(kind), {output::TextNode::number(t[0]), output::TextNode::number(t[1]), output::TextNode::number(t[2])});
  };
  if (row == 0) return time(23, stats.total_time);
  if (row == 1) return time(24, stats.game_time);
  if (row == 2) return output::TextNode::plain(base::sjis_encode("プレイ回数　　　 　Easy 　Norm 　Hard 　Luna  Extra  Total"));
  // Table rows and counter rows are offset from each other: table row 3 takes label 0 but counter
  // row 1, because counter row 0 is kept for table row 15 with label 12.
  if (row <= 14) return play_count_row(stats, output::to_nodes(output::TextRef::make(20, static_cast<std::uint8_t>(row - 3))), row - 2, 6);
  if (row == 15) return play_count_row(stats, output::to_nodes(output::TextRef::make(20, 12)), 0, 6);
  if (row == 16) return play_count_row(stats, output::to_nodes(output::TextRef::make(27)), 14, 6);
  // This is the one row whose last column the caller chooses.
  if (row == 17) return play_count_row(stats, output::to_nodes(output::TextRef::make(28)), 15, continue_column);
  return play_count_row(stats, output::to_nodes(output::TextRef::make(29)), 16, 6);
}

// Appends to bytes without clearing them first. The date line is copied as it is, so it must
// already be Shift JIS or plain ASCII.
void write_score_txt(std::vector<std::uint8_t>& bytes, const formats::ScoreData& score, std::string_view date_line) {
  Out o{bytes};
  o.line("# Nagiwara　～ Lantern Vigil. ver 1.00d 記録テキスト版");
  o.line("# ");
  o.line("# このファイルは、現在の記録をダンプした物です。");
  o.line("# このファイルの内容を変更してもゲームには反映されません。");
  o.line("# このファイルは自由に利用したり転載したり、別のフォーマットにしても構いません。");
  o.text("# ");
  for (int i = 0; i < 12; ++i) o.text("　");
  o.text("   Time-stamp: <");
  o.raw(date_line);
  o.line(">");
  o.end_line();
  o.end_line();
  o.line(fmt::format("Version: {:.2f}", 0.01));
  o.end_line();

  for (std::uint8_t d = 0; d < 5; ++d) {
    // The difficulty heading waits for the first character with a real entry, so a difficulty
    // holding only dummies leaves no trace.
    bool first_pair = true;
    for (std::uint8_t s = 0; s < 12; ++s) {
      const auto table = high_score_table(score.high_scores, s, d);
      if (std::all_of(table.begin(), table.end(), [](const HighScoreRecord& r) { return is_dummy(r); })) continue;
      if (first_pair) {
        o.line(RULE_DOUBLE);
        o.line(fmt::format("難易度 {}", DIFFICULTY_NAMES[d]));
        first_pair = false;
      }
      o.line(RULE_SINGLE);
      o.text("使用キャラ ");
      o.raw(builtin_sjis(20, s));
      o.end_line();
      for (std::size_t i = 0; i < table.size(); ++i) {
        // The place is the position in the table, so a dummy in second place leaves No.1 followed
        // by No.3.
        if (!is_dummy(table[i])) write_record(o, score, table[i], i + 1);
      }
      o.end_line();
    }
  }

  o.line(RULE_DOUBLE);
  o.line("スペルカード一覧 本編　練習");
  for (std::size_t k = 0; k < score.spell_cards.size() && k < formats::SPELL_CARD_COUNT; ++k) {
    const SpellCardRecord& card = score.spell_cards[k];
    const auto& c = card.counters;
    // A card is listed once it has been met in either mode: [0] is the main game and [1] is
    // practice, following the heading above.
    if (card.has_data == 0 || (c[0][1][12] == 0 && c[1][1][12] == 0)) continue;
    o.text(fmt::format("No.{:03} ", k + 1));
    o.raw(padded_card_name(card));
    // A difficulty outside the name table leaves the brackets empty.
    const std::string_view difficulty = card.difficulty < 5 ? DIFFICULTY_NAMES[card.difficulty] : "";
    o.line(fmt::format(" {:3}/{:3} {:3}/{:3}  ({})", c[0][2][12], c[0][1][12], c[1][2][12], c[1][1][12], difficulty));
  }

  o.line(RULE_DOUBLE);
  // Nineteen rows, 0 to 18; any row above 17 would repeat the last one.
  for (std::size_t row = 0; row <= 18; ++row) {
    o.raw(play_count_table_text(score.play_status, row, 6).as_text()->text);
    o.end_line();
  }
}

}  // namespace velk::core
