// Draws the launcher headless (Mesa's software rasteriser) and writes one
// screen as a PNG: velk-launcher-shot GAME_DIR --out F.png [--screen
// home|auto|loading|failed] [--message TEXT] [--size WxH] [--tab settings|replays|stats]
// [--language en|ja|ru] [--keys K,...]. Each key (down, up, left, right, z,
// enter, q, e, esc) is pressed in a frame of its own, and the focus after it
// is printed. VELK_ settings come from the environment; the update dialog
// shows the release of a VELK_UPDATE_JSON file (the service is never asked).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/screenshot.hpp"
#include "app/startup.hpp"
#include "launcher/render_frame.hpp"
#include "velk/base/file.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/ui_frame.hpp"

namespace {

using namespace velk;

int usage(const char* why) {
  std::fprintf(stderr, "velk-launcher-shot: %s\nusage: velk-launcher-shot GAME_DIR --out F.png [--screen home|auto|loading|failed] "
                       "[--message TEXT] [--size WxH] [--tab settings|replays|stats] [--language en|ja|ru] [--keys K,...]\n", why);
  return 2;
}

// Names match exactly, in lower case. An empty or unknown name gives nothing, which the --keys
// parser turns into a usage error.
std::optional<imui::Key> key_named(std::string_view k) {
  if (k == "down") return imui::Key::Down;
  if (k == "up") return imui::Key::Up;
  if (k == "left") return imui::Key::Left;
  if (k == "right") return imui::Key::Right;
  if (k == "z") return imui::Key::Z;
  if (k == "enter") return imui::Key::Enter;
  if (k == "q") return imui::Key::Q;
  if (k == "e") return imui::Key::E;
  if (k == "esc") return imui::Key::Escape;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string dir, out, screen = "home", message = "velk.dat: No such file or directory (os error 2)", language;
  std::uint32_t w = 1280, h = 960;
  int tab = 0;
  std::vector<imui::Key> keys;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves `i` on to the value, so the outer loop does not read it again as an argument of its
    // own. Call it once per option.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    // The options with a value share one branch so that the value is fetched in one place; the
    // tests inside then pick the variable it goes to.
    if (a == "--out" || a == "--screen" || a == "--message" || a == "--size" || a == "--tab" || a == "--keys" ||
        a == "--language") {
      auto v = value();
      if (!v) return usage("missing value");
      if (a == "--out") out = *v;
      if (a == "--screen") screen = *v;
      if (a == "--message") message = *v;
      if (a == "--language") language = *v;
      // The number chosen here becomes the launcher's active_tab, so the order of the names has to
      // follow the launcher's tabs.
      if (a == "--tab") {
        if (*v == "settings" || *v == "0") tab = 0;
        else if (*v == "replays" || *v == "1") tab = 1;
        else if (*v == "stats" || *v == "2") tab = 2;
        else return usage("--tab takes settings, replays, stats (or 0, 1, 2)");
      }
      if (a == "--size") {
        unsigned ww = 0, hh = 0;
        // Both numbers must be read: "1280x960" gives 2, but "1280" gives 1 and is refused. Zero
        // and sides above 8192 are refused too, and `w` and `h` change only after all tests pass.
        if (std::sscanf(v->c_str(), "%ux%u", &ww, &hh) != 2 || ww == 0 || hh == 0 || ww > 8192 || hh > 8192)
          return usage("--size takes WxH");
        w = ww, h = hh;
      }
      if (a == "--keys") {
        std::size_t start = 0;
        // Splits at the commas. For "down,z" the comma at 4 ends "down", the next start is 5, and
        // "z" has no comma after it, which ends the loop. The `<=` lets a start at the very end
        // through, so an empty list or a trailing comma yields an empty name and is reported
        // instead of being ignored.
        while (start <= v->size()) {
          const std::size_t comma = v->find(',', start);
          const std::string k = v->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
          const auto key = key_named(k);
          if (!key) return usage(("unknown key " + k).c_str());
          keys.push_back(*key);
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      }
    } else if (!a.empty() && a[0] == '-') {
      return usage(("unknown option " + a).c_str());
    } else if (dir.empty()) {
      dir = a;
    } else {
      return usage("one game folder only");
    }
  }
  // Checked after the loop because options and the folder may come in any order. An empty string
  // counts as not given.
  if (dir.empty() || out.empty()) return usage("GAME_DIR and --out are needed");
  StartState state = StartState::Home;
  if (screen == "auto") state = StartState::AutoStart;
  else if (screen == "loading") state = StartState::Loading;
  else if (screen == "failed") state = StartState::Failed;
  else if (screen != "home") return usage("--screen takes home, auto, loading or failed");

  ProcessEnvironment env;
  Settings settings = apply_env_overrides(Settings::built_in(), env);
  settings.paths.config_dir.reset();  // nothing of the user's is read or written
  // The update check runs only from VELK_UPDATE_JSON: never a request.
  settings.update_test = true;
  // Set after the environment has been applied, with the command line as its source; the language
  // is set only if one was given.
  settings.set_by_key(SettingSource::CommandLine, "game_dir", dir);
  if (!language.empty()) settings.set_by_key(SettingSource::CommandLine, "language", language);

  // The last argument 0 keeps a value the caller has already set, so another driver can still be
  // chosen from outside. Both must be in place before the device is created, as Mesa and EGL read
  // them while starting up.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto device = render::gpu::create_gles_headless_device();
  if (!device) {
    std::fprintf(stderr, "velk-launcher-shot: no headless GL ES device: %s\n", device.error().message.c_str());
    return 1;
  }
  // State, failure text and tab are filled in before the launcher is moved into the LauncherUi.
  // After the move, only ui.launcher is to be used.
  Launcher launcher(settings);
  launcher.start_state = state;
  launcher.failure = message;
  launcher.active_tab = static_cast<std::uint8_t>(tab);
  LauncherUi ui(std::move(launcher));
  // The layout gets the same width and height as the offscreen image below, so what is laid out
  // fits what is drawn.
  FrameGeometry geometry{w, h, {}, 1.0f};

  // Each successful frame replaces this image, so the PNG shows the state after the last key and
  // any frames that follow it.
  std::optional<render::RgbaImage> last;
  // Lays out, then draws, one frame at time `t`. Gives an error text on failure and nothing on
  // success. It draws whether or not the layout asks for a repaint, and an action the layout
  // returns is printed, not carried out.
  auto frame = [&](double t) -> std::optional<std::string> {
    bool repaint = false;
    const LauncherAction action = ui.layout(geometry, t, repaint);
    auto image = render::render_ui_frame_offscreen(**device, w, h, {0, 0, 0, 255},
                                                   [&](render::gpu::CommandEncoder& e, const render::OverlayTarget& tg) {
                                                     ui.draw(e, tg, 0);
                                                   });
    if (!image) return image.error();
    last = std::move(*image);
    if (action != LauncherAction::None) std::printf("action %u\n", static_cast<unsigned>(action));
    return std::nullopt;
  };
  // Time moves by a sixtieth of a second per frame rather than with the real clock, so the times
  // the interface sees do not depend on how fast the machine draws.
  double t = 0;
  // Settle: fonts baked, the title picture loaded (or given up).
  for (int i = 0; i < 400; ++i) {
    if (auto err = frame(t)) {
      std::fprintf(stderr, "velk-launcher-shot: %s\n", err->c_str());
      return 1;
    }
    t += 1.0 / 60.0;
    const bool waiting = ui.launcher.title_picture.state() == TitlePicture::State::Waiting;
    // At least three frames are drawn, even if the picture and the fonts seem ready at once.
    if (i >= 2 && !waiting && !ui.ui.fonts->needs_rebuild()) break;
    // The picture's loading needs real time, while the frames count only simulated time. With this
    // pause the 400 frames allow it at least two seconds; without it they could be used up before
    // it is done.
    if (waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (imui::Key k : keys) {
    // Queued before the frame that is to handle it. The focus is read after that frame, so the
    // printed line shows the effect of this key.
    ui.input.presses.push_back(imui::KeyPress{k});
    if (auto err = frame(t)) {
      std::fprintf(stderr, "velk-launcher-shot: %s\n", err->c_str());
      return 1;
    }
    t += 1.0 / 60.0;
    std::printf("focus %s\n", ui.launcher.focus ? describe(*ui.launcher.focus).c_str() : "none");
  }
  // The keys may have brought up text whose glyphs are not baked yet, so up to three more frames
  // are drawn while the fonts ask for a rebuild. Time stands still here, and if one fails, `last`
  // keeps the image before it.
  for (int i = 0; i < 3 && ui.ui.fonts->needs_rebuild(); ++i) frame(t);
  if (!last) return 1;
  // Written as RGB, so the alpha of the rendered image does not reach the file.
  auto png = encode_png(last->pixels, last->width, last->height, PngColor::Rgb);
  if (!png) {
    std::fprintf(stderr, "velk-launcher-shot: %s\n", png.error().c_str());
    return 1;
  }
  // The output file is first touched here, so a failure in any earlier step leaves an existing
  // file at that path as it was.
  if (auto wr = base::write_file_synced(out, std::span<const std::uint8_t>(*png)); !wr) {
    std::fprintf(stderr, "velk-launcher-shot: %s\n", wr.error().display().c_str());
    return 1;
  }
  return 0;
}
