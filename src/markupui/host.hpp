// The markup host: runs the declarative UI toolkit (Qt Quick) inside the
// game's own window and on the game's own GPU device. Qt gets its offscreen
// platform, created once by init_platform on the event-loop thread, and never
// runs its event loop; every window of the declarative menu is a MarkupWindow:
// a Qt Quick window behind a render control, without a system window, whose
// scene Qt's software scene graph draws into an image that is uploaded into a
// texture on the renderer's device (the compositor lays it over the frame).
//
// The scene of a window is an Item placed into window().contentItem(); a QML
// Window cannot be driven by a render control and is not a scene here.
//
// Every line of the host logs under velk::markupui::host. Everything runs on
// the event-loop thread; the host's state is one record per thread.
#pragma once

#include <chrono>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "velk/base/expected.hpp"
#include "velk/render/gpu/device.hpp"

// The host's header names Qt's classes only, so that code which merely holds
// windows compiles without Qt.
class QImage;
class QQuickRenderControl;
class QQuickWindow;
class QQmlEngine;

namespace velk::markupui {

inline constexpr std::string_view HOST_LOG = "velk::markupui::host";

// The failure texts of the host.
inline constexpr std::string_view PLATFORM_TAKEN = "The platform has already been initialized.";
inline constexpr std::string_view NO_PLATFORM = "no platform is installed for the declarative UI";

// Where engines find the program's QML module "Velk" (the ui/ folder).
inline constexpr std::string_view UI_IMPORT_PATH = "qrc:/qt/qml";

// The renderer's GPU as the host shares it: the device (its queue is the
// device's own). Copies share the device, which lives as long as any holder.
struct GpuHandles {
  std::shared_ptr<render::gpu::Device> device;
  render::gpu::Queue& queue() const { return device->queue(); }
};

// The vector renderer of one window: a render control with its Quick window,
// drawn by the software scene graph into an image the renderer keeps. Qt
// repaints only what changed, into the image it drew last, so the image is
// made again only when the pixel size changes.
// The smallest rectangle of a picture (4 bytes a pixel, rows `stride` bytes
// apart) outside which every byte is zero; none for an empty picture.
std::optional<render::gpu::PixelRect> nonzero_bounds(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                     std::uint32_t height, std::uint32_t stride);

class QuickRenderer {
 public:
  // Fails with a message when the first (1 × 1) canvas cannot be allocated.
  static Expected<std::unique_ptr<QuickRenderer>, std::string> create(GpuHandles gpu);
  ~QuickRenderer();
  QuickRenderer(const QuickRenderer&) = delete;
  QuickRenderer& operator=(const QuickRenderer&) = delete;

  const GpuHandles& gpu() const { return gpu_; }
  QQuickWindow& window() { return *window_; }
  QQuickRenderControl& control() { return *control_; }
  // The canvas as last drawn (premultiplied RGBA, rows top-down), before
  // any shrinking.
  const QImage& image() const { return *image_; }
  // The part of the texture last written that holds anything: the smallest
  // rectangle outside which every byte is zero (nothing to blend there, the
  // frame shows through unchanged); none when the whole texture is empty.
  const std::optional<render::gpu::PixelRect>& drawn_bounds() const { return drawn_bounds_; }

  // Draws the scene at the target's pixel size, the window being that size
  // divided by scale (scale ≤ 0 counts as 1), then writes the whole canvas
  // into the target (RGBA8, the canvas's size) with one texture write. Below
  // one pixel per point the canvas is the window's size in points (Qt draws
  // no finer), shrunk to the target's size for the write. Fails with a
  // message when a canvas of that size cannot be allocated, or when a canvas
  // in points would pass 16384 pixels on a side.
  Expected<void, std::string> render(render::gpu::Texture& target, float scale);

 private:
  explicit QuickRenderer(GpuHandles gpu);
  GpuHandles gpu_;
  std::unique_ptr<QQuickRenderControl> control_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QImage> image_;
  float image_scale_ = 0;
  std::optional<render::gpu::PixelRect> drawn_bounds_;
};

// One window of the declarative UI. The front end writes size and
// scale_factor; Qt's own requests to resize the window are ignored (the window
// takes size ÷ scale_factor again at each render). A scene change or an
// update request of Qt sets redraw_requested; the compositor takes it.
class MarkupWindow {
 public:
  explicit MarkupWindow(std::unique_ptr<QuickRenderer> renderer);
  MarkupWindow(const MarkupWindow&) = delete;
  MarkupWindow& operator=(const MarkupWindow&) = delete;

  // The Quick window; a scene goes into its contentItem().
  QQuickWindow& window() { return renderer_->window(); }
  QuickRenderer& renderer() { return *renderer_; }
  void request_redraw() { redraw_requested = true; }
  // Reads and clears the redraw request.
  bool take_redraw() { return std::exchange(redraw_requested, false); }
  // Renders the scene into the target through the renderer at scale_factor.
  // Qt's requests raised while it renders (the window taking its size, the
  // polish) are drawn by that render and ask for no further one.
  Expected<void, std::string> render(render::gpu::Texture& target);

  // Physical pixels, width then height.
  render::gpu::Extent size{1, 1};
  // 0 until the front end gives one, so that its first value always differs.
  float scale_factor = 0;
  bool redraw_requested = true;

 private:
  std::unique_ptr<QuickRenderer> renderer_;
  bool rendering_ = false;
};

namespace MarkupHost {

// Stores the handles for this thread (releasing older ones) and, the first
// time on the thread, installs Qt's offscreen platform: one QGuiApplication
// with the software scene graph, style hints of a 500 ms double click and a
// 1 s cursor flash. A QGuiApplication the host did not make fails the install
// with PLATFORM_TAKEN, and every later call answers the same failure (still
// storing the handles); the install is never tried twice.
Expected<void, std::string> init_platform(GpuHandles gpu);

// A new window with its renderer on the stored device: 1 × 1 pixels, scale 0,
// a redraw pending; it also waits in the host's slot (replacing a window still
// there) until take_window. Fails with NO_PLATFORM before init_platform, or
// with the renderer's message. Logs "markupui renderer: new {} us".
Expected<std::shared_ptr<MarkupWindow>, std::string> create_renderer();

// Empties the slot and answers what was in it.
std::shared_ptr<MarkupWindow> take_window();

// Monotonic time since this thread's host state was made; zero if the clock
// reads earlier.
std::chrono::nanoseconds elapsed();

// Points the engine at the program's QML module.
void add_ui_import_path(QQmlEngine& engine);

}  // namespace MarkupHost

}  // namespace velk::markupui
