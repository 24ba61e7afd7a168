// Pack member reads with the frame cached and not, verification, and one raw
// libzstd decode of the frame the `zstd` command line is timed against
// (VELK_BENCH_FRAME_OUT=<file> writes that frame out).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>

#include "velk/formats/pack.hpp"
#include "velk/formats/verify.hpp"
#include "velk/testing/pack_writer.hpp"

using namespace velk;

namespace {

// 4 MiB of text-like bytes: compressible, but not trivially.
testing::Bytes frame_bytes() {
  testing::Bytes out;
  std::uint32_t x = 12345;
  const char* words[] = {"lantern ", "vigil ", "bullet ", "spell ", "card ", "stage ", "boss ", "graze "};
  while (out.size() < (4u << 20)) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 8];
    out.insert(out.end(), w, w + std::strlen(w));
    if ((x >> 8) % 13 == 0) out.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  out.resize(4u << 20);
  return out;
}

struct Fixture {
  testing::Bytes raw = frame_bytes();
  testing::Bytes file;
  formats::PackHeader header;
  Fixture() {
    testing::PackWriter w;
    w.level(19);  // what a pack tool would use: slow to write, fast to read
    w.frame(formats::FrameCodec::Zstd).add("a.bin", raw);
    w.frame(formats::FrameCodec::Zstd).add("b.bin", raw);
    w.frame(formats::FrameCodec::Zstd).add("c.bin", raw);
    w.frame(formats::FrameCodec::Zstd).add("small.txt", "small member");
    file = w.finish();
    header = w.header();
    // For timing the zstd command line on the very same frame.
    if (const char* path = std::getenv("VELK_BENCH_FRAME_OUT")) {
      testing::write_file(path, std::span(file).subspan(header.frames[0].offset, header.frames[0].stored_size));
    }
  }
};

// Page faults so far: a fresh buffer costs one per 4 KiB page it touches.
long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_ReadCachedFrame(benchmark::State& state) {
  const auto pack = formats::Pack::open(fixture().file).value();
  (void)pack.read("small.txt");
  for (auto _ : state) benchmark::DoNotOptimize(pack.read("small.txt"));
}
BENCHMARK(BM_ReadCachedFrame);

// Three frames in turn defeat a two-frame cache: every read decodes 4 MiB.
void BM_ReadUncachedFrame(benchmark::State& state) {
  const auto pack = formats::Pack::open(fixture().file).value();
  const char* names[] = {"a.bin", "b.bin", "c.bin"};
  std::size_t i = 0;
  const long faults = minor_faults();
  for (auto _ : state) benchmark::DoNotOptimize(pack.read(names[i++ % 3]));
  state.counters["faults/read"] = static_cast<double>(minor_faults() - faults) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (4 << 20));
}
BENCHMARK(BM_ReadUncachedFrame)->Unit(benchmark::kMillisecond);

// The same reads as views into the decoded frame (what the content loaders use).
void BM_ReadSharedUncachedFrame(benchmark::State& state) {
  const auto pack = formats::Pack::open(fixture().file).value();
  const char* names[] = {"a.bin", "b.bin", "c.bin"};
  std::size_t i = 0;
  const long faults = minor_faults();
  for (auto _ : state) benchmark::DoNotOptimize(pack.read_shared(names[i++ % 3]));
  state.counters["faults/read"] = static_cast<double>(minor_faults() - faults) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (4 << 20));
}
BENCHMARK(BM_ReadSharedUncachedFrame)->Unit(benchmark::kMillisecond);

// The floor for the uncached read: libzstd alone on the same frame.
void BM_LibzstdDecodeFrame(benchmark::State& state) {
  const auto& f = fixture();
  const auto& frame = f.header.frames[0];
  const std::uint8_t* src = f.file.data() + frame.offset;
  testing::Bytes out(frame.raw_size);
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZSTD_decompressDCtx(dctx, out.data(), out.size(), src, frame.stored_size));
  }
  ZSTD_freeDCtx(dctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (4 << 20));
}
BENCHMARK(BM_LibzstdDecodeFrame)->Unit(benchmark::kMillisecond);

// 217 manifest rows against a pack holding all of them.
void BM_VerifyGameData(benchmark::State& state) {
  testing::PackWriter w;
  w.frame(formats::FrameCodec::Stored);
  for (const auto& row : formats::game_data_manifest()) w.add(row.name, row.name);
  const auto pack = formats::Pack::open(w.finish()).value();
  for (auto _ : state) benchmark::DoNotOptimize(formats::verify_game_data(pack));
}
BENCHMARK(BM_VerifyGameData)->Unit(benchmark::kMicrosecond);

}  // namespace
