// The menu's shared widgets: the text widgets' fonts, descriptors and
// measured sizes, the focus marker's states and ring, the navigation target's
// id, the key caps and their drawn arrows.
#include <gtest/gtest.h>

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtQml/QJSValue>
#include <QtQuick/QQuickItem>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "markupui/menu_fonts.hpp"
#include "markupui/text_measure.hpp"
#include "qml_fixture.hpp"
#include "velk/testing/qml_scene.hpp"

namespace velk::markupui {
namespace {

using velk::testing::QmlScene;

// Gives each test a new 400 by 300 scene. Tests either pass QML text to load(), or load one
// component by its name with initial properties through the scene itself, and then look items up
// by objectName.
class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = QmlScene::create({400, 300, 1, testing::shared_device()});
    // A fatal failure in SetUp makes gtest skip the test body, so tests can use the scene without
    // a null check.
    ASSERT_TRUE(s) << s.error();
    scene = std::move(*s);
  }
  // The scene: the widgets given as QML inside an Item.
  QQuickItem* load(const std::string& body) {
    // The body sits directly inside the root Item, so besides child items it can hold property
    // lines for the root, as the box layout test does.
    auto root = scene->load("import QtQuick\nimport Velk\nimport Velk.Globals\nItem {\n" + body + "\n}");
    EXPECT_TRUE(root) << root.error();
    return root ? *root : nullptr;
  }
  // A missing item is recorded as a failure. Where absence is the expected result, tests call
  // scene->find instead.
  QQuickItem* item(const char* name) {
    QQuickItem* i = scene->find(name);
    EXPECT_NE(i, nullptr) << name;
    return i;
  }
  std::string color(const char* name, const char* property = "color") {
    // HexArgb puts alpha first, so "#00000000" is fully transparent and "#ff3a2226" is opaque.
    return item(name)->property(property).value<QColor>().name(QColor::HexArgb).toStdString();
  }
  double number(const char* name, const char* property) { return item(name)->property(property).toDouble(); }
  std::string text(const char* name, const char* property) {
    return item(name)->property(property).toString().toStdString();
  }
  std::unique_ptr<QmlScene> scene;
};

// Formats a measured number for an expected descriptor.
std::string n(double v) { return number_text(v); }

