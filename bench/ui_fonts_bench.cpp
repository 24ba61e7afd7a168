// The launcher's glyph atlas rebuilt after a zoom change: the page's texts
// asked for at the new pixel size, then one rebuild between frames; the
// Japanese font search; and the fonts a port menu bakes when it opens.
#include <imgui.h>

#include <benchmark/benchmark.h>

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

}  // namespace
