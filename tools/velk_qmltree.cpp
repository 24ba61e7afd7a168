// Loads one scene of the declarative UI on Qt's offscreen platform, as the
// port menu's host runs it:
//   velk-qmltree FILE.qml|COMPONENT [--png OUT.png] [--size WxH] [--scale F]
//     [--over PICTURE.png] [--globals FILE.json] [--prop NAME=JSON]…
//     [--click ID] [--drag ID X0 X1] [--touch ID]
// FILE.qml is a QML file whose root is an Item; COMPONENT names a type of the
// program's QML module "Velk". The scene has the menu's globals (filled from
// FILE.json, in the globals' own names, as velk::testing::globals_json writes
// them) and its fonts; each --prop sets an initial property of the root (an
// initial `view` is kept: the globals take it over). A
// scene that does not load exits 1 with Qt's errors. The clicks, drags (along
// the item's middle, from X0 to X1 in its points) and touches go to the items
// with that navigation id or element name, in the order given; then the tool
// prints one line per item and the callbacks and signals raised, in order. With --png the scene is drawn by the host and its compositor onto a
// headless software target of WxH pixels (default the globals' "window",
// else 1280x720; the scene gets WxH ÷ F points) over the picture (a PNG of exactly that size; black
// without), and the target is written as an RGB PNG.
#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/screenshot.hpp"
#include "markupui/compositor.hpp"
#include "markupui/host.hpp"
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/render/image.hpp"
#include "velk/testing/qml_scene.hpp"
#include "velk/testing/texture_readback.hpp"

namespace {

using namespace velk;

constexpr const char* USAGE =
    "usage: velk-qmltree FILE.qml|COMPONENT [--png OUT.png] [--size WxH] [--scale F] [--over PICTURE.png]\n"
    "         [--globals FILE.json] [--prop NAME=JSON]... [--click ID] [--drag ID X0 X1] [--touch ID]";

int usage(const std::string& why) {
  std::fprintf(stderr, "velk-qmltree: %s\n%s\n", why.c_str(), USAGE);
  return 2;
}

struct Action {
  enum class Kind : std::uint8_t { Click, Drag, Touch } kind;
  std::string id;
  double x0 = 0, x1 = 0;
};

struct Options {
  std::string scene;
  std::optional<std::string> globals;
  QVariantMap props;
  std::vector<Action> actions;
  std::optional<std::string> png;
  std::optional<std::string> over;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  bool size_given = false;  // else the globals' window, when they give one
  double scale = 1.0;
};

std::optional<std::string> parse(const std::vector<std::string>& args, Options& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--png" || a == "--size" || a == "--scale" || a == "--over") {
      if (i + 1 >= args.size()) return a + " needs a value";
      const std::string& v = args[++i];
      if (a == "--png") {
        o.png = v;
      } else if (a == "--over") {
        o.over = v;
      } else if (a == "--size") {
        unsigned w = 0, h = 0;
        char tail = 0;
        if (std::sscanf(v.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192) {
          return std::string("--size takes WxH (1 to 8192 each)");
        }
        o.width = w, o.height = h;
        o.size_given = true;
      } else {
        char* end = nullptr;
        o.scale = std::strtod(v.c_str(), &end);
        if (end == v.c_str() || *end != 0 || !(o.scale >= 0.25 && o.scale <= 8)) {
          return std::string("--scale takes 0.25 to 8");
        }
      }
    } else if (a == "--globals" || a == "--prop" || a == "--click" || a == "--touch") {
      if (i + 1 >= args.size()) return a + " needs a value";
      const std::string& v = args[++i];
      if (a == "--globals") {
        o.globals = v;
      } else if (a == "--prop") {
        const auto eq = v.find('=');
        if (eq == std::string::npos || eq == 0) return std::string("--prop takes NAME=JSON");
        const nlohmann::json value = nlohmann::json::parse(v.substr(eq + 1), nullptr, false);
        if (value.is_discarded()) return "--prop " + v.substr(0, eq) + ": the value is no JSON";
        o.props.insert(QString::fromStdString(v.substr(0, eq)), testing::json_variant(value));
      } else {
        o.actions.push_back({a == "--click" ? Action::Kind::Click : Action::Kind::Touch, v});
      }
    } else if (a == "--drag") {
      if (i + 3 >= args.size()) return std::string("--drag needs ID X0 X1");
      Action drag{Action::Kind::Drag, args[i + 1]};
      for (double* x : {&drag.x0, &drag.x1}) {
        const std::string& v = args[i + (x == &drag.x0 ? 2 : 3)];
        char* end = nullptr;
        *x = std::strtod(v.c_str(), &end);
        if (end == v.c_str() || *end != 0 || !std::isfinite(*x)) return "--drag: " + v + " is no number";
      }
      i += 3;
      o.actions.push_back(drag);
    } else if (o.scene.empty() && !a.starts_with("-")) {
      o.scene = a;
    } else {
      return "unknown argument " + a;
    }
  }
  if (o.scene.empty()) return std::string("FILE.qml or COMPONENT is needed");
  return std::nullopt;
}