// Each widget's descriptor is "t", the wrap letter, the size, the family letter, the natural width
// and the natural height, joined by bars. The expected sizes are measured here with the same font,
// so the test depends on no particular font's metrics.
TEST_F(Widgets, TextWidgetsFontsDescriptorsAndSizes) {
  const MenuFonts& fonts = register_menu_fonts();
  struct Case {
    const char* qml;
    bool serif;
    const char* wrap;  // descriptor letter
    const char* size;  // descriptor text
    double wrap_width;  // 0: unwrapped
    bool outline;
  };
  // Only WordWrap counts as wrapping: the WrapAnywhere case has a width of 40 but still expects
  // the letter "n" and the height of unwrapped text. The case without a font_size expects a size
  // of "0".
  const Case cases[] = {
      {"Label { objectName: 'w'; text: 'Resume'; font_size: 14 }", true, "n", "14", 0, false},
      {"Label { objectName: 'w'; text: 'Resume'; font_size: 13.5; serif: false }", false, "n", "13.5", 0, false},
      {"Label { objectName: 'w'; text: 'Resume' }", true, "n", "0", 0, false},
      {"Label { objectName: 'w'; text: 'Resume the run'; font_size: 14; wrapMode: Text.WrapAnywhere; width: 40 }",
       true, "n", "14", 0, false},
      {"Label { objectName: 'w'; text: 'Resume the run now'; font_size: 14; wrapMode: Text.WordWrap; width: 60 }",
       true, "w", "14", 60, false},
      {"TextBlock { objectName: 'w'; text: 'Settings'; font_size: 20; serif: false }", false, "n", "20", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qml);
    ASSERT_TRUE(load(c.qml));
    QQuickItem* w = item("w");
    const QFont font = w->property("font").value<QFont>();
    // QFontInfo tells which family was really matched, where QFont would only repeat the one asked
    // for.
    EXPECT_EQ(QFontInfo(font).family().toStdString(), c.serif ? fonts.serif : fonts.sans);
    if (std::string(c.size) == "0") {
      // With no font_size set, the widget must keep the application's default pixel size.
      EXPECT_EQ(font.pixelSize(), QFontInfo(QGuiApplication::font()).pixelSize());
    }
    const QString t = w->property("text").toString();
    const double px = std::string(c.size) == "0" ? 0 : std::stod(c.size);
    // The width is measured without a wrap width in every case, so a wrapped label still reports
    // the width of its unwrapped text. Only the height takes the wrap width.
    const double nw = text_natural_width(t, font, px), nh = text_height(t, font, c.wrap_width, px);
    EXPECT_EQ(number("w", "natural_width"), nw);
    EXPECT_EQ(number("w", "natural_height"), nh);
    // For the first case this starts "t|n|14|s|", followed by the two measured numbers.
    const std::string id = "t|" + std::string(c.wrap) + "|" + c.size + "|" + (c.serif ? "s" : "n") + "|" + n(nw) + "|" + n(nh);
    EXPECT_EQ(nav_id(w), id);
    EXPECT_EQ(w->property("style").toInt(), c.outline ? 1 : 0);  // Text.Outline
    if (c.outline) {
      EXPECT_EQ(color("w", "styleColor"), "#ff000000");
    }
    EXPECT_EQ(w->property("verticalAlignment").toInt(), Qt::AlignVCenter);
  }
}

// A fractional size (the confirm question's 20 × 1.14) is laid out and drawn
// at that size, between the whole sizes around it, not rounded to either.
TEST_F(Widgets, AFractionalSizeIsLaidOutAndDrawnAsItIs) {
  // The fractional size lies between two whole ones. Were it rounded to 22 or 23, its width would
  // equal a neighbour's and one of the strict comparisons below would fail.
  const char* sizes[] = {"22", "22.8", "23"};
  std::string qml;
  for (int i = 0; i < 3; ++i) {
    // The labels start at y 10, 100 and 190, and each takes its own natural size, so none is
    // clipped or stretched by a width set here.
    qml += "Label { objectName: 'l" + std::to_string(i) + "'; text: 'Return to the title screen?'; font_size: " +
           sizes[i] + "; color: 'white'; x: 4; y: " + std::to_string(10 + 90 * i) +
           "; width: natural_width; height: natural_height }\n";
  }
  // The black rectangle comes first and so lies under the labels, which lets white text be found
  // by brightness alone.
  ASSERT_TRUE(load("Rectangle { width: 400; height: 300; color: 'black' }\n" + qml));
  double widths[3], heights[3];
  for (int i = 0; i < 3; ++i) {
    const std::string name = "l" + std::to_string(i);
    widths[i] = number(name.c_str(), "natural_width");
    heights[i] = number(name.c_str(), "natural_height");
  }
  EXPECT_LT(widths[0], widths[1]);
  EXPECT_LT(widths[1], widths[2]);
  // The width should grow in step with the size, by 22.8 / 22, or about 3.6 percent; two pixels
  // are allowed for glyph rounding.
  EXPECT_NEAR(widths[1], widths[0] * 22.8 / 22, 2);
  // Heights may be equal between neighbouring sizes, so unlike the widths they only have to be in
  // order.
  EXPECT_LE(heights[0], heights[1]);
  EXPECT_LE(heights[1], heights[2]);
  // The inked columns of each band: the drawn text is as wide as its size.
  auto pixels = scene->render();
  ASSERT_TRUE(pixels) << pixels.error();
  int ink[3];
  for (int i = 0; i < 3; ++i) {
    int right = 0;
    // Sixty rows of each 90-pixel band are scanned, 10 to 69 for the first label, so no band
    // reaches into the next.
    for (int y = 10 + 90 * i; y < 10 + 90 * i + 60; ++y) {
      for (std::uint32_t x = 0; x < 400; ++x) {
        // A red value above 64 counts as ink, which leaves out the faintest antialiased edge
        // pixels.
        if (testing::pixel(*pixels, 400, x, static_cast<std::uint32_t>(y)).r > 64) right = std::max(right, static_cast<int>(x));
      }
    }
    ink[i] = right;
    // The labels start at x 4, so the measured width ends at 4 plus that width.
    EXPECT_LE(right, 4 + widths[i]) << sizes[i] << ": drawn inside its measured width";
  }
  // Checks the drawing apart from the measuring: a size rounded only when drawn would make two of
  // these right edges equal.
  EXPECT_LT(ink[0], ink[1]);
  EXPECT_LT(ink[1], ink[2]);
}

