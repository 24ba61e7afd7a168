// Draws the port menu over a running game headless (Mesa's software
// rasteriser) and writes the window as a PNG:
//   velk-menushot GAME_DIR OUT.png [--frames N] [--size WxH] [--scale F]
//     [--language ja|en|ru] [--touch] [--keys up,down,...] [velk settings...]
// The game runs N logic frames first, as velk-session runs it; the menu then
// opens over the last picture in a window of that size and scale factor
// (with --touch the default touch layout is in use), with the paused game's
// facts as the App gives them (a stage started with --stage shows its stage
// line). Each menu key (up, down, left, right, select, back, prev, next) is
// applied in a frame of its own.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "platform/folder_source.hpp"
#include "platform/host.hpp"
#include "platform/root.hpp"
#include "app/menu_shot.hpp"
#include "portmenu/menu_keys.hpp"
#include "app/screenshot.hpp"
#include "app/startup.hpp"
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/testing/silent_audio.hpp"

namespace {

using namespace velk;
using portmenu::MenuKey;

constexpr const char* USAGE =
    "usage: velk-menushot GAME_DIR OUT.png [--frames N] [--size WxH] [--scale F] [--language ja|en|ru] [--touch] "
    "[--keys up,down,...] [velk settings...]";

int usage(const std::string& why) {
  std::fprintf(stderr, "velk-menushot: %s\n%s\n", why.c_str(), USAGE);
  return 2;
}

std::optional<MenuKey> key_named(std::string_view k) {
  if (k == "up") return MenuKey::Up;
  if (k == "down") return MenuKey::Down;
  if (k == "left") return MenuKey::Left;
  if (k == "right") return MenuKey::Right;
  if (k == "select" || k == "z") return MenuKey::Select;
  if (k == "back" || k == "x") return MenuKey::Back;
  if (k == "prev" || k == "q") return MenuKey::PrevTab;
  if (k == "next" || k == "e") return MenuKey::NextTab;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  base::log::init_from_env();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> positional, settings_args;
  std::uint64_t frames = 120;
  std::uint32_t w = 1280, h = 720;
  double scale = 1.0;
  std::string language;
  bool touch = false;
  std::vector<MenuKey> keys;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--frames" || a == "--size" || a == "--scale" || a == "--language" || a == "--keys") {
      const auto v = value();
      if (!v) return usage(a + " needs a value");
      if (a == "--frames") {
        auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), frames);
        if (ec != std::errc() || p != v->data() + v->size() || frames > 1000000) return usage("--frames takes a count");
      } else if (a == "--size") {
        unsigned ww = 0, hh = 0;
        char tail = 0;
        if (std::sscanf(v->c_str(), "%ux%u%c", &ww, &hh, &tail) != 2 || ww == 0 || hh == 0 || ww > 8192 || hh > 8192)
          return usage("--size takes WxH");
        w = ww, h = hh;
      } else if (a == "--scale") {
        char* end = nullptr;
        scale = std::strtod(v->c_str(), &end);
        if (end == v->c_str() || *end != 0 || !(scale >= 0.25 && scale <= 8)) return usage("--scale takes 0.25 to 8");
      } else if (a == "--language") {
        if (*v != "ja" && *v != "en" && *v != "ru") return usage("--language takes ja, en or ru");
        language = *v;
      } else {
        std::size_t start = 0;
        while (start <= v->size()) {
          const std::size_t comma = v->find(',', start);
          const std::string k = v->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
          const auto key = key_named(k);
          if (!key) return usage("unknown menu key " + k);
          keys.push_back(*key);
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      }
    } else if (a == "--touch") {
      touch = true;
    } else if (positional.size() < 2 && !a.starts_with("-")) {
      positional.push_back(a);
    } else {
      settings_args.push_back(a);
    }
  }
  if (positional.size() != 2) return usage("GAME_DIR and OUT.png are needed");
  if (!language.empty()) {
    settings_args.push_back("--language");
    settings_args.push_back(language);
  }

  MapEnvironment env;
  const StartupPaths paths = startup_paths(env);
  auto settings = menu_shot_settings(tool_run_settings(paths, env), settings_args);
  if (!settings) {
    std::fputs(settings.error().text.c_str(), stderr);
    return settings.error().exit_status();
  }

  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto device = render::gpu::create_gles_headless_device();
  if (!device) {
    std::fprintf(stderr, "velk-menushot: no headless GL ES device: %s\n", device.error().message.c_str());
    return 1;
  }
  SessionParts parts = menu_shot_parts(std::make_unique<render::Gfx>(*device, render::gpu::Format::Rgba8Unorm),
                                       std::make_unique<testing::SilentAudio>(),
                                       std::make_shared<FolderSource>(positional[0]));
  MenuShotRequest request;
  request.frames = frames;
  request.size = {w, h};
  request.scale = scale;
  request.touch = touch;
  request.keys = std::move(keys);
  auto shot = take_menu_shot(*settings, std::move(parts), request);
  if (!shot) {
    std::fprintf(stderr, "velk-menushot: %s\n", shot.error().c_str());
    return 1;
  }
  for (const UiAction& command : shot->commands) std::printf("command %u\n", static_cast<unsigned>(command.type));
  const render::RgbaImage& img = shot->image;
  auto png = encode_png(img.pixels, img.width, img.height, PngColor::Rgb);
  if (!png) {
    std::fprintf(stderr, "velk-menushot: %s\n", png.error().c_str());
    return 1;
  }
  if (auto wr = base::write_file_synced(positional[1], std::span<const std::uint8_t>(*png)); !wr) {
    std::fprintf(stderr, "velk-menushot: %s\n", wr.error().display().c_str());
    return 1;
  }
  return 0;
}
