// Presenting the 640×480 frame into a 1920×1080 window on llvmpipe, with the
// colour filter off and on, and the program's start-up to its first presented
// frame on the synthetic folder. Run under scripts/with-xvfb.sh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "velk/render/gfx.hpp"
#include "velk/render/gpu/surface.hpp"

#include <X11/Xlib.h>

namespace {

void BM_PresentWindowFrame(benchmark::State& state) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    state.SkipWithError("no X display: run under scripts/with-xvfb.sh");
    return;
  }
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, 0, 0);
  XMapWindow(d, w);
  XSync(d, False);
  auto instance = velk::render::gpu::create_gles_x11_instance(d);
  auto gfx = velk::render::Gfx::create_for_window(std::move(*instance), {w, 1920, 1080}, false);
  if (!gfx) {
    state.SkipWithError("no window renderer");
    return;
  }
  (*gfx)->color_filter = static_cast<std::uint8_t>(state.range(0));
  (*gfx)->scale_filter = 0;
  for (auto _ : state) {
    (*gfx)->present_window_frame();
    (*gfx)->device().poll(true);
  }
  gfx->reset();
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}
BENCHMARK(BM_PresentWindowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
