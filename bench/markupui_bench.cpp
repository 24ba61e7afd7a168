// The declarative UI at 1920 × 1080 on llvmpipe: a full-window test scene
// drawn by Qt's software scene graph and uploaded into the UI texture (every
// pixel changes each time), and a frame that only composites the UI texture
// over the frame target. Both wait for the GPU at the end.
#include <benchmark/benchmark.h>

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <cstdlib>
#include <memory>

#include "markupui/compositor.hpp"
#include "markupui/host.hpp"
#include "velk/render/gpu/gles.hpp"

namespace {

using namespace velk;
namespace gpu = render::gpu;

// A backdrop over the whole window (its colour flips each render, so that
// everything is drawn again), panels with rounded corners and rows of text.
constexpr const char* SCENE = R"(import QtQuick
Rectangle {
  property bool flip: false
  color: flip ? "#c0101820" : "#c0182030"
  Repeater {
    model: 12
    Rectangle {
      x: 80 + (index % 2) * 900; y: 60 + Math.floor(index / 2) * 160; width: 860; height: 140; radius: 12
      color: "#e0283850"; border.color: "#80ffffff"; border.width: 2
      Text { x: 24; y: 20; text: "Setting row " + index; color: "white"; font.pixelSize: 36 }
      Text { x: 24; y: 80; text: "A longer line of help text under the label"; color: "#c0ffffff"; font.pixelSize: 24 }
    }
  }
}
)";

struct Rig {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<markupui::MarkupWindow> window;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QObject> root;
  std::shared_ptr<gpu::Texture> target;

  Rig() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto d = gpu::create_gles_headless_device();
    if (!d) return;
    device = *d;
    if (!markupui::MarkupHost::init_platform({device})) return;
    auto w = markupui::MarkupHost::create_renderer();
    if (!w) return;
    markupui::MarkupHost::take_window();
    window = *w;
    window->size = {1920, 1080};
    window->scale_factor = 1;
    engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(engine.get());
    component.setData(SCENE, QUrl());
    root.reset(component.create());
    auto* item = qobject_cast<QQuickItem*>(root.get());
    if (item == nullptr) return;
    item->setParentItem(window->window().contentItem());
    item->setSize({1920, 1080});
    target = device->create_texture({"bench frame", {1920, 1080}, gpu::Format::Rgba8Unorm,
                                     gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::SAMPLED |
                                         gpu::texture_usage::COPY_DST});
  }
  bool ok() const { return target != nullptr; }
  void wait() { device->queue().submit(device->create_encoder()->finish())->wait(); }
};

void BM_RenderAndUpload(benchmark::State& state) {
  Rig rig;
  if (!rig.ok()) {
    state.SkipWithError("no device or scene");
    return;
  }
  auto ui = rig.device->create_texture(
      {"bench ui", {1920, 1080}, gpu::Format::Rgba8Unorm, gpu::texture_usage::SAMPLED | gpu::texture_usage::COPY_DST});
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    rig.root->setProperty("flip", flip);
    if (!rig.window->render(*ui)) {
      state.SkipWithError("render failed");
      return;
    }
    rig.wait();
  }
}
BENCHMARK(BM_RenderAndUpload)->Unit(benchmark::kMillisecond);

void BM_CompositeOnly(benchmark::State& state) {
  Rig rig;
  if (!rig.ok()) {
    state.SkipWithError("no device or scene");
    return;
  }
  markupui::MarkupCompositor compositor(rig.window, {rig.device});
  const markupui::FrameTarget frame{rig.target, 1920, 1080, gpu::Format::Rgba8Unorm};
  {
    auto enc = rig.device->create_encoder();
    compositor.composite(frame, *enc);  // the first renders
    rig.device->queue().submit(enc->finish());
  }
  for (auto _ : state) {
    auto enc = rig.device->create_encoder();
    compositor.composite(frame, *enc);
    rig.device->queue().submit(enc->finish())->wait();
  }
  if (compositor.nth() != 1) state.SkipWithError("the UI was rendered again");
}
BENCHMARK(BM_CompositeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