// Both labels hold the same text and go from 60 to 400 wide. The wrapped one needs fewer lines, so
// its height and its descriptor change, while the single line keeps both.
TEST_F(Widgets, OnlyAWrappedTextsHeightFollowsItsWidth) {
  ASSERT_TRUE(load("Label { objectName: 'wrapped'; text: 'Resume the run now'; wrapMode: Text.WordWrap; width: 60 }\n"
                   "Label { objectName: 'line'; text: 'Resume the run now'; width: 60 }"));
  // Read before the widths change, since the properties follow the width at once.
  const double wrapped = number("wrapped", "natural_height"), line = number("line", "natural_height");
  const std::string wrapped_id = nav_id(item("wrapped")), line_id = nav_id(item("line"));
  item("wrapped")->setWidth(400);
  item("line")->setWidth(400);
  EXPECT_LT(number("wrapped", "natural_height"), wrapped);
  EXPECT_NE(nav_id(item("wrapped")), wrapped_id);
  EXPECT_EQ(number("line", "natural_height"), line);
  EXPECT_EQ(nav_id(item("line")), line_id);
}

// Switches the scheme to 1 and back to 2. The label without a colour has to follow both times,
// which shows that its binding is still alive, while the colour given in the markup stays through
// both changes.
TEST_F(Widgets, ASetColourReplacesTheSchemesForGood) {
  ASSERT_TRUE(load("Label { objectName: 'scheme'; text: 'a' }\n"
                   "TextBlock { objectName: 'set'; text: 'b'; color: '#ff123456' }"));
  EXPECT_EQ(color("scheme"), "#e6000000");
  scene->globals().set_window_scheme(1);
  EXPECT_EQ(color("scheme"), "#ffffffff");
  EXPECT_EQ(color("set"), "#ff123456");
  scene->globals().set_window_scheme(2);
  EXPECT_EQ(color("scheme"), "#e6000000");
  EXPECT_EQ(color("set"), "#ff123456");
}

TEST_F(Widgets, AFooterLineKeepsItsFixedSettings) {
  ASSERT_TRUE(load("FooterLine { objectName: 'f'; text: 'Press Esc to go back to the game'; font_size: 12; width: 90 }"));
  // The text is a child of the FooterLine, not the FooterLine itself. value(0) gives null for an
  // empty list, so a missing child fails the check below instead of reading out of range.
  QQuickItem* line = item("f")->childItems().value(0);
  ASSERT_NE(line, nullptr);
  const QFont font = line->property("font").value<QFont>();
  EXPECT_EQ(QFontInfo(font).family().toStdString(), register_menu_fonts().sans);
  EXPECT_EQ(line->property("color").value<QColor>().name(QColor::HexArgb), "#ffb6aebf");
  EXPECT_EQ(line->property("horizontalAlignment").toInt(), Qt::AlignLeft);
  EXPECT_EQ(line->property("verticalAlignment").toInt(), Qt::AlignTop);
  EXPECT_EQ(line->property("wrapMode").toInt(), 1);  // Text.WordWrap
  const QString t = line->property("text").toString();
  // The wrap width of 90 goes into the height only; the natural width is again that of the
  // unwrapped text.
  EXPECT_EQ(nav_id(line), "t|w|12|n|" + n(text_natural_width(t, font)) + "|" + n(text_height(t, font, 90)));
  // The height of a single "x" stands for one line, so anything greater means that the text took
  // more.
  EXPECT_GT(number("f", "natural_height"), text_height("x", font, 0)) << "it wraps at its width";
  // Its parent cannot reach the text's other settings.
  EXPECT_FALSE(scene->load("import Velk\nFooterLine { color: 'red' }"));
  EXPECT_FALSE(scene->load("import Velk\nFooterLine { wrapMode: 0 }"));
}

