// The declarative menu's fixture: globals dumped from a landed bridge and read
// back into the Qt globals, a component loaded with initial properties, its
// tree, input on items found by id or name, the callbacks and signals it
// raised, and a drawing.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtQuick/QQuickItem>

#include <fstream>

#include <nlohmann/json.hpp>

#include "markupui/menu_window.hpp"
#include "markupui/settings_page.hpp"
#include "qml_fixture.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/qml_scene.hpp"
#include "velk/testing/recording_menu_globals.hpp"

namespace velk::markupui {
namespace {

using velk::testing::QmlScene;

// Builds each scene on the process-wide shared device, so creating one costs no new GL setup. A
// failed creation is recorded as a non-fatal failure and gives null, which is why callers ASSERT
// on the pointer before using it.
std::unique_ptr<QmlScene> scene(std::uint32_t w = 200, std::uint32_t h = 100, float scale = 1) {
  auto s = QmlScene::create({w, h, scale, testing::shared_device()});
  EXPECT_TRUE(s) << (s ? "" : s.error());
  return s ? std::move(*s) : nullptr;
}

TEST(QmlScene, ReadsTheGlobalsASettingsPageWroteIntoARecording) {
  velk::testing::RecordingMenuGlobals recording;
  auto page = SettingsPage::set_models(recording);
  MenuModel model = MenuModel::create(Settings::defaults_with_sources(), false);
  model.quick_select(QuickItem::Settings);
  page->bind(false);
  page->set_section(0, model.store, UiLanguage::English);
  page->sync(model, {}, UiLanguage::English);
  recording.set_window_scale(1);
  recording.resize_window(640, 360);
  // The dump is taken after the resize, so it carries 640 × 360 and must override the 200 × 100
  // the scene is created with.
  const nlohmann::json dumped = velk::testing::globals_json(recording);
  ASSERT_TRUE(dumped["SettingsBridge"]["rows"].is_array());

  auto s = scene();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->set_globals(dumped));
  auto& g = s->globals();
  EXPECT_EQ(g.list_size(Global::SettingsBridge, "rows"), recording.list_size(Global::SettingsBridge, "rows"));
  for (const auto& [key, value] : recording.properties) {
    const Prop back = g.property(key.first, key.second);
    if (const auto* f = std::get_if<float>(&value)) {
      // std::get throws if the value came back as another type, so a float that JSON turned into
      // an integer fails here rather than passing as an equal number.
      EXPECT_EQ(std::get<float>(back), *f) << key.second;
    } else {
      EXPECT_EQ(back, value) << key.second;
    }
  }
  EXPECT_EQ(g.window_width(), 640);
  EXPECT_EQ(g.window_height(), 360);
  EXPECT_EQ(s->window().size.width, 640u) << "the scene's window follows the menu window";
  EXPECT_EQ(s->window().size.height, 360u);

  // One rejected input for each way to be wrong: no object at the top, an unknown global, a global
  // that is no object, text that does not parse, and a window width of 1e9.
  for (const char* bad : {"[1]", "{\"Elsewhere\": {}}", "{\"UiMetrics\": 3}", "not json",
                          "{\"window\": {\"scale\": 1, \"width\": 1e9, \"height\": 10}}"})
    EXPECT_FALSE(s->set_globals_text(bad)) << bad;
}

TEST(QmlScene, DrivesAComponentAndRecordsWhatItRaised) {
  auto s = scene();
  ASSERT_TRUE(s);
  // The pad's id is bound to root.word, so it changes whenever the position handler writes the
  // word; objectName stays fixed.
  const char* qml = R"(import QtQuick
import Velk.Globals
Item {
  id: root
  property string word: "none"
  signal picked(int n, string why)
  width: 200; height: 100
  Rectangle {
    objectName: "pad"; x: 10; y: 20; width: 80; height: 40; color: "#ff102030"
    Nav.id: "target|" + root.word
    Accessible.role: Accessible.Button
    Accessible.name: root.word
    MouseArea {
      anchors.fill: parent
      onClicked: { SettingsBridge.step(2, -1); root.picked(2, "click") }
      onPositionChanged: (mouse) => root.word = "at " + Math.round(mouse.x)
    }
  }
  Item { objectName: "far"; x: 120; width: 10; height: 10; visible: false }
})";
  // The initial property replaces the default "none" before the tree is read, so the pad answers
  // to "target|go" and no item to "target|none".
  auto loaded = s->load(qml, {{"word", "go"}});
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(s->tree(), (std::vector<std::string>{
                           "Item x=0 y=0 w=200 h=100",
                           "  Rectangle \"pad\" role=button id=\"target|go\" label=\"go\" x=10 y=20 w=80 h=40 "
                           "color=#ff102030",
                           "    MouseArea x=0 y=0 w=80 h=40",
                           "  Item \"far\" x=120 y=0 w=10 h=10 hidden",
                       }));
  EXPECT_EQ(s->find("target|go"), s->find("pad"));
  EXPECT_EQ(s->find("target|none"), nullptr);

