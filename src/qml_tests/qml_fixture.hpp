// What the declarative UI's tests share: a software GL ES device (no display
// needed), the host's platform installed on it once per process, and a few
// helpers to load a scene into a window and read textures back.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "markupui/host.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/testing/texture_readback.hpp"

namespace velk::markupui::testing {

inline std::shared_ptr<render::gpu::Device> new_device(render::gpu::DeviceOptions options = {}) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto d = render::gpu::create_gles_headless_device(options);
  if (!d) {
    ADD_FAILURE() << "no headless GL ES device: " << d.error().message;
    return nullptr;
  }
  return *d;
}

inline std::shared_ptr<render::gpu::Device> shared_device() {
  static std::shared_ptr<render::gpu::Device> device = new_device();
  return device;
}

// Installs the platform on the shared device (once; later calls swap the
// handles back to it).
inline void install() {
  auto installed = MarkupHost::init_platform(GpuHandles{shared_device()});
  ASSERT_TRUE(installed) << installed.error();
}

// A component from QML text, created and placed into the window as its
// scene, filling it. The engine must outlive the scene.
inline QQuickItem* load_scene(QQmlEngine& engine, MarkupWindow& window, const std::string& qml) {
  MarkupHost::add_ui_import_path(engine);
  QQmlComponent component(&engine);
  component.setData(QByteArray::fromStdString(qml), QUrl());
  QObject* object = component.create();
  EXPECT_TRUE(object != nullptr) << component.errorString().toStdString();
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item == nullptr) return nullptr;
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  item->setParent(window.window().contentItem());
  item->setParentItem(window.window().contentItem());
  return item;
}

inline std::shared_ptr<render::gpu::Texture> rgba_target(render::gpu::Device& d, std::uint32_t w, std::uint32_t h) {
  namespace tu = render::gpu::texture_usage;
  return d.create_texture({"test target", {w, h}, render::gpu::Format::Rgba8Unorm,
                           tu::RENDER_ATTACHMENT | tu::COPY_SRC | tu::COPY_DST | tu::SAMPLED});
}

using ::velk::testing::read_texture;

// Qt's messages (QML warnings among them) logged while it lives, in order.
class MessageLog {
 public:
  MessageLog() : previous_(qInstallMessageHandler(&MessageLog::record)) { current() = this; }
  ~MessageLog() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  static MessageLog*& current() {
    static MessageLog* log = nullptr;
    return log;
  }
  static void record(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (current()) current()->messages_.push_back(message.toStdString());
  }
  QtMessageHandler previous_;
  std::vector<std::string> messages_;
};

struct Rgba {
  int r, g, b, a;
};
inline Rgba pixel(const std::vector<std::uint8_t>& img, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * width + x) * 4;
  return {img[i], img[i + 1], img[i + 2], img[i + 3]};
}

}  // namespace velk::markupui::testing
