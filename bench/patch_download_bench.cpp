// The patch importer over loopback HTTPS: a stack of 2,000 small files
// fetched into an empty cache (files per second, TLS handshakes per run), and
// the rebuild of the unchanged stack, which fetches no file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "velk/sorpatcher/stack.hpp"
#include "velk/testing/https_test_server.hpp"
#include "velk/testing/patch_repository.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velk;

// Drops both reports, so the timed calls spend nothing on output.
struct Quiet final : sorpatcher::ImportReporter {
  void report_status(std::string_view) override {}
  void report_progress(std::uint64_t, std::uint64_t) override {}
};

// The process id in the folder name keeps two benchmark processes running at once apart. The
// destructor deletes the whole folder, the cache under it included, so a Setup must not be copied.
struct Setup {
  fs::path root = fs::temp_directory_path() / ("velk-bench-patch-" + std::to_string(::getpid()));
  testing::HttpsTestServer server;
  sorpatcher::PatchServerConfig config;
  Setup() {
    testing::clear_proxy_environment();
    // 15 files of the German stack and these: 2,000.
    testing::write_patch_repository(root / "repo", {.extra_files = 1985});
    server.set_folder(root / "repo");
    server.set_base_placeholder(std::string(testing::PATCH_REPOSITORY_PLACEHOLDER));
    config.server_base = server.base_url();
    config.trust_file = server.trust_file();
    config.pause_step = std::chrono::milliseconds(1);
  }
  ~Setup() { fs::remove_all(root); }
  // Requests logged since the last clear_log(), without the index files: a log of one repo.js, one
  // patch.js, one files.js and two other paths gives 2.
  std::size_t file_requests() const {
    std::size_t n = 0;
    for (const auto& e : server.requests()) {
      n += e.path.ends_with("/patch.js") || e.path.ends_with("/files.js") || e.path.ends_with("repo.js") ? 0 : 1;
    }
    return n;
  }
};

void BM_FetchStack(benchmark::State& state) {
  Setup s;
  Quiet quiet;
  std::size_t files = 0, handshakes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // With no cache left, the stack has to be fetched anew. The log is cleared as well, so
    // file_requests() below returns this pass's count and the running sum counts nothing twice.
    fs::remove_all(s.root / "cache");
    s.server.clear_log();
    state.ResumeTiming();
    sorpatcher::PatchServer server(s.config);
    auto stack = sorpatcher::resolve_patch_stack(server, "lang_de", s.root / "cache", quiet);
    if (!stack) state.SkipWithError(stack.error().chain().c_str());
    files += s.file_requests();
    handshakes += s.server.handshakes();
  }
  // kIsRate divides the sum over all passes by the measured time, which leaves out the paused
  // clean-up and, with UseRealTime, is wall-clock time.
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  state.counters["handshakes/run"] =
      benchmark::Counter(static_cast<double>(handshakes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FetchStack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebuildUnchangedStack(benchmark::State& state) {
  Setup s;
  Quiet quiet;
  {
    // Fills the cache before the timing starts; this PatchServer is gone before the loop makes its
    // own.
    sorpatcher::PatchServer server(s.config);
    if (!sorpatcher::resolve_patch_stack(server, "lang_de", s.root / "cache", quiet)) state.SkipWithError("first fetch");
  }
  s.server.clear_log();
  for (auto _ : state) {
    sorpatcher::PatchServer server(s.config);
    auto stack = sorpatcher::resolve_patch_stack(server, "lang_de", s.root / "cache", quiet);
    if (!stack) state.SkipWithError(stack.error().chain().c_str());
  }
  // A total over all passes, not a mean. The log was cleared after the first fetch, so only
  // requests made by the rebuilds count.
  state.counters["file requests"] = benchmark::Counter(static_cast<double>(s.file_requests()));
}
BENCHMARK(BM_RebuildUnchangedStack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
