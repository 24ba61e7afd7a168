// Loads one scene of the declarative UI on Qt's offscreen platform, as the
// port menu's host runs it:
//   velk-qmltree FILE.qml|COMPONENT [--png OUT.png] [--size WxH] [--scale F]
//     [--over PICTURE.png]
// FILE.qml is a QML file whose root is an Item; COMPONENT names a type of the
// program's QML module "Velk". A scene that does not load exits 1 with Qt's
// errors. With --png the scene is drawn by the host and its compositor onto a
// headless software target of WxH pixels (default 1280x720; the scene gets
// WxH ÷ F points) over the picture (a PNG of exactly that size; black
// without), and the target is written as an RGB PNG.
#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/screenshot.hpp"
#include "markupui/compositor.hpp"
#include "markupui/host.hpp"
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/image.hpp"

namespace {

using namespace velk;

constexpr const char* USAGE =
    "usage: velk-qmltree FILE.qml|COMPONENT [--png OUT.png] [--size WxH] [--scale F] [--over PICTURE.png]";

int usage(const std::string& why) {
  std::fprintf(stderr, "velk-qmltree: %s\n%s\n", why.c_str(), USAGE);
  return 2;
}

struct Options {
  std::string scene;
  std::optional<std::string> png;
  std::optional<std::string> over;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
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
      } else {
        char* end = nullptr;
        o.scale = std::strtod(v.c_str(), &end);
        if (end == v.c_str() || *end != 0 || !(o.scale >= 0.25 && o.scale <= 8)) {
          return std::string("--scale takes 0.25 to 8");
        }
      }
    } else if (o.scene.empty() && !a.starts_with("-")) {
      o.scene = a;
    } else {
      return "unknown argument " + a;
    }
  }
  if (o.scene.empty()) return std::string("FILE.qml or COMPONENT is needed");
  return std::nullopt;
}

// The scene's component: a file by its path, a module type by its name.
void load_component(QQmlComponent& component, const std::string& scene) {
  if (scene.ends_with(".qml")) {
    component.loadUrl(QUrl::fromLocalFile(QString::fromStdString(scene)));
  } else {
    component.setData(QByteArray::fromStdString("import Velk\n" + scene + " {}\n"), QUrl());
  }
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
  const std::uint32_t pitch = (o.width * 4 + 255) / 256 * 256;
  auto buffer = device.create_buffer({"qmltree read-back", std::uint64_t{pitch} * o.height,
                                      gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST});
  encoder->copy_texture_to_buffer(*target, {0, 0}, {o.width, o.height}, buffer, 0, pitch);
  device.queue().submit(encoder->finish());
  bool mapped = false;
  buffer->map_read([&](bool ok) { mapped = ok; });
  device.poll(true);
  if (!mapped) {
    std::fprintf(stderr, "velk-qmltree: the frame could not be read back\n");
    return 1;
  }
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t{o.width} * o.height * 4);
  const auto bytes = buffer->mapped();
  for (std::uint32_t y = 0; y < o.height; ++y) {
    const auto row = bytes.subspan(std::size_t{y} * pitch, std::size_t{o.width} * 4);
    rgba.insert(rgba.end(), row.begin(), row.end());
  }
  buffer->unmap();
  auto png = encode_png(rgba, o.width, o.height, PngColor::Rgb);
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

  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto device = render::gpu::create_gles_headless_device();
  if (!device) {
    std::fprintf(stderr, "velk-qmltree: no headless GL ES device: %s\n", device.error().message.c_str());
    return 1;
  }
  const markupui::GpuHandles gpu{*device};
  if (auto installed = markupui::MarkupHost::init_platform(gpu); !installed) {
    std::fprintf(stderr, "velk-qmltree: %s\n", installed.error().c_str());
    return 1;
  }
  auto window = markupui::MarkupHost::create_renderer();
  if (!window) {
    std::fprintf(stderr, "velk-qmltree: %s\n", window.error().c_str());
    return 1;
  }
  markupui::MarkupHost::take_window();
  (*window)->size = {o.width, o.height};
  (*window)->scale_factor = static_cast<float>(o.scale);

  QQmlEngine engine;
  markupui::MarkupHost::add_ui_import_path(engine);
  QQmlComponent component(&engine);
  load_component(component, o.scene);
  std::unique_ptr<QObject> root(component.create());
  if (!root) {
    std::fprintf(stderr, "velk-qmltree: %s does not load:\n%s", o.scene.c_str(),
                 component.errorString().toStdString().c_str());
    return 1;
  }
  auto* item = qobject_cast<QQuickItem*>(root.get());
  if (item == nullptr) {
    std::fprintf(stderr, "velk-qmltree: the root of %s is no Item\n", o.scene.c_str());
    return 1;
  }
  item->setParentItem((*window)->window().contentItem());
  // A root without a size of its own fills the window.
  if (item->width() <= 0) item->setWidth(o.width / o.scale);
  if (item->height() <= 0) item->setHeight(o.height / o.scale);
  std::printf("%s: %s %gx%g\n", o.scene.c_str(), item->metaObject()->className(), item->width(), item->height());
  if (o.png) return write_png(o, gpu, *window);
  return 0;
}
