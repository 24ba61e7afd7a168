// The settings page's rows in a small list that gives them the panel's
// values: rows from the bridge's model, their heights, compact or stacked by
// measurement, the reset row, the fade and cover as the list scrolls, the
// highlight by input mode, the callbacks of taps and edits, and where the
// compact detail puts its label, gap and card.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QMouseEvent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "markupui/menu_fonts.hpp"
#include "markupui/text_measure.hpp"
#include "qml_fixture.hpp"
#include "velk/testing/qml_scene.hpp"

namespace velk::markupui {
namespace {

using velk::testing::QmlScene;

// A list as the settings view gives its rows: the panel values, and the rows
// stacked by what they ask, unless a test gives the column itself.
constexpr const char* TEST_LIST = R"(
import QtQuick
import Velk
import Velk.Globals
Item {
  id: list
  property real side_panel_width: 880
  property real label_column_width: 300
  property real label_text_size: 25
  property real row_min_height: 70
  property real visible_list_height: 600
  property var fixed_layout: null
  property int revision: 0
  readonly property var cells: {
    revision;
    const c = [];
    for (let i = 0; i < rows.count; ++i) {
      const r = rows.itemAt(i);
      const v = r ? r.vertical : {minimum: 0, preferred: 0, maximum: 0, stretch: 0};
      c.push({minimum: v.minimum, preferred: v.preferred, maximum: v.maximum, stretch: Math.min(v.stretch, 1)});
    }
    return c;
  }
  readonly property real content_height: info.along(cells, 0, 0).preferred
  readonly property var rows_layout: fixed_layout ? fixed_layout
      : BoxLayout.solve(content_height, cells, 0, 0, 0, "stretch")
  BoxInfo { id: info }
  Repeater {
    id: rows
    model: SettingsBridge.rows
    onItemAdded: list.revision++
    onItemRemoved: list.revision++
    delegate: SettingRow {
      record: model.record
      index: model.index
      objectName: "row-" + model.index
      panel: list
    }
  }
}
)";

// Kinds 0 to 3 are the choice, slider, value and reset rows, as the height cases below name them.
// Only kind 0 gets a selected choice, the first one; the other kinds carry -1.
Record row_record(std::int32_t kind, const std::string& label, std::vector<std::string> choices = {},
                  std::vector<std::string> phrases = {}) {
  // Without phrases of its own a label counts as one phrase, so the whole text has to fit its
  // column on one line or the row stacks. Tests that want a label to wrap must pass shorter
  // phrases. The reset row keeps an empty list.
  if (phrases.empty() && kind != 3) phrases = {label};
  return Record{}
      .with("label", label)
      .with("help", std::string("help for ") + label)
      .with("label_phrases", phrases)
      .with("kind", kind)
      .with("choices", std::move(choices))
      .with("selected", std::int32_t{kind == 0 ? 0 : -1})
      .with("position", 0.5f)
      .with("slider_text", std::string())
      .with("slider_unit", std::string())
      .with("value_text", std::string())
      .with("is_reset", kind == 3);
}

// The rows' serif at a size, as the measuring texts use it.
QFont serif(double size) {
  const MenuFonts& fonts = register_menu_fonts();
  QFont f(QString::fromStdString(fonts.serif));
  f.setWeight(static_cast<QFont::Weight>(fonts.serif_weight));
  // The cast drops a fraction, so a size such as 24.5 would measure as 24. The callers here pass
  // 25.
  f.setPixelSize(static_cast<int>(size));
  return f;
}

// Fixture that holds one scene and the list last loaded into it. Values set through geometry,
// metrics and bridge live in the scene's globals rather than in the list, so they can be set
// before a load and still hold for the next one; a test that loops over cases has to set again
// whatever a case changes.
class Rows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scene is 1280 wide, which the side panel's left edge at 400 and its width of 880 fill
    // exactly.
    auto s = QmlScene::create({1280, 720, 1, testing::shared_device()});
    ASSERT_TRUE(s) << s.error();
    scene = std::move(*s);
    // Content 800 wide, 40 in from the side panel's left edge.
    geometry({720, 400, 880, 0, 400, 0, 800, 440});
    metrics(0, false, false);
  }
  void geometry(std::vector<float> g) { scene->globals().set_property(Global::SettingsBridge, "panel_geometry", g); }
  // The narrow argument goes unchanged into the property called wide. True there is what gives the
  // narrow figures in these tests, such as the gap of 16 in place of 24.
  void metrics(int mode, bool narrow, bool touch) {
    scene->globals().set_property(Global::UiMetrics, "input_mode", std::int32_t{mode});
    scene->globals().set_property(Global::UiMetrics, "wide", narrow);
    scene->globals().set_property(Global::UiMetrics, "touch", touch);
  }
  void bridge(const char* name, Prop v) { scene->globals().set_property(Global::SettingsBridge, name, std::move(v)); }
  // The model is filled before the list is created, so the repeater finds its rows at once. The
  // props override the list's own values, for example label_column_width. A failed load is
  // reported here and returned as null, so callers wrap the call in ASSERT_TRUE to stop there.
  QQuickItem* load(std::vector<Record> rows, QVariantMap props = {}) {
    scene->globals().reset_list(Global::SettingsBridge, "rows", std::move(rows));
    auto root = scene->load(TEST_LIST, props);
    EXPECT_TRUE(root) << root.error();
    list = root ? *root : nullptr;
    return list;
  }
  // Goes by the object name that the delegate in TEST_LIST builds from the index. Null if the
  // model has no such row.
  QQuickItem* row(int i) { return find_in(list, ("row-" + std::to_string(i)).c_str()); }
  // The first item named so under `from`, or null.
  static QQuickItem* find_in(QQuickItem* from, const char* name) {
    // Accepting null lets part() search in a row that does not exist and return null, so the test
    // fails on its own check instead of crashing.
    if (!from) return nullptr;
    if (from->objectName() == QLatin1String(name) || nav_id(from) == name) return from;
    // Depth first in child order, so of several items with one name, such as the measuring texts,
    // the earliest in the tree is returned.
    for (QQuickItem* c : from->childItems())
      if (QQuickItem* f = find_in(c, name)) return f;
    return nullptr;
  }
  QQuickItem* part(int r, const char* name) { return find_in(row(r), name); }
  // Tells the layout from which of two items exists. A missing row has neither, so the check that
  // they differ fails for it as well.
  bool stacked(int r) {
    const bool label = part(r, "stacked-label") != nullptr, detail = part(r, "detail") != nullptr;
    EXPECT_NE(label, detail) << "a row is either compact or stacked";
    return label;
  }
  static std::string color(QQuickItem* i) {
    // HexArgb puts the alpha first, so "#cc5a4038" has alpha cc. A null item gives an empty
    // string, which matches no expected colour.
    return i ? i->property("color").value<QColor>().name(QColor::HexArgb).toStdString() : "";
  }
  void mouse(QEvent::Type type, QQuickItem* on) {
    // The middle of the item in scene coordinates. The event goes to the window, not to the item,
    // so Qt Quick picks the receiver and anything lying on top can take it first.
    const QPointF at = on->mapToScene(QPointF(on->width() / 2, on->height() / 2));
    // Qt wants the button that caused the event and, separately, the buttons held after it. A move
    // has no causing button, and a release leaves none held.
    QMouseEvent e(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&scene->window().window(), &e);
  }
  // Takes an item already found, unlike the scene's own click, which takes a name.
  void click(QQuickItem* on) {
    mouse(QEvent::MouseButtonPress, on);
    mouse(QEvent::MouseButtonRelease, on);
  }
  std::unique_ptr<QmlScene> scene;
  // A plain pointer to the root of the last load, null if that failed. Each load sets it anew, so
  // items found under an earlier root should be looked up again.
  QQuickItem* list = nullptr;
};

