// The launcher's saves export and import, both of which block its frame: a
// save folder with a full score record and 50 replays of 100 KiB, collected
// and zipped and written (export), then read, checked, backed up and
// restored into a folder that already holds the same files (import).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "saves.hpp"
#include "velk/base/file.hpp"
#include "velk/core/score.hpp"
#include "velk/formats/scoredat.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/replay_writer.hpp"

namespace {

using namespace velk;
namespace fs = std::filesystem;

const core::LocalTime WHEN{2024, 3, 9, 17, 45, 31};

// Ten high scores for every shot type and difficulty, every spell card
// present with counts, practice records for every shot type.
testing::Bytes full_score_dat() {
  formats::ScoreData s = formats::ScoreData::make_default(std::nullopt);
  for (std::uint8_t shot = 0; shot < formats::SHOT_TYPE_COUNT; ++shot) {
    for (std::uint8_t difficulty = 0; difficulty < formats::DIFFICULTY_COUNT; ++difficulty) {
      for (std::uint32_t k = 0; k < 10; ++k) {
        core::HighScoreRecord r = core::new_hscr_chunk();
        core::set_high_score_entry(r, 1'000'000 * (10 - k) + shot, shot, difficulty, 3,
                                   {'B', 'E', 'N', 'C', 'H', ' ', ' ', ' '}, "12/31");
        s.high_scores.push_back(r);
      }
    }
  }
  for (auto& card : s.spell_cards) {
    card.has_data = 1;
    card.name[0] = 'C';
    card.counters[formats::SPELL_MODE_STORY][formats::SPELL_ATTEMPTS][0] = 9;
  }
  for (auto& p : s.practice) {
    p.present = 1;
    p.games[0][1] = 4;
  }
  return formats::encode_score_dat(s, 1, 2);
}

// A replay of 100 KiB: the sample replay with a USER section of noise, so
// that Deflate has real work to do.
testing::Bytes replay_100k(std::uint32_t seed) {
  testing::Bytes b = testing::sample_replay_file();
  std::mt19937 rng(seed);
  while (b.size() < 100 * 1024) b.push_back(static_cast<std::uint8_t>(rng()));
  return b;
}

struct Folder {
  testing::TempDir dir{"saves-bench"};
  Folder() {
    testing::write_file(dir / "score.dat", full_score_dat());
    testing::write_file(dir / "velk.cfg", testing::Bytes(60, 1));
    for (std::uint32_t i = 0; i < 50; ++i) testing::write_file(dir / "replay" / ("r" + std::to_string(i) + ".rpy"), replay_100k(i));
  }
};

void BM_ExportSaves(benchmark::State& state) {
  Folder f;
  testing::TempDir out("saves-bench-out");
  DiskSavesFolder folder(f.dir.path(), StartupPaths{});
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto files = collect_save_files(folder);
    auto zip = write_saves_zip(files, WHEN);
    if (!zip || files.size() != 52) state.SkipWithError("export failed");
    if (!base::write_file_synced(out / "velk-saves.zip", *zip)) state.SkipWithError("write failed");
    bytes = zip->size();
  }
  state.counters["zip_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportSaves)->Unit(benchmark::kMillisecond);

void BM_ImportSaves(benchmark::State& state) {
  Folder f;
  DiskSavesFolder folder(f.dir.path(), StartupPaths{});
  const auto zip = write_saves_zip(collect_save_files(folder), WHEN).value();
  for (auto _ : state) {
    auto out = import_saves(folder, zip, false, WHEN);
    if (!out || out->files != 52) state.SkipWithError("import failed");
    state.PauseTiming();
    fs::remove(*out->backup);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportSaves)->Unit(benchmark::kMillisecond);

}  // namespace
