// The menu's globals on Qt: the table's defaults and bindings, names outside
// it, what the markup reads and writes through its singletons, and the
// bridges driving them.
#include <gtest/gtest.h>

#include <QtCore/QAbstractItemModel>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>

#include <memory>
#include <string>
#include <vector>

#include "../tests/log_capture.hpp"
#include "markupui/card.hpp"
#include "markupui/qt_globals.hpp"
#include "markupui/settings_page.hpp"
#include "qml_fixture.hpp"

namespace velk::markupui {
namespace {

using testing::install;

// Checks the store of globals that C++ and the markup share. A test calls install(), makes an
// engine and then the QtMenuGlobals on it; values go in by set_property(), the list calls or QML
// built by make(), and are read back from the other side. Later tests let CardBridge and
// SettingsPage do the writing, with a log capture to catch names outside the table and counters on
// properties and list models to show that an unchanged frame signals nothing. The last one follows
// the root item into its window. get() reads one value and insists on its exact type.
template <class T>
T get(const QtMenuGlobals& g, Global global, std::string_view name) {
  // The variant is not converted: asking for a float where an int32_t is stored gives null, which
  // fails the test and returns an empty T. The pointer leads into p, so p has to live until the
  // return.
  const Prop p = g.property(global, name);
  const T* v = std::get_if<T>(&p);
  EXPECT_NE(v, nullptr) << name << " has another type";
  return v ? *v : T{};
}

// A component of the engine from QML text (owned by the caller).
std::unique_ptr<QObject> make(QQmlEngine& engine, const std::string& qml) {
  QQmlComponent c(&engine);
  c.setData(QByteArray::fromStdString(qml), QUrl());
  // create() passes ownership to the caller and returns null on a QML error, whose text the
  // component still holds. The object may outlive the component but not the engine, so tests
  // declare the engine first.
  std::unique_ptr<QObject> o(c.create());
  EXPECT_TRUE(o) << c.errorString().toStdString();
  return o;
}

TEST(QtMenuGlobals, StartsAtTheDefaultsAndKeepsItsBindings) {
  install();
  QQmlEngine engine;
  QtMenuGlobals g(engine);
  // The indices start at -1, nothing chosen, while focused_row below starts at row 0.
  EXPECT_EQ(get<std::int32_t>(g, Global::PauseBridge, "selected_index"), -1);
  EXPECT_EQ(get<std::int32_t>(g, Global::PauseBridge, "ui_selected"), -1);
  EXPECT_EQ(get<std::int32_t>(g, Global::PauseBridge, "ui_answer"), -1);
  EXPECT_EQ(get<std::int32_t>(g, Global::SettingsBridge, "highlighted_row"), -1);
  EXPECT_EQ(get<std::int32_t>(g, Global::SettingsBridge, "ui_row"), -1);
  EXPECT_EQ(get<std::int32_t>(g, Global::SettingsBridge, "focused_row"), 0);
  EXPECT_EQ(get<float>(g, Global::UiMetrics, "dp"), 1.0f);
  EXPECT_EQ(get<std::string>(g, Global::PauseBridge, "title"), "");
  // The geometry has its eight numbers before any page has written it, so markup that indexes it
  // finds them from the start.
  EXPECT_EQ(get<std::vector<float>>(g, Global::SettingsBridge, "panel_geometry").size(), 8u);
  EXPECT_TRUE(get<bool>(g, Global::UiMetrics, "focus_visible"));

  struct Case {
    bool touch;
    float dp;
    float min_target;
  };
  // With touch the least target is 48 × dp, so 1.5 gives 72; without touch it stays 40 even at dp
  // 2.
  for (const Case c : {Case{false, 2.0f, 40}, Case{true, 1.0f, 48}, Case{true, 1.5f, 72}}) {
    g.set_property(Global::UiMetrics, "touch", c.touch);
    g.set_property(Global::UiMetrics, "dp", c.dp);
    // Nobody writes min_target: it is recomputed from touch and dp.
    EXPECT_EQ(get<float>(g, Global::UiMetrics, "min_target"), c.min_target) << c.touch << " " << c.dp;
  }
  // Leaving mode 0 hides the focus, again without a write to focus_visible itself.
  g.set_property(Global::UiMetrics, "input_mode", std::int32_t{1});
  EXPECT_FALSE(get<bool>(g, Global::UiMetrics, "focus_visible"));

  EXPECT_FALSE(get<bool>(g, Global::ColorScheme, "dark"));
  EXPECT_EQ(get<std::string>(g, Global::ColorScheme, "background"), "#fffafafa");
  EXPECT_EQ(get<std::string>(g, Global::ColorScheme, "foreground"), "#e6000000");
  // One call changes four values: the dark flag, the scheme number and both colours.
  g.set_window_scheme(1);
  EXPECT_TRUE(get<bool>(g, Global::ColorScheme, "dark"));
  EXPECT_EQ(get<std::int32_t>(g, Global::ColorScheme, "color_scheme"), 1);
  EXPECT_EQ(get<std::string>(g, Global::ColorScheme, "background"), "#ff1c1c1c");
  EXPECT_EQ(get<std::string>(g, Global::ColorScheme, "foreground"), "#ffffffff");
}

TEST(QtMenuGlobals, NamesOutsideTheTableLogOneErrorAndAreIgnored) {
  install();
  QQmlEngine engine;
  QtMenuGlobals g(engine);
  // Capturing starts after the globals are built, so the counts below hold just the lines of these
  // calls.
  velk::testing::LogCapture log;
  // The misspelt name is not in the table; the write is dropped and the line quotes the name.
  g.set_property(Global::PauseBridge, "titel", std::string("x"));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("\"titel\""), std::string::npos) << log.lines[0];
  g.reset_list(Global::SettingsBridge, "heading", {});  // a property, not a list
  EXPECT_EQ(log.lines.size(), 2u);
  g.set_property(Global::UiMetrics, "min_target", 3.0f);  // computed here
  EXPECT_EQ(log.lines.size(), 3u);
  // The refused write left the computed value at its default of 40.
  EXPECT_EQ(get<float>(g, Global::UiMetrics, "min_target"), 40.0f);
  // Asking the size of an unknown list gives 0.
  EXPECT_EQ(g.list_size(Global::PauseBridge, "rowz"), 0u);
}

TEST(QtMenuGlobals, TheMarkupReadsWritesAndRaisesThroughItsSingletons) {
  install();
  QQmlEngine engine;
  QtMenuGlobals g(engine);
  std::vector<std::string> raised;
  // std::get throws on another type, so these callbacks also prove that the markup's numbers
  // arrive as int32_t and float.
  g.on_callback(Global::PauseBridge, "step", [&](CallbackArgs a) {
    raised.push_back("step " + std::to_string(std::get<std::int32_t>(a[0])) + " " +
                     std::to_string(std::get<std::int32_t>(a[1])));
  });
  g.on_callback(Global::PauseBridge, "set_value", [&](CallbackArgs a) {
    raised.push_back("set_value " + std::to_string(std::get<float>(a[1])));
  });
  // Filled before the markup exists, so its Repeater finds two rows at once.
  g.reset_list(Global::PauseBridge, "rows_main",
               {Record{}.with("label", std::string("Volume")).with("kind", std::int32_t{1}),
                Record{}.with("label", std::string("Hitboxes")).with("kind", std::int32_t{0})});
  // The markup reads a row both by its role and through the whole record, and counts the title's
  // changes. The count check guards itemAt(), which returns null while there are no rows. pick()
  // writes a plain property, raises two callbacks and then tries to write a computed property.
  auto o = make(engine, R"(
import QtQuick
import Velk.Globals
Item {
  property string title: PauseBridge.title
  property int title_changes: 0
  onTitleChanged: title_changes++
  property real min_target: UiMetrics.min_target
  property color fg: ColorScheme.foreground
  property string first: rows.count > 0 ? rows.itemAt(0).label : ""
  property string first_record: rows.count > 0 ? rows.itemAt(0).whole.label : ""
  property int resets: 0
  Repeater {
    id: rows
    model: PauseBridge.rows_main
    Item { property string label: model.label; property var whole: model.record }
  }
  function pick() {
    PauseBridge.ui_selected = 2
    PauseBridge.step(1, -1)
    PauseBridge.set_value(1, 0.25)
    UiMetrics.min_target = 7
  }
})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->property("min_target").toDouble(), 40.0);
  EXPECT_EQ(o->property("first").toString(), "Volume");
  EXPECT_EQ(o->property("first_record").toString(), "Volume");

