// The launcher's glyph atlas rebuilt after a zoom change: the page's texts
// asked for at the new pixel size, then one rebuild between frames; the
// Japanese font search; the fonts a port menu bakes when it opens; and the
// port menu's first opening in a fresh process after its session's start
// (with the fonts baked ahead and the painter made ahead, in English and in
// Japanese, and neither), a later opening, and the picture shown in the
// window alone, the share of every frame that is not the menu's.
#include <imgui.h>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "app/cli.hpp"
#include "app/game_session.hpp"
#include "app/session_start.hpp"
#include "platform/host.hpp"
#include "portmenu/port_menu.hpp"
#include "velk/render/fonts.hpp"
#include "velk/render/galley_layout.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/ui_fonts.hpp"
#include "velk/render/ui_fonts_ahead.hpp"
#include "velk/render/ui_frame.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/silent_audio.hpp"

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

// The window's share of a frame of play: the App scales each frame into the
// window's surface and presents it. Headless, the window target stands in
// for the surface and its read-back for the present, so a menu's first frame
// finds them made and in use, as it finds a window's surface.
void present_to_window(velk::render::Gfx& gfx) {
  velk::render::render_ui_frame_window(gfx, {0, 0, 0, 255},
                                       [&](velk::render::gpu::CommandEncoder& encoder,
                                           const velk::render::OverlayTarget& target) {
                                         gfx.blit_scaled(encoder, target.view, target.width, target.height);
                                       });
}

// A game as the App runs it headless on the synthetic game folder: the
// session started (with the menu's fonts baking ahead from that moment and
// its painter made at the session's start, as the App's session task does,
// or neither) and a second of play drawn and shown; then the port menu's
// opening as the App does it: the menu made over the session's fonts (baked
// ahead, kept from an earlier opening, or none) and painter (made ahead,
// kept, or none) with the paused game's facts, and its frames drawn into the
// window target (read back, so each frame is done when it returns) until one
// is drawn with every glyph it asks for.
struct GameWithMenu {
  std::unique_ptr<velk::GameSession> session;
  velk::FakeWindowSystem window;

  GameWithMenu(velk::UiLanguage language, bool ahead) {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    // Stage 1 in play.
    auto parsed = velk::build_command_line(velk::Settings::built_in(), {"--stage", "1", "--seed", "7"});
    if (!parsed) return;
    velk::Settings settings = std::move(*parsed);
    settings.paths.config_dir.reset();
    settings.language = static_cast<std::uint8_t>(language);
    window.size = {640 * 2, 480 * 2};
    auto device = velk::render::gpu::create_gles_headless_device();
    if (!device) return;
    auto gfx = std::make_unique<velk::render::Gfx>(*device, velk::render::gpu::Format::Rgba8Unorm);
    gfx->headless_present = 1;
    gfx->headless_window_frames = true;
    gfx->resize_surface(window.size.width, window.size.height);  // a window's renderer has its size
    velk::render::Gfx& shown = *gfx;
    velk::render::UiFontsAhead fonts;
    if (ahead) {
      velk::MenuView view;
      view.size = window.size;
      view.insets = gfx->insets;
      view.scale_factor = window.scale;
      fonts = velk::render::UiFontsAhead::start(
          [settings, view] { return velk::PortMenu::bake_fonts(settings, view); });
    }
    auto storage = std::make_shared<velk::testing::MemoryStorage>();
    storage->files["velk.dat"] = velk::testing::game_data_archive();
    velk::SessionParts parts;
    parts.frame_sink = std::move(gfx);
    parts.audio_sink = std::make_unique<velk::testing::SilentAudio>();
    parts.host = std::make_unique<velk::ToolHost>(std::nullopt, nullptr, 0, velk::core::LocalTime{2024, 1, 1, 0, 0, 0});
    parts.storage = storage;
    velk::SessionStart start(settings, std::move(parts));
    std::unique_ptr<velk::core::World> world;
    for (;;) {
      auto r = start.poll();
      if (!r) continue;
      if (!*r) return;
      world = std::move((*r)->world);
      break;
    }
    for (int f = 0; f < 60; ++f) {
      if (world->update_frame() != velk::core::FrameOutcome::Continue) break;
      world->draw_frame();
      world->end_frame();
      present_to_window(shown);
    }
    session = std::make_unique<velk::GameSession>(std::move(world), settings, velk::PaceClock::now());
    session->menu_fonts = std::move(fonts);
    if (ahead) velk::prepare_menu_painter(*session);
  }
  // Opens and closes the menu once, as the App does; gives the frames drawn.
  int open() {
    velk::GameSession& s = *session;
    auto fonts = s.menu_fonts.take(velk::render::UiFontsAhead::Clock::now() + velk::MENU_FONTS_WAIT, s.settings.font);
    auto menu = velk::PortMenu::create(window.scale, s.settings, std::nullopt, nullptr, std::move(fonts));
    if (s.menu_painter) menu->give_painter(std::move(*std::exchange(s.menu_painter, std::nullopt)));
    menu->set_game_facts(velk::menu_game_facts(s));
    int frames = 0;
    do {
      menu->frame(window, s.gfx());
      ++frames;
    } while (menu->ui_fonts && menu->ui_fonts->needs_rebuild() && frames < 8);
    if (auto painter = menu->take_painter()) s.menu_painter = std::move(*painter);
    if (auto kept = menu->take_fonts()) s.menu_fonts.keep(std::move(*kept));
    return frames;
  }
};

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

