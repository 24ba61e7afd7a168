// The launcher's home screen at 1280 × 960: the toolkit's part of a frame
// (layout, the painter's shapes tessellated into the toolkit's draw lists;
// no GPU), the whole frame through the view on llvmpipe (paint and the
// read-back of the headless target), and a zoom change on the same page
// (the frame that meets the new pixel sizes and the one after the rebuild).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "launcher/render_frame.hpp"
#include "launcher/view.hpp"
#include "platform/dialogs.hpp"
#include "platform/window_system.hpp"
#include "settings/settings.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"

namespace {

using namespace velk;

Settings bench_settings() {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  return s;
}

// Dialogs that are never opened here.
struct NoDialogs final : NativeDialogs {
  std::optional<std::filesystem::path> pick_file(std::string_view, std::string_view,
                                                 std::span<const std::string_view>) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> pick_folder(std::string_view) override { return std::nullopt; }
  void show_error(std::string_view, std::string_view) override {}
  std::optional<std::filesystem::path> save_file(const FileDialogRequest&) override { return std::nullopt; }
  std::vector<std::filesystem::path> open_files(const FileDialogRequest&) override { return {}; }
};

void BM_HomeUiFrame(benchmark::State& state) {
  LauncherUi ui{Launcher(bench_settings())};
  const FrameGeometry g{1280, 960, {}, 1};
  bool repaint = false;
  double t = 0;
  // The fonts the page asks for are baked between the first frames.
  for (int i = 0; i < 3; ++i) ui.layout(g, t += 1.0 / 60, repaint);
  for (auto _ : state) benchmark::DoNotOptimize(ui.layout(g, t += 1.0 / 60, repaint));
  state.counters["shapes"] = static_cast<double>(ui.last_shapes.size());
}
BENCHMARK(BM_HomeUiFrame)->Unit(benchmark::kMicrosecond);

void BM_HomeWholeFrameOnLlvmpipe(benchmark::State& state) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto device = render::gpu::create_gles_headless_device();
  if (!device) {
    state.SkipWithError("no EGL device");
    return;
  }
  auto gfx = std::make_unique<render::Gfx>(*device, render::gpu::Format::Rgba8Unorm);
  gfx->headless_window_frames = true;
  FakeWindowSystem window;
  window.size = {1280, 960};
  LauncherView view(std::move(gfx), StartState::Home, "", bench_settings(), std::make_unique<NoDialogs>());
  for (int i = 0; i < 4; ++i) view.frame(window);
  for (auto _ : state) benchmark::DoNotOptimize(view.frame(window));
  if (!view.gfx().last_window_frame || !*view.gfx().last_window_frame) state.SkipWithError("no frame read back");
}
BENCHMARK(BM_HomeWholeFrameOnLlvmpipe)->Unit(benchmark::kMillisecond);

// Each iteration resizes the window to another pixels per point (widths
// from 1120 to 1680 at 4:3, 1.0 to 1.5 pixels per point, a new one each
// time): the first frame at the new size notes the glyph sizes it lacks, the
// second bakes them into the atlas before it lays out.
void BM_HomeZoomChangeWithAtlasRebuild(benchmark::State& state) {
  LauncherUi ui{Launcher(bench_settings())};
  bool repaint = false;
  double t = 0;
  const auto geometry = [](std::uint32_t step) {
    const std::uint32_t w = 1120 + 16 * (step % 36);
    return FrameGeometry{w, w * 3 / 4, {}, 1};
  };
  std::uint32_t step = 0;
  for (int i = 0; i < 3; ++i) ui.layout(geometry(step), t += 1.0 / 60, repaint);
  // The first zoom change of a launcher costs more (see the benchmark below).
  for (int i = 0; i < 2; ++i) ui.layout(geometry(1), t += 1.0 / 60, repaint);
  ++step;
  std::int64_t rebuilt = 0;
  for (auto _ : state) {
    const FrameGeometry g = geometry(++step);
    ui.layout(g, t += 1.0 / 60, repaint);
    rebuilt += ui.ui.fonts->needs_rebuild() ? 1 : 0;
    benchmark::DoNotOptimize(ui.layout(g, t += 1.0 / 60, repaint));
  }
  state.counters["rebuilds"] = static_cast<double>(rebuilt) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HomeZoomChangeWithAtlasRebuild)->Unit(benchmark::kMillisecond);

// A launcher's first zoom change, from a fresh launcher each time: the same
// two frames as above.
void BM_HomeFirstZoomChange(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto ui = std::make_unique<LauncherUi>(Launcher(bench_settings()));
    bool repaint = false;
    double t = 0;
    for (int i = 0; i < 3; ++i) ui->layout(FrameGeometry{1280, 960, {}, 1}, t += 1.0 / 60, repaint);
    state.ResumeTiming();
    for (int i = 0; i < 2; ++i) ui->layout(FrameGeometry{1600, 1200, {}, 1}, t += 1.0 / 60, repaint);
    state.PauseTiming();
    ui.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HomeFirstZoomChange)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
