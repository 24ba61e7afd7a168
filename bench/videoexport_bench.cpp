// The video export on the software renderer with Debian's ffmpeg: a
// 600-frame stretch of a synthetic demo exported to MKV, in seconds of video
// per second of export (the aim is at least 2), at scales 1 to 3 and with
// both overlays on; the split of the frame loop's time comes as counters.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>

#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "videoexport/videoexport_job.hpp"
#include "videoexport/videoexport_worker.hpp"

namespace velk {
namespace {

constexpr std::uint64_t FRAMES = 600;

// The processor seconds of `who` so far (user and system).
double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

void BM_ExportToMkv(benchmark::State& state) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  testing::TempDir tmp("velk-export-bench");
  testing::write_game_folder(tmp / "game");
  Settings settings = Settings::built_in();
  settings.paths.config_dir.reset();
  settings.game_dir = (tmp / "game").string();
  VideoExportOptions options(DemoReplaySource{0}, VideoFile{tmp / "out.mkv"});
  options.scale = static_cast<std::uint32_t>(state.range(0));
  if (state.range(1) != 0) {
    options.hitboxes = 2;
    options.input_display = 2;
  }
  options.last_frame = FRAMES - 1;
  auto timings = std::make_shared<ExportTimings>();
  // The frame loop's own thread (game logic, draw submission, read-back
  // copies): its processor time while the worker runs.
  auto loop_cpu = std::make_shared<double>(0);
  ExportRunner runner;
  runner.worker = [timings, loop_cpu](const VideoExportJob& job, const VideoExportOptions& o,
                                      const std::filesystem::path& dir, std::uint32_t w, std::uint32_t h,
                                      ExportSink& sink, const std::atomic<bool>& cancel, ProgressReporter& reporter) {
    reporter.timings = timings;
    const double before = cpu_seconds(RUSAGE_THREAD);
    auto result = export_worker(job, o, dir, w, h, sink, cancel, reporter);
    *loop_cpu += cpu_seconds(RUSAGE_THREAD) - before;
    return result;
  };
  double seconds = 0, own_cpu = 0, ffmpeg_cpu = 0;
  for (auto _ : state) {
    const double own_before = cpu_seconds(RUSAGE_SELF), ffmpeg_before = cpu_seconds(RUSAGE_CHILDREN);
    auto status = std::make_shared<SharedExportStatus>();
    const auto start = std::chrono::steady_clock::now();
    run_video_export(VideoExportJob{settings, options, std::make_shared<std::atomic<bool>>(false), status, {}},
                     runner);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    own_cpu += cpu_seconds(RUSAGE_SELF) - own_before;
    ffmpeg_cpu += cpu_seconds(RUSAGE_CHILDREN) - ffmpeg_before;
    if (!std::holds_alternative<ExportStatus::Done>(status->get().outcome)) {
      state.SkipWithError("the export failed");
      return;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["video_s_per_s"] = (FRAMES / 60.0) * runs / seconds;
  state.counters["logic_ms"] = timings->logic * 1000 / runs / FRAMES;
  state.counters["picture_ms"] = timings->picture * 1000 / runs / FRAMES;
  state.counters["mixing_ms"] = timings->mixing * 1000 / runs / FRAMES;
  state.counters["writes_ms"] = timings->writes * 1000 / runs / FRAMES;
  state.counters["writer_ms"] = timings->writer * 1000 / runs / FRAMES;
  // Before and after the frame loop: the ffmpeg probe, the headless game's
  // start, the encoder's last frames and the mux.
  const double loop = timings->logic + timings->picture + timings->mixing + timings->writes;
  state.counters["outside_loop_s"] = (seconds - loop) / runs;
  // Processor seconds per export: the export thread, the rest of this
  // program (the software renderer's threads, the writer) and ffmpeg (the
  // probe, the picture pass and the mux, counted once each is waited for).
  state.counters["loop_thread_cpu_s"] = *loop_cpu / runs;
  state.counters["other_threads_cpu_s"] = (own_cpu - *loop_cpu) / runs;
  state.counters["ffmpeg_cpu_s"] = ffmpeg_cpu / runs;
}
BENCHMARK(BM_ExportToMkv)
    ->ArgNames({"scale", "overlays"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace velk
