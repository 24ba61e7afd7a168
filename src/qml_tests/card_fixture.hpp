// What the setting card's and the list item's tests share: a scene of
// 800 × 600, components loaded with a record given as JSON, the globals'
// UiMetrics set by name, items found by id or element name, and the pointer
// pressed, moved and released at points of an item's own.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QMouseEvent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qml_fixture.hpp"
#include "velk/testing/qml_scene.hpp"

namespace velk::markupui::testing {

class CardScene : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = velk::testing::QmlScene::create({800, 600, 1, shared_device()});
    ASSERT_TRUE(s) << s.error();
    scene = std::move(*s);
  }
  // UiMetrics fields by name, e.g. {{"touch", true}, {"dp", 2.0}}.
  void metrics(const nlohmann::json& fields) {
    auto set = scene->set_globals({{"UiMetrics", fields}});
    ASSERT_TRUE(set) << set.error();
  }
  // COMPONENT (or QML text) with a record property from JSON and other initial properties.
  QQuickItem* load(const std::string& component, const char* record_name, const nlohmann::json& record,
                   QVariantMap properties = {}) {
    if (record_name) properties.insert(record_name, velk::testing::json_variant(record));
    auto root = scene->load(component, properties);
    EXPECT_TRUE(root) << root.error();
    return root ? *root : nullptr;
  }
  void set_record(const char* name, const nlohmann::json& record, QQuickItem* on = nullptr) {
    (on ? on : scene->root())->setProperty(name, velk::testing::json_variant(record));
  }
  QQuickItem* item(const std::string& id) const {
    QQuickItem* i = scene->find(id);
    EXPECT_NE(i, nullptr) << id;
    return i;
  }
  // The item a Loader holds (null while inactive).
  QQuickItem* loaded(const std::string& loader) const {
    QQuickItem* l = item(loader);
    return l ? l->property("item").value<QQuickItem*>() : nullptr;
  }
  static std::string color(const QQuickItem* i, const char* property = "color") {
    return i ? i->property(property).value<QColor>().name(QColor::HexArgb).toStdString() : std::string("(none)");
  }
  static double number(const QQuickItem* i, const char* property) {
    return i ? i->property(property).toDouble() : -12345;
  }
  // The x of an item in the scene root's coordinates.
  double scene_x(const QQuickItem* i) const { return i ? i->mapToItem(scene->root(), QPointF(0, 0)).x() : -12345; }

  // Pointer events at (x, y) of an item's own coordinates.
  void press(QQuickItem* i, double x, double y) { mouse(QEvent::MouseButtonPress, i, x, y, Qt::LeftButton); }
  void drag_to(QQuickItem* i, double x, double y) { mouse(QEvent::MouseMove, i, x, y, Qt::LeftButton); }
  void hover(QQuickItem* i, double x, double y) { mouse(QEvent::MouseMove, i, x, y, Qt::NoButton); }
  void release(QQuickItem* i, double x, double y) { mouse(QEvent::MouseButtonRelease, i, x, y, Qt::NoButton); }
  void mouse(QEvent::Type type, QQuickItem* i, double x, double y, Qt::MouseButtons buttons) {
    ASSERT_NE(i, nullptr);
    const QPointF at = i->mapToScene(QPointF(x, y));
    QMouseEvent e(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&scene->window().window(), &e);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::vector<std::string> signals_raised() const { return scene->raised_signals(); }

  std::unique_ptr<velk::testing::QmlScene> scene;
};

}  // namespace velk::markupui::testing