  g.set_property(Global::PauseBridge, "title", std::string("Paused"));
  EXPECT_EQ(o->property("title").toString(), "Paused");
  // The first binding gave "" to a string that was already empty, so Paused is the first change
  // counted.
  EXPECT_EQ(o->property("title_changes").toInt(), 1);
  g.set_property(Global::PauseBridge, "title", std::string("Paused"));
  EXPECT_EQ(o->property("title_changes").toInt(), 1) << "an equal write signals nothing";

  int resets = 0, changed = 0;
  // Connected after the list was filled, so that first reset is not counted.
  QAbstractItemModel* model = g.list_model(Global::PauseBridge, "rows_main");
  QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
  g.set_list_row(Global::PauseBridge, "rows_main", 0, Record{}.with("label", std::string("Loud")).with("kind", std::int32_t{1}));
  // Replacing one row raises dataChanged and no reset, so the Repeater keeps its items and the
  // label changes in place.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(o->property("first").toString(), "Loud");
  g.set_list_row(Global::PauseBridge, "rows_main", 0, Record{}.with("label", std::string("Loud")).with("kind", std::int32_t{1}));
  EXPECT_EQ(changed, 1) << "an equal row signals nothing";

  // Started just before pick(), so the one line counted further down comes from its write to
  // min_target.
  velk::testing::LogCapture log;
  // On the same thread the call runs at once, so its effects can be checked right after it.
  QMetaObject::invokeMethod(o.get(), "pick");
  EXPECT_EQ(get<std::int32_t>(g, Global::PauseBridge, "ui_selected"), 2) << "an int the markup wrote";
  EXPECT_EQ(raised, (std::vector<std::string>{"step 1 -1", "set_value 0.250000"})) << "in the order raised";
  EXPECT_EQ(get<float>(g, Global::UiMetrics, "min_target"), 40.0f) << "the markup cannot write a binding";
  EXPECT_EQ(log.lines.size(), 1u);