// Also shows that loading the list raises no callback by itself.
TEST_F(Rows, AnEmptyModelGivesNoRows) {
  ASSERT_TRUE(load({}));
  EXPECT_EQ(row(0), nullptr);
  EXPECT_EQ(list->property("content_height").toDouble(), 0);
  EXPECT_TRUE(scene->callbacks().empty());
}

// 70 is the list's row_min_height. Five choices need five lines of text, and that height holds
// whether the row is compact or stacked.
TEST_F(Rows, HeightsFromTheMinimumAndTheStackedChoices) {
  const double line = text_height("Off", serif(25), 0);
  const std::vector<std::string> five = {"Off", "Low", "Mid", "High", "Max"};
  struct Case {
    const char* what;
    Record record;
    double label_column;
    bool stacked;
    double height;
  };
  const Case cases[] = {
      {"a choice row without choices", row_record(0, "Vsync"), 300, false, 70},
      {"a slider row", row_record(1, "Volume"), 300, false, 70},
      {"a value row", row_record(2, "Device"), 300, false, 70},
      {"the reset row", row_record(3, "Reset this page…"), 300, false, 70},
      {"five choices, compact", row_record(0, "Scale", five), 200, false, 5 * line},
      {"five choices, stacked by a long phrase", row_record(0, "Scale", five, {"Scaling of the picture"}), 100, true,
       5 * line},
  };
  // Without this the five-choice cases could pass on the minimum height alone.
  ASSERT_GT(5 * line, 70);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load({c.record}, {{"label_column_width", c.label_column}}));
    ASSERT_TRUE(row(0));
    EXPECT_EQ(stacked(0), c.stacked);
    // The height makes a round trip: the row reports its preferred size, the list adds these up
    // and solves the layout, and the row takes its size from the result.
    EXPECT_DOUBLE_EQ(row(0)->height(), c.height);
    EXPECT_EQ(row(0)->width(), 880);
  }
}