  ASSERT_TRUE(s->click("target|go"));
  // A target that is not found must send no input either: the lists below hold exactly two
  // entries, one from the click and one from the touch.
  EXPECT_FALSE(s->click("target|nothing"));
  ASSERT_TRUE(s->touch("pad"));
  EXPECT_EQ(s->callbacks(), (std::vector<std::string>{"SettingsBridge.step(2, -1)", "SettingsBridge.step(2, -1)"}));
  EXPECT_EQ(s->raised_signals(), (std::vector<std::string>{"picked(2, \"click\")", "picked(2, \"click\")"}));

  // The pad is named by objectName because its id changes during the drag. The MouseArea fills the
  // pad, so its last mouse.x is the drag's end, 70. A release inside a MouseArea is a click too,
  // so the callbacks and signals are compared before this.
  ASSERT_TRUE(s->drag("pad", 5, 70));
  EXPECT_EQ(s->root()->property("word").toString(), "at 70");

  auto pixels = s->render();
  ASSERT_TRUE(pixels) << pixels.error();
  ASSERT_EQ(pixels->size(), 200u * 100 * 4);
  const auto at = [&](int x, int y) { return testing::pixel(*pixels, 200, x, y); };
  // The pad covers x 10 to 90 and y 20 to 60, so (50, 40) is inside it. Its colour is written
  // alpha first: #ff102030 gives red 0x10 and blue 0x30. At (5, 5) there is only the root Item,
  // which paints nothing, so alpha stays 0.
  EXPECT_EQ(at(50, 40).r, 0x10);
  EXPECT_EQ(at(50, 40).b, 0x30);
  EXPECT_EQ(at(5, 5).a, 0);
}

TEST(QmlScene, AModuleComponentWithoutASizeFillsTheWindowAndAnErrorIsQtsText) {
  // 300 × 200 pixels at scale 2 make a window of 150 × 100 units, hence the root's expected width
  // of 150.
  auto s = scene(300, 200, 2);
  ASSERT_TRUE(s);
  auto root = s->load("PortMenuWindow");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ((*root)->width(), 150);
  EXPECT_NE(s->find("pause-root"), nullptr);
  s->globals().set_view(1);
  EXPECT_NE(s->find("settings-view"), nullptr) << "the loaded root follows the view";
  // The misspelt property is deliberate: Qt's message names it, and the error must pass that text
  // on.
  auto bad = s->load("import QtQuick\nItem { widht: 3 }");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("widht"), std::string::npos) << bad.error();
}

// A view that went leaves the scene at once and is deleted after the frame
// that shows the next one, on the event loop's next turn; the globals it read
// may change in between (the new view's page fills them).
TEST(PortMenuWindow, AViewThatWentIsDeletedAfterTheNextFrame) {
  auto s = scene(960, 540);
  ASSERT_TRUE(s);
  std::ifstream in(std::string(velk::testing::source_dir()) + "/ui/tests/pause-mode0.json");
  // The globals go in before the load, so the view's first bindings already read the recorded
  // values.
  ASSERT_TRUE(s->set_globals(nlohmann::json::parse(in)));
  ASSERT_TRUE(s->load("PortMenuWindow"));
  ASSERT_TRUE(s->render());
  // A QPointer turns null when its object is destroyed, so the checks below can tell a kept view
  // from a deleted one without touching freed memory.
  QPointer<QQuickItem> pause = s->find("pause-root");
  ASSERT_TRUE(pause);

  // There and back before a frame, then to the settings view.
  s->globals().set_view(1);
  // Going back makes the pause view current again, and leaving it once more puts it among the
  // views waiting for a frame, so both pointers are checked together.
  s->globals().set_view(0);
  QPointer<QQuickItem> second_pause = s->find("pause-root");
  s->globals().set_view(1);
  QPointer<QQuickItem> settings = s->find("settings-view");
  ASSERT_TRUE(settings);
  EXPECT_EQ(s->find("pause-root"), nullptr);
  EXPECT_TRUE(pause && second_pause) << "kept until a frame is drawn";
  // findChild walks the QObject parent tree, so this shows that the old view has changed its
  // parent, not merely been hidden.
  EXPECT_EQ(s->root()->findChild<QObject*>("pause-root"), nullptr) << "no longer the root's";

  std::vector<Record> rows(3, Record{}.with("label", std::string("Row")).with("kind", std::int32_t{0}));
  s->globals().reset_list(Global::PauseBridge, "rows_main", rows);
  s->globals().set_property(Global::PauseBridge, "title", std::string("Changed"));
  s->globals().reset_list(Global::SettingsBridge, "rows", {});
  // An event loop turn without a frame must delete nothing, even after the lists and the title
  // have changed under the old views.
  run_ui_events();
  EXPECT_TRUE(pause) << "the turn before the frame keeps it";

  ASSERT_TRUE(s->render());
  // Both steps are needed, in this order: the frame lets the old views go, and the turn after it
  // carries out the deletion.
  run_ui_events();
  EXPECT_FALSE(pause);
  EXPECT_FALSE(second_pause);
  EXPECT_TRUE(settings);

  // The same round the other way, so the deletion is shown to work for the settings view as well.
  s->globals().set_view(0);
  ASSERT_TRUE(s->find("pause-root"));
  ASSERT_TRUE(s->render());
  run_ui_events();
  EXPECT_FALSE(settings);
}

}  // namespace
}  // namespace velk::markupui
