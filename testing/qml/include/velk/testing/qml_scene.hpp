// The declarative menu's components offscreen, for tests and tools: the host's
// platform on a headless software device, the menu's fonts, one engine with
// the Qt globals (filled from JSON in the globals' own names), one window.
// A component is loaded with initial properties, drawn, listed one line per
// item, and driven by clicks, drags and touches on items found by navigation
// id or element name; the globals' callbacks and the component's own signals
// are recorded in the order they were raised.
#pragma once

#include <QtCore/QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "markupui/qt_globals.hpp"
#include "velk/base/expected.hpp"

class QQmlEngine;
class QQuickItem;

namespace velk::render::gpu {
class Device;
}

namespace velk::testing {

class RecordingMenuGlobals;

// What the bridges wrote into a recording, as the JSON that QmlScene reads:
// {"PauseBridge": {name: value, …}, "SettingsBridge": …, "UiMetrics": …,
//  "ColorScheme": …, "window": {"scale", "width", "height"}, "view": n}.
// Integers stay integers, lengths are written with a fraction ("14.0"),
// records are objects, lists arrays of objects; "window" only once the
// recording was given a scale and a size.
nlohmann::json globals_json(const RecordingMenuGlobals& recording);

// A JSON value as the markup sees it (objects maps, arrays lists, integers ints).
QVariant json_variant(const nlohmann::json& value);

struct QmlSceneOptions {
  std::uint32_t width = 800;  // pixels
  std::uint32_t height = 600;
  float scale = 1;  // pixels per point
  // The device the host draws on; none: one headless software device the
  // fixture makes once per process.
  std::shared_ptr<render::gpu::Device> device;
};

class QmlScene {
 public:
  // Fails when no headless device or no platform can be had.
  static Expected<std::unique_ptr<QmlScene>, std::string> create(QmlSceneOptions options = {});
  ~QmlScene();
  QmlScene(const QmlScene&) = delete;
  QmlScene& operator=(const QmlScene&) = delete;

  markupui::QtMenuGlobals& globals();
  QQmlEngine& engine();
  markupui::MarkupWindow& window();
  std::shared_ptr<markupui::MarkupWindow> shared_window() const;
  const std::shared_ptr<render::gpu::Device>& device() const;
  QQuickItem* root() const;

  // Writes the globals from JSON (see globals_json); a name a global does not
  // have is the globals' own logged error. "window" also gives the scene's
  // window its size (points) and scale. Fails on text that is no JSON
  // object, on an unknown global or on a window size out of range.
  Expected<void, std::string> set_globals(const nlohmann::json& globals);
  Expected<void, std::string> set_globals_text(std::string_view json);

  // Loads COMPONENT (a type of the module "Velk"), a .qml file, or QML text
  // (anything with a "{"), with initial properties, as the window's scene;
  // a root without a size of its own (none set, bound or given) fills the
  // window. Replaces the scene
  // before it and starts recording its signals. Fails with Qt's errors.
  Expected<QQuickItem*, std::string> load(std::string_view component, const QVariantMap& properties = {});
  // Deletes the loaded scene, if any (load does this first).
  void unload();

  // One line per item in tree order, indented by depth:
  // type "objectName" role=… id=… label=… x=… y=… w=… h=… color=#aarrggbb
  // (empty fields left out; positions in the parent's points).
  std::vector<std::string> tree() const;

  // The first item in tree order whose navigation id or objectName is the text.
  QQuickItem* find(std::string_view id_or_name) const;

  // Pointer input on an item, in its own points: a click at its centre, a
  // drag along its middle from x0 to x1, a touch (press and release) at its
  // centre. Fails when no item has the id.
  Expected<void, std::string> click(std::string_view id_or_name);
  Expected<void, std::string> drag(std::string_view id_or_name, double x0, double x1);
  Expected<void, std::string> touch(std::string_view id_or_name);
  // The pointer moved, no button held, to an item's centre or to a point of
  // the scene (points).
  Expected<void, std::string> move(std::string_view id_or_name);
  void move_to(double x, double y);

  // "PauseBridge.step(2, 1)", in the order raised.
  const std::vector<std::string>& callbacks() const { return callbacks_; }
  // The scene root's own signals, "answered(true)", in the order raised.
  std::vector<std::string> raised_signals() const;

  // The scene drawn by the host at the window's size and scale: RGBA rows.
  Expected<std::vector<std::uint8_t>, std::string> render();
  Expected<void, std::string> write_png(const std::string& path);

  const QmlSceneOptions& options() const { return options_; }

 private:
  struct Impl;
  explicit QmlScene(QmlSceneOptions options);
  void record_callbacks();
  QmlSceneOptions options_;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> callbacks_;
};

}  // namespace velk::testing