TEST_F(Widgets, APadNameShowsAsTyped) {
  const std::string typed = "<b>x</b><img src=\"file:///etc/passwd\">";
  // The text is passed as an initial property and not written into the QML source, so its quotes
  // need no escaping.
  ASSERT_TRUE(scene->load("import Velk\nLabel { objectName: 'w' }", {{"text", QString::fromStdString(typed)}}));
  QQuickItem* w = scene->root();
  EXPECT_EQ(w->property("textFormat").toInt(), 0);  // Text.PlainText
  EXPECT_EQ(w->property("text").toString().toStdString(), typed);
  const QFont font = w->property("font").value<QFont>();
  // The typed text has 38 characters. Read as markup it would leave little more than the "x", so
  // ten times that letter's width tells the two apart.
  EXPECT_GT(text_natural_width(QString::fromStdString(typed), font), text_natural_width("x", font) * 10)
      << "the markup's characters are drawn, not read";
  const auto tree = scene->tree();
  ASSERT_FALSE(tree.empty());
  // The tree writes a double quote inside a label as a backslash and a quote, while the angle
  // brackets stay as they are.
  EXPECT_NE(tree[0].find(R"(label="<b>x</b><img src=\"file:///etc/passwd\">")"), std::string::npos) << tree[0];
}

// Pressed beats focus, hover and the gradient flag, as the third case shows. The gradient flag
// counts only with hover: the fifth case draws it, the seventh doesn't. A ring appears when the
// marker is focused or selected, but it carries the id "focus" only when focused, so a marker that
// is merely selected can't be taken for the focused one.
TEST_F(Widgets, FocusMarkerStates) {
  struct Case {
    bool focused, pressed, hovered, gradient, selected;
    const char* background;  // "gradient" for the lavender one
    const char* ring;        // nullptr: no ring; else its id
  };
  const Case cases[] = {
      {false, false, false, false, false, "#00000000", nullptr},
      {false, true, false, false, false, "#ff3a2226", nullptr},
      {true, true, true, true, false, "#ff3a2226", "focus"},
      {false, false, true, false, false, "#ff2c181b", nullptr},
      {false, false, true, true, false, "gradient", nullptr},
      {true, false, false, false, false, "#ff2c181b", "focus"},
      {false, false, false, true, true, "#00000000", ""},
      {true, false, false, false, true, "#ff2c181b", "focus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.focused << c.pressed << c.hovered << c.gradient << c.selected);
    QVariantMap p{{"focused", c.focused}, {"pressed", c.pressed}, {"hovered", c.hovered},
                  {"gradient", c.gradient}, {"selected", c.selected}, {"width", 300}, {"height", 50}};
    auto root = scene->load("FocusMarker", p);
    ASSERT_TRUE(root) << root.error();
    QQuickItem* bg = item("focus-background");
    // A Rectangle keeps its gradient as a script value, which turns into an object only when a
    // gradient is set.
    const bool lavender = bg->property("gradient").value<QJSValue>().toQObject() != nullptr;
    if (std::string(c.background) == "gradient") {
      EXPECT_TRUE(lavender);
    } else {
      EXPECT_FALSE(lavender);
      // The plain colour is checked only without a gradient, because a Rectangle with a gradient
      // doesn't draw its colour.
      EXPECT_EQ(color("focus-background"), c.background);
    }
    // Counted over the whole tree and not just looked up, so that a second ring or a stray focus
    // id would also fail.
    int rings = 0, focus_ids = 0;
    for (const std::string& line : scene->tree()) {
      rings += line.find("FocusRing") != std::string::npos;
      focus_ids += line.find("id=\"focus\"") != std::string::npos;
    }
    EXPECT_EQ(rings, c.ring ? 1 : 0);
    // An empty id gives a ring but no focus id: the case that is only selected expects one ring
    // and none with the id "focus".
    EXPECT_EQ(focus_ids, c.ring && *c.ring ? 1 : 0);
    if (c.ring) {
      EXPECT_EQ(nav_id(item("focus-ring")), c.ring);
    }
  }
}

TEST_F(Widgets, TheFocusRingFollowsHeightAndWidthWithoutBeingRemade) {
  auto root = scene->load("FocusMarker", {{"focused", true}, {"width", 300}, {"height", 50}});
  ASSERT_TRUE(root) << root.error();
  QQuickItem* ring = item("focus-ring");
  // The ring is 30 high in a marker of 50, so centring leaves (50 - 30) / 2 = 10 above it.
  EXPECT_EQ(ring->mapToItem(*root, QPointF(0, 0)), QPointF(0, 10));
  EXPECT_EQ(ring->height(), 30);
  EXPECT_EQ(ring->width(), 4);
  EXPECT_EQ(color("focus-ring"), "#ffcac2d1");
  scene->globals().set_property(Global::UiMetrics, "wide", true);
  // The same pointer after the change of metric means that the live ring took the new width
  // through its binding.
  EXPECT_EQ(item("focus-ring"), ring);
  EXPECT_EQ(ring->width(), 5);
  scene->globals().set_property(Global::UiMetrics, "wide", false);
  EXPECT_EQ(ring->width(), 4);
  (*root)->setProperty("focused", false);
  // Here the ring is really removed, not hidden. The old pointer must not be used after this.
  EXPECT_EQ(scene->find("focus-ring"), nullptr);
}

// An id is "target|" followed by the name, and bars inside the name are kept. The label defaults
// to the name; an Accessible.name replaces the label and leaves the id alone.
TEST_F(Widgets, NavTargetIdsLabelsAndClicks) {
  ASSERT_TRUE(load(R"(
NavTarget { objectName: 'empty'; width: 10; height: 10 }
NavTarget { name: 'answer|keep'; y: 20; width: 100; height: 30
            onClicked: PauseBridge.answer(true) }
NavTarget { objectName: 'relabelled'; name: 'resume'; Accessible.name: 'Resume the game'; y: 60 }
)"));
  // A target without a name keeps the bare prefix.
  EXPECT_EQ(nav_id(item("empty")), "target|");
  const auto tree = scene->tree();
  // Entry 0 is the root Item and entry 1 the unnamed target, so the named ones follow at 2 and 3
  // in the order they are declared.
  EXPECT_NE(tree[2].find(R"(role=button id="target|answer|keep" label="answer|keep")"), std::string::npos) << tree[2];
  EXPECT_NE(tree[3].find(R"(id="target|resume" label="Resume the game")"), std::string::npos) << tree[3];
  ASSERT_TRUE(scene->click("target|answer|keep"));
  ASSERT_TRUE(scene->touch("target|answer|keep"));
  // A mouse click and a touch each run onClicked once, so the same call is recorded twice.
  EXPECT_EQ(scene->callbacks(), (std::vector<std::string>{"PauseBridge.answer(true)", "PauseBridge.answer(true)"}));
}

// The box layout answers plain script data, [{position, size}] in the
// cells' order, whatever the cells spell their lengths with; each slot is an
// object of its own, so a slot the markup changes changes no other answer.
// A kept slot makes its part when first active and keeps it while inactive;
// a part that is no item is dropped whole and the slot stays empty.
TEST_F(Widgets, AKeptSlotKeepsItsPartAndDropsOneThatIsNoItem) {
  ASSERT_TRUE(load(R"(
KeptSlot { objectName: 'kept'; active: false; width: 50; height: 20
           sourceComponent: Component { Item { objectName: 'part' } } }
KeptSlot { objectName: 'plain'; active: true; sourceComponent: Component { QtObject {} } })"));
  QQuickItem* kept = item("kept");
  // Nothing is made while the slot has never been active.
  EXPECT_EQ(kept->property("part").value<QQuickItem*>(), nullptr);
  kept->setProperty("active", true);
  // "item" gives the part only while the slot is active; "part" gives it from its creation on.
  auto* part = kept->property("item").value<QQuickItem*>();
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->parentItem(), kept);
  // The part sets no width of its own and takes the slot's 50.
  EXPECT_EQ(part->width(), 50);
  kept->setProperty("active", false);
  EXPECT_EQ(kept->property("item").value<QQuickItem*>(), nullptr);
  EXPECT_EQ(kept->property("part").value<QQuickItem*>(), part);
  kept->setProperty("active", true);
  // The same pointer as before: switching on again shows the kept part and doesn't build a new
  // one, so its state lives on.
  EXPECT_EQ(kept->property("item").value<QQuickItem*>(), part);

  QQuickItem* plain = item("plain");
  EXPECT_EQ(plain->property("item").value<QQuickItem*>(), nullptr);
  // The slot was active from the start and has already dropped its part. Switching it off and on
  // gives it a second chance to make one, and it must still end up empty.
  plain->setProperty("active", false);
  plain->setProperty("active", true);
  EXPECT_EQ(plain->property("part").value<QQuickItem*>(), nullptr);
}

// The cells mix numbers, numeric strings, null and a bare 7, to show that none of them stops the
// solver. The results are compared as JSON text, which also fixes the order of the keys.
TEST_F(Widgets, BoxLayoutAnswersSlotsOfTheirOwn) {
  ASSERT_TRUE(load(R"(
objectName: 'root'
readonly property var cells: [{preferred: 10}, {minimum: '5', preferred: '20', present: false},
                              {preferred: 30, stretch: true, maximum: null}, 7, {minimum: 2, preferred: 4}]
property string first: JSON.stringify(BoxLayout.solve(120, cells, 4, 2, 3, 'start'))
property string changed: {
  const a = BoxLayout.solve(120, cells, 4, 2, 3, 'start');
  a[0].position = -1;
  a[1].note = 1;
  return JSON.stringify(a) + JSON.stringify(BoxLayout.solve(120, cells, 4, 2, 3, 'start'));
}
property string others: JSON.stringify(BoxLayout.solve(10, [{preferred: 4}], 0, 0, 0, 'end')) +
                        JSON.stringify(BoxLayout.solve(10, [], 0, 0, 0, 'center')) +
                        JSON.stringify(BoxLayout.solve(10, null, 0, 0, 0))
)"));
  // The first cell starts at 2 with size 10, so the third starts at 2 + 10 + 4 = 16. The second is
  // not present: it gets zeros and takes no gap. The bare 7 has size 0 but keeps its gap, at 16 +
  // 30 + 4 = 50, which puts the last cell at 54.
  const std::string slots =
      R"([{"position":2,"size":10},{"position":0,"size":0},{"position":16,"size":30},)"
      R"({"position":50,"size":0},{"position":54,"size":4}])";
  // The first half carries the edits to slots 0 and 1. The second half is a new answer for the
  // same cells and must equal the untouched slots.
  EXPECT_EQ(text("root", "first"), slots);
  EXPECT_EQ(text("root", "changed"),
            R"([{"position":-1,"size":10},{"position":0,"size":0,"note":1},{"position":16,"size":30},)"
            R"({"position":50,"size":0},{"position":54,"size":4}])" +
                slots);
  // Aligned to the end, a cell of 4 in a length of 10 starts at 6. An empty list and null both
  // give an empty answer, the latter even without an alignment.
  EXPECT_EQ(text("root", "others"), R"([{"position":6,"size":4}][][])");
}

// Directions 0 to 3 point left, right, up and down; other numbers, here 7 and -1, get the down
// arrow. Each path draws the shaft first and then the head through the tip, so 0 runs from x 10 to
// x 1 and bends around (1, 5).
TEST_F(Widgets, ArrowIconsPathByDirection) {
  const std::pair<int, const char*> cases[] = {
      {0, "M10 5 L1 5 M4.5 1.5 L1 5 L4.5 8.5"}, {1, "M0 5 L9 5 M5.5 1.5 L9 5 L5.5 8.5"},
      {2, "M5 10 L5 1 M1.5 4.5 L5 1 L8.5 4.5"}, {3, "M5 0 L5 9 M1.5 5.5 L5 9 L8.5 5.5"},
      {7, "M5 0 L5 9 M1.5 5.5 L5 9 L8.5 5.5"},  {-1, "M5 0 L5 9 M1.5 5.5 L5 9 L8.5 5.5"},
  };
  for (const auto& [direction, commands] : cases) {
    // The commands stay within 0 to 10 although the item is 17 wide, so the path text doesn't
    // depend on the size.
    auto root = scene->load("ArrowIcons", {{"direction", direction}, {"width", 17}, {"height", 17}});
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ((*root)->property("commands").toString().toStdString(), commands) << direction;
    // Fully transparent by default; the key caps give their arrows a colour of their own.
    EXPECT_EQ((*root)->property("color").value<QColor>().name(QColor::HexArgb), "#00000000");
  }
}

// A cap is 1.5 times its size high and at least as wide as that, growing to the text's width plus
// 16 when this is more. A circled cap stays square, has a fill instead of a border, and a radius
// of half its height.
TEST_F(Widgets, KeyCaps) {
  const QFont font = [] {
    QFont f(QString::fromStdString(register_menu_fonts().sans));
    f.setPixelSize(20);
    return f;
  }();
  const double z = text_natural_width("Z", font), esc = text_natural_width("Esc", font);
  // These two checks guard the table below: "Z" has to fit the square cap and "Esc" has to widen
  // it, whichever font is in use.
  ASSERT_LT(z + 16, 30) << "the font makes a Z cap wider than high";
  ASSERT_GT(esc + 16, 30);
  struct Arrows {
    double first_x, second_x, y, side;
    int first, second;
  };
  struct Case {
    const char* key;
    bool circled;
    double size;
    double width, height;
    const char* text;  // the label's
    const char* fill;
    int border;
    double radius;
    std::optional<Arrows> arrows;
  };
  // Arrow sides are 0.85 of the size, with a gap of 2. At size 20 the pair takes 17 + 2 + 17 = 36
  // of the cap's 44, so it starts at 4 and the second arrow at 23. In the circled cap of 30 the
  // centred start would be -3, and it is held at 0. The key with arrows and a letter is drawn as
  // text, and its width of -1 stands for one worked out in the loop.
  const Case cases[] = {
      {"↑↓", false, 20, 44, 30, "", "#00000000", 1, 3, Arrows{4, 23, 6.5, 17, 2, 3}},
      {"←→", false, 20, 44, 30, "", "#00000000", 1, 3, Arrows{4, 23, 6.5, 17, 0, 1}},
      {"↑↓", false, 10, 22, 15, "", "#00000000", 1, 3, Arrows{1.5, 12, 3.25, 8.5, 2, 3}},
      {"A", true, 20, 30, 30, "A", "#ffece6f0", 0, 15, std::nullopt},
      {"Z", false, 20, 30, 30, "Z", "#00000000", 1, 3, std::nullopt},
      {"Esc", false, 20, static_cast<float>(esc + 16), 30, "Esc", "#00000000", 1, 3, std::nullopt},
      {"", false, 20, 30, 30, "", "#00000000", 1, 3, std::nullopt},
      {"↑↓ Z", false, 20, -1, 30, "↑↓ Z", "#00000000", 1, 3, std::nullopt},
      {"↑↓", false, 0, 0, 0, "", "#00000000", 1, 3, Arrows{0, 2, 0, 0, 2, 3}},
      {"A", true, 0, 0, 0, "A", "#ffece6f0", 0, 0, std::nullopt},
      {"↑↓", true, 20, 30, 30, "", "#ffece6f0", 0, 15, Arrows{0, 19, 6.5, 17, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << " circled " << c.circled << " size " << c.size);
    auto root = scene->load("KeyHintBar", {{"hint", QVariantMap{{"text", QString::fromUtf8(c.key)}, {"circled", c.circled}}},
                                           {"size", c.size}});
    ASSERT_TRUE(root) << root.error();
    QQuickItem* cap = *root;
    QQuickItem* label = item("key-text");
    if (c.width >= 0) {
      EXPECT_EQ(cap->width(), c.width);
    } else {
      // The cap's width is in single precision, so the sum is cast the same way before the exact
      // comparison.
      EXPECT_EQ(cap->width(), static_cast<float>(label->property("natural_width").toDouble() + 16));
    }
    EXPECT_EQ(cap->height(), c.height);
    // A cap that draws arrows still has its label, but with an empty text, so the characters
    // aren't shown twice.
    EXPECT_EQ(label->property("text").toString(), QString::fromUtf8(c.text));
    EXPECT_EQ(cap->property("color").value<QColor>().name(QColor::HexArgb), c.fill);
    EXPECT_EQ(cap->property("border").value<QObject*>()->property("width").toInt(), c.border);
    // The border colour is the same for circled caps too; their border width of 0 is what hides
    // it.
    EXPECT_EQ(cap->property("border").value<QObject*>()->property("color").value<QColor>().name(QColor::HexArgb),
              "#ff6c6474");
    EXPECT_EQ(cap->property("radius").toDouble(), c.radius);
    EXPECT_EQ(color("key-text"), c.circled ? "#ff170c0d" : "#ffece6f0");
    // The text is centred in the cap.
    EXPECT_FLOAT_EQ(label->x() * 2 + label->width(), cap->width());
    // Twice the offset plus the label's height equals the cap's height just when the space above
    // and below is the same.
    EXPECT_FLOAT_EQ(label->y() * 2 + label->height(), cap->height());
    QQuickItem* first = scene->find("first-arrow");
    QQuickItem* second = scene->find("second-arrow");
    // Either both arrows exist or neither does, even at size 0.
    ASSERT_EQ(first != nullptr, c.arrows.has_value());
    ASSERT_EQ(second != nullptr, c.arrows.has_value());
    if (!c.arrows) continue;
    const Arrows& a = *c.arrows;
    // Mapped into the cap's coordinates, so the check holds however deep the arrows are nested.
    EXPECT_EQ(first->mapToItem(cap, QPointF()), QPointF(a.first_x, a.y));
    EXPECT_EQ(second->mapToItem(cap, QPointF()), QPointF(a.second_x, a.y));
    for (QQuickItem* arrow : {first, second}) {
      EXPECT_EQ(arrow->width(), a.side);
      EXPECT_EQ(arrow->height(), a.side);
      EXPECT_EQ(arrow->property("color").value<QColor>().name(QColor::HexArgb), "#ffece6f0");
    }
    EXPECT_EQ(first->property("direction").toInt(), a.first);
    EXPECT_EQ(second->property("direction").toInt(), a.second);
  }
}

}  // namespace
}  // namespace velk::markupui
