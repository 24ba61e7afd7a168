// The markup host: the thread's host state, Qt's offscreen platform and the
// windows with their software-drawn canvases.
#include "markupui/host.hpp"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickRenderControl>
#include <QtQuick/QQuickRenderTarget>
#include <QtQuick/QQuickWindow>

#include <cmath>
#include <span>

#include <fmt/format.h>

#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"

// The ui/ module is linked in as a static plugin.
Q_IMPORT_QML_PLUGIN(VelkPlugin)

namespace velk::markupui {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The largest side of a canvas drawn at one pixel per point, as the menu's
// window is capped.
constexpr double MAX_CANVAS_SIDE = 16384;

// A value with exclusive borrows: a borrow while another is held is a broken
// invariant.
template <class T>
class BorrowCell {
 public:
  class Borrow {
   public:
    explicit Borrow(BorrowCell& cell) : cell_(cell) {
      if (cell_.borrowed_) base::panic(fmt::format("markup host {}: already borrowed", cell_.name_));
      cell_.borrowed_ = true;
    }
    ~Borrow() { cell_.borrowed_ = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    T& operator*() const { return cell_.value_; }
    T* operator->() const { return &cell_.value_; }

   private:
    BorrowCell& cell_;
  };
  explicit BorrowCell(std::string_view name) : name_(name) {}
  Borrow borrow() { return Borrow(*this); }

