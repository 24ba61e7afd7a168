// The settings view over the settings page's own frames: its sizes by scale,
// layout and language, the label column, the worked 1280 × 720 geometry, the
// page buttons and paging, the row watches, the list's scrolling by wheel,
// drags and host writes, both tab frames with the back button and the tabs,
// and the three fixtures dumped from the page.
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

#include <QtGui/QMouseEvent>
#include <QtGui/QPointingDevice>
#include <QtGui/QWheelEvent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "i18n/i18n.hpp"
#include "markupui/settings_page.hpp"
#include "portmenu/menu_layout.hpp"
#include "portmenu/pause_model.hpp"
#include "qml_fixture.hpp"
#include "settings/settings_store.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/qml_scene.hpp"
#include "velk/testing/recording_menu_globals.hpp"

namespace velk::markupui {
namespace {

using velk::testing::QmlScene;

// One settings frame as the port menu writes it: the page bound on its first
// section for a w × h window, its texts in the language, the keyboard's key
// texts unless the layout is a touch one.
struct SettingsFrame {
  // Made first, in the initializer list, from the globals the caller hands in. The callers in
  // these tests declare those globals before the frame, so the page is destroyed before them.
  std::unique_ptr<SettingsPage> page;
  MenuModel model;
  FrameGeometry geometry;
  HostWindowRecord host;
  UiLanguage lang;
  // Building a frame is the whole job: the constructor picks the settings entry, gathers texts and
  // geometry, and then pushes them through the page into the globals. Touch has to agree in five
  // places: the model, the key texts, the device line with its hints, the layout and the page's
  // binding. A caller can then dump the globals at once.
  SettingsFrame(MenuGlobals& globals, std::uint32_t w, std::uint32_t h, bool touch = false,
                UiLanguage language = UiLanguage::English)
      : page(SettingsPage::set_models(globals)),
        model(MenuModel::create(Settings::defaults_with_sources(), touch)),
        lang(language) {
    // Comes before set_section and sync below, which both read the model; selecting later would
    // hand them the section the model had before.
    model.quick_select(QuickItem::Settings);
    SettingsPageTexts t;
    // On a touch layout the three key fields keep their default values, which is how the tests get
    // a back button and tabs without key chips.
    if (!touch) {
      t.prev_tab_key = "Q";
      t.next_tab_key = "E";
      t.back_key = "X";
    }
    t.heading = std::string(tr(lang, "settings_heading"));
    t.caption = std::string(tr(lang, "settings_caption"));
    t.back_label = std::string(tr(lang, "paused_title"));
    t.device_line = portmenu::device_line(lang, std::nullopt, touch);
    t.reset_question = std::string(tr(lang, "reset_page_ask"));
    t.reset_label = std::string(tr(lang, "reset_page"));
    t.reset_help = capitalize_first(tr(lang, "help_reset_page"));
    t.hints = portmenu::key_hints(lang, std::nullopt, touch, 2);
    geometry.width = w;
    geometry.height = h;
    // The layout is computed from the same w, h and touch that go into the other fields and into
    // bind(). They must agree, or the page would place its columns for another window.
    geometry.layout = portmenu::compute_menu_frame_layout(w, h, {}, 1.0f, touch, false);
    // The order from here on is bind, texts, layout, section, then sync. The last two take the
    // model as it stands after quick_select.
    page->bind(touch);
    page->set_page(t);
    page->apply_menu_layout(geometry, host);
    page->set_section(model.section, model.store, lang);
    page->sync(model, {}, lang);
  }
};

// Pointer input the scene's own helpers do not give: vertical drags by the
// mouse and by a finger, and the wheel, all in scene points.
class Pointer {
 public:
  // `frame` draws the scene, which delivers the touch moves Qt holds for
  // the next frame.
  Pointer(QQuickWindow& window, std::function<void()> frame) : window_(window), frame_(std::move(frame)) {}
  // Press, eight even moves and release. Dividing by 8.0 keeps the fraction; with an integer 8 the
  // first seven moves would stay at the start. A 120-point drag goes 15 points a move, which lets
  // the list see a drag begin and go on instead of one jump.
  void mouse_drag(QPointF from, QPointF to) {
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i) mouse(QEvent::MouseMove, from + (to - from) * (i / 8.0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  // The same path by one finger, id 0 from press to release, so that Qt sees a single touch point.
  // Positions are rounded to whole points.
  void touch_drag(QPointF from, QPointF to) {
    // Static, so one touch device is registered and then shared by later drags and later Pointer
    // objects.
    static QPointingDevice* screen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    // The sequence object touchEvent returns is a temporary that sends its event when it is
    // destroyed, at the end of the statement. Keeping it in a variable would delay the event.
    QTest::touchEvent(&window_, screen).press(0, from.toPoint(), &window_);
    for (int i = 1; i <= 8; ++i) {
      QTest::touchEvent(&window_, screen).move(0, (from + (to - from) * (i / 8.0)).toPoint(), &window_);
      // Drawn after each move, while the finger is still down. Without it Qt may merge the held
      // moves into one.
      frame_();
    }
    QTest::touchEvent(&window_, screen).release(0, to.toPoint(), &window_);
  }
  void wheel(QPointF at, int angle) {
    // The pixel delta is left empty, so the angle alone drives the scroll. Qt counts it in eighths
    // of a degree: -120 is one notch of a common wheel, 15 degrees, towards the end of the list.
    QWheelEvent e(at, at, QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window_, &e);
  }

 private:
  // `button` is the one that caused the event and `buttons` those held after it. Hence a move has
  // NoButton with the left one held, and a release has the left one with none held.
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, at, button, buttons, Qt::NoModifier);
    // Times must rise from event to event, since Qt Quick works out drag speeds from them. A
    // drag's ten events run from 1016 to 1160 for a new Pointer, and the next drag goes on from
    // there.
    e.setTimestamp(time_ += 16);
    QCoreApplication::sendEvent(&window_, &e);
  }
  QQuickWindow& window_;
  std::function<void()> frame_;
  std::uint64_t time_ = 1000;
};

// The hidden label texts of a measuring column, in model order.
std::vector<QQuickItem*> measured_labels(QQuickItem* column) {
  // The `row` property tells the label texts from other children of the column, such as the
  // repeater that makes them.
  std::vector<QQuickItem*> out;
  for (QQuickItem* child : column->childItems())
    if (child->property("row").isValid()) out.push_back(child);
  // The order of childItems() follows creation and stacking, not the model, so the labels are
  // sorted by their index. Callers rely on back() being the last row's label.
  std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->property("index").toInt() < b->property("index").toInt();
  });
  return out;
}

