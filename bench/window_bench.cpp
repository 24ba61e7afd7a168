// Presenting the 640×480 frame into a 1920×1080 window on llvmpipe, with the
// colour filter off and on, and the program's start-up to its first presented
// frame on the synthetic folder. Run under scripts/with-xvfb.sh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "velk/render/gfx.hpp"
#include "velk/render/gpu/surface.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"

#include <X11/Xlib.h>

namespace {

// One display, window and renderer for the whole program: the benchmark's
// function runs several times per argument, and opening the X display again
// after a renderer on it was torn down can fail on Xvfb.
struct WindowRig {
  Display* display = nullptr;
  Window window = 0;
  std::unique_ptr<velk::render::Gfx> gfx;
  std::string error;
  WindowRig() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    display = XOpenDisplay(nullptr);
    if (!display) {
      error = "no X display: run under scripts/with-xvfb.sh";
      return;
    }
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1920, 1080, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    auto instance = velk::render::gpu::create_gles_x11_instance(display);
    if (!instance) {
      error = "no EGL instance";
      return;
    }
    auto made = velk::render::Gfx::create_for_window(std::move(*instance), {{window}, 1920, 1080}, false);
    if (!made) {
      error = "no window renderer: " + made.error();
      return;
    }
    gfx = std::move(*made);
  }
  static WindowRig& get() {
    static WindowRig rig;
    return rig;
  }
};

void BM_PresentWindowFrame(benchmark::State& state) {
  WindowRig& rig = WindowRig::get();
  if (!rig.gfx) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  velk::render::Gfx& gfx = *rig.gfx;
  gfx.color_filter = static_cast<std::uint8_t>(state.range(0));
  gfx.scale_filter = 0;
  for (auto _ : state) {
    gfx.present_window_frame();
    gfx.device().poll(true);
  }
}
BENCHMARK(BM_PresentWindowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef VELK_HAS_PROGRAM
// The built program from its start to its first drawn frame on the synthetic
// folder: a shot run at frame 0 draws the first frame, captures it through the
// window blit and exits, so its wall time is start-up, one frame and the exit.
void BM_StartUpToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display: run under scripts/with-xvfb.sh");
    return;
  }
  static velk::testing::TempDir dir{"bench-game"};
  static const bool written = (velk::testing::write_game_folder(dir / "g"), true);
  (void)written;
  const std::string cmd = "env -i HOME=" + dir.path().string() + " DISPLAY=" + std::getenv("DISPLAY") +
                          " LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy VELK_SHOT_FILE=" + (dir / "shot.png").string() + " " +
                          velk::testing::program_path() + " --shot 0 --turbo 4 " +
                          (dir / "g").string() + " >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("the program failed");
      return;
    }
  }
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

}  // namespace
