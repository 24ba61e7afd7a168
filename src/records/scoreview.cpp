/*
 * Builds the contents of a statistics view from files on disk. load_stats is the entry point: it
 * gathers a summary, a card name table from the game data and, when a mounter is given, a pack,
 * then hands table and pack to read_score_view, which parses the score file into sorted and
 * grouped rows. Names come from several sources tried in turn by card_display_name. A load that
 * fails does not throw here: the name table stays empty or partial, and the score part becomes a
 * text with the reason. The remaining functions sort rows or format them as table text.
 */
#include "scoreview.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "platform/folder_source.hpp"
#include "platform/root.hpp"
#include "settings/settings.hpp"
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/base/sjis.hpp"
#include "velk/core/session/score.hpp"
#include "velk/formats/archive.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/formats/pack.hpp"
#include "velk/output/text_ref.hpp"

namespace velk {

namespace {

// Folds case by hand for ASCII only, so the locale has no effect. A name that is just ".ecl"
// passes.
bool ends_with_ecl(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  const char* want = ".ecl";
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = tail[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != want[i]) return false;
  }
  return true;
}

// Bytes outside A to Z stay as they are.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The error_code form makes a missing or inaccessible path read as false instead of throwing.
bool is_regular(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// A plain cast would turn -1 into 4294967295.
std::uint32_t counter(std::int32_t v) { return v < 0 ? 0u : static_cast<std::uint32_t>(v); }

// Reads four bytes, lowest first: 10 27 00 00 in hex gives 10000. Each byte is widened to unsigned
// before its shift, so a high byte of 0x80 or more cannot reach a sign bit. The caller keeps at +
// 3 inside the record.
std::uint32_t le32(const formats::HighScoreRecord& r, std::size_t at) {
  return static_cast<std::uint32_t>(r[at]) | static_cast<std::uint32_t>(r[at + 1]) << 8 |
         static_cast<std::uint32_t>(r[at + 2]) << 16 | static_cast<std::uint32_t>(r[at + 3]) << 24;
}

// The bytes up to the first NUL.
std::span<const std::uint8_t> until_nul(std::span<const std::uint8_t> bytes) {
  // Without a NUL, find gives the end and the whole field is kept.
  const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes.first(static_cast<std::size_t>(nul - bytes.begin()));
}

}  // namespace

CardCounts card_counts(const formats::SpellCardRecord& record, CardMode mode) {
  const std::size_t m = mode == CardMode::Game ? formats::SPELL_MODE_STORY : formats::SPELL_MODE_PRACTICE;
  CardCounts out{};
  for (std::size_t i = 0; i < CARD_COLUMNS; ++i) {
    out[i].captures = counter(record.counters[m][formats::SPELL_CAPTURES][i]);
    out[i].attempts = counter(record.counters[m][formats::SPELL_ATTEMPTS][i]);
  }
  return out;
}

std::vector<std::string> collect_ecl_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (ends_with_ecl(n)) out.push_back(n);
  return out;
}

CardNameTable read_card_name_table(const std::filesystem::path& game_dir) {
  CardNameTable table;
  // load_stats passes an empty path when the settings name no game folder.
  if (game_dir.empty()) return table;
  std::filesystem::path file = resolve_folder_file(game_dir, "velk.pak");
  if (!is_regular(file)) {
    file = resolve_folder_file(game_dir, "velk.dat");
    if (!is_regular(file)) return table;
  }
  auto bytes = base::read_file(file);
  if (!bytes) return table;
  std::optional<formats::ContentSource> source;
  // The file name decides which format is opened. It is compared in lower case, so a file spelled
  // "VELK.PAK" still opens as a pack.
  if (lower_ascii(file.filename().string()) == "velk.pak") {
    auto pack = formats::Pack::open(std::move(*bytes));
    if (!pack) return table;
    source.emplace(std::move(*pack));
  } else {
    auto archive = formats::Archive::open(std::move(*bytes));
    if (!archive) return table;
    source.emplace(std::move(*archive));
  }
  for (const std::string& name : collect_ecl_names(source->names())) {
    auto member = source->read(name);
    // A script that cannot be read is skipped; the others still add their names.
    if (member) collect_card_names(std::move(*member), table);
  }
  return table;
}

