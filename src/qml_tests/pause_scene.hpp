// The pause view loaded over one of the card bridge's fixtures in ui/tests/,
// with helpers to change the bridge's geometry, rows and notes, read items
// and drive the pointer precisely, shared by the pause panel's tests.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QMouseEvent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "markupui/host.hpp"
#include "qml_fixture.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/qml_scene.hpp"

namespace velk::markupui::testing {

inline nlohmann::json read_fixture(const std::string& name) {
  std::ifstream in(std::string(velk::testing::source_dir()) + "/ui/tests/" + name);
  return nlohmann::json::parse(in, nullptr, false);
}

// A geometry record with some fields changed (the mode as an int).
inline Record geometry_with(const Record& base, const std::map<std::string, float>& changes) {
  Record r;
  for (const auto& [name, value] : base.fields) {
    auto c = changes.find(name);
    if (c == changes.end()) r.with(name, value);
    else if (name == "mode") r.with(name, static_cast<std::int32_t>(c->second));
    else r.with(name, c->second);
  }
  return r;
}

class PauseScene {
 public:
  // The scene at the fixture's window size with the fixture's globals, the
  // pause view not loaded yet.
  explicit PauseScene(const std::string& fixture) {
    const nlohmann::json globals = read_fixture(fixture);
    EXPECT_FALSE(globals.is_discarded()) << fixture;
    // The scene takes the fixture's window (its size in points and scale).
    auto s = velk::testing::QmlScene::create({800, 600, 1, shared_device()});
    EXPECT_TRUE(s) << (s ? "" : s.error());
    if (!s) return;
    scene = std::move(*s);
    auto set = scene->set_globals(globals);
    EXPECT_TRUE(set) << (set ? "" : set.error());
    const Prop g = scene->globals().property(Global::PauseBridge, "geometry");
    if (const auto* r = std::get_if<std::vector<Record>>(&g); r && r->size() == 1) base_geometry = r->front();
  }

  QQuickItem* load(const std::string& component = "PauseView") {
    auto root = scene->load(component);
    EXPECT_TRUE(root) << (root ? "" : root.error());
    view = root ? *root : nullptr;
    return view;
  }

  // The fixture's geometry with some fields changed.
  void set_geometry(const std::map<std::string, float>& changes) {
    scene->globals().set_record(Global::PauseBridge, "geometry", geometry_with(base_geometry, changes));
  }
  float geometry(const std::string& name) const {
    const Prop* p = base_geometry.find(name);
    if (!p) return 0;
    if (const auto* f = std::get_if<float>(p)) return *f;
    if (const auto* i = std::get_if<std::int32_t>(p)) return static_cast<float>(*i);
    return 0;
  }

  void set_notes(const std::vector<std::string>& notes) {
    std::vector<Record> rows;
    for (const std::string& n : notes) rows.push_back(Record{}.with("text", n));
    scene->globals().reset_list(Global::PauseBridge, "notes", std::move(rows));
  }
  void set(const char* name, Prop value) { scene->globals().set_property(Global::PauseBridge, name, std::move(value)); }
  void metric(const char* name, Prop value) { scene->globals().set_property(Global::UiMetrics, name, std::move(value)); }
  // A card row as the bridge writes one.
  static Record card(const std::string& label, std::int32_t kind, std::vector<std::string> choices = {},
                     const std::string& value_text = "", const std::string& detail = "", float position = 0) {
    return Record{}
        .with("choices", std::move(choices))
        .with("kind", kind)
        .with("label", label)
        .with("label_phrases", std::vector<std::string>{label})
        .with("position", position)
        .with("selected", std::int32_t{0})
        .with("slider_note", detail)
        .with("slider_text", value_text)
        .with("subtitle", std::string());
  }
  void set_rows(const char* list, std::vector<Record> rows) {
    scene->globals().reset_list(Global::PauseBridge, list, std::move(rows));
  }

  QQuickItem* item(const std::string& name) const {
    QQuickItem* i = scene->find(name);
    EXPECT_NE(i, nullptr) << name;
    return i;
  }
  // Every item of the tree with that element name, in tree order.
  std::vector<QQuickItem*> all(const std::string& name) const { return children_named(view, name); }
  static std::vector<QQuickItem*> children_named(QQuickItem* root, const std::string& name) {
    std::vector<QQuickItem*> out;
    collect(root, name, out);
    return out;
  }
  static std::string color(const QQuickItem* item, const char* property = "color") {
    return item->property(property).value<QColor>().name(QColor::HexArgb).toStdString();
  }
  // An item's rectangle in the view's coordinates.
  QRectF in_view(const QQuickItem* item) const {
    return QRectF(view->mapFromItem(item, QPointF(0, 0)), QSizeF(item->width(), item->height()));
  }

  // Pointer events at a point of an item, in its own points.
  void mouse(QEvent::Type type, QQuickItem* on, double x, double y, bool held) {
    const QPointF at = on->mapToScene(QPointF(x, y));
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, at, button, held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&scene->window().window(), &e);
  }
  void press(QQuickItem* on, double x, double y) { mouse(QEvent::MouseButtonPress, on, x, y, true); }
  void drag_to(QQuickItem* on, double x, double y) { mouse(QEvent::MouseMove, on, x, y, true); }
  void release(QQuickItem* on, double x, double y) { mouse(QEvent::MouseButtonRelease, on, x, y, false); }
  void hover(QQuickItem* on, double x, double y) { mouse(QEvent::MouseMove, on, x, y, false); }

  std::unique_ptr<velk::testing::QmlScene> scene;
  Record base_geometry;
  QQuickItem* view = nullptr;

 private:
  static void collect(QQuickItem* at, const std::string& name, std::vector<QQuickItem*>& out) {
    if (!at) return;
    if (at->objectName().toStdString() == name) out.push_back(at);
    for (QQuickItem* child : at->childItems()) collect(child, name, out);
  }
};

}  // namespace velk::markupui::testing