  // The new foreground is stored as a string, and the markup's colour binding turns it into a
  // colour.
  g.set_window_scheme(1);
  EXPECT_EQ(o->property("fg").value<QColor>().name(QColor::HexArgb), "#ffffffff");
}

// Names every write of a bridge went to: each must be in the table.
struct Bridges {
  // Declared before globals, because members are built in this order and destroyed in reverse: the
  // globals need the engine for their whole life.
  QQmlEngine engine;
  QtMenuGlobals globals{engine};
};

TEST(QtMenuGlobals, TheCardBridgeDrivesThemUnchanged) {
  install();
  Bridges b;
  // Captures from before the bridge is made, so names it writes while being created count too.
  velk::testing::LogCapture log;
  auto bridge = CardBridge::create(b.globals);
  MenuModel model = MenuModel::create(Settings::defaults_with_sources(), false);
  portmenu::MenuContext ctx;
  ctx.retry_quit_offered = true;
  FrameGeometry geometry;
  geometry.width = 1280;
  geometry.height = 720;
  geometry.layout = portmenu::compute_menu_frame_layout(1280, 720, {}, 1.0f, false, false);
  HostWindowRecord host;
  bridge->reset();
  bridge->sync(ctx, model, geometry, {}, host);
  // The message is evaluated on failure alone, when there is a line, so front() is not called on
  // an empty log.
  EXPECT_TRUE(log.lines.empty()) << log.lines.front();
  EXPECT_EQ(b.globals.list_size(Global::PauseBridge, "rows_main"), 4u);
  // The geometry is a list of records of which the first holds the numbers.
  EXPECT_GT(get<std::vector<Record>>(b.globals, Global::PauseBridge, "geometry").front().fields.size(), 24u);

  // One counter watches nine properties: a change of any of them evaluates the array again, and
  // the new array raises the change signal.
  auto o = make(b.engine, R"(
import QtQuick
import Velk.Globals
Item {
  property int changes: 0
  property var watched: [PauseBridge.title, PauseBridge.help, PauseBridge.geometry, PauseBridge.resume_card,
    PauseBridge.selected_index, PauseBridge.confirm_open, UiMetrics.dp, UiMetrics.input_mode, UiMetrics.wide]
  onWatchedChanged: changes++
})");
  ASSERT_TRUE(o);
  int resets = 0, rows = 0;
  // The six lists share two counters, connected after the first sync so that filling them does not
  // count.
  for (std::string_view list : {"rows_main", "rows_side", "rows_actions", "notes", "hints_first", "hints_rest"}) {
    QAbstractItemModel* m = b.globals.list_model(Global::PauseBridge, list);
    QObject::connect(m, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(m, &QAbstractItemModel::dataChanged, [&] { ++rows; });
  }
  // (The list's first value counts as its first change.)
  const int before = o->property("changes").toInt();
  bridge->sync(ctx, model, geometry, {}, host);
  EXPECT_EQ(o->property("changes").toInt(), before) << "an unchanged frame signals nothing";
  // One changed frame does signal: the markup sees a new selection.
  model.quick_select(QuickItem::Volume);
  bridge->sync(ctx, model, geometry, {}, host);
  EXPECT_GT(o->property("changes").toInt(), before);
  // The selection travels as a property; no list row was touched by it.
  EXPECT_EQ(resets + rows, 0);

  // The markup picks an item: the bridge reads the int it wrote.
  b.globals.object(Global::PauseBridge).setProperty("ui_selected", 1);
  // Reading as int32_t also checks that the write kept the type the bridge asks for.
  EXPECT_EQ(get<std::int32_t>(b.globals, Global::PauseBridge, "ui_selected"), 1);
  EXPECT_TRUE(log.lines.empty());
}

TEST(QtMenuGlobals, TheSettingsPageDrivesThemUnchanged) {
  install();
  Bridges b;
  velk::testing::LogCapture log;
  auto page = SettingsPage::set_models(b.globals);
  MenuModel model = MenuModel::create(Settings::defaults_with_sources(), false);
  model.quick_select(QuickItem::Settings);
  page->bind(false);
  // Section 0 is set before the first sync, which then shows its six rows.
  page->set_section(0, model.store, UiLanguage::English);
  page->sync(model, {}, UiLanguage::English);
  EXPECT_TRUE(log.lines.empty()) << log.lines.front();
  ASSERT_EQ(b.globals.list_size(Global::SettingsBridge, "rows"), 6u);

  int resets = 0, rows = 0;
  // Connected after the rows were filled, so the counters start from a settled list.
  QAbstractItemModel* m = b.globals.list_model(Global::SettingsBridge, "rows");
  QObject::connect(m, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(m, &QAbstractItemModel::dataChanged, [&] { ++rows; });
  page->sync(model, {}, UiLanguage::English);
  EXPECT_EQ(resets + rows, 0) << "an unchanged frame signals nothing";

  // A step from the markup: one changed row.
  b.globals.raise(Global::SettingsBridge, "step", std::vector<Prop>{std::int32_t{0}, std::int32_t{-1}});
  page->sync(model, {}, UiLanguage::English);
  EXPECT_EQ(rows, 1);
  // Without a reset the view keeps its row items while the value changes.
  EXPECT_EQ(resets, 0);
  // The markup highlights a row and scrolls: the page reads what it wrote.
  b.globals.object(Global::SettingsBridge).setProperty("ui_row", 2);
  EXPECT_EQ(get<std::int32_t>(b.globals, Global::SettingsBridge, "ui_row"), 2);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace velk::markupui

namespace velk::markupui {
namespace {

TEST(QtMenuGlobals, MakesTheWindowAdapterOnceAndPutsTheRootIntoIt) {
  install();
  QQmlEngine engine;
  QtMenuGlobals g(engine);
  auto root = make(engine, "import QtQuick\nItem { property int view: 0 }");
  ASSERT_TRUE(root);
  g.set_root(root.get());
  g.set_view(1);
  // set_view() writes the root's own property and the value that view() returns.
  EXPECT_EQ(root->property("view").toInt(), 1);
  EXPECT_EQ(g.view(), 1);
  // Scale and size are set before there is a window and must be kept until the first window()
  // call: 640 × 360 points at scale 2 make 1280 × 720 pixels.
  g.set_window_scale(2);
  g.resize_window(640, 360);
  auto first = g.window();
  ASSERT_TRUE(first) << first.error();
  auto second = g.window();
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ((*first)->scale_factor, 2.0f);
  EXPECT_EQ((*first)->size.width, 1280u);
  EXPECT_EQ((*first)->size.height, 720u);
  EXPECT_EQ(qobject_cast<QQuickItem*>(root.get())->parentItem(), (*first)->window().contentItem());
  // The root belongs to the unique_ptr, so it is taken out of the window's tree before the locals
  // are destroyed.
  qobject_cast<QQuickItem*>(root.get())->setParentItem(nullptr);
}

}  // namespace
}  // namespace velk::markupui