TEST_F(Rows, SliderRowsStackWhereTheValueColumnIsTooNarrow) {
  // The value column is the content's 800 less the label column.
  struct Case {
    bool narrow, touch;
    double needed;  // the slider's width beside the label
  };
  // Touch raises the width needed from 284 to 292, or to 436 in the narrow layout. Narrow without
  // touch leaves it at 284.
  const Case cases[] = {{false, false, 284}, {false, true, 96 + 196}, {true, true, 240 + 196}, {true, false, 284}};
  for (const Case& c : cases) {
    for (const double slack : {0.0, -1.0}) {
      SCOPED_TRACE(::testing::Message() << "narrow " << c.narrow << " touch " << c.touch << " slack " << slack);
      metrics(0, c.narrow, c.touch);
      // With 284 needed and no slack the label column is 516, the value column exactly 284, and
      // the row stays compact. A slack of -1 makes the label column 517 and leaves 283, one too
      // few. The label column is never below 364 here, so the label is not what stacks the row.
      ASSERT_TRUE(load({row_record(1, "Volume")}, {{"label_column_width", 800 - c.needed - slack}}));
      EXPECT_EQ(stacked(0), slack < 0);
    }
  }
}

// The slack works on the label side here: at 0 the column less its gap is exactly as wide as the
// phrase, at -1 it is one short.
TEST_F(Rows, ALabelPhraseWiderThanTheColumnLessTheGapStacksAnyKind) {
  const double phrase = text_natural_width("Brightness", serif(25));
  for (const bool narrow : {false, true}) {
    for (const std::int32_t kind : {0, 1, 2}) {
      for (const double slack : {0.0, -1.0}) {
        SCOPED_TRACE(::testing::Message() << "narrow " << narrow << " kind " << kind << " slack " << slack);
        metrics(0, narrow, false);
        // Wide enough a value column for every kind.
        geometry({720, 400, 1880, 0, 400, 0, 1800, 440});
        // The panel width must go along with the wider geometry set above, as the list's default
        // is 880. A choice row gets a single short choice, so its card has little to ask for.
        ASSERT_TRUE(load({row_record(kind, "Brightness", kind == 0 ? std::vector<std::string>{"On"} : std::vector<std::string>{})},
                         {{"label_column_width", phrase + (narrow ? 16 : 24) + slack}, {"side_panel_width", 1880}}));
        EXPECT_EQ(stacked(0), slack < 0);
      }
    }
  }
}

