// LZSS throughput on data shaped like the game's members: script text and
// dialogue next to sprite sheets with flat runs and short repeats.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "velk/formats/lzss.hpp"

namespace {

// Builds the input for both benchmarks by appending rounds of text and one sprite. The fixed seed
// gives the same bytes on each call, so runs stay comparable.
std::vector<std::uint8_t> realistic_data() {
  std::vector<std::uint8_t> out;
  std::mt19937 rng(1);
  const char* words[] = {"bullet", "enemy", "stage", "player", "bomb", "spell", "card", "wave", "fan", "aim", "speed",
                         "angle", "0.25", "32", "call", "wait", "jump", "item"};
  // Size is checked only between rounds, so the result ends somewhat past 600 KiB.
  while (out.size() < 600 * 1024) {
    // About 24 KB of script-like text.
    for (int line = 0; line < 600; ++line) {
      for (int w = 0; w < 5; ++w) {
        const std::string word = words[rng() % std::size(words)];
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(' ');
      }
      out.push_back('\n');
    }
    // A 64x64 ARGB sprite: transparent border, a few colours in short runs.
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool inside = (x - 32) * (x - 32) + (y - 32) * (y - 32) < 700;
        // Diagonal bands four pixels wide cycle through 0x40, 0x70, 0xa0 and 0xd0: at x = 36, y =
        // 32, (9 + 8) % 4 = 1 gives 0x70.
        const std::uint8_t shade = inside ? static_cast<std::uint8_t>(0x40 + ((x / 4 + y / 4) % 4) * 0x30) : 0;
        // About one inside pixel in eight gets up to 15 added to its first byte, which breaks up
        // the repeats; 0xd0 + 15 still fits a byte.
        const std::uint8_t noise = inside && rng() % 8 == 0 ? static_cast<std::uint8_t>(rng() % 16) : 0;
        for (std::uint8_t c : {static_cast<std::uint8_t>(shade + noise), shade, static_cast<std::uint8_t>(shade / 2),
                               static_cast<std::uint8_t>(inside ? 0xff : 0)}) {
          out.push_back(c);
        }
      }
    }
  }
  return out;
}

void BM_LzssDecode(benchmark::State& state) {
  const auto data = realistic_data();
  // Encoded once before the loop, so only decoding is timed.
  const auto encoded = velk::formats::lzss_encode(data);
  for (auto _ : state) {
    auto out = velk::formats::lzss_decode(encoded, data.size());
    benchmark::DoNotOptimize(out.data());
  }
  // Counts unpacked bytes, as the encode benchmark does, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  // Packed size over unpacked size: 0.25 would mean a quarter of the input.
  state.counters["ratio"] = static_cast<double>(encoded.size()) / static_cast<double>(data.size());
}
BENCHMARK(BM_LzssDecode);

void BM_LzssEncode(benchmark::State& state) {
  const auto data = realistic_data();
  for (auto _ : state) {
    auto out = velk::formats::lzss_encode(data);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_LzssEncode);

}  // namespace