// Loads the settings view over a frame of the real page and lets a test act as the host. A test
// calls open() for the scene and its globals, may change globals, then calls load(); after that it
// writes globals with set() and reads the outcome from the view's properties or back from the
// globals. Writing true to "wide" selects the narrow layout. The page itself is gone once open()
// returns, so what a callback asks for is recorded but not carried out.
class SettingsView : public ::testing::Test {
 protected:
  // The page's frame, written into the scene's globals as the fixtures are,
  // so that the scene records the callbacks the view raises.
  void open(std::uint32_t w = 1920, std::uint32_t h = 1080, bool touch = false) {
    // Replaces an earlier scene, and with it the items a test took from that scene, so load() has
    // to follow before `view` is used again.
    auto s = QmlScene::create({w, h, 1, testing::shared_device()});
    ASSERT_TRUE(s) << s.error();
    scene = std::move(*s);
    // The frame writes into a recorder of its own, and the recorder's state goes into the scene as
    // JSON. Recorder and page both end with this function.
    velk::testing::RecordingMenuGlobals recording;
    SettingsFrame frame(recording, w, h, touch);
    ASSERT_TRUE(scene->set_globals(velk::testing::globals_json(recording)));
  }
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void. A
  // failed load gives null, and the tests stop on it with ASSERT_TRUE(load()). Items found earlier
  // should be looked up again afterwards.
  QQuickItem* load() {
    auto root = scene->load("SettingsView");
    EXPECT_TRUE(root) << root.error();
    view = root ? *root : nullptr;
    return view;
  }
  MenuGlobals& globals() { return scene->globals(); }
  void set(Global g, const char* name, Prop value) { globals().set_property(g, name, std::move(value)); }
  // The scale, the narrow layout, the Russian texts and touch.
  void set_metrics(float dp, bool narrow, bool ru, bool touch) {
    set(Global::UiMetrics, "dp", dp);
    set(Global::UiMetrics, "wide", narrow);
    set(Global::UiMetrics, "language_ru", ru);
    set(Global::UiMetrics, "touch", touch);
  }
  // The slots as the tests use them: 0 the bottom of the content column, 1 the left edge of the
  // side panel, 2 the width of the narrow frame's stack, 3 the narrow frame's width, 4 the stack's
  // left, 5 its top before a padding of 24, 6 the column's width, 7 the column's left in the
  // scene.
  void set_geometry(const std::vector<float>& g) { set(Global::SettingsBridge, "panel_geometry", g); }
  std::vector<float> geometry() {
    return std::get<std::vector<float>>(globals().property(Global::SettingsBridge, "panel_geometry"));
  }
  // std::get needs the exact type held and throws for another one. This is why the tests write
  // 0.0f for floats and std::int32_t{0} for integers.
  float bridge_float(const char* name) { return std::get<float>(globals().property(Global::SettingsBridge, name)); }
  std::int32_t bridge_int(const char* name) {
    return std::get<std::int32_t>(globals().property(Global::SettingsBridge, name));
  }
  // A property the view does not have reads as 0, so a check against 0 means most beside one that
  // expects another value.
  double v(const char* property) const { return view->property(property).toDouble(); }
  // Read from the view at each call, so a value taken after a change of globals belongs to the new
  // layout. The index given to at() and size() must lie inside the list.
  QVariantList list(const char* property) const { return view->property(property).toList(); }
  // Position and size of a layout's slot.
  double at(const char* layout, int i) const { return list(layout).at(i).toMap().value("position").toDouble(); }
  double size(const char* layout, int i) const { return list(layout).at(i).toMap().value("size").toDouble(); }
  // Null when the loader is not found and also when it has loaded nothing. Tests use this to tell
  // whether an optional part exists at the moment.
  QQuickItem* slot_item(const char* loader) const {
    QQuickItem* l = scene->find(loader);
    return l ? l->property("item").value<QQuickItem*>() : nullptr;
  }
  // Takes the item's origin to the scene but its size as it is, which holds for items that are
  // neither scaled nor rotated. Use it where two items may have different parents; x() and y()
  // count from the parent.
  QRectF scene_rect(QQuickItem* item) const {
    return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
  }
  QQuickItem* row_list() const { return scene->find("row-list"); }
  // A window whose settings column shows only `list_height` of the rows
  // (about): the content column shortened from the bottom.
  void shorten_list_to(double wanted) {
    // Lowers the column's bottom by 5 until the list is no taller than wanted, reading the new
    // height after each write. If the list gives up 5 a step, it ends less than 5 under the
    // target. It can only shorten, and 400 steps, or 2000 points, bound the loop if the height
    // does not follow.
    std::vector<float> g = geometry();
    for (int step = 0; step < 400 && v("list_height") > wanted; ++step) {
      g[0] -= 5;
      set_geometry(g);
    }
  }

  std::unique_ptr<QmlScene> scene;
  // Not owned: the scene keeps the root item, and load() sets this to the newest one.
  QQuickItem* view = nullptr;
};

// One view goes through the whole table, so a case also checks that sizes follow a change and keep
// nothing from the case before.
TEST_F(SettingsView, SizesFollowScaleLayoutLanguageAndTouch) {
  open();
  ASSERT_TRUE(load());
  struct Case {
    float dp;
    bool narrow, ru, touch;
    double text, small, label, tab, row_min;
  };
  // The numbers fit the larger of a size set by the layout and one that grows with dp. Text is 19
  // wide or 24 narrow against 12 × dp: 24 at dp 2 and 36 at dp 3. Tabs are 22 wide or 30 narrow, 2
  // less in Russian, against 13 × dp. The row minimum is 70 or 120, and with touch at least 48 ×
  // dp: 96 at dp 2 for the wide layout, where the narrow one keeps 120.
  const Case cases[] = {
      {1, false, false, false, 19, 16, 25, 22, 70},  {1, false, true, false, 19, 16, 25, 20, 70},
      {1, true, false, false, 24, 16, 28, 30, 120},  {1, true, true, true, 24, 16, 28, 28, 120},
      {2, false, false, false, 24, 22, 28, 26, 70},  {2, false, true, true, 24, 22, 28, 26, 96},
      {2, true, false, true, 24, 22, 28, 30, 120},   {2, true, true, false, 24, 22, 28, 28, 120},
      {3, false, false, true, 36, 33, 42, 39, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dp " << c.dp << " narrow " << c.narrow << " ru " << c.ru << " touch "
                                      << c.touch);
    set_metrics(c.dp, c.narrow, c.ru, c.touch);
    EXPECT_DOUBLE_EQ(v("text_size"), c.text);
    EXPECT_DOUBLE_EQ(v("small_text_size"), c.small);
    EXPECT_DOUBLE_EQ(v("label_text_size"), c.label);
    EXPECT_DOUBLE_EQ(v("tab_text_size"), c.tab);
    EXPECT_DOUBLE_EQ(v("row_min_height"), c.row_min);
  }
}

// A view whose metrics change under it lays its rows out as a view made
// with those metrics does: the label column, every row's ask and the
// column of rows (the narrow layout raises each row's minimum while the
// list's height and the labels change with it).
TEST_F(SettingsView, RowsFollowAChangeOfMetricsAsAFreshViewLaysThemOut) {
  open();
  ASSERT_TRUE(load());
  struct Case {
    float dp;
    bool narrow, ru, touch;
  };
  // The plain wide case comes twice, reached from different metrics, so a size that can grow but
  // not shrink back would show.
  const Case cases[] = {{1, true, false, false}, {2, false, true, true}, {1, false, false, false},
                        {3, false, false, true}, {2, true, true, false}, {1, false, false, false}};
  // The whole layout as one string: a comparison then covers each slot's position and size, and
  // the copy outlives the view it came from.
  const auto json = [&](const char* property) { return QJsonDocument::fromVariant(list(property)).toJson().toStdString(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dp " << c.dp << " narrow " << c.narrow << " ru " << c.ru << " touch "
                                      << c.touch);
    set_metrics(c.dp, c.narrow, c.ru, c.touch);
    // Must be read before load(), which points `view` at the fresh view. Read later, the fresh
    // view would be compared with itself.
    const double label_column = v("label_column_width");
    const std::string cells = json("row_cells"), column = json("rows_layout");
    ASSERT_TRUE(load());
    EXPECT_EQ(label_column, v("label_column_width"));
    EXPECT_EQ(cells, json("row_cells"));
    EXPECT_EQ(column, json("rows_layout"));
  }
}

