// What the launcher's Stats tab shows, loaded in one go: the folded play
// statistics, the spell-card names (from the translation pack, the game's
// enemy scripts and the score file) and the score file's high scores, clear
// flags and spell-card history.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "card_names.hpp"
#include "i18n/i18n.hpp"
#include "stats_summary.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/scoredat.hpp"

namespace velk {

struct Settings;

inline constexpr std::size_t CARD_COLUMNS = 13;       // shots 0..11, then all characters
inline constexpr std::uint8_t CARD_FILTER_ALL = 12;
inline constexpr std::uint8_t STAGE_ALL_CLEAR = 99;   // a high score's stage byte for a cleared game
inline constexpr std::uint64_t SCORE_FILE_MAX = std::uint64_t(16) << 20;
inline constexpr std::uint16_t CLEAR_BIT_FINAL_A = 0x8000;
inline constexpr std::uint16_t CLEAR_BIT_FINAL_B = 0x4000;

struct CardCount {
  std::uint32_t captures = 0, attempts = 0;
  bool operator==(const CardCount&) const = default;
};
using CardCounts = std::array<CardCount, CARD_COLUMNS>;

enum class CardMode : std::uint8_t { Game, SpellPractice };

// The 13 capture and attempt counts of a card in one mode; a negative counter reads as 0.
CardCounts card_counts(const formats::SpellCardRecord& record, CardMode mode);

struct CardHistoryRow {
  std::string name;
  CardCounts game{};
  CardCounts practice{};
  std::uint16_t card = 0;
};

struct HighScoreRow {
  std::string name;
  std::string date;
  std::uint64_t score = 0;  // as shown: the stored value × 10
  std::uint8_t stage = 0;
};

struct HighScoreGroup {
  std::uint8_t difficulty = 0, shot = 0;
  std::vector<HighScoreRow> rows;  // highest first
};

struct ClearCell {
  std::uint16_t cleared = 0, no_continue = 0;
};

struct ScoreView {
  std::vector<CardHistoryRow> card_rows;
  std::vector<HighScoreGroup> high_scores;  // by difficulty, then shot
  std::array<std::array<ClearCell, formats::DIFFICULTY_COUNT>, formats::SHOT_TYPE_COUNT> clears{};
};

// The score part: the view, or why the score file could not be shown (empty without a save folder).
using ScorePart = std::variant<ScoreView, std::string>;

struct StatsView {
  StatsSummary summary;
  std::vector<std::string> card_names;  // by card number; empty: no name known
  ScorePart score = std::string();
};

// The names of the game data in `game_dir`: its "velk.pak", else its
// "velk.dat", each only when it is a regular file; the other is not tried
// when the chosen one cannot be read or opened.
CardNameTable read_card_name_table(const std::filesystem::path& game_dir);

// The names ending in ".ecl" in any case, in their order.
std::vector<std::string> collect_ecl_names(const std::vector<std::string>& names);

// The name of card n: the pack's text for the card, the game data's name,
// then the score file's name field (up to its first NUL, Shift-JIS); none.
std::optional<std::string> card_display_name(std::uint16_t card, const formats::MountedPack* pack,
                                             const CardNameTable& table,
                                             std::optional<std::span<const std::uint8_t>> score_name = std::nullopt);

// "A* B": for final stage A, then B, the letter with an asterisk when cleared
// without continues, alone when cleared; "-" when neither.
std::string clear_flags_text(std::uint16_t cleared, std::uint16_t no_continue);

struct FailedCard {
  std::int32_t attempts = 0, captures = 0;
  std::uint16_t card = 0;
};
// Most failures first, equal failures by card number.
void sort_failed_cards(std::vector<FailedCard>& cards);
// Highest score first; equal scores keep their order.
void sort_high_scores(std::vector<HighScoreRow>& rows);

// The rows of the card history table: number, name, Game and Spell practice
// count pairs at the filter's column; cards never attempted in either mode
// are left out unless `all` is on.
std::vector<std::vector<std::string>> card_history_rows(const std::vector<CardHistoryRow>& rows,
                                                        const std::vector<std::string>& names, std::uint8_t filter,
                                                        bool all, UiLanguage language);

// "001" for card 0.
std::string card_number_text(std::uint16_t card);

// The score file of the save folder as a view, or the text of why not.
ScorePart read_score_view(const std::optional<std::filesystem::path>& save_folder, const formats::MountedPack* pack,
                          const CardNameTable& names);

// Mounts the presentation pack the settings choose (none when none fits);
// the loader keeps it only while it reads the card names.
using PackMounter = std::function<std::optional<formats::MountedPack>(const Settings&)>;

// Everything the Stats tab shows, read anew from the settings' files; the
// pack's card names only when a mounter is given.
StatsView load_stats(const Settings& settings, const PackMounter& mount_pack = {});

// "Card No. {n}" with n = card + 1.
std::string card_number_label(UiLanguage language, std::uint32_t card);

}  // namespace velk
