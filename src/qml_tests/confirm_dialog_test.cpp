// The retry and quit question: its answers by click, its one focus ring, the
// answer under the pointer, the lit act caption, the rows' least height and
// the text column's share of the dialog.
#include <gtest/gtest.h>

#include <QtGui/QColor>
#include <QtQuick/QQuickItem>

#include <algorithm>
#include <string>
#include <vector>

#include "qml_fixture.hpp"
#include "velk/testing/qml_scene.hpp"

namespace velk::markupui {
namespace {

using velk::testing::QmlScene;

// Checks what the retry and quit question answers, lights and measures, on a ConfirmDialog loaded
// into a 400 by 300 scene. SetUp makes a new scene for a test; the test sets globals such as the
// input mode, load() builds the dialog from default properties plus the test's own, and the
// helpers then read items of the scene by name. So load() comes before item(), number(), flag()
// and color(), and a name passed to the last three must exist, because they dereference what
// item() finds.
class Confirm : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests may use scene without
  // checking it.
  void SetUp() override {
    auto s = QmlScene::create({400, 300, 1, testing::shared_device()});
    ASSERT_TRUE(s) << s.error();
    scene = std::move(*s);
  }
  // The dialog 300 wide and 200 high at the window's corner, the rest free.
  QQuickItem* load(QVariantMap extra = {}) {
    // The expected sizes below derive from these values: text_width is 300 less an inset of 20 on
    // either side, and the spacings scale with body_size and note_size.
    QVariantMap p{{"question", "Retry from the stage's start?"},
                  {"note", "The run so far is lost."},
                  {"keep_label", "Keep playing"},
                  {"act_label", "Retry"},
                  {"body_size", 20},
                  {"note_size", 14},
                  {"row_height", 42},
                  {"band_width", 300},
                  {"text_inset", 20},
                  {"text_width", 260},
                  {"height", 200}};
    // A key given by the test replaces the default and an unknown key is added, so
    // load({{"height", 0}}) changes the height alone.
    for (auto i = extra.cbegin(); i != extra.cend(); ++i) p[i.key()] = i.value();
    auto root = scene->load("ConfirmDialog", p);
    // A function that returns a value cannot use ASSERT, so a failed load is recorded here and
    // handed on as null for the test to stop at.
    EXPECT_TRUE(root) << root.error();
    return root ? *root : nullptr;
  }
  QQuickItem* item(const char* name) {
    QQuickItem* i = scene->find(name);
    EXPECT_NE(i, nullptr) << name;
    return i;
  }
  double number(const char* name, const char* property) { return item(name)->property(property).toDouble(); }
  bool flag(const char* name, const char* property) { return item(name)->property(property).toBool(); }
  std::string color(const char* name) {
    // HexArgb puts the alpha first, so a colour that is right but not opaque fails the comparison
    // too.
    return item(name)->property("color").value<QColor>().name(QColor::HexArgb).toStdString();
  }
  void input_mode(int mode) { scene->globals().set_property(Global::UiMetrics, "input_mode", std::int32_t{mode}); }
  // Counts the rings instead of finding one, so that a ring left behind on the other answer shows
  // up as 2.
  int rings() {
    const auto tree = scene->tree();
    return static_cast<int>(std::count_if(tree.begin(), tree.end(), [](const std::string& line) {
      return line.find("id=\"focus\"") != std::string::npos;
    }));
  }
  std::unique_ptr<QmlScene> scene;
};

TEST_F(Confirm, OnlyAClickOnAnAnswerRowAnswers) {
  input_mode(1);
  QQuickItem* root = load();
  ASSERT_TRUE(root);
  ASSERT_TRUE(scene->click("target|answer|keep"));
  ASSERT_TRUE(scene->click("target|answer|act"));
  ASSERT_TRUE(scene->click("question-text"));
  // Pressed on keep, released right of the dialog.
  ASSERT_TRUE(scene->drag("target|answer|keep", 150, 360));
  // The exact list also proves that the click on the question and the drag out to x 360, past the
  // dialog's 300, raised nothing.
  EXPECT_EQ(scene->raised_signals(), (std::vector<std::string>{"answered(false)", "answered(true)"}));
  // The answer leaves through the dialog's own signal; no global callback is involved.
  EXPECT_TRUE(scene->callbacks().empty());
  const auto tree = scene->tree();
  const auto has = [&](const char* text) {
    return std::any_of(tree.begin(), tree.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has(R"(role=button id="target|answer|keep" label="Keep playing")"));
  EXPECT_TRUE(has(R"(role=button id="target|answer|act" label="Retry")"));
}

TEST_F(Confirm, KeysShowOneRingOnTheSelectedAnswer) {
  input_mode(0);
  QQuickItem* root = load();
  ASSERT_TRUE(root);
  EXPECT_EQ(rings(), 1);
  // load() leaves act_selected alone, so keep is the answer selected at first.
  EXPECT_TRUE(flag("keep-marker", "focused"));
  EXPECT_EQ(color("act-caption"), "#ffecc0c3");
  // Written on the live dialog: the ring has to move without a new load.
  root->setProperty("act_selected", true);
  EXPECT_EQ(rings(), 1);
  EXPECT_TRUE(flag("act-marker", "focused"));
  EXPECT_FALSE(flag("keep-marker", "focused"));
  EXPECT_EQ(color("act-caption"), "#fffcfcfc");
  // Selection by key is not hover: with no pointer moved, the hovered answer stays at -1.
  EXPECT_EQ(root->property("hovered_answer").toInt(), -1);
}

TEST_F(Confirm, TheHoveredAnswerFollowsThePointer) {
  input_mode(1);
  QQuickItem* root = load();
  ASSERT_TRUE(root);
  std::vector<int> seen;
  ASSERT_TRUE(scene->move("target|answer|keep"));
  seen.push_back(root->property("hovered_answer").toInt());
  EXPECT_EQ(color("act-caption"), "#ffecc0c3");
  ASSERT_TRUE(scene->move("target|answer|act"));
  seen.push_back(root->property("hovered_answer").toInt());
  EXPECT_EQ(color("act-caption"), "#fffcfcfc");
  EXPECT_TRUE(flag("act-marker", "hovered"));
  // This point is inside the window but outside the 300 by 200 dialog, so neither answer is under
  // it.
  scene->move_to(390, 290);
  seen.push_back(root->property("hovered_answer").toInt());
  // 0 is keep, 1 is act and -1 is neither.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, -1}));
  EXPECT_EQ(color("act-caption"), "#ffecc0c3");
}

TEST_F(Confirm, LargeTargetsKeepTheKeepRowLitOutsideKeyboardMode) {
  struct Case {
    int mode;
    bool touch;
    bool keep_hovered;
  };
  // Keep counts as hovered when touch is set and the mode is not 0, although no pointer moves and
  // act is the selected answer.
  const Case cases[] = {{0, true, false}, {1, true, true}, {2, true, true}, {1, false, false}, {2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " touch " << c.touch);
    input_mode(c.mode);
    scene->globals().set_property(Global::UiMetrics, "touch", c.touch);
    ASSERT_TRUE(load({{"act_selected", true}}));
    EXPECT_EQ(flag("keep-marker", "hovered"), c.keep_hovered);
    EXPECT_FALSE(flag("act-marker", "hovered"));
    // Only keyboard mode lights act by selection.
    EXPECT_EQ(color("act-caption"), c.mode == 0 ? "#fffcfcfc" : "#ffecc0c3");
  }
}

TEST_F(Confirm, AnswerRowsAreAtLeastTheLargerOfRowHeightAndTarget) {
  input_mode(2);
  scene->globals().set_property(Global::UiMetrics, "touch", true);  // targets of 48
  // Height 0 leaves no room to share, so the rows show their minimum: the larger of 42 and 48.
  QQuickItem* root = load({{"height", 0}});
  ASSERT_TRUE(root);
  EXPECT_EQ(root->property("answer_min_height").toDouble(), 48);
  EXPECT_EQ(number("keep-row", "height"), 48);
  EXPECT_EQ(number("act-row", "height"), 48);
  EXPECT_EQ(number("act-row", "y"), number("text-column", "height") + 48);
  // A tall dialog shares its room between the two rows.
  root->setHeight(number("text-column", "height") + 300);
  // The 300 left under the texts exceeds the two minimums, 96 together, and is halved.
  EXPECT_EQ(number("keep-row", "height"), 150);
  EXPECT_EQ(number("act-row", "height"), 150);
}

TEST_F(Confirm, ALongCaptionWrapsAndStaysCentred) {
  input_mode(0);
  QQuickItem* root = load({{"keep_label", "Keep playing the stage from where it was paused"}, {"text_width", 120},
                           {"height", 400}});
  ASSERT_TRUE(root);
  QQuickItem* keep = item("keep-caption");
  // The short caption "Retry" gives the height of one line, so the wrap check needs no font
  // metrics.
  const double one_line = number("act-caption", "height");
  EXPECT_GT(keep->height(), 1.5 * one_line);
  EXPECT_EQ(keep->width(), 120);
  EXPECT_DOUBLE_EQ(keep->y(), (number("keep-row", "height") - keep->height()) * 0.5);
}

TEST_F(Confirm, TheOverlayDrawsAGradient) {
  input_mode(0);
  ASSERT_TRUE(load({{"overlay", true}}));
  // Keep is selected by default, so its marker alone takes the overlay's look.
  EXPECT_TRUE(flag("keep-marker", "lavender"));
  EXPECT_FALSE(flag("act-marker", "lavender"));
  ASSERT_TRUE(load({{"overlay", false}}));
  EXPECT_FALSE(flag("keep-marker", "lavender"));
}

TEST_F(Confirm, EmptyTextsStillTakeTheTextColumnsSpacing) {
  QQuickItem* root = load({{"question", ""}, {"note", ""}});
  ASSERT_TRUE(root);
  const double q = number("question-text", "height"), n = number("note-text", "height");
  // With body_size 20 and note_size 14 the spacing is 6 + 12.6 = 18.6, added even to empty texts.
  EXPECT_DOUBLE_EQ(number("text-column", "height"), q + n + 20 * 0.3 + 14 * 0.9);
  EXPECT_DOUBLE_EQ(number("note-text", "y"), q + 20 * 0.3);
  const double least = root->property("implicitHeight").toDouble();
  // The least height adds two rows of 42 to the text column.
  EXPECT_DOUBLE_EQ(least, q + n + 20 * 0.3 + 14 * 0.9 + 2 * 42);
}

TEST_F(Confirm, TheHeightForAWidthWrapsTheTextsThere) {
  QQuickItem* root = load();
  ASSERT_TRUE(root);
  // Untyped QML functions take and return QVariant, so both argument macros must name that type or
  // the call fails.
  const auto at = [&](double w) {
    QVariant h;
    EXPECT_TRUE(QMetaObject::invokeMethod(root, "height_for_width", Q_RETURN_ARG(QVariant, h), Q_ARG(QVariant, w)));
    return h.toDouble();
  };
  // 300 is the dialog's own width, so both ways of getting the height must agree.
  EXPECT_DOUBLE_EQ(at(300), root->property("implicitHeight").toDouble());
  EXPECT_GT(at(150), at(300));  // narrower: the question and note take more lines
}

}  // namespace
}  // namespace velk::markupui
