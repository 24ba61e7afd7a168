// The immediate-mode port menu at 1920 × 1080 on llvmpipe: the toolkit's part
// of a frame (layout, input, page, actions; no GPU) and the whole frame with
// the game picture, the meshes and the read-back of the headless target,
// for the pause page and for the settings page's display section.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "portmenu/menu_layout.hpp"
#include "portmenu/port_menu.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/ui_fonts.hpp"

namespace {

using namespace velk;

struct MenuRig {
  std::unique_ptr<render::Gfx> gfx;
  FakeWindowSystem window;
  std::unique_ptr<PortMenu> menu;
  portmenu::MenuFrameLayout layout;

  explicit MenuRig(bool settings_page) {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto device = render::gpu::create_gles_headless_device();
    if (!device) return;
    gfx = std::make_unique<render::Gfx>(*device, render::gpu::Format::Rgba8Unorm);
    gfx->headless_window_frames = true;
    window.size = {1920, 1080};
    Settings settings = Settings::built_in();
    settings.paths.config_dir.reset();
    menu = PortMenu::create(1.0, settings, std::nullopt, nullptr);
    menu->retry_quit_offered = true;
    if (settings_page) {
      menu->menu_state.settings_open = true;
      menu->menu_state.section = 1;  // display
    }
    // Settle the fonts.
    for (int i = 0; i < 4; ++i) menu->frame(window, *gfx);
    layout = portmenu::compute_menu_frame_layout(1920, 1080, gfx->insets, 1.0f, false, false);
  }
};

void toolkit(benchmark::State& state, bool settings_page) {
  MenuRig rig(settings_page);
  if (!rig.menu) {
    state.SkipWithError("no EGL device");
    return;
  }
  for (auto _ : state) {
    std::optional<UiAction> command;
    benchmark::DoNotOptimize(rig.menu->toolkit_frame(command, rig.layout, rig.window.size, rig.gfx->insets, nullptr));
  }
  state.counters["rows"] = static_cast<double>(rig.menu->menu_state.open_section_keys().size());
}

void whole(benchmark::State& state, bool settings_page) {
  MenuRig rig(settings_page);
  if (!rig.menu) {
    state.SkipWithError("no EGL device");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(rig.menu->frame(rig.window, *rig.gfx));
}

void BM_PausePageToolkitFrame(benchmark::State& s) { toolkit(s, false); }
void BM_PausePageWholeFrame(benchmark::State& s) { whole(s, false); }
void BM_SettingsPageToolkitFrame(benchmark::State& s) { toolkit(s, true); }
void BM_SettingsPageWholeFrame(benchmark::State& s) { whole(s, true); }
BENCHMARK(BM_PausePageToolkitFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PausePageWholeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsPageToolkitFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsPageWholeFrame)->Unit(benchmark::kMillisecond);

}  // namespace