std::optional<std::string> card_display_name(std::uint16_t card, const formats::MountedPack* pack,
                                             const CardNameTable& table,
                                             std::optional<std::span<const std::uint8_t>> score_name) {
  // A missing key or text falls through to the next source, while a text found here ends the
  // search.
  if (pack) {
    if (auto key = output::text_origin_key(output::SpellOrigin{0, 0, card})) {
      if (auto it = pack->texts.find(*key); it != pack->texts.end()) return it->second;
    }
  }
  // The card number can exceed the table, and an entry inside it can still be unset.
  if (card < table.size() && table[card]) return *table[card];
  if (score_name) {
    const auto bytes = until_nul(*score_name);
    // A field that starts with NUL counts as no name, so the caller gets nullopt rather than an
    // empty string.
    if (!bytes.empty()) return base::sjis_decode(bytes);
  }
  return std::nullopt;
}

std::string clear_flags_text(std::uint16_t cleared, std::uint16_t no_continue) {
  struct Letter {
    std::uint16_t mask;
    const char* text;
  };
  constexpr Letter LETTERS[] = {{CLEAR_BIT_FINAL_A, "A"}, {CLEAR_BIT_FINAL_B, "B"}};
  std::string out;
  for (const Letter& l : LETTERS) {
    std::string part;
    // The no-continue bit is tested first and wins on its own, whatever the cleared bit says. With
    // cleared 0xC000 and no_continue 0x8000 the result is "A* B".
    if (no_continue & l.mask) part = std::string(l.text) + "*";
    else if (cleared & l.mask) part = l.text;
    else continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out.empty() ? "-" : out;
}

void sort_failed_cards(std::vector<FailedCard>& cards) {
  // The difference is taken in 64 bits, so extreme counters cannot overflow it. A card with 10
  // attempts and 7 captures (3 failures) sorts before one with 5 and 4 (1 failure).
  auto failures = [](const FailedCard& c) { return static_cast<std::int64_t>(c.attempts) - c.captures; };
  std::stable_sort(cards.begin(), cards.end(), [&](const FailedCard& a, const FailedCard& b) {
    if (failures(a) != failures(b)) return failures(a) > failures(b);
    return a.card < b.card;
  });
}

void sort_high_scores(std::vector<HighScoreRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const HighScoreRow& a, const HighScoreRow& b) { return a.score > b.score; });
}

std::string card_number_text(std::uint16_t card) {
  std::string n = std::to_string(static_cast<std::uint32_t>(card) + 1);
  // Only pads: card 41 gives "042", while card 1233 keeps its four digits as "1234".
  if (n.size() < 3) n.insert(0, 3 - n.size(), '0');
  return n;
}

std::vector<std::vector<std::string>> card_history_rows(const std::vector<CardHistoryRow>& rows,
                                                        const std::vector<std::string>& names, std::uint8_t filter,
                                                        bool all, UiLanguage language) {
  // A filter above 12 is read as the all-characters column, which keeps the index inside the 13
  // counts.
  const std::size_t column = std::min<std::size_t>(filter, CARD_FILTER_ALL);
  auto pair = [](const CardCount& c) { return std::to_string(c.captures) + " / " + std::to_string(c.attempts); };
  std::vector<std::vector<std::string>> out;
  for (const CardHistoryRow& r : rows) {
    // The test looks at the all-characters column, not the filtered one, so a card tried only with
    // another shot stays in the table as "0 / 0".
    if (!all && r.game[CARD_FILTER_ALL].attempts == 0 && r.practice[CARD_FILTER_ALL].attempts == 0) continue;
    // The name list may be shorter than the rows or hold empty entries; both cases show the
    // numbered label instead.
    const bool named = r.card < names.size() && !names[r.card].empty();
    out.push_back({card_number_text(r.card), named ? names[r.card] : card_number_label(language, r.card),
                   pair(r.game[column]), pair(r.practice[column])});
  }
  return out;
}

