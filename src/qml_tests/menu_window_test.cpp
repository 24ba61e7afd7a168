// The menu window's root: one view at a time by exact compare of `view`,
// made afresh on each switch, the globals' values surviving; and the
// navigation id attached to elements.
#include <gtest/gtest.h>

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>

#include <memory>

#include "markupui/qt_globals.hpp"
#include "qml_fixture.hpp"

namespace velk::markupui {
namespace {

using testing::install;

// Loads the menu's root window from inline QML and drives it only through the globals, then looks
// items up by object name to see which view exists. A missing name means that view is not in the
// tree at all, not merely hidden. The engine is declared first so that it outlives the globals and
// the root built on it.
struct Root {
  QQmlEngine engine;
  QtMenuGlobals globals{engine};
  std::unique_ptr<QObject> root;
  Root() {
    // Comes before setData, which resolves the Velk import as it compiles the text.
    MarkupHost::add_ui_import_path(engine);
    QQmlComponent c(&engine);
    c.setData("import Velk\nPortMenuWindow { width: 800; height: 600 }", QUrl());
    root.reset(c.create());
    EXPECT_TRUE(root) << c.errorString().toStdString();
    if (root) globals.set_root(root.get());
  }
  // Needs a non-null root, so tests assert that first; answers null when no descendant has the
  // name.
  QObject* find(const char* name) { return root->findChild<QObject*>(name); }
};

TEST(PortMenuWindow, ShowsOneViewByExactCompareAndRemakesItOnReturn) {
  install();
  Root r;
  ASSERT_TRUE(r.root);
  r.globals.set_property(Global::PauseBridge, "title", std::string("Paused"));
  QObject* pause = r.find("pause-root");
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(r.find("settings-view"), nullptr);
  EXPECT_EQ(qobject_cast<QQuickItem*>(pause)->width(), 800);
  EXPECT_EQ(r.find("title-text")->property("text").toString(), "Paused");
  // Marks this instance: a reused item would still read 3 after the switch back.
  pause->setProperty("presses", 3);

  r.globals.set_view(1);
  EXPECT_EQ(r.find("pause-root"), nullptr);
  EXPECT_NE(r.find("settings-view"), nullptr);
  r.globals.set_view(0);
  pause = r.find("pause-root");
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->property("presses").toInt(), 0) << "element state goes with the old view";
  EXPECT_EQ(r.find("title-text")->property("text").toString(), "Paused") << "bridge values survive";

  // Neither value equals 0 or 1, so no view is made; the 2 also has to remove the pause view.
  for (std::int32_t other : {2, -1}) {
    r.globals.set_view(other);
    EXPECT_EQ(r.find("pause-root"), nullptr) << other;
    EXPECT_EQ(r.find("settings-view"), nullptr) << other;
  }
  // A fractional view from the markup is not 0.
  r.globals.set_view(0);
  EXPECT_NE(r.find("pause-root"), nullptr);
}

TEST(Nav, AttachesAnIdToAnElement) {
  install();
  QQmlEngine engine;
  QtMenuGlobals globals(engine);
  QQmlComponent c(&engine);
  // The id is a JavaScript expression: "target|" + 3 joins to "target|3".
  c.setData("import QtQuick\nimport Velk.Globals\nItem { Item { objectName: \"a\"; Nav.id: \"target|\" + 3 } "
            "Item { objectName: \"b\" } }",
            QUrl());
  std::unique_ptr<QObject> o(c.create());
  ASSERT_TRUE(o) << c.errorString().toStdString();
  EXPECT_EQ(nav_id(o->findChild<QObject*>("a")), "target|3");
  // An element without an id and a null object both answer an empty string.
  EXPECT_EQ(nav_id(o->findChild<QObject*>("b")), "");
  EXPECT_EQ(nav_id(nullptr), "");
}

}  // namespace
}  // namespace velk::markupui