// The column width and the label pieces vary separately, so that both limits of the label column
// are met: the base from below and half the column from above.
TEST_F(SettingsView, LabelColumnFromTheColumnWidthAndTheWidestPiece) {
  open();
  ASSERT_TRUE(load());
  std::vector<float> g = geometry();
  struct Case {
    float column;
    const char* piece;
    double base;
  };
  // The base depends on the column alone: 0.42 of it under 720 (600 gives 252, 719 gives 301.98),
  // half of it at 720 (360), and 440 at 1000, which is less than half.
  const Case cases[] = {
      {600, "Sound", 252},  {719, "Sound", 301.98f}, {720, "Sound", 360}, {1000, "Sound", 440},
      {600, "An unusually long label piece that will not break", 252},
      {1000, "An unusually long label piece that will not break here either", 440},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.column << " " << c.piece);
    g[6] = c.column;
    set_geometry(g);
    set(Global::SettingsBridge, "label_phrases", std::vector<std::string>{"Sound", c.piece});
    // Text widths depend on the font, so the widest piece is taken from the view rather than
    // written in the table. The check above 0 makes sure something was measured.
    const double widest = v("widest_segment");
    ASSERT_GT(widest, 0);
    EXPECT_NEAR(v("base_label_width"), c.base, 1e-3);
    // The widest piece plus 24, not under the base and not over half the column. With a column of
    // 600 and a base of 252, a piece of 260 gives 284, one of 200 gives 252, and one of 290 would
    // need 314 but gets 300.
    EXPECT_NEAR(v("label_column_width"), std::min(c.column * 0.5, std::max(c.base, widest + 24)), 1e-3);
    EXPECT_LE(v("label_column_width"), c.column * 0.5 + 1e-3);
  }
  // Short pieces keep the base; a piece wider than half the column is held to the half.
  EXPECT_NEAR(v("label_column_width"), 500, 1e-3);

  // Narrow: from the widest whole label, between 0.3 and 0.36 of the column;
  // the reset row's label counts as empty.
  set(Global::UiMetrics, "wide", true);
  // A round 1000 makes the two limits 300 and 360.
  g[6] = 1000;
  set_geometry(g);
  const double widest_label = v("widest_label");
  // The widest label plus 16, held between the limits: 330 gives 346, 400 gives 360 and 100 gives
  // 300.
  EXPECT_NEAR(v("base_label_width"), std::max(300.0, std::min(widest_label + 16, 360.0)), 1e-3);
  // One measuring text exists for each row, the reset row included. That row comes last, so its
  // empty text and zero width are looked for at back(), where they cannot widen the column.
  const std::vector<QQuickItem*> labels = measured_labels(scene->find("label-measures"));
  ASSERT_EQ(labels.size(), globals().list_size(Global::SettingsBridge, "rows"));
  EXPECT_EQ(labels.back()->property("text").toString(), "");
  EXPECT_EQ(labels.back()->property("natural_width").toDouble(), 0);
  EXPECT_NE(labels.front()->property("text").toString(), "");

  // No pieces, no rows: nothing measured.
  set(Global::SettingsBridge, "label_phrases", std::vector<std::string>{});
  // With both lists empty, the largest of nothing has to come out as 0, and the range with it; a
  // negative or undefined width would spread to the label column and the scrolling.
  globals().reset_list(Global::SettingsBridge, "rows", {});
  EXPECT_EQ(v("widest_segment"), 0);
  EXPECT_EQ(v("widest_label"), 0);
  EXPECT_EQ(v("list_content_height"), 0);
  EXPECT_EQ(v("scroll_range"), 0);
  EXPECT_EQ(view->property("footer_line").toString(), "");
}

TEST_F(SettingsView, WorkedGeometryAt1280x720) {
  open(1280, 720);
  ASSERT_TRUE(scene->set_globals({{"window", {{"scale", 1.0}, {"width", 1280.0}, {"height", 720.0}}}}));
  // Chosen so that the results can be worked by hand. The side panel is 1280 - 500 = 780 wide, the
  // column starts 552 - 500 = 52 inside it, and 1280 - 552 - 600 = 128 is left on the right. The
  // page arrow stands at 52 + 600 + 128 / 2 - 8 = 708.
  set_geometry({700, 500, 300, 420, 40, 0, 600, 552});
  set(Global::UiMetrics, "wide", false);
  ASSERT_TRUE(load());
  EXPECT_EQ(v("side_panel_width"), 780);
  EXPECT_EQ(v("right_margin"), 128);
  EXPECT_EQ(v("page_arrow_x"), 708);
  const QRectF side = scene_rect(scene->find("side-panel"));
  EXPECT_EQ(side, QRectF(500, 0, 780, 720));
  EXPECT_EQ(scene_rect(scene->find("edge-line")), QRectF(500, 0, 1, 720));
  EXPECT_EQ(scene_rect(scene->find("edge-shade")), QRectF(503, 0, 1, 720));
  for (const char* name : {"footer-rule", "footer-text"}) {
    QQuickItem* item = scene->find(name);
    EXPECT_EQ(item->x(), 52) << name;
    EXPECT_EQ(item->width(), 600) << name;
  }
  EXPECT_EQ(scene->find("footer-rule")->height(), 1);
  // The rule's cell is the rule's one pixel: the help text starts after it
  // and the footer's spacing.
  EXPECT_EQ(size("footer_layout", 0), 1);
  // The rule's own 1 plus a spacing of 10. A taller cell for the rule would push the text down and
  // break this sum.
  EXPECT_EQ(scene->find("footer-text")->y(), scene->find("footer-rule")->y() + 1 + 10);
  // fromRgba keeps the alpha in the top byte, 0x80 or about half; QColor's constructor from a QRgb
  // would drop it and compare an opaque colour.
  EXPECT_EQ(scene->find("screen-dim")->property("color").value<QColor>(), QColor::fromRgba(0x80060103));
  // The content column runs between the safe insets; the list and the
  // footer take their places from its layout.
  QQuickItem* list = row_list();
  // The cells of content_layout in order: 0 the wide header, 1 the narrow spacer, 2 the list, 3
  // the footer. The footer's end must meet the column's bottom, 700 here.
  EXPECT_EQ(list->y(), at("content_layout", 2));
  EXPECT_EQ(list->height(), v("list_height"));
  EXPECT_NEAR(at("content_layout", 3) + size("content_layout", 3), 700, 1e-3);
  EXPECT_EQ(list->property("contentHeight").toDouble(), v("list_content_height"));
  // No width together with clipping keeps what lies inside from being drawn, while the items still
  // exist and can be measured.
  EXPECT_EQ(scene->find("measure-clip")->width(), 0);
  EXPECT_TRUE(scene->find("measure-clip")->clip());

  // The footer shows the highlighted row's help, nothing for no row.
  const std::size_t rows = globals().list_size(Global::SettingsBridge, "rows");
  QQuickItem* footer = scene->find("footer-text");
  // The values on both sides of each end: with n rows, 0 and n - 1 show a help text, -1 and n show
  // none. The casts keep the comparison signed, as -1 against an unsigned count would be a huge
  // number.
  for (std::int32_t row : {-1, 0, static_cast<std::int32_t>(rows) - 1, static_cast<std::int32_t>(rows)}) {
    SCOPED_TRACE(row);
    set(Global::SettingsBridge, "highlighted_row", row);
    const bool shown = row >= 0 && row < static_cast<std::int32_t>(rows);
    EXPECT_EQ(footer->property("text").toString().isEmpty(), !shown);
  }
}