TEST_F(Rows, ChoicesThatOverflowStepBeforeTheyStack) {
  // In the narrow layout each choice's cell is at least 150 with no spacing
  // and the steppers need 240 beside the widest choice; otherwise the words
  // with 1.2 × 25 between them and 96.
  const std::vector<std::string> choices = {"On", "Off", "Auto", "Low"};
  double words = 0, widest = 0, cells = 0;
  for (const std::string& c : choices) {
    const double w = text_natural_width(QString::fromStdString(c), serif(25));
    words += w;
    widest = std::max(widest, w);
    cells += std::max(150.0, w + 32);
  }
  // Four cells at their minimum of 150. This holds only while each word is at most 118 wide, since
  // 118 + 32 = 150; the 600 and 599 in the cases depend on it.
  ASSERT_EQ(cells, 600);
  struct Case {
    bool narrow;
    double value_width;
    bool stepper, stacked;
  };
  // Four words have three spaces between them, each 1.2 × 25 = 30.
  const double line = words + 3 * 30;
  // One below the full line must still leave room for the steppers, or that case would stack
  // instead of step.
  ASSERT_GT(line - 1, 96 + widest);
  // Each layout is tried at four widths: where the choices just fit, one less, where the steppers
  // just fit, and one less again. In the two stacked cases the stepper value is not used by the
  // check below.
  const Case cases[] = {
      {true, 600, false, false},        {true, 599, true, false},         {true, 240 + widest, true, false},
      {true, 240 + widest - 1, true, true}, {false, line, false, false},  {false, line - 1, true, false},
      {false, 96 + widest, true, false}, {false, 96 + widest - 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "narrow " << c.narrow << " value width " << c.value_width);
    metrics(0, c.narrow, false);
    // The phrase "V" is short enough never to stack the row, so the value column alone decides. A
    // value width of 600 gives a label column of 200.
    ASSERT_TRUE(load({row_record(0, "Vsync", choices, {"V"})}, {{"label_column_width", 800 - c.value_width}}));
    ASSERT_EQ(stacked(0), c.stacked);
    QQuickItem* card = part(0, c.stacked ? "stacked-card" : "row-card");
    ASSERT_TRUE(card);
    // A stacked card steps only when the choices overflow the whole content width.
    EXPECT_EQ(card->property("stepper").toBool(), c.stacked ? false : c.stepper);
  }
}

// Changes the record in place through the model and expects the row item to survive, so its
// measurements have to follow the new record.
TEST_F(Rows, ANewRecordIsMeasuredAgainInTheSameRow) {
  ASSERT_TRUE(load({row_record(0, "Vsync", {"On", "Off"})}));
  ASSERT_FALSE(stacked(0));
  QQuickItem* before = row(0);
  QQuickItem* word = part(0, "choice-word");
  ASSERT_TRUE(word);
  // Read now because the row item stays the same one, and its height will have changed by the time
  // of the comparison.
  const double height = before->height();
  // As many choices, one of them too wide for the value column.
  scene->globals().set_list_row(Global::SettingsBridge, "rows", 0,
                                row_record(0, "Vsync", {"On", "Only while the window is in front of the others"}));
  EXPECT_EQ(row(0), before);
  EXPECT_EQ(part(0, "choice-word"), word) << "the measuring texts are kept";
  EXPECT_TRUE(stacked(0));
  EXPECT_GT(row(0)->height(), height) << "the stacked label and card need more";
  // One choice fewer drops one measuring text.
  scene->globals().set_list_row(Global::SettingsBridge, "rows", 0, row_record(0, "Vsync", {"On"}));
  int words = 0;
  // A std::function, because the lambda has to call itself to walk down the tree.
  std::function<void(QQuickItem*)> count = [&](QQuickItem* i) {
    words += i->objectName() == QLatin1String("choice-word");
    for (QQuickItem* c : i->childItems()) count(c);
  };
  count(row(0));
  EXPECT_EQ(words, 1);
  // The row goes back to compact once the wide choice is gone; stacking is not kept from the
  // earlier record.
  EXPECT_FALSE(stacked(0));
}