namespace gpu = render::gpu;

// The frame the scene is laid over: the picture's pixels, or black.
Expected<std::shared_ptr<gpu::Texture>, std::string> frame_target(gpu::Device& device, const Options& o) {
  auto target = device.create_texture({"qmltree frame", {o.width, o.height}, gpu::Format::Rgba8Unorm,
                                       gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC |
                                           gpu::texture_usage::COPY_DST | gpu::texture_usage::SAMPLED});
  if (!o.over) {
    auto enc = device.create_encoder();
    enc->begin_render_pass({{target, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}}, std::nullopt})->end();
    device.queue().submit(enc->finish());
    return target;
  }
  auto bytes = base::read_file(*o.over, 256u << 20);
  if (!bytes) return fail(bytes.error().display());
  auto picture = render::decode_image(*bytes, 8192);
  if (!picture) return fail(*o.over + ": " + picture.error());
  if (picture->width != o.width || picture->height != o.height) {
    return fail(fmt::format("{} is {}x{}, not the target's {}x{}", *o.over, picture->width, picture->height, o.width,
                            o.height));
  }
  device.queue().write_texture(*target, {0, 0}, {o.width, o.height}, picture->pixels, o.width * 4);
  return target;
}

// The scene composited over the frame, read back and written as a PNG.
int write_png(const Options& o, const markupui::GpuHandles& gpu, const std::shared_ptr<markupui::MarkupWindow>& window) {
  gpu::Device& device = *gpu.device;
  auto target = frame_target(device, o);
  if (!target) {
    std::fprintf(stderr, "velk-qmltree: %s\n", target.error().c_str());
    return 2;
  }
  markupui::MarkupCompositor compositor(window, gpu);
  compositor.screen = o.scene;
  // What the scene posted at its creation (deferred loads and deletions).
  QCoreApplication::processEvents();
  auto encoder = device.create_encoder();
  compositor.composite({*target, o.width, o.height, gpu::Format::Rgba8Unorm}, *encoder);
  device.queue().submit(encoder->finish());
  const auto rgba = testing::try_read_texture(device, *target);
  if (!rgba) {
    std::fprintf(stderr, "velk-qmltree: the frame could not be read back\n");
    return 1;
  }
  auto png = encode_png(*rgba, o.width, o.height, PngColor::Rgb);
  if (!png) {
    std::fprintf(stderr, "velk-qmltree: %s\n", png.error().c_str());
    return 1;
  }
  if (auto written = base::write_file_synced(*o.png, *png); !written) {
    std::fprintf(stderr, "velk-qmltree: %s\n", written.error().display().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  base::log::init_from_env();
  Options o;
  if (auto why = parse(std::vector<std::string>(argv + 1, argv + argc), o)) return usage(*why);

  auto made = testing::QmlScene::create({o.width, o.height, static_cast<float>(o.scale), nullptr});
  if (!made) {
    std::fprintf(stderr, "velk-qmltree: %s\n", made.error().c_str());
    return 1;
  }
  testing::QmlScene& scene = **made;
  if (o.globals) {
    auto text = base::read_file(*o.globals, 64u << 20);
    if (!text) {
      std::fprintf(stderr, "velk-qmltree: %s\n", text.error().display().c_str());
      return 2;
    }
    const std::string_view json(reinterpret_cast<const char*>(text->data()), text->size());
    if (auto set = scene.set_globals_text(json); !set) {
      std::fprintf(stderr, "velk-qmltree: %s: %s\n", o.globals->c_str(), set.error().c_str());
      return 2;
    }
    // The picture is the window the globals give, unless --size says otherwise.
    if (!o.size_given) {
      o.width = scene.options().width;
      o.height = scene.options().height;
    }
  }
  auto loaded = scene.load(o.scene, o.props);
  if (!loaded) {
    std::fprintf(stderr, "velk-qmltree: %s does not load:\n%s\n", o.scene.c_str(), loaded.error().c_str());
    return 1;
  }
  QQuickItem* item = *loaded;
  std::printf("%s: %s %gx%g\n", o.scene.c_str(), item->metaObject()->className(), item->width(), item->height());
  for (const Action& a : o.actions) {
    auto done = a.kind == Action::Kind::Click   ? scene.click(a.id)
                : a.kind == Action::Kind::Touch ? scene.touch(a.id)
                                                : scene.drag(a.id, a.x0, a.x1);
    if (!done) {
      std::fprintf(stderr, "velk-qmltree: %s\n", done.error().c_str());
      return 2;
    }
  }
  for (const std::string& line : scene.tree()) std::printf("%s\n", line.c_str());
  for (const std::string& line : scene.callbacks()) std::printf("callback %s\n", line.c_str());
  for (const std::string& line : scene.raised_signals()) std::printf("signal %s\n", line.c_str());
  const markupui::GpuHandles gpu{scene.device()};
  auto window = scene.shared_window();
  if (o.png) return write_png(o, gpu, window);
  return 0;
}