TEST_F(SettingsView, PageButtonsAppearPastHalfAPointAndPageBothWays) {
  open(1280, 720);
  ASSERT_TRUE(load());
  // A short list makes the range long enough for several pages, so that the paging below has full
  // steps as well as a cut last one.
  shorten_list_to(100);
  const double range = v("scroll_range"), V = v("list_height");
  ASSERT_GT(range, 2 * V) << "three pages at least";
  struct Case {
    double position;
    bool up, down;
  };
  // A button exists when more than half a point is hidden on its side. -0.5 is exact as a float
  // and may sit on the limit. At the end, where the range can be a fraction and gets rounded to
  // float, the cases stay 0.1 to either side of it: 0.6 left shows the button, 0.4 does not.
  const Case cases[] = {
      {0, false, true},          {-0.5, false, true},       {-0.6, true, true},
      {-(range - 0.6), true, true}, {-(range - 0.4), true, false}, {-range, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    set(Global::SettingsBridge, "list_position", static_cast<float>(c.position));
    EXPECT_EQ(slot_item("page-up-slot") != nullptr, c.up);
    EXPECT_EQ(slot_item("page-down-slot") != nullptr, c.down);
  }

  // Down a page at a time to the end, then back to the top, by clicks.
  set(Global::SettingsBridge, "list_position", 0.0f);
  double expected = 0;
  // A page is 0.9 of the list's height, so a tenth of the rows stays in view. With a height of 100
  // and a range of 250 the stops are -90, -180 and -250. The last step is cut to the exact end,
  // which is what ends the loop.
  while (expected > -range) {
    ASSERT_TRUE(scene->click("target|page-down"));
    expected = std::max(expected - 0.9 * V, -range);
    EXPECT_NEAR(bridge_float("list_position"), expected, 1e-3);
  }
  EXPECT_EQ(slot_item("page-down-slot"), nullptr) << "the end reached";
  // The way back counts from the end, not from the earlier stops: in the same example -160, -70
  // and 0.
  while (expected < 0) {
    ASSERT_TRUE(scene->click("target|page-up"));
    expected = std::min(expected + 0.9 * V, 0.0);
    EXPECT_NEAR(bridge_float("list_position"), expected, 1e-3);
  }
  EXPECT_EQ(slot_item("page-up-slot"), nullptr);
  EXPECT_EQ(bridge_float("ui_scroll"), 0) << "the distance follows";
  EXPECT_TRUE(scene->callbacks().empty()) << "paging raises no callback";

  // The buttons split the strip right of the column; their triangles sit
  // 8 inside the list's ends.
  set(Global::SettingsBridge, "list_position", -1.0f);
  // At position -1 both buttons exist, since the list is more than half a point from either end;
  // at an end one of these lookups would find nothing.
  QQuickItem* up = scene->find("target|page-up");
  QQuickItem* down = scene->find("target|page-down");
  const std::vector<float> g = geometry();
  const double half = v("view_height") * 0.5;
  // The strip starts at the column's right edge, left plus width, and fills the margin. The view's
  // height is shared in halves, whatever the list's own height is.
  EXPECT_EQ(scene_rect(up), QRectF(g[7] + g[6], 0, v("right_margin"), half));
  EXPECT_EQ(scene_rect(down), QRectF(g[7] + g[6], half, v("right_margin"), half));
  // The triangle is the button's first child and its position counts from the button, so the lower
  // one needs half the view added before it can be compared with the list.
  QQuickItem* up_arrow = up->childItems().front();
  QQuickItem* down_arrow = down->childItems().front();
  EXPECT_EQ(up_arrow->x(), v("right_margin") * 0.5 - 8);
  EXPECT_EQ(up_arrow->y(), v("list_y") + 8);
  // 14 is the triangle's height: its lower edge, not its top, ends 8 above the list's bottom.
  EXPECT_EQ(down_arrow->y() + half + 14, v("list_y") + V - 8);
  EXPECT_EQ(up_arrow->property("direction").toInt(), 2);
  EXPECT_EQ(down_arrow->property("direction").toInt(), 3);
}

// Positions are the negative of the distance scrolled: -y(i) puts the top of row i at the list's
// top, and V - y(i) - h(i) puts its bottom at the list's bottom.
TEST_F(SettingsView, ARowTakingTheKeysFocusIsBroughtIntoTheList) {
  open(1280, 720);
  ASSERT_TRUE(load());
  shorten_list_to(160);
  set(Global::UiMetrics, "input_mode", std::int32_t{0});
  const auto y = [&](int i) { return at("rows_layout", i); };
  const auto h = [&](int i) { return size("rows_layout", i); };
  // Clears the focus first. The position can then be set without the view correcting it, and the
  // last write is a change even for the row that had the focus before. Returns where the list
  // ended up.
  const auto focus = [&](int row, double position) {
    set(Global::SettingsBridge, "focused_row", std::int32_t{-1});
    set(Global::SettingsBridge, "list_position", static_cast<float>(position));
    set(Global::SettingsBridge, "focused_row", std::int32_t{row});
    return static_cast<double>(bridge_float("list_position"));
  };
  double V = v("list_height");
  ASSERT_GE(V, h(1)) << "a row fits the list";
  ASSERT_GE(list("rows_layout").size(), 5);
  struct Case {
    const char* what;
    int row;
    double from, to;
  };
  // With a list of 160 and a row 4 at 400 that is 70 high, "below" ends at 160 - 400 - 70 = -310.
  // The list moves by the least that shows the row whole, so a row already inside leaves it alone.
  const Case cases[] = {
      {"above: top to the top", 2, -(y(2) + 10), -y(2)},
      {"below: bottom to the bottom", 4, 0, V - y(4) - h(4)},
      {"inside: stays", 1, -y(1), -y(1)},
      {"partly above", 3, -(y(3) + h(3) / 2), -y(3)},
  };
  for (const Case& c : cases) EXPECT_NEAR(focus(c.row, c.from), c.to, 1e-3) << c.what;

  // A row taller than the list: by its top when that is hidden, else by its bottom.
  shorten_list_to(h(3) - 20);
  V = v("list_height");
  ASSERT_GT(V, 0);
  ASSERT_LT(V, h(3));
  // The row's top is 5 above the list's, so the top is brought in. In the next line the top is 5
  // inside and the bottom hidden, so the bottom is brought in, which pushes the top out of view.
  EXPECT_NEAR(focus(3, -(y(3) + 5)), -y(3), 1e-3);
  EXPECT_NEAR(focus(3, -(y(3) - 5)), V - y(3) - h(3), 1e-3);

  // Pointer mode: the focus moves nothing, until the keys take over.
  set(Global::UiMetrics, "input_mode", std::int32_t{1});
  // Row 4 lies below the list, so staying at 0 shows that the focus was ignored. It keeps the
  // focus, and the change of input mode alone then has to bring it in.
  EXPECT_EQ(focus(4, 0), 0);
  set(Global::UiMetrics, "input_mode", std::int32_t{0});
  EXPECT_NEAR(bridge_float("list_position"), V - y(4) - h(4), 1e-3);

  // A row that is focused when the view is made moves nothing.
  set(Global::SettingsBridge, "list_position", 0.0f);
  // The focus lives in the globals and outlasts the old view. The new one starts with row 4
  // focused, the keys in use and the row out of sight, and still must not scroll.
  ASSERT_TRUE(load());
  EXPECT_EQ(bridge_float("list_position"), 0);
  EXPECT_EQ(bridge_int("focused_row"), 4);
}

TEST_F(SettingsView, TheRowUnderThePointerIsGivenUpOnlyByTheRowHoldingIt) {
  open(1280, 720);
  ASSERT_TRUE(load());
  set(Global::UiMetrics, "input_mode", std::int32_t{1});
  const QRectF list = scene_rect(row_list());
  // Adds no scroll offset, so it is right only while the list stands at the top, as it does here.
  const auto row_centre = [&](int i) {
    return QPointF(list.center().x(), list.top() + at("rows_layout", i) + size("rows_layout", i) / 2);
  };
  scene->move_to(row_centre(1).x(), row_centre(1).y());
  EXPECT_EQ(bridge_int("ui_row"), 1);
  scene->move_to(row_centre(2).x(), row_centre(2).y());
  EXPECT_EQ(bridge_int("ui_row"), 2);
  // A point away from the list: the row is left and no other is entered, so the shared value goes
  // back to -1.
  scene->move_to(10, 10);
  EXPECT_EQ(bridge_int("ui_row"), -1);

  // The two orders in which one row's leave and the next row's enter can come.
  const auto hover = [&](int row, bool has) {
    // Calls the view's function by name with QVariant arguments, the form untyped QML parameters
    // take. It gives the test an order of enter and leave that real pointer moves do not let it
    // choose.
    QMetaObject::invokeMethod(view, "track_hovered_row", Q_ARG(QVariant, QVariant(row)), Q_ARG(QVariant, QVariant(has)));
  };
  set(Global::SettingsBridge, "ui_row", std::int32_t{2});
  // Row 3 takes the value while row 2 still counts as hovered. The late leave of row 2 must then
  // change nothing; clearing without comparing the row would lose the highlight.
  hover(3, true);
  hover(2, false);
  EXPECT_EQ(bridge_int("ui_row"), 3) << "entered first, kept";
  set(Global::SettingsBridge, "ui_row", std::int32_t{2});
  hover(2, false);
  EXPECT_EQ(bridge_int("ui_row"), -1);
  hover(3, true);
  EXPECT_EQ(bridge_int("ui_row"), 3) << "left first, then taken";
}

TEST_F(SettingsView, TheListScrollsByWheelTouchAndTouchModeMouseAndFollowsTheHost) {
  open(1280, 720);
  set(Global::SettingsBridge, "ui_scroll", 123.0f);
  set(Global::SettingsBridge, "scroll_max", 456.0f);
  ASSERT_TRUE(load());
  // 123 and 456 are marks written before the view was made. Finding them unchanged shows that
  // creating the view does not write over what the host holds.
  EXPECT_EQ(bridge_float("ui_scroll"), 123) << "nothing written at creation";
  EXPECT_EQ(bridge_float("scroll_max"), 456);
  shorten_list_to(200);
  EXPECT_NEAR(bridge_float("scroll_max"), v("scroll_range"), 1e-3) << "written when it changed";
  // More than the 120 points of the drags below, so the end of the list does not cut a move short.
  ASSERT_GT(v("scroll_range"), 150);

  // The callback draws a frame between touch moves, as touch_drag needs.
  Pointer pointer(scene->window().window(), [&] { ASSERT_TRUE(scene->render()); });
  const QRectF list = scene_rect(row_list());
  const QPointF low(list.center().x(), list.center().y() + 60), high(list.center().x(), list.center().y() - 60);
  enum How { Mouse, Touch, Wheel };
  struct Case {
    int mode;
    How how;
    bool moves;
  };
  // A mouse drag scrolls in mode 2 alone; a finger and the wheel scroll in all three modes.
  const Case cases[] = {
      {0, Mouse, false}, {1, Mouse, false}, {2, Mouse, true}, {0, Touch, true}, {1, Touch, true},
      {2, Touch, true},  {0, Wheel, true},  {1, Wheel, true}, {2, Wheel, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " by " << c.how);
    set(Global::UiMetrics, "input_mode", std::int32_t{c.mode});
    set(Global::SettingsBridge, "list_position", -1.0f);
    set(Global::SettingsBridge, "list_position", 0.0f);
    // Each case has to start from the top. Going to -1 and then to 0 makes the last write a change
    // even when the shared position was 0 already.
    ASSERT_EQ(row_list()->property("contentY").toDouble(), 0);
    if (c.how == Mouse) pointer.mouse_drag(low, high);
    if (c.how == Touch) pointer.touch_drag(low, high);
    if (c.how == Wheel) pointer.wheel(list.center(), -120);
    const double moved = row_list()->property("contentY").toDouble();
    // Well under the 120 points dragged, as part of the way is used up before Qt takes the
    // movement for a drag, and a wheel notch has a step of its own.
    if (c.moves) EXPECT_GT(moved, 20);
    else EXPECT_EQ(moved, 0);
    // One movement, two signs: the position goes negative as the list scrolls down, and the
    // distance is its positive twin. A list scrolled by 80 gives -80 and 80.
    EXPECT_NEAR(bridge_float("list_position"), -moved, 1e-3);
    EXPECT_NEAR(bridge_float("ui_scroll"), moved, 1e-3);
  }
  EXPECT_TRUE(scene->callbacks().empty()) << "a drag activates no row";

  // A host write moves the list as it is, past the end too.
  const double past = v("scroll_range") + 100;
  for (double d : {30.0, past}) {
    set(Global::SettingsBridge, "list_position", static_cast<float>(-d));
    EXPECT_NEAR(row_list()->property("contentY").toDouble(), d, 1e-3);
    EXPECT_NEAR(bridge_float("ui_scroll"), d, 1e-3);
  }
}

// The list scrolled to its end, then shorter than its viewport (its rows
// gone, or the window taller): the list stays where the shared position says,
// and the two never part.
TEST_F(SettingsView, TheListAndItsPositionAgreeAfterTheListShrinks) {
  // Each round opens a scene of its own, since the first one leaves the list without rows.
  for (const bool rows_gone : {true, false}) {
    SCOPED_TRACE(rows_gone);
    open(1280, 720);
    ASSERT_TRUE(load());
    shorten_list_to(200);
    const double end = v("scroll_range");
    ASSERT_GT(end, 150);
    set(Global::SettingsBridge, "list_position", static_cast<float>(-end));
    if (rows_gone) {
      globals().reset_list(Global::SettingsBridge, "rows", {});
    } else {
      // 2000 more is meant to make the viewport taller than the rows, the other way to lose the
      // range the list was scrolled to.
      std::vector<float> g = geometry();
      g[0] += 2000;
      set_geometry(g);
    }
    // Gives a correction of the list that waits for the next frame its chance before the values
    // are compared.
    ASSERT_TRUE(scene->render());
    EXPECT_LT(v("scroll_range"), end);
    // A local number that hides the fixture's at(). The test does not say where the list must
    // stand, just that contentY and the two shared values tell the same.
    const double at = row_list()->property("contentY").toDouble();
    EXPECT_NEAR(at, -bridge_float("list_position"), 1e-3);
    EXPECT_NEAR(bridge_float("ui_scroll"), -bridge_float("list_position"), 1e-3);
  }
}

TEST_F(SettingsView, EachLayoutHasItsFrameSpacerAndFooter) {
  open(2400, 1080, true);
  ASSERT_TRUE(load());
  set(Global::SettingsBridge, "list_position", -3.0f);
  QQuickItem* first_alt = nullptr;
  struct Case {
    bool narrow;
    double padding;
  };
  // Each layout comes twice, so both frames are also made again after having been dropped.
  for (const Case& c : {Case{true, 12}, Case{false, 24}, Case{true, 12}, Case{false, 24}}) {
    SCOPED_TRACE(c.narrow);
    set(Global::UiMetrics, "wide", c.narrow);
    EXPECT_EQ(slot_item("tab-panel-tree-slot") != nullptr, c.narrow);
    EXPECT_EQ(slot_item("spacer-slot") != nullptr, c.narrow);
    EXPECT_EQ(slot_item("tab-panel-tree-alt-slot") != nullptr, !c.narrow);
    EXPECT_EQ(slot_item("row-list-tree-slot") != nullptr, !c.narrow);
    EXPECT_EQ(bridge_float("list_position"), -3) << "the list stays where it was";
    // The footer's cells follow its one-pixel rule from the top; the last
    // ends at least the padding above the column's bottom.
    const int last = c.narrow ? 1 : 2;
    // The rule is 1 high and the spacing 10, so the next cell starts at 11 in both layouts.
    EXPECT_EQ(at("footer_layout", 0), 0);
    EXPECT_EQ(size("footer_layout", 0), 1);
    EXPECT_EQ(at("footer_layout", 1), 11);
    EXPECT_GE(size("content_layout", 3) - (at("footer_layout", last) + size("footer_layout", last)), c.padding - 1e-3);
    if (c.narrow) {
      // Narrow has no header in the column: the 24 of the spacer come first and the list starts
      // right after them.
      EXPECT_EQ(at("content_layout", 1), 0);
      EXPECT_EQ(size("content_layout", 1), 24);
      EXPECT_EQ(row_list()->y(), 24);
      QQuickItem* frame = slot_item("tab-panel-tree-slot");
      const std::vector<float> g = geometry();
      EXPECT_EQ(frame->width(), g[3]);
      EXPECT_EQ(frame->height(), 1080);
      EXPECT_EQ(scene_rect(scene->find("frame-edge")), QRectF(g[3] - 1, 0, 1, 1080));
      // The stack starts 24 below the top inset and ends at the column's bottom, hence the 24
      // taken off its height as well.
      EXPECT_EQ(scene_rect(scene->find("frame-stack")), QRectF(g[4], g[5] + 24, g[2], g[0] - g[5] - 24));
      EXPECT_EQ(scene->find("back-button")->property("key_label").toString(), "") << "no chip narrow";
      EXPECT_TRUE(scene->find("tab-panel")->property("compact").toBool());
    } else {
      QQuickItem* alt = slot_item("tab-panel-tree-alt-slot");
      // Says something from the second wide round on, as the first compares with null. Just the
      // address is kept for this; the earlier item must not be read through it.
      EXPECT_NE(alt, first_alt) << "made afresh";
      if (!first_alt) first_alt = alt;
      EXPECT_EQ(at("content_layout", 0), 0);
      EXPECT_EQ(row_list()->y(), size("content_layout", 0));
    }
  }
}

TEST_F(SettingsView, TheWideFrameHeaderAndItsBackButton) {
  open();
  ASSERT_TRUE(load());
  QQuickItem* row = scene->find("title-row");
  QQuickItem* back = scene->find("target|back");
  const std::vector<float> g = geometry();
  // The title row lines up with the rows below it: the column's left in the scene less that of the
  // side panel.
  EXPECT_EQ(row->x(), g[7] - g[1]);
  EXPECT_EQ(row->width(), g[6]);
  // The back button ends the title row; its key chip comes before its text.
  const QRectF b = scene_rect(back), r = scene_rect(row);
  EXPECT_NEAR(b.right(), r.right(), 1e-3);
  QQuickItem* text = scene->find("back-text");
  QQuickItem* chip = scene->find("back-key-chip");
  ASSERT_NE(chip, nullptr) << "the keyboard's back key";
  const double font = back->property("font_size").toDouble();
  EXPECT_EQ(font, 17);
  // Chip and text are compared in scene coordinates, as their own x may count from different
  // parents. The gap is 0.6 × 17 = 10.2.
  EXPECT_NEAR(scene_rect(text).left() - scene_rect(chip).right(), 0.6 * font, 1e-4);
  EXPECT_NEAR(text->x() + text->width(), back->width(), 1e-3) << "packed at the end";
  const std::string_view title = tr(UiLanguage::English, "paused_title");
  EXPECT_EQ(text->property("text").toString(),
            QString::fromUtf8("‹ ") + QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  EXPECT_GE(back->height(), 48);
  // The heading's top is 30 below the column's, the caption indented by 1.15 × the heading's size.
  EXPECT_EQ(scene->find("title-row")->y(), 30);
  // The heading's size is the larger of 18 and 40, so the indent is 40 × 1.15 = 46.
  EXPECT_NEAR(scene->find("caption-text")->x(), std::max(18.0, 40.0) * 1.15, 1e-4);

  ASSERT_TRUE(scene->click("target|back"));
  EXPECT_EQ(scene->callbacks(), std::vector<std::string>{"SettingsBridge.back()"});

  // Titles too long for the row at a readable size: the band grows from 52
  // to 84, and the frame with it.
  QQuickItem* frame = slot_item("tab-panel-tree-alt-slot");
  QQuickItem* tabs = scene->find("tab-panel");
  EXPECT_EQ(tabs->height(), 52);
  // Taken before the titles change, so that the growth can be checked as a difference: 84 - 52 =
  // 32.
  const double frame_height = frame->property("minimum_height").toDouble();
  set(Global::SettingsBridge, "tabs", std::vector<std::string>(8, "A rather long name for a group of settings"));
  ASSERT_TRUE(tabs->property("crowded").toBool());
  EXPECT_EQ(tabs->height(), 84);
  EXPECT_EQ(frame->property("minimum_height").toDouble(), frame_height + 32);
  // The frame fills the header's cell, so the list below it moves down with the taller band
  // instead of being covered.
  EXPECT_EQ(frame->height(), size("content_layout", 0));
}

// The back button alone: chip, gap, alignment, its minimum height and its text.
TEST_F(SettingsView, BackButtonRowByKeyAndAlignment) {
  open(800, 600);
  struct Case {
    const char* key;
    bool start, touch;
    double height;
  };
  // Both alignments with and without a key, then a button 20 high, lower than its chip of 30.
  const Case cases[] = {
      {"", true, false, 60}, {"X", true, false, 60}, {"", false, false, 60}, {"X", false, true, 60}, {"X", true, false, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key '" << c.key << "' start " << c.start << " height " << c.height);
    set(Global::UiMetrics, "touch", c.touch);
    // The header is loaded alone with its properties given, so its numbers do not depend on the
    // page. The empty title leaves just the arrow and its space as the text.
    auto root = scene->load("SettingsHeader", {{"width", 400}, {"height", c.height}, {"font_size", 20},
                                               {"title", ""}, {"key_label", c.key}, {"align_start", c.start}});
    ASSERT_TRUE(root) << root.error();
    QQuickItem* header = *root;
    QQuickItem* text = scene->find("back-text");
    QQuickItem* chip = scene->find("back-key-chip");
    EXPECT_EQ(text->property("text").toString(), QString::fromUtf8("‹ "));
    EXPECT_EQ(text->property("serif").toBool(), c.start);
    EXPECT_EQ(text->property("color").value<QColor>(), QColor(c.start ? "#c4bccb" : "#9a93a6"));
    EXPECT_EQ(header->property("minimum_height").toDouble(), c.touch ? 120 : 48);
    // Without a key neither the chip nor its gap takes room: the text starts at 0, or ends at the
    // full width of 400.
    if (std::string(c.key).empty()) {
      EXPECT_EQ(chip, nullptr);
      if (c.start) EXPECT_EQ(text->x(), 0);
      else EXPECT_NEAR(text->x() + text->width(), 400, 1e-3);
      continue;
    }
    ASSERT_NE(chip, nullptr);
    const QRectF k = scene_rect(chip), t = scene_rect(text);
    // 0.6 × the font size of 20.
    EXPECT_NEAR(t.left() - k.right(), 12, 1e-4);
    if (c.start) EXPECT_EQ(k.left(), 0);
    else EXPECT_NEAR(t.right(), 400, 1e-3);
    // A height of 60 puts the chip at (60 - 30) / 2 = 15. At 20 the difference is negative and
    // held to 0, so the chip does not rise above the button.
    EXPECT_EQ(chip->y(), std::max(c.height - 30, 0.0) / 2) << "centred, or at the top of a low button";
  }
}

TEST_F(SettingsView, TabsShrinkToFitAndCrowdedTabsShareTheRow) {
  open(1280, 720);
  const QVariantList titles{"Sound", "Video and display", "Input"};
  // Makes a new panel each time and gives null if that fails. The same text serves both keys, so
  // there are either two chips or none.
  const auto panel = [&](double width, const char* prev, bool compact, float dp) -> QQuickItem* {
    set(Global::UiMetrics, "dp", dp);
    auto root = scene->load("TabPanel", {{"titles", titles}, {"width", width}, {"height", 52}, {"font_size", 20},
                                         {"prev_key", prev}, {"next_key", prev}, {"compact", compact}});
    EXPECT_TRUE(root) << root.error();
    return root ? *root : nullptr;
  };
  // Wide enough that nothing shrinks, so title_row_width can serve as the unit for the widths
  // below. They then hold for whatever font the test runs with.
  QQuickItem* p = panel(4000, "", false, 1);
  ASSERT_TRUE(p);
  const double row = p->property("title_row_width").toDouble();
  // 64 is the two gaps of 32 between three titles; more than that means the titles themselves were
  // measured.
  ASSERT_GT(row, 64);
  struct Case {
    double width;
    const char* prev;
    bool compact;
    float dp;
    double fit;
    bool crowded;
  };
  // Fit is the width, less 120 when there are keys, over the natural row, and at most 1. It is not
  // held at 0: 100 - 120 gives -20 / row. Tabs are crowded when 20 × fit falls under 13 × dp: 16
  // passes at dp 1, 12 does not, and 20 fails at dp 2 against 26. A compact panel does not crowd.
  const Case cases[] = {
      {4000, "", false, 1, 1, false},
      {row * 0.8, "", false, 1, 0.8, false},
      {row * 0.8 + 120, "Q", false, 1, 0.8, false},
      {row * 0.6, "", false, 1, 0.6, true},  // 12 is below 13
      {row * 0.6, "", true, 1, 0.6, false},
      {row * 2, "", false, 2, 1, true},  // 20 is below 26
      {100, "Q", false, 1, -20 / row, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " prev '" << c.prev << "' compact " << c.compact);
    p = panel(c.width, c.prev, c.compact, c.dp);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->property("fit").toDouble(), c.fit, 1e-4);
    EXPECT_EQ(p->property("crowded").toBool(), c.crowded);
    EXPECT_EQ(scene->find("tab-page-slot")->property("item").value<QQuickItem*>() != nullptr, !c.compact);
  }
  // No titles: nothing to shrink.
  auto empty = scene->load("TabPanel", {{"titles", QVariantList{}}, {"width", 10}, {"font_size", 20}});
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)->property("fit").toDouble(), 1);

  // Tabs in the row: 32 × fit apart at the shrunken size, or, crowded,
  // sharing the width evenly 12 apart at the smallest readable size; a tab
  // is a touch target high whatever the row.
  struct Row {
    double share;
    float dp;
    bool crowded;
  };
  for (bool touch : {false, true}) {
    set(Global::UiMetrics, "touch", touch);
    // The first row shrinks to a font of 16 with gaps of 25.6. The second has room to spare but
    // too small a font for dp 2, so it goes to 26 and shares the width.
    for (const Row& r : {Row{0.8, 1, false}, Row{2, 2, true}}) {
      SCOPED_TRACE(::testing::Message() << "touch " << touch << " dp " << r.dp);
      p = panel(row * r.share, "", false, r.dp);
      ASSERT_EQ(p->property("crowded").toBool(), r.crowded);
      QQuickItem* page = scene->find("tab-page-slot")->property("item").value<QQuickItem*>();
      std::vector<QQuickItem*> tabs;
      // Picks the tabs by their `title` property, since the page may hold other items; the checks
      // below read them from left to right.
      for (QQuickItem* child : page->childItems())
        if (child->property("title").isValid()) tabs.push_back(child);
      ASSERT_EQ(tabs.size(), 3u);
      EXPECT_EQ(tabs[0]->x(), 0) << "no chips";
      for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(tabs[i + 1]->x() - tabs[i]->x() - tabs[i]->width(), r.crowded ? 12 : 32 * 0.8, 1e-3);
      for (QQuickItem* t : tabs) {
        if (r.crowded) {
          // Three equal shares of what is left after two gaps of 12. The text inside wraps instead
          // of widening its tab.
          EXPECT_NEAR(t->width(), (row * r.share - 24) / 3, 1e-3);
        }
        // With touch a tab is 120 high though the panel is 52, so it reaches past the panel's
        // lower edge.
        EXPECT_EQ(t->height(), touch ? 120 : 52);
        EXPECT_EQ(t->y(), 0);
        EXPECT_NEAR(t->property("font_size").toDouble(), r.crowded ? 13 * r.dp : 20 * 0.8, 1e-4);
        EXPECT_EQ(t->property("wrap").toBool(), r.crowded);
      }
    }
  }
}