TEST_F(Rows, TheResetRowShowsItsLabelOrTheArmedQuestionAndNeverACard) {
  bridge("reset_question", std::string("Reset this page? Press again"));
  ASSERT_TRUE(load({row_record(0, "Vsync", {"On", "Off"}), row_record(3, "Reset this page…")}));
  for (const bool armed : {false, true}) {
    SCOPED_TRACE(armed ? "armed" : "not armed");
    // Switched after the load, so the same row has to exchange its label for the question. That is
    // why both are looked up again in each round.
    bridge("reset_armed", armed);
    QQuickItem* label = part(1, "reset-label");
    QQuickItem* question = part(1, "reset-question");
    ASSERT_EQ(label != nullptr, !armed);
    ASSERT_EQ(question != nullptr, armed);
    if (armed) {
      EXPECT_EQ(question->property("text").toString().toStdString(), "Reset this page? Press again");
      EXPECT_EQ(color(question), "#fff6c1c1");
      EXPECT_EQ(question->x(), 0);
    } else {
      EXPECT_EQ(label->property("text").toString().toStdString(), "Reset this page…");
      EXPECT_EQ(color(label), "#ffecc0c3");
    }
    EXPECT_EQ(part(1, "row-card"), nullptr);
    EXPECT_EQ(part(1, "row-label"), nullptr);
    // The setting row above keeps its own label and card.
    EXPECT_TRUE(part(0, "row-card"));
    EXPECT_EQ(part(0, "reset-question"), nullptr);
    // The armed state is one value for the whole bridge, but only the reset row may react to it.
    EXPECT_FALSE(row(0)->property("reset_armed_row").toBool());
    EXPECT_EQ(row(1)->property("reset_armed_row").toBool(), armed);
  }
  QQuickItem* separator = part(1, "separator");
  ASSERT_TRUE(separator);
  EXPECT_EQ(color(separator), "#cc5a4038");
  // The 40 and the 800 are the content's inset and width from the geometry in SetUp, not the row's
  // own 0 and 880.
  EXPECT_EQ(separator->x(), 40);
  EXPECT_EQ(separator->width(), 800);
  EXPECT_EQ(separator->height(), 1);
  EXPECT_EQ(part(0, "separator"), nullptr);
  ASSERT_TRUE(scene->click("target|row|Reset this page…"));
  // The loop left the row armed, and the click still raises a plain activate with the row's index.
  // The full log is compared, so nothing before the click may have raised a callback.
  EXPECT_EQ(scene->callbacks(), (std::vector<std::string>{"SettingsBridge.activate(1)"}));
}

// The opacity rises in a straight line from 0 at a visible share of 70 % to 1 at the full row: 85
// % gives (0.85 - 0.7) / 0.3 = 0.5. The cover appears only below 70 %, so at exactly 70 % the row
// is fully faded yet still takes presses. A row of no height counts as not visible.
TEST_F(Rows, FadeAndCoverByTheShareInTheList) {
  struct Case {
    const char* what;
    float list_position;
    double row_y, row_height;
    double opacity;
    bool cut;
  };
  // The list shows 100 from its top.
  const Case cases[] = {
      {"all of it", 0, 0, 100, 1, false},
      {"85 %", -15, 0, 100, 0.5, false},
      {"80 %", -20, 0, 100, 1.0 / 3, false},
      {"70 %", -30, 0, 100, 0, false},
      {"69 %", -31, 0, 100, 0, true},
      {"60 %", -40, 0, 100, 0, true},
      {"above the top", -100, 0, 100, 0, true},
      {"below the bottom", 0, 100, 100, 0, true},
      {"half past the bottom", 0, 50, 100, 0, true},
      {"0 high", 0, 10, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bridge("list_position", c.list_position);
    // Replaces the solved layout, so the row lies exactly where the case puts it. The list
    // position is added to that: -15 pushes 15 of 100 above the top and leaves 85 %.
    QVariantList layout{QVariantMap{{"position", c.row_y}, {"size", c.row_height}}};
    ASSERT_TRUE(load({row_record(0, "Vsync", {"On", "Off"})}, {{"fixed_layout", layout}, {"visible_list_height", 100}}));
    EXPECT_NEAR(row(0)->opacity(), c.opacity, 1e-6);
    QQuickItem* cut = part(0, "cut");
    ASSERT_EQ(cut != nullptr, c.cut);
    if (c.row_height == 0) continue;  // nothing to click
    // A press on the row and one on its card reach them only without the cover.
    const std::size_t before = scene->callbacks().size();
    // The click itself must succeed even under the cover; whether it got through shows only in the
    // callbacks.
    ASSERT_TRUE(scene->click("row-label"));
    ASSERT_TRUE(scene->click("target|choice|Off"));
    const std::vector<std::string> raised(scene->callbacks().begin() + static_cast<std::ptrdiff_t>(before),
                                          scene->callbacks().end());
    if (c.cut) {
      EXPECT_TRUE(raised.empty());
      EXPECT_EQ(nav_id(cut), "cut");
      EXPECT_EQ(cut->width(), 880);
      EXPECT_EQ(cut->height(), c.row_height);
    } else {
      EXPECT_EQ(raised, (std::vector<std::string>{"SettingsBridge.activate(0)", "SettingsBridge.choose(0, 1)"}));
    }
  }
}

// Mode 0 marks the bridge's focused row, mode 1 the row under the pointer, and mode 2 neither. A
// focused row of -1 or 3 matches none of the three rows.
TEST_F(Rows, TheHighlightFollowsTheInputMode) {
  struct Case {
    int mode;
    std::int32_t focused_row;
    int focused, hovered;  // the row so marked, -1 none
  };
  // The pointer rests over row 2 throughout.
  const Case cases[] = {
      {0, 1, 1, -1}, {0, -1, -1, -1}, {0, 3, -1, -1}, {1, 1, -1, 2}, {2, 1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " focused row " << c.focused_row);
    metrics(c.mode, false, false);
    bridge("focused_row", c.focused_row);
    ASSERT_TRUE(load({row_record(2, "Device"), row_record(2, "Driver"), row_record(2, "Output")}));
    // Sent after each load, because the new rows have not seen the pointer yet.
    mouse(QEvent::MouseMove, part(2, "row-target"));
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      QQuickItem* marker = part(r, "row-marker");
      ASSERT_TRUE(marker);
      EXPECT_EQ(marker->property("focused").toBool(), r == c.focused);
      EXPECT_EQ(marker->property("hovered").toBool(), r == c.hovered);
      EXPECT_EQ(find_in(marker, "focus") != nullptr, r == c.focused);
      EXPECT_EQ(color(part(r, "row-label")), r == c.focused || r == c.hovered ? "#fffcfcfc" : "#ffc4bccb");
      // The pointer is seen in every mode, for the list's hover tracking.
      EXPECT_EQ(row(r)->property("has_pointer").toBool(), r == 2);
    }
    // A press paints the touch colour only in touch mode.
    QQuickItem* beside_card = part(0, "row-label");
    // This takes the pointer away from row 2, so it has to come after the hover checks. The target
    // notes the press in each mode, while the marker passes it on only in mode 2.
    mouse(QEvent::MouseButtonPress, beside_card);
    EXPECT_TRUE(part(0, "row-target")->property("pressed").toBool());
    EXPECT_EQ(part(0, "row-marker")->property("pressed").toBool(), c.mode == 2);
    mouse(QEvent::MouseButtonRelease, beside_card);
    EXPECT_FALSE(part(0, "row-marker")->property("pressed").toBool());
  }
}

