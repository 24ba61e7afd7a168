/*
 * Folds the event lines of a stats file into totals, per-pair, per-stage and per-card tallies and
 * a short list of recent runs. Text or file blocks are cut into lines, each line is parsed, and
 * valid events go to the fold in file order. The fold holds at most one open run: a start opens
 * it, later events update it, and an end, another start or finish closes it. Order matters,
 * because events carry no run id and belong to whichever run is open.
 */
#include "stats_summary.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/root.hpp"
#include "settings/settings.hpp"
#include "velk/base/text.hpp"
#include "velk/base/unique_fd.hpp"

namespace velk {

// Expects each run once, as nothing here detects a repeat. A pair seen for the first time starts
// from zeroed stats through the map's operator[].
void close_run(const RunRecord& run, std::deque<RunRecord>& runs, StatsSummary& s) {
  s.total_frames += run.frames;
  s.runs += 1;
  PairStats& pair = s.pairs[{run.shot, run.difficulty}];
  pair.runs += 1;
  pair.best_score = std::max(pair.best_score, run.score);
  runs.push_back(run);
  // Only the newest runs are ever shown.
  while (runs.size() > LAST_RUNS_SHOWN) runs.pop_front();
}

void StatsFold::close_open(std::optional<RunRecord> end) {
  if (!open_) return;
  RunRecord run = *open_;
  // Only these four fields come from the end event; start time, mode, deaths, bombs and continues
  // were gathered in the open run and would be lost if `end` replaced it. Without an end, the
  // reason stays RUN_UNFINISHED and the frames stay 0.
  if (end) {
    run.score = end->score;
    run.frames = end->frames;
    run.stage = end->stage;
    run.end_reason = end->end_reason;
  }
  open_.reset();
  close_run(run, runs_, summary_);
}

void StatsFold::add(const StatsLine& line) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        auto tally = [&](std::uint8_t stage) -> StageTally& {
          // Stages past the table share its last slot: with 9 slots, stage 12 is counted in slot
          // 8.
          return summary_.stages[std::min<std::size_t>(stage, STAGE_TALLIES - 1)];
        };
        if constexpr (std::is_same_v<E, stats::Start>) {
          // A start while a run is open means that run never got its end event, so it is counted
          // as unfinished.
          close_open(std::nullopt);
          RunRecord run;
          run.start_time = line.t;
          run.mode = static_cast<std::uint8_t>(e.mode);
          run.shot = e.shot;
          run.difficulty = e.difficulty;
          run.stage = e.stage;
          open_ = run;
        } else if constexpr (std::is_same_v<E, stats::Stage>) {
          if (open_) open_->stage = e.stage;
        } else if constexpr (std::is_same_v<E, stats::Death>) {
          // Stage tallies count even when no run is open; only the run's own counter needs one.
          tally(e.stage).deaths += 1;
          if (open_) open_->deaths += 1;
        } else if constexpr (std::is_same_v<E, stats::Bomb>) {
          tally(e.stage).bombs += 1;
          if (open_) open_->bombs += 1;
        } else if constexpr (std::is_same_v<E, stats::Spell>) {
          CardTally& c = cards_[e.card];
          c.card = e.card;
          c.attempts += 1;
          // The latest non-empty name wins, so a line without a name does not erase a known one.
          if (!e.name.empty()) c.name = e.name;
        } else if constexpr (std::is_same_v<E, stats::SpellEnd>) {
          // A capture counts only for a card already attempted; find, unlike operator[], adds no
          // entry for an unknown card.
          if (auto it = cards_.find(e.card); e.captured && it != cards_.end()) it->second.captures += 1;
        } else if constexpr (std::is_same_v<E, stats::Continue>) {
          if (open_) open_->continues += 1;
        } else {
          if (!open_) return;
          RunRecord end;
          end.score = e.score;
          end.frames = e.frames;
          end.stage = e.stage;
          end.end_reason = static_cast<std::uint8_t>(e.reason);
          close_open(end);
        }
      },
      line.event);
}

StatsSummary StatsFold::finish() {
  // Must come before summary_ is moved out, because closing the run still adds to it.
  close_open(std::nullopt);
  StatsSummary s = std::move(summary_);
  std::vector<CardTally> failed;
  for (auto& [card, tally] : cards_)
    if (tally.captures < tally.attempts) failed.push_back(std::move(tally));
  // The map walk gave them in card order, so a stable sort keeps the lower card first on ties.
  std::stable_sort(failed.begin(), failed.end(), [](const CardTally& a, const CardTally& b) {
    // Orders by failures: 5 attempts with 2 captures give 3. The unsigned subtraction cannot wrap,
    // since the filter above kept only cards with fewer captures than attempts.
    return a.attempts - a.captures > b.attempts - b.captures;
  });
  if (failed.size() > FAILED_CARDS_SHOWN) failed.resize(FAILED_CARDS_SHOWN);
  s.failed_cards = std::move(failed);
  s.last_runs.assign(runs_.rbegin(), runs_.rend());
  *this = StatsFold{};
  return s;
}

namespace {

void fold_line(StatsFold& fold, std::string_view line) {
  // Bytes that are not UTF-8 are replaced first; the lines the program writes always are.
  auto event = base::is_utf8(line) ? parse_stats_line(line) : parse_stats_line(base::utf8_lossy(line));
  if (event) fold.add(*event);
}

}  // namespace

StatsSummary summarize_stats_text(std::string_view text) {
  StatsFold fold;
  StatsLines lines{text};
  while (auto line = lines.next())
    if (line->size() <= STATS_LINE_MAX) fold_line(fold, *line);
  return fold.finish();
}

StatsSummary read_stats_summary(const std::filesystem::path& file) {
  StatsFold fold;
  // Not blocking on open, so that a FIFO in its place cannot hang the launcher.
  const base::UniqueFd opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!opened) return fold.finish();
  const int fd = opened.get();
  struct stat st {};
  // Checks the descriptor already open rather than the path, so the file tested is the one read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fold.finish();
  std::string line;
  bool skipping = false;  // inside a line that grew past the limit
  std::vector<char> block(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n <= 0) break;  // the end, or a read failure: keep what was read
    std::string_view rest(block.data(), static_cast<std::size_t>(n));
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      const std::string_view part = rest.substr(0, lf);
      if (!skipping) {
        // Tested before appending, so the buffer never holds more than STATS_LINE_MAX bytes. A
        // line of exactly that length is kept; one byte more drops it up to its line feed.
        if (line.size() + part.size() > STATS_LINE_MAX) {
          skipping = true;
          line.clear();
        } else {
          line.append(part);
        }
      }
      // No line feed in the rest of this block: the partial line stays in `line`, or `skipping`
      // stays set, for the next read.
      if (lf == std::string_view::npos) break;
      if (!skipping) fold_line(fold, line);
      line.clear();
      skipping = false;
      rest.remove_prefix(lf + 1);
    }
  }
  // The last line may lack a line feed. If it was cut off inside its JSON object, parsing refuses
  // it.
  if (!skipping && !line.empty()) fold_line(fold, line);
  return fold.finish();
}

StatsSummary load_stats_summary(const Settings& settings) {
  const std::optional<std::filesystem::path> folder = save_folder(settings);
  if (!folder) return StatsSummary{};
  return read_stats_summary(*folder / STATS_FILE_NAME);
}

}  // namespace velk
