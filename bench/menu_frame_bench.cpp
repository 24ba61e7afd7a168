// The immediate-mode port menu at 1920 × 1080 on llvmpipe: the toolkit's part
// of a frame (layout, input, page, actions; no GPU) and the whole frame with
// the game picture, the meshes and the read-back of the headless target,
// for the pause page and for the settings page's display section.
//
// The declarative menu at the same size: the cold build of its session (the
// first in the process installs Qt's platform and the menu fonts), a
// rebuild, the first pass of a warm reopening (a kept session), and a frame
// whose picture and UI did not change: its picture and UI as the menu frame
// records them (copied from the frame the compositor kept), waited for on
// the GPU, and the whole frame with the read-back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "markupui/session.hpp"

#include "portmenu/markup_frame.hpp"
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

  explicit MenuRig(bool settings_page, bool markup = false, int settle = 4) {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto device = render::gpu::create_gles_headless_device();
    if (!device) return;
    gfx = std::make_unique<render::Gfx>(*device, render::gpu::Format::Rgba8Unorm);
    gfx->headless_window_frames = true;
    window.size = {1920, 1080};
    Settings settings = Settings::built_in();
    settings.paths.config_dir.reset();
    settings.markup_ui = markup;
    menu = PortMenu::create(1.0, settings, std::nullopt, nullptr);
    menu->retry_quit_offered = true;
    if (settings_page) {
      menu->menu_state.settings_open = true;
      menu->menu_state.section = 1;  // display
    }
    // Settle the fonts.
    for (int i = 0; i < settle; ++i) menu->frame(window, *gfx);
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

// A new menu over the kept session, as the App opens it again.
void reopen(MenuRig& rig) {
  MarkupSessionBox kept = rig.menu->take_markup_session();
  Settings settings = Settings::built_in();
  settings.paths.config_dir.reset();
  settings.markup_ui = true;
  rig.menu = PortMenu::create(1.0, settings, std::nullopt, std::move(kept));
  rig.menu->retry_quit_offered = true;
}

// What the build line times: the platform, the menu window with its window
// adapter and fonts, the window taken from the host, both bridges and the
// compositor. The first build in the process (one iteration) also installs
// Qt's platform and gives Qt the fonts; later builds find both in place.
void session_build(benchmark::State& state) {
  MenuRig rig(false, false, 0);
  if (!rig.gfx) {
    state.SkipWithError("no EGL device");
    return;
  }
  for (auto _ : state) {
    MarkupSessionBox s(new MarkupSession());
    auto parts = markupui::build_menu_window(markupui::GpuHandles{rig.gfx->shared_device()});
    if (!parts) {
      state.SkipWithError(parts.error().c_str());
      return;
    }
    s->cards = markupui::CardBridge::create(parts->window->globals());
    s->settings_page = markupui::SettingsPage::set_models(parts->window->globals());
    s->compositor = std::make_unique<markupui::MarkupCompositor>(parts->markup_window,
                                                                markupui::GpuHandles{rig.gfx->shared_device()});
    s->window = std::move(parts->window);
    s->markup_window = std::move(parts->markup_window);
    benchmark::DoNotOptimize(s.get());
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}

void BM_MarkupColdSessionBuild(benchmark::State& s) { session_build(s); }
void BM_MarkupSessionRebuild(benchmark::State& s) { session_build(s); }

void BM_MarkupWarmReopenFirstPass(benchmark::State& state) {
  MenuRig rig(false, true, 2);
  if (!rig.menu || !rig.menu->markup_session) {
    state.SkipWithError("no EGL device or no declarative menu");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    reopen(rig);
    state.ResumeTiming();
    rig.menu->frame(rig.window, *rig.gfx);
  }
}

// What the menu frame records for its picture and its UI, as it records it
// (compose_markup_frame) into the window's headless target, over a picture
// and a UI that do not change; one texel read back waits for the GPU.
void BM_MarkupUnchangedBlitComposite(benchmark::State& state) {
  MenuRig rig(false, true, 3);
  if (!rig.menu || !rig.menu->markup_session) {
    state.SkipWithError("no EGL device or no declarative menu");
    return;
  }
  MarkupSession& s = *rig.menu->markup_session;
  render::gpu::Device& d = rig.gfx->device();
  namespace bu = render::gpu::buffer_usage;
  auto fence = d.create_buffer({"bench fence", 256, bu::MAP_READ | bu::COPY_DST});
  rig.gfx->insets = rig.layout.game_insets;
  for (auto _ : state) {
    const std::shared_ptr<render::gpu::Texture> target = rig.gfx->acquire_frame_target();
    const render::gpu::Extent size = target->size();
    auto encoder = d.create_encoder();
    portmenu::compose_markup_frame(
        s, *rig.gfx, *encoder,
        markupui::FrameTarget{target, size.width, size.height, rig.gfx->frame_target_format()}, "card",
        std::nullopt);
    encoder->copy_texture_to_buffer(target, {0, 0}, {1, 1}, fence, 0, 256);
    d.queue().submit(encoder->finish());
    fence->map_read([](bool) {});
    d.poll(true);
    fence->unmap();
  }
  state.counters["ui_renders"] = static_cast<double>(s.compositor->nth());
  state.counters["copied"] = static_cast<double>(s.compositor->copied_frames());
}

void BM_MarkupUnchangedWholeFrame(benchmark::State& state) {
  MenuRig rig(false, true, 3);
  if (!rig.menu || !rig.menu->markup_session) {
    state.SkipWithError("no EGL device or no declarative menu");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(rig.menu->frame(rig.window, *rig.gfx));
  state.counters["ui_renders"] = static_cast<double>(rig.menu->markup_session->compositor->nth());
}

void BM_PausePageToolkitFrame(benchmark::State& s) { toolkit(s, false); }
void BM_PausePageWholeFrame(benchmark::State& s) { whole(s, false); }
void BM_SettingsPageToolkitFrame(benchmark::State& s) { toolkit(s, true); }
void BM_SettingsPageWholeFrame(benchmark::State& s) { whole(s, true); }
BENCHMARK(BM_PausePageToolkitFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PausePageWholeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsPageToolkitFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsPageWholeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkupColdSessionBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MarkupSessionRebuild)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MarkupWarmReopenFirstPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkupUnchangedBlitComposite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkupUnchangedWholeFrame)->Unit(benchmark::kMillisecond);

}  // namespace