// The same edits must leave in the same form from both layouts, each with the row's index, 1, put
// in front of its value.
TEST_F(Rows, EditsInTheCardAndTapsOnTheRowLeaveAsBridgeCallbacks) {
  for (const bool stacked_row : {false, true}) {
    SCOPED_TRACE(stacked_row ? "stacked" : "compact");
    // A label column of 40 less the gap of 24 leaves 16, too little for "Vsync", so the row
    // stacks.
    ASSERT_TRUE(load({row_record(2, "Device"), row_record(0, "Vsync", {"On", "Off"})},
                     {{"label_column_width", stacked_row ? 40 : 300}}));
    ASSERT_EQ(stacked(1), stacked_row);
    QQuickItem* card = part(1, stacked_row ? "stacked-card" : "row-card");
    ASSERT_TRUE(card);
    const std::size_t before = scene->callbacks().size();
    // Raises the card's signals directly, so a choice row can stand in for edits its own controls
    // would not make. The Q_ARG types have to match the signal's parameters or the call fails.
    ASSERT_TRUE(QMetaObject::invokeMethod(card, "value_changed", Q_ARG(double, 0.25)));
    ASSERT_TRUE(QMetaObject::invokeMethod(card, "step", Q_ARG(int, -1)));
    ASSERT_TRUE(QMetaObject::invokeMethod(card, "choose", Q_ARG(int, 0)));
    // A choice tapped in the card, then a click on the row beside the card.
    QQuickItem* off = find_in(card, "target|choice|Off");
    ASSERT_TRUE(off);
    click(off);
    QQuickItem* label = part(1, stacked_row ? "stacked-label" : "row-label");
    ASSERT_TRUE(label);
    click(label);
    const std::vector<std::string> raised(scene->callbacks().begin() + static_cast<std::ptrdiff_t>(before),
                                          scene->callbacks().end());
    // The tap on the choice gives one choose(1, 1) and no activate, so a press taken by the card
    // does not also count as one on the row.
    EXPECT_EQ(raised, (std::vector<std::string>{"SettingsBridge.set_value(1, 0.25)", "SettingsBridge.step(1, -1)",
                                                            "SettingsBridge.choose(1, 0)", "SettingsBridge.choose(1, 1)",
                                                            "SettingsBridge.activate(1)"}));
  }
}