 private:
  T value_{};
  std::string_view name_;
  bool borrowed_ = false;
};

struct MarkupHostState {
  BorrowCell<std::optional<GpuHandles>> gpu{"gpu"};
  BorrowCell<std::shared_ptr<MarkupWindow>> window{"window"};
  SteadyClock::time_point start = SteadyClock::now();
};

// What the installed platform holds: the thread's host state (shared with
// the thread's storage) and the application it made.
struct MarkupPlatform {
  std::shared_ptr<MarkupHostState> state;
  QGuiApplication* app = nullptr;
};

// Trivially destructible, so it can still be read after the holder below has
// been destroyed at thread exit.
thread_local bool storage_torn_down = false;

struct ThreadStorage {
  std::shared_ptr<MarkupHostState> state;
  std::optional<MarkupPlatform> platform;
  bool platform_installed = false;
  // The message of a failed install, answered again by later calls.
  std::optional<std::string> install_failure;
  ~ThreadStorage() { storage_torn_down = true; }
};

thread_local ThreadStorage storage;

ThreadStorage& thread_storage() {
  if (storage_torn_down) base::panic("markup host: the thread's storage is gone");
  return storage;
}

MarkupHostState& host_state() {
  ThreadStorage& s = thread_storage();
  if (!s.state) s.state = std::make_shared<MarkupHostState>();
  return *s.state;
}

// Qt keeps argc and argv for the application's lifetime.
int qt_argc = 3;
char qt_arg0[] = "velk";
char qt_arg1[] = "-platform";
char qt_arg2[] = "offscreen";
char* qt_argv[] = {qt_arg0, qt_arg1, qt_arg2, nullptr};

// Never destroyed: windows may outlive any owner's scope, and Qt objects must
// not outlive their application.
QGuiApplication* made_application = nullptr;

Expected<void, std::string> install_platform(const std::shared_ptr<MarkupHostState>& state) {
  if (QCoreApplication::instance() != nullptr) return fail(std::string(PLATFORM_TAKEN));
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  made_application = new QGuiApplication(qt_argc, qt_argv);
  QStyleHints* hints = QGuiApplication::styleHints();
  hints->setMouseDoubleClickInterval(500);
  hints->setCursorFlashTime(1000);
  thread_storage().platform = MarkupPlatform{state, made_application};
  return {};
}

}  // namespace

// --- the renderer

QuickRenderer::QuickRenderer(GpuHandles gpu)
    : gpu_(std::move(gpu)),
      control_(std::make_unique<QQuickRenderControl>()),
      window_(std::make_unique<QQuickWindow>(control_.get())),
      image_(std::make_unique<QImage>()) {
  // What the scene leaves uncovered stays transparent over the game picture.
  window_->setColor(Qt::transparent);
}

QuickRenderer::~QuickRenderer() {
  // The window goes before its render control.
  window_.reset();
  control_.reset();
}

Expected<std::unique_ptr<QuickRenderer>, std::string> QuickRenderer::create(GpuHandles gpu) {
  auto r = std::unique_ptr<QuickRenderer>(new QuickRenderer(std::move(gpu)));
  *r->image_ = QImage(1, 1, QImage::Format_RGBA8888_Premultiplied);
  if (r->image_->isNull()) return fail(std::string("the UI canvas of 1x1 cannot be allocated"));
  r->image_->fill(Qt::transparent);
  return r;
}

Expected<void, std::string> QuickRenderer::render(render::gpu::Texture& target, float scale) {
  const render::gpu::Extent px = target.size();
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  // The window is the target's size in points, whatever Qt asked for.
  const QSizeF points(px.width / static_cast<double>(scale), px.height / static_cast<double>(scale));
  // Qt's painter draws no finer than one pixel per point: a device pixel
  // ratio below 1 counts as 1, which would draw only the scene's top-left
  // part, one pixel per point. Below one pixel per point the scene is drawn
  // at one pixel per point and shrunk to the target.
  const bool shrink = scale < 1;
  const float canvas_scale = shrink ? 1.0f : scale;
  const double canvas_w = shrink ? std::ceil(points.width()) : px.width;
  const double canvas_h = shrink ? std::ceil(points.height()) : px.height;
  if (shrink && (canvas_w > MAX_CANVAS_SIDE || canvas_h > MAX_CANVAS_SIDE)) {
    return fail(fmt::format("the UI canvas of {}x{} cannot be allocated", canvas_w, canvas_h));
  }
  const QSize canvas(static_cast<int>(canvas_w), static_cast<int>(canvas_h));
  QImage& image = *image_;
  if (image.size() != canvas || image.isNull()) {
    image = QImage(canvas, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
      return fail(fmt::format("the UI canvas of {}x{} cannot be allocated", canvas.width(), canvas.height()));
    }
    image.fill(Qt::transparent);
    image_scale_ = 0;
  }
  if (image_scale_ != canvas_scale) {
    image.setDevicePixelRatio(canvas_scale);
    QQuickRenderTarget rt = QQuickRenderTarget::fromPaintDevice(image_.get());
    rt.setDevicePixelRatio(canvas_scale);
    window_->setRenderTarget(rt);
    image_scale_ = canvas_scale;
  }
  const QRect geometry(0, 0, static_cast<int>(std::ceil(points.width())), static_cast<int>(std::ceil(points.height())));
  if (window_->geometry() != geometry) window_->setGeometry(geometry);
  if (window_->contentItem()->size() != points) window_->contentItem()->setSize(points);

  control_->polishItems();
  control_->beginFrame();
  control_->sync();
  control_->render();
  control_->endFrame();

  QImage shrunk;
  if (shrink) {
    shrunk = image.scaled(static_cast<int>(px.width), static_cast<int>(px.height), Qt::IgnoreAspectRatio,
                          Qt::SmoothTransformation);
    if (shrunk.format() != QImage::Format_RGBA8888_Premultiplied) {
      shrunk = shrunk.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
    if (shrunk.isNull()) return fail(fmt::format("the UI canvas of {}x{} cannot be allocated", px.width, px.height));
  }
  const QImage& shown = shrink ? shrunk : image;
  const auto bytes = std::span<const std::uint8_t>(shown.constBits(), static_cast<std::size_t>(shown.sizeInBytes()));
  const auto stride = static_cast<std::uint32_t>(shown.bytesPerLine());
  gpu_.queue().write_texture(target, {0, 0}, px, bytes, stride);
  drawn_bounds_ = nonzero_bounds(bytes, px.width, px.height, stride);
  return {};
}

std::optional<render::gpu::PixelRect> nonzero_bounds(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                     std::uint32_t height, std::uint32_t stride) {
  const std::size_t row_bytes = std::size_t{width} * 4;
  if (width == 0 || height == 0 || stride < row_bytes ||
      std::uint64_t{height - 1} * stride + row_bytes > pixels.size()) {
    return std::nullopt;
  }
  const auto pixel_at = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = pixels.data() + std::size_t{y} * stride + std::size_t{x} * 4;
    return (p[0] | p[1] | p[2] | p[3]) != 0;
  };
  const auto row_empty = [&](std::uint32_t y) {
    const std::uint8_t* p = pixels.data() + std::size_t{y} * stride;
    return std::all_of(p, p + row_bytes, [](std::uint8_t b) { return b == 0; });
  };
  std::uint32_t top = 0;
  while (top < height && row_empty(top)) ++top;
  if (top == height) return std::nullopt;
  std::uint32_t bottom = height - 1;
  while (row_empty(bottom)) --bottom;
  // Each row between them narrows the columns still to look at: from the
  // left up to the leftmost column found so far, from the right down to just
  // past the rightmost. The top row holds something, so both are found there.
  std::uint32_t left = width, right = 0;
  bool found = false;
  for (std::uint32_t y = top; y <= bottom; ++y) {
    for (std::uint32_t x = 0; x < left; ++x) {
      if (pixel_at(x, y)) {
        left = x;
        break;
      }
    }
    const std::uint32_t floor = found ? right + 1 : 0;
    for (std::uint32_t x = width; x > floor;) {
      --x;
      if (pixel_at(x, y)) {
        right = x;
        found = true;
        break;
      }
    }
  }
  return render::gpu::PixelRect{left, top, right - left + 1, bottom - top + 1};
}

// --- the window

MarkupWindow::MarkupWindow(std::unique_ptr<QuickRenderer> renderer) : renderer_(std::move(renderer)) {
  QQuickRenderControl* control = &renderer_->control();
  auto qt_request = [this] {
    if (!rendering_) request_redraw();
  };
  QObject::connect(control, &QQuickRenderControl::sceneChanged, control, qt_request);
  QObject::connect(control, &QQuickRenderControl::renderRequested, control, qt_request);
}

Expected<void, std::string> MarkupWindow::render(render::gpu::Texture& target) {
  rendering_ = true;
  auto rendered = renderer_->render(target, scale_factor);
  rendering_ = false;
  return rendered;
}

// --- the host

namespace MarkupHost {

Expected<void, std::string> init_platform(GpuHandles gpu) {
  MarkupHostState& state = host_state();
  {
    auto slot = state.gpu.borrow();
    slot->reset();
    *slot = std::move(gpu);
  }
  ThreadStorage& s = thread_storage();
  if (s.platform_installed) {
    if (s.install_failure) return fail(*s.install_failure);
    return {};
  }
  s.platform_installed = true;
  auto installed = install_platform(s.state);
  if (!installed) {
    s.install_failure = installed.error();
    return fail(installed.error());
  }
  return {};
}

Expected<std::shared_ptr<MarkupWindow>, std::string> create_renderer() {
  MarkupHostState& state = host_state();
  GpuHandles gpu;
  {
    auto slot = state.gpu.borrow();
    if (!*slot || QGuiApplication::instance() == nullptr) return fail(std::string(NO_PLATFORM));
    gpu = **slot;
  }
  const auto t0 = SteadyClock::now();
  auto renderer = QuickRenderer::create(std::move(gpu));
  if (!renderer) return fail(renderer.error());
  if (base::log::enabled(base::log::Level::Info, HOST_LOG)) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - t0).count();
    base::log::info(HOST_LOG, "markupui renderer: new {} us", us);
  }
  auto window = std::make_shared<MarkupWindow>(std::move(*renderer));
  {
    auto slot = state.window.borrow();
    slot->reset();
    *slot = window;
  }
  return window;
}

std::shared_ptr<MarkupWindow> take_window() {
  auto slot = host_state().window.borrow();
  return std::exchange(*slot, nullptr);
}

std::chrono::nanoseconds elapsed() {
  const auto now = SteadyClock::now();
  const auto start = host_state().start;
  return now > start ? std::chrono::duration_cast<std::chrono::nanoseconds>(now - start) : std::chrono::nanoseconds(0);
}

void add_ui_import_path(QQmlEngine& engine) { engine.addImportPath(QString::fromUtf8(UI_IMPORT_PATH.data(),
                                                                                     static_cast<qsizetype>(UI_IMPORT_PATH.size()))); }

}  // namespace MarkupHost

}  // namespace velk::markupui