TEST_F(SettingsView, TabChipsUnderlinesNamesAndTheOneFocusRing) {
  open();
  ASSERT_TRUE(load());
  set(Global::SettingsBridge, "tabs", std::vector<std::string>{"Sound", "", "Input"});
  // Looked up at each call, because a change of layout makes another set of tabs. The empty title
  // in the middle gives a target whose name ends at the bar.
  const auto tabs = [&] {
    std::vector<QQuickItem*> out;
    for (const char* id : {"target|tab|Sound", "target|tab|", "target|tab|Input"}) out.push_back(scene->find(id));
    return out;
  };
  // Focus holders among the tab panel's items.
  const auto focus_rings = [&] {
    int n = 0;
    // A std::function, since a plain lambda has no name to call itself by. It walks the whole
    // panel, so a ring left on the wrong tab is counted too.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      n += item->objectName() == "focus-holder";
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(scene->find("tab-panel"));
    return n;
  };
  // The wide row: chips either side, the underline 6 above the bottom, 2 thick.
  ASSERT_NE(scene->find("prev-key-chip"), nullptr);
  ASSERT_NE(scene->find("next-key-chip"), nullptr);
  EXPECT_GT(tabs()[0]->x(), 0);
  set(Global::SettingsBridge, "section", std::int32_t{0});
  set(Global::SettingsBridge, "focused_row", std::int32_t{-1});
  struct Case {
    bool narrow;
    double from_bottom, thick;
  };
  // Distance of the underline from the tab's bottom and its thickness, for the wide and then the
  // narrow layout.
  for (const Case& c : {Case{false, 6, 2}, Case{true, 16, 3}}) {
    SCOPED_TRACE(c.narrow);
    set(Global::UiMetrics, "wide", c.narrow);
    const auto t = tabs();
    for (QQuickItem* tab : t) ASSERT_NE(tab, nullptr);
    QQuickItem* underline = nullptr;
    for (QQuickItem* child : t[0]->childItems())
      if (child->objectName() == "underline") underline = child;
    ASSERT_NE(underline, nullptr);
    EXPECT_EQ(underline->y(), t[0]->height() - c.from_bottom);
    EXPECT_EQ(underline->height(), c.thick);
    // As wide as the title would like to be, but not wider than its tab.
    EXPECT_EQ(underline->width(), std::min(t[0]->property("preferred_width").toDouble(), t[0]->width()));
    EXPECT_EQ(underline->property("color").value<QColor>(), QColor("#cac2d1")) << "the current tab";
    EXPECT_EQ(t[1]->property("name").toString(), "tab|");
    EXPECT_GE(t[1]->height(), 48) << "an empty title still a target";
    // The ring only on the current tab, only while the tab row has the keys.
    for (int mode : {0, 1}) {
      set(Global::UiMetrics, "input_mode", std::int32_t{mode});
      // The ring needs three things at once: the keys in use, a tab at the index in `section`, and
      // no focused row. The steps below take the other two away in turn, starting from a state
      // that shows one ring.
      EXPECT_EQ(focus_rings(), mode == 0 ? 1 : 0);
    }
    set(Global::UiMetrics, "input_mode", std::int32_t{0});
    set(Global::SettingsBridge, "section", std::int32_t{2});
    EXPECT_EQ(focus_rings(), 1);
    set(Global::SettingsBridge, "section", std::int32_t{7});
    EXPECT_EQ(focus_rings(), 0) << "no tab has that index";
    set(Global::SettingsBridge, "section", std::int32_t{0});
    set(Global::SettingsBridge, "focused_row", std::int32_t{1});
    EXPECT_EQ(focus_rings(), 0) << "a row has the focus";
    set(Global::SettingsBridge, "focused_row", std::int32_t{-1});
  }
  EXPECT_EQ(scene->find("prev-key-chip"), nullptr) << "the narrow frame shows no chips";
  set(Global::UiMetrics, "wide", false);
  ASSERT_TRUE(scene->click("target|tab|Input"));
  // The index counts the tab with the empty title, so "Input" is 2.
  EXPECT_EQ(scene->callbacks(), std::vector<std::string>{"SettingsBridge.select_section(2)"});
  EXPECT_EQ(bridge_int("section"), 0) << "the program changes the tab";

  // Texts from outside are shown as they are.
  const std::string markup = "<b>x</b><img src=\"file:///x.png\">";
  set(Global::SettingsBridge, "device_line", markup);
  set(Global::UiMetrics, "wide", true);
  QQuickItem* note = scene->find("device-note");
  ASSERT_NE(note, nullptr);
  // A text element left to detect its format would take this for rich text and could try to load
  // the image. The string must come through unchanged and the format be plain.
  EXPECT_EQ(note->property("text").toString().toStdString(), markup);
  EXPECT_EQ(note->property("textFormat").toInt(), 0) << "plain text";
}

