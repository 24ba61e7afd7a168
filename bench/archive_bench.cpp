// Reading every member of a 1,000-member archive, as the loader reads a
// session's files.
#include <benchmark/benchmark.h>

#include <string>

#include "velk/formats/archive.hpp"
#include "velk/testing/archive_writer.hpp"

namespace {

std::vector<velk::testing::ArchiveMember> members() {
  constexpr char letters[] = {0, '*', '-', 'A', 'E', 'J', 'M', 'T', 'W'};
  std::vector<velk::testing::ArchiveMember> out;
  for (int i = 0; i < 1000; ++i) {
    // The sizes step through 37 values, from 512 bytes at i = 0 to 512 + 36 * 96 = 3968 at i = 36,
    // and then start again.
    std::vector<std::uint8_t> data(512 + static_cast<std::size_t>(i % 37) * 96);
    // Of each 48 bytes the first 20 are zero and the rest stay below 23, so members hold both long
    // runs and varied data. For i = 0, k = 20 gives 140 % 23 = 2.
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>((k % 48 < 20) ? 0 : (k * 7 + static_cast<std::size_t>(i)) % 23);
    out.push_back({"data/member" + std::to_string(i) + ".bin", std::move(data), letters[i % 9]});
  }
  return out;
}

void BM_ArchiveReadAll(benchmark::State& state) {
  const auto list = members();
  auto archive = velk::formats::Archive::open(velk::testing::write_archive(list));
  if (!archive) {
    state.SkipWithError("archive did not open");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& name : archive->names()) {
      auto got = archive->read(name);
      // The sum runs over every iteration, as SetBytesProcessed expects a total for the whole run.
      bytes += got->size();
      benchmark::DoNotOptimize(got->data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ArchiveReadAll)->Unit(benchmark::kMillisecond);

void BM_ArchiveOpen(benchmark::State& state) {
  const auto file = velk::testing::write_archive(members());
  for (auto _ : state) {
    // Each iteration gives open a fresh copy, so file survives for the next one; the copying is
    // part of the measured time.
    auto archive = velk::formats::Archive::open(std::vector<std::uint8_t>(file));
    benchmark::DoNotOptimize(archive->names().data());
  }
}
BENCHMARK(BM_ArchiveOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
