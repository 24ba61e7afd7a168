// The play statistics as the Stats tab shows them: "stats.jsonl" folded
// into play time, runs, runs and best score per character and difficulty,
// deaths and bombs per stage, the most failed spell cards and the last runs.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stats.hpp"

namespace velk {

struct Settings;

inline constexpr std::uint8_t RUN_UNFINISHED = 255;
inline constexpr std::size_t STAGE_TALLIES = 9;
inline constexpr std::size_t FAILED_CARDS_SHOWN = 10;
inline constexpr std::size_t LAST_RUNS_SHOWN = 20;
// A line longer than this is skipped whole; the file is read in blocks.
inline constexpr std::size_t STATS_LINE_MAX = 64 * 1024;

struct RunRecord {
  std::uint64_t start_time = 0;
  std::uint64_t score = 0;
  std::uint64_t frames = 0;
  std::uint32_t deaths = 0, bombs = 0, continues = 0;
  std::uint8_t shot = 0;
  std::uint8_t difficulty = 0;
  std::uint8_t stage = 0;
  std::uint8_t end_reason = RUN_UNFINISHED;  // a RunEndReason, or RUN_UNFINISHED
  std::uint8_t mode = 0;                     // a PlayMode
  bool operator==(const RunRecord&) const = default;
};

struct PairStats {
  std::uint32_t runs = 0;
  std::uint64_t best_score = 0;
  bool operator==(const PairStats&) const = default;
};

struct StageTally {
  std::uint32_t deaths = 0, bombs = 0;
  bool operator==(const StageTally&) const = default;
};

struct CardTally {
  std::string name;
  std::uint32_t attempts = 0, captures = 0;
  std::uint16_t card = 0;
  bool operator==(const CardTally&) const = default;
};

struct StatsSummary {
  std::vector<CardTally> failed_cards;  // most failures first, at most 10
  std::vector<RunRecord> last_runs;     // the run closed last first, at most 20
  std::uint64_t total_frames = 0;
  std::map<std::pair<std::uint8_t, std::uint8_t>, PairStats> pairs;  // (shot, difficulty)
  std::array<StageTally, STAGE_TALLIES> stages{};
  std::uint32_t runs = 0;
};

// Adds a closed run to the totals and to the run list.
void close_run(const RunRecord& run, std::deque<RunRecord>& runs, StatsSummary& summary);

// Folds events in file order; `finish` closes a run still open and orders
// the results. Only the newest runs are kept, so memory stays bounded
// however long the file is.
class StatsFold {
 public:
  void add(const StatsLine& line);
  StatsSummary finish();

 private:
  void close_open(std::optional<RunRecord> end);
  StatsSummary summary_;
  std::deque<RunRecord> runs_;
  std::map<std::uint16_t, CardTally> cards_;
  std::optional<RunRecord> open_;
};

// The summary of a whole file's text.
StatsSummary summarize_stats_text(std::string_view text);
// The summary of the file at the path, read in blocks; a missing file, one
// that is not a regular file or a read failure gives what was read so far.
StatsSummary read_stats_summary(const std::filesystem::path& file);
// The summary of "stats.jsonl" in the settings' save folder; empty without one.
StatsSummary load_stats_summary(const Settings& settings);

}  // namespace velk
