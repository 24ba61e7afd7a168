// The launcher's saves export and import, both of which block its frame: a
// save folder with a full score record and 50 replays of 100 KiB, collected
// and zipped and written (export), then read, checked, backed up and
// restored into a folder that already holds the same files (import).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "records/saves.hpp"
#include "velk/base/file.hpp"
#include "velk/core/session/score.hpp"
#include "velk/formats/scoredat.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/replay_writer.hpp"

#include "full_score_record.hpp"

namespace {

using namespace velk;
namespace fs = std::filesystem;

const core::LocalTime WHEN{2024, 3, 9, 17, 45, 31};

// A score.dat with the fullest record.
testing::Bytes full_score_dat() {
  formats::ScoreData s = formats::ScoreData::make_default(std::nullopt);
  bench::fill_score_record(s);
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
