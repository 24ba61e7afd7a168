// The launcher's glyph atlas rebuilt after a zoom change: the page's texts
// asked for at the new pixel size, then one rebuild between frames; the
// Japanese font search; the fonts a port menu bakes when it opens; and the
// first and a later opening with the menu's texts, the first in a fresh process.
#include <imgui.h>

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>

#include "velk/render/fonts.hpp"
#include "velk/render/galley_layout.hpp"
#include "velk/render/ui_fonts.hpp"

namespace {

using velk::render::Rgba;
using velk::render::TextFont;
using velk::render::UiFonts;

void BM_AtlasRebuildOnAZoomChange(benchmark::State& state) {
  auto atlas = std::make_unique<ImFontAtlas>();
  UiFonts fonts(std::nullopt);
  fonts.rebuild(*atlas);
  const Rgba white{255, 255, 255, 255};
  float ppp = 1.0f;
  for (auto _ : state) {
    ppp = ppp == 1.0f ? 1.25f : 1.0f;  // each iteration zooms in or back out
    auto layout = velk::render::ui_fonts_text_layout(fonts, ppp);
    layout("Lantern Vigil", {TextFont::Serif, 40}, white, 0);
    layout("Play  Settings  Replays  Stats", {TextFont::Proportional, 16}, white, 0);
    layout("game_dir  /home/player/games/vigil", {TextFont::Monospace, 13}, white, 0);
    benchmark::DoNotOptimize(fonts.rebuild(*atlas));
  }
}
BENCHMARK(BM_AtlasRebuildOnAZoomChange)->Unit(benchmark::kMillisecond);

// The search for the system's Japanese font, as every atlas rebuild asks it.
void BM_JapaneseFontSearch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velk::render::find_japanese_font(std::nullopt));
}
BENCHMARK(BM_JapaneseFontSearch)->Unit(benchmark::kMicrosecond);

// A port menu's opening: new fonts and a new atlas, baked once.
void BM_MenuFontsAtOpening(benchmark::State& state) {
  for (auto _ : state) {
    auto atlas = std::make_unique<ImFontAtlas>();
    UiFonts fonts(std::nullopt);
    benchmark::DoNotOptimize(fonts.rebuild(*atlas));
  }
}
BENCHMARK(BM_MenuFontsAtOpening)->Unit(benchmark::kMillisecond);

// The first opening of a port menu in a process that has baked no font yet:
// the Japanese font found and opened, the menu's texts asked for and the
// atlas baked, timed in a child process of its own each time.
double first_opening_ms() {
  const auto start = std::chrono::steady_clock::now();
  auto atlas = std::make_unique<ImFontAtlas>();
  UiFonts fonts(std::nullopt);
  const Rgba white{255, 255, 255, 255};
  auto layout = velk::render::ui_fonts_text_layout(fonts, 1.0f);
  layout("一時停止", {TextFont::Serif, 28}, white, 0);
  layout("ゲームに戻る  設定  タイトルに戻る  リプレイを保存", {TextFont::Proportional, 18}, white, 0);
  layout("音量  画面  操作  言語", {TextFont::Proportional, 14}, white, 0);
  fonts.rebuild(*atlas);
  int w = 0, h = 0;
  unsigned char* px = nullptr;
  atlas->GetTexDataAsAlpha8(&px, &w, &h);
  benchmark::DoNotOptimize(px);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_FirstMenuOpeningColdProcess(benchmark::State& state) {
  double cpu_ms = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      const std::clock_t cpu_start = std::clock();
      const double times[2] = {first_opening_ms(), 1e3 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
      (void)!::write(fds[1], times, sizeof times);
      ::_exit(0);
    }
    ::close(fds[1]);
    double times[2] = {-1, -1};
    const bool read_ok = child > 0 && ::read(fds[0], times, sizeof times) == static_cast<ssize_t>(sizeof times);
    ::close(fds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    if (!read_ok) {
      state.SkipWithError("the child process gave no time");
      return;
    }
    state.SetIterationTime(times[0] / 1000.0);
    cpu_ms += times[1];
  }
  // The child's own processor time, less shaken by a busy machine than the wall time.
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstMenuOpeningColdProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The same opening again in the same process: the font file is open already.
void BM_LaterMenuOpening(benchmark::State& state) {
  (void)first_opening_ms();
  for (auto _ : state) benchmark::DoNotOptimize(first_opening_ms());
}
BENCHMARK(BM_LaterMenuOpening)->Unit(benchmark::kMillisecond);

}  // namespace