ScorePart read_score_view(const std::optional<std::filesystem::path>& save_folder, const formats::MountedPack* pack,
                          const CardNameTable& names) {
  if (!save_folder) return std::string();
  const std::filesystem::path path = *save_folder / "score.dat";
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A missing file passes this test and gets its message from the failed read below.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return path.string() + ": not a regular file";
  auto bytes = base::read_file(path, SCORE_FILE_MAX);
  if (!bytes) return path.string() + ": " + bytes.error().system_text();
  // No version list: the version record always passes.
  auto data = formats::parse_score_dat(*bytes, std::nullopt);
  if (!data) return path.string() + ": " + data.error().display();

  ScoreView view;
  // Records beyond CARD_NAME_COUNT are dropped. The position of a record is its card number.
  const std::size_t cards = std::min(data->spell_cards.size(), CARD_NAME_COUNT);
  for (std::size_t n = 0; n < cards; ++n) {
    const formats::SpellCardRecord& r = data->spell_cards[n];
    CardHistoryRow row;
    row.card = static_cast<std::uint16_t>(n);
    row.name = card_display_name(row.card, pack, names, std::span<const std::uint8_t>(r.name)).value_or(std::string());
    row.game = card_counts(r, CardMode::Game);
    row.practice = card_counts(r, CardMode::SpellPractice);
    view.card_rows.push_back(std::move(row));
  }

  // The map's key order yields the groups by difficulty, then shot. Rows enter in file order,
  // which the stable sort keeps for equal scores.
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<HighScoreRow>> groups;  // (difficulty, shot)
  for (const formats::HighScoreRecord& r : data->high_scores) {
    // The score sits in bytes 12 to 15 and the stage in byte 22. Widening to 64 bits comes before
    // the multiplication, since a stored value above 429496729 would overflow 32 bits when
    // multiplied by 10.
    HighScoreRow row{core::high_score_name(r), core::high_score_date(r), static_cast<std::uint64_t>(le32(r, 12)) * 10u, r[22]};
    groups[{r[21], r[20]}].push_back(std::move(row));
  }
  for (auto& [key, rows] : groups) {
    sort_high_scores(rows);
    view.high_scores.push_back(HighScoreGroup{key.first, key.second, std::move(rows)});
  }
  for (std::size_t s = 0; s < formats::SHOT_TYPE_COUNT; ++s)
    for (std::size_t d = 0; d < formats::DIFFICULTY_COUNT; ++d)
      view.clears[s][d] = ClearCell{data->clears[s].cleared[d], data->clears[s].no_continue[d]};
  return view;
}

StatsView load_stats(const Settings& settings, const PackMounter& mount_pack) {
  StatsView view;
  view.summary = load_stats_summary(settings);
  const CardNameTable table = read_card_name_table(std::filesystem::path(settings.game_dir.value_or(std::string())));
  // An empty mounter must not be called, as std::function would throw. The pack lives in this
  // local until the function returns, so the pointer to it stays valid for both uses below.
  const std::optional<formats::MountedPack> pack = mount_pack ? mount_pack(settings) : std::nullopt;
  const formats::MountedPack* p = pack ? &*pack : nullptr;
  view.score = read_score_view(save_folder(settings), p, table);
  // With a score view, the names are copied from its rows, so the list is as long as the rows.
  // Without one, all CARD_NAME_COUNT names are looked up from the pack and table alone.
  if (const ScoreView* s = std::get_if<ScoreView>(&view.score)) {
    for (const CardHistoryRow& r : s->card_rows) view.card_names.push_back(r.name);
  } else {
    for (std::size_t n = 0; n < CARD_NAME_COUNT; ++n)
      view.card_names.push_back(card_display_name(static_cast<std::uint16_t>(n), p, table).value_or(std::string()));
  }
  return view;
}

std::string card_number_label(UiLanguage language, std::uint32_t card) {
  // Widened before adding 1, so the largest 32-bit card number does not wrap to 0.
  const std::string n = std::to_string(static_cast<std::uint64_t>(card) + 1);
  return tr_args(language, "st_card_no", {UiArg{"n", n}});
}

}  // namespace velk
