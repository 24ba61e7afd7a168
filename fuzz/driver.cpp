#include "fuzz.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Runs every seed, each prefix of it and every file named in `files` through
// the body; the seed-replay test.
int run_seeds(int count, char** files) {
  int n = 0;
  for (const auto& seed : velk_fuzz_seeds()) {
    velk_fuzz_one(seed);
    // Every prefix of a seed is a truncated file, the commonest kind of damage.
    for (std::size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 64) {
      velk_fuzz_one(std::span(seed).first(cut));
    }
    ++n;
  }
  for (int i = 0; i < count; ++i) {
    std::ifstream in(files[i], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    velk_fuzz_one(bytes);
    ++n;
  }
  std::printf("%d inputs ran clean\n", n);
  return 0;
}

}  // namespace

#ifdef VELK_LIBFUZZER

// With VELK_FUZZ_WRITE_SEEDS=<dir> the program writes its seed corpus into
// <dir> and exits, so that scripts can start libFuzzer on it. With
// VELK_FUZZ_RUN_SEEDS=1 it runs the seed-replay test instead of fuzzing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* run = std::getenv("VELK_FUZZ_RUN_SEEDS"); run && std::string(run) == "1") {
    std::exit(run_seeds(0, nullptr));
  }
  if (const char* dir = std::getenv("VELK_FUZZ_WRITE_SEEDS")) {
    int n = 0;
    for (const auto& seed : velk_fuzz_seeds()) {
      std::string path = std::string(dir) + "/seed-" + std::to_string(n++);
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk_fuzz_one({data, size});
  return 0;
}

#else

int main(int argc, char** argv) { return run_seeds(argc - 1, argv + 1); }

#endif