// ui/tests/settings-*.json are what the settings page writes for its first
// section; VELK_WRITE_FIXTURES=1 writes them afresh.
TEST(SettingsFixture, TheFixturesAreThePagesOwnDumps) {
  // The fixtures are the link between page and view: each is compared with what the page writes
  // now and then loaded into a view, so a change on either side shows here.
  struct Case {
    const char* file;
    std::uint32_t w, h;
    bool touch;
    UiLanguage lang;
    bool narrow;
  };
  const Case cases[] = {
      {"settings-wide.json", 1920, 1080, false, UiLanguage::English, false},
      {"settings-narrow.json", 2400, 1080, true, UiLanguage::English, true},
      {"settings-ru.json", 1920, 1080, false, UiLanguage::Russian, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    velk::testing::RecordingMenuGlobals recording;
    SettingsFrame frame(recording, c.w, c.h, c.touch, c.lang);
    recording.set_view(1);
    const nlohmann::json dumped = velk::testing::globals_json(recording);
    const std::string path = std::string(velk::testing::source_dir()) + "/ui/tests/" + c.file;
    // Just the presence of the variable counts, so a value of 0 also writes. The stream is a
    // temporary, closed at the end of the statement, so the file is complete when it is read back
    // below.
    if (std::getenv("VELK_WRITE_FIXTURES")) std::ofstream(path) << dumped.dump(1) << "\n";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    // Parsing without exceptions: broken JSON gives a discarded value, which differs from the dump
    // and fails the comparison.
    const nlohmann::json stored = nlohmann::json::parse(in, nullptr, false);
    EXPECT_EQ(stored, dumped) << "the page writes another frame now: rewrite the fixture";
    // "wide" holds true for the narrow layout, so it is compared with `narrow` as it is and not
    // negated.
    EXPECT_EQ(stored["UiMetrics"]["wide"], c.narrow);

    auto s = QmlScene::create({c.w, c.h, 1, testing::shared_device()});
    ASSERT_TRUE(s) << s.error();
    // The view gets the stored file, not the fresh dump, so the file proves enough on its own for
    // the tests that load it.
    ASSERT_TRUE((*s)->set_globals(stored));
    auto root = (*s)->load("SettingsView");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ((*root)->size(), QSizeF(c.w, c.h));
    EXPECT_EQ((*root)->property("narrow").toBool(), c.narrow);
    EXPECT_EQ(measured_labels((*s)->find("label-measures")).size(), recording.list_size(Global::SettingsBridge, "rows"));
    EXPECT_NE((*s)->find("target|back"), nullptr);
  }
}

}  // namespace
}  // namespace velk::markupui