TEST_F(Rows, TouchedComesFirstAndHasNoHandler) {
  // A row on its own, with the list's values on a plain object.
  auto root = scene->load(R"(
import QtQuick
import Velk
SettingRow {
  index: 4
  record: ({label: "Vsync", label_phrases: ["Vsync"], kind: 0, choices: ["On", "Off"], selected: 0, is_reset: false})
  panel: QtObject {
    property real side_panel_width: 880
    property real label_column_width: 300
    property real label_text_size: 25
    property real row_min_height: 70
    property real visible_list_height: 600
    // The fifth row of a column of 70 high rows.
    property var rows_layout: [0, 1, 2, 3, 4].map((i) => ({position: 70 * i, size: 70}))
  }
}
)");
  ASSERT_TRUE(root) << root.error();
  // Here the root is the row itself and has no "row-4" name, so row() and part() would find
  // nothing; the items are searched for directly.
  list = *root;
  click(find_in(list, "row-label"));
  click(find_in(list, "target|choice|Off"));
  // Each click raises touched before its own signal. The callbacks below have no entry for it, so
  // a list that wants to know of touches must handle the signal itself.
  EXPECT_EQ(scene->raised_signals(), (std::vector<std::string>{"touched()", "activated()", "touched()", "chosen(1)"}));
  EXPECT_EQ(scene->callbacks(), (std::vector<std::string>{"SettingsBridge.activate(4)", "SettingsBridge.choose(4, 1)"}));
}

// With a label column of 200 the label gets 176 and the gap 24, or 184 and 16 in the narrow
// layout. The card starts at 200 in both and takes the remaining 600.
TEST_F(Rows, TheDetailPutsTheLabelTheGapAndTheCardInColumns) {
  struct Case {
    bool narrow;
    double gap, card_font;
  };
  const Case cases[] = {{false, 24, 25 * 0.96}, {true, 16, 25 * 1.07}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.narrow ? "narrow" : "wide");
    metrics(0, c.narrow, false);
    ASSERT_TRUE(load({row_record(2, "Device")}, {{"label_column_width", 200}}));
    ASSERT_FALSE(stacked(0));
    QQuickItem* detail = part(0, "detail");
    QQuickItem* label = part(0, "row-label");
    QQuickItem* gap = part(0, "row-gap");
    QQuickItem* card = part(0, "row-card");
    ASSERT_TRUE(detail && label && gap && card);
    // The label sits inside a cell of its own, so its place in the detail is the sum of the two
    // positions.
    EXPECT_EQ(label->parentItem()->x() + label->x(), 0);
    EXPECT_EQ(label->width(), 200 - c.gap);
    EXPECT_EQ(gap->parentItem()->x(), 200 - c.gap);
    EXPECT_EQ(gap->width(), c.gap);
    EXPECT_EQ(card->parentItem()->x(), 200);
    EXPECT_EQ(card->width(), 600);
    EXPECT_DOUBLE_EQ(card->property("font_size").toDouble(), c.card_font);
    // Every part is as high as the detail, which fills the row inside its paddings of 6.
    EXPECT_EQ(detail->height(), row(0)->height() - 12);
    EXPECT_EQ(label->height(), detail->height());
    EXPECT_EQ(card->height(), detail->height());
    EXPECT_EQ(detail->parentItem()->y(), 6);
  }
}

TEST_F(Rows, ALongLabelWrapsInTheColumnAndMakesTheRowTaller) {
  const std::string label = "Show the frame counter in the corner of the game";
  // The single words as phrases keep the row compact. With the whole label as one phrase it would
  // be wider than the column and the row would stack rather than wrap.
  ASSERT_TRUE(load({row_record(2, label, {}, {"Show", "the", "frame", "counter"})}, {{"label_column_width", 200}}));
  ASSERT_FALSE(stacked(0));
  QQuickItem* text = part(0, "row-label");
  ASSERT_TRUE(text);
  // Measured with the font the label really uses, at the column's 200 less the gap of 24.
  const double wrapped = text_height(QString::fromStdString(label), text->property("font").value<QFont>(), 176);
  // Makes sure the wrapped text and the two paddings of 6 exceed the minimum of 70, so the last
  // check cannot pass on the minimum.
  ASSERT_GT(wrapped + 12, 70);
  EXPECT_EQ(text->width(), 176);
  EXPECT_EQ(row(0)->height(), wrapped + 12);
}

}  // namespace
}  // namespace velk::markupui