constexpr std::string_view COLD_CHILD = "--cold-menu-opening";

// The child process: a session started (with the fonts baked ahead or
// without) and played for a second, then the opening, timed. Writes wall ms,
// the opening thread's processor ms and the frames.
int cold_child(std::string_view mode, int fd) {
  const bool ahead = mode.find("ahead") != std::string_view::npos;
  const bool japanese = mode.find("ja") != std::string_view::npos;
  GameWithMenu rig(japanese ? velk::UiLanguage::Japanese : velk::UiLanguage::English, ahead);
  if (!rig.session) return 2;
  const double cpu0 = thread_cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  const int frames = rig.open();
  const double out[3] = {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
                         thread_cpu_ms() - cpu0, static_cast<double>(frames)};
  return ::write(fd, out, sizeof out) == static_cast<ssize_t>(sizeof out) ? 0 : 3;
}

// The first opening in a process of its own, started afresh for each
// iteration (nothing of the benchmark process is inherited).
void cold_opening(benchmark::State& state, const char* mode) {
  double cpu_ms = 0, frames = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const std::string fd = std::to_string(fds[1]);
    char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(COLD_CHILD.data()),
                    const_cast<char*>(mode), const_cast<char*>(fd.c_str()), nullptr};
    pid_t child = -1;
    const bool spawned = ::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ) == 0;
    ::close(fds[1]);
    double out[3] = {-1, -1, -1};
    const bool read_ok = spawned && ::read(fds[0], out, sizeof out) == static_cast<ssize_t>(sizeof out);
    ::close(fds[0]);
    if (spawned) ::waitpid(child, nullptr, 0);
    if (!read_ok) {
      state.SkipWithError("the child process gave no time (no EGL device, or the session did not start)");
      return;
    }
    state.SetIterationTime(out[0] / 1000.0);
    cpu_ms += out[1];
    frames += out[2];
  }
  // The opening thread's own processor time, less shaken by a busy machine
  // than the wall time (the driver rasterises on threads of its own).
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}

// The fonts baked ahead from the session's start, as the game does.
void BM_FirstMenuOpeningColdProcess(benchmark::State& state) { cold_opening(state, "ahead-en"); }
BENCHMARK(BM_FirstMenuOpeningColdProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
void BM_FirstMenuOpeningColdProcessJapanese(benchmark::State& state) { cold_opening(state, "ahead-ja"); }
BENCHMARK(BM_FirstMenuOpeningColdProcessJapanese)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
// Nothing made ahead: the menu bakes its fonts and makes its painter as it opens.
void BM_FirstMenuOpeningColdProcessBakedAtOpening(benchmark::State& state) { cold_opening(state, "opening-en"); }
BENCHMARK(BM_FirstMenuOpeningColdProcessBakedAtOpening)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A later opening in the same process, over the fonts the last one kept.
void BM_LaterMenuOpening(benchmark::State& state) {
  GameWithMenu rig(velk::UiLanguage::English, true);
  if (!rig.session) {
    state.SkipWithError("no EGL device, or the session did not start");
    return;
  }
  (void)rig.open();
  double frames = 0;
  for (auto _ : state) frames += rig.open();
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LaterMenuOpening)->Unit(benchmark::kMillisecond);

// The anchor of an opening's wall time: the paused picture shown in the
// window once (scaled into the window target and read back), as every frame
// of play and every menu frame does; a menu frame adds its page to this.
void BM_PictureShownInTheWindow(benchmark::State& state) {
  GameWithMenu rig(velk::UiLanguage::English, true);
  if (!rig.session) {
    state.SkipWithError("no EGL device, or the session did not start");
    return;
  }
  velk::render::Gfx& gfx = rig.session->gfx();
  for (auto _ : state) present_to_window(gfx);
}
BENCHMARK(BM_PictureShownInTheWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && argv[1] == COLD_CHILD) return cold_child(argv[2], std::atoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
