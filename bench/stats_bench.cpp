// The two loads that block a launcher frame when the Stats tab opens or is
// refreshed: folding a 100,000-line "stats.jsonl" into the summary, and the
// score file with a full record turned into the tab's view.
#include <benchmark/benchmark.h>

#include <fstream>

#include "records/scoreview.hpp"
#include "records/stats_summary.hpp"
#include "settings/settings.hpp"
#include "velk/core/session/score.hpp"
#include "velk/testing/bytes.hpp"

namespace {

using namespace velk;

// 10,000 runs of ten lines each: start, stage, deaths and bombs, a card met and ended, end.
void write_stats_file(const std::filesystem::path& path) {
  // Binary mode keeps each line end a single '\n' on every platform. The stream closes when the
  // function returns, so the file is complete before the caller reads it.
  std::ofstream out(path, std::ios::binary);
  for (std::uint32_t run = 0; run < 10'000; ++run) {
    const std::uint64_t t = 1'700'000'000 + run * 600;
    const auto stage = static_cast<std::uint8_t>(run % 9);
    const auto card = static_cast<std::uint16_t>(run % 222);
    const StatsEvent events[] = {
        stats::Start{PlayMode::Story, static_cast<std::uint8_t>(run % 12), static_cast<std::uint8_t>(run % 5), 0},
        stats::Stage{stage},
        stats::Death{stage},
        stats::Bomb{stage},
        stats::Death{stage},
        stats::Spell{card, stage, "Lantern Sign \"Benchmark\""},
        stats::SpellEnd{card, run % 3 == 0},
        stats::Bomb{stage},
        stats::Continue{stage},
        stats::End{run * 1000u, 60u * 60u * 10u, stage, RunEndReason::Menu},
    };
    for (const StatsEvent& e : events) out << stats_event_line(e, t) << '\n';
  }
}

// The file is written once, outside the timed loop, and each iteration folds it again from the
// path into a new summary.
void BM_FoldStatsFile(benchmark::State& state) {
  velk::testing::TempDir dir;
  const auto path = dir / "stats.jsonl";
  write_stats_file(path);
  for (auto _ : state) {
    StatsSummary s = read_stats_summary(path);
    benchmark::DoNotOptimize(s);
  }
  state.SetLabel("100,000 lines");
}
BENCHMARK(BM_FoldStatsFile)->Unit(benchmark::kMillisecond);

void BM_LoadStatsFullScoreRecord(benchmark::State& state) {
  velk::testing::TempDir dir;
  formats::ScoreData d = formats::ScoreData::make_default(std::nullopt);
  for (std::uint8_t shot = 0; shot < formats::SHOT_TYPE_COUNT; ++shot)
    for (std::uint8_t diff = 0; diff < formats::DIFFICULTY_COUNT; ++diff)
      for (std::uint32_t k = 0; k < 10; ++k) {
        // Scores fall with k and differ by shot, so for shot 2 they run from 10,000,002 down to
        // 1,000,002. Each difficulty repeats the same ten.
        formats::HighScoreRecord r = core::new_hscr_chunk();
        core::set_high_score_entry(r, 1'000'000 * (10 - k) + shot, shot, diff, 3, {'B', 'E', 'N', 'C', 'H', ' ', ' ', ' '},
                                   "12/31");
        d.high_scores.push_back(r);
      }
  for (auto& c : d.spell_cards) {
    c.has_data = 1;
    c.name[0] = 'C';
    c.counters[formats::SPELL_MODE_STORY][formats::SPELL_ATTEMPTS][12] = 9;
  }
  const auto bytes = formats::encode_score_dat(d, 1, 2);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the loop loads it.
  std::ofstream(dir / "score.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Settings settings = Settings::built_in();
  settings.paths.config_dir.reset();
  // The save folder points at the temporary directory holding the score.dat just written, and dir
  // must outlive the loop because its path is read in every iteration.
  settings.set_by_key(SettingSource::CommandLine, "save_dir", dir.path().string());
  for (auto _ : state) {
    StatsView view = load_stats(settings);
    benchmark::DoNotOptimize(view);
  }
  state.SetLabel("full record");
}
BENCHMARK(BM_LoadStatsFullScoreRecord)->Unit(benchmark::kMillisecond);

}  // namespace
