// The key-hint row list: how many lines the hints and the note take by width
// (strictly wider than the list splits), where each line sits, the heights
// with their gaps of 4; and one line of hints: its widths, its gaps, its key
// caps (arrows for the two arrow pairs only, the round filled cap, never
// above the line) and its labels.
#include <gtest/gtest.h>

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtQuick/QQuickItem>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "markupui/menu_fonts.hpp"
#include "markupui/settings_page.hpp"
#include "markupui/text_measure.hpp"
#include "qml_fixture.hpp"
#include "velk/testing/qml_scene.hpp"

namespace velk::markupui {
namespace {

using velk::testing::QmlScene;

// Turns a JSON literal into the variant a list property takes. Malformed JSON makes parse throw,
// which fails the test that passed it rather than giving an empty list.
QVariant hints(const char* json) { return velk::testing::json_variant(nlohmann::json::parse(json)); }

// Two hints with one cap each, both caps holding an arrow pair that is drawn as arrows instead of
// text, as OnlyTheTwoArrowPairsAreDrawnAsArrows checks.
constexpr const char* MOVE_CHANGE = R"([{"keys": [{"text": "↑↓", "circled": false}], "label": "move"},
                                        {"keys": [{"text": "←→", "circled": false}], "label": "change"}])";
// Two hints with three caps between them. The second hint has two caps, so the gap after a cap
// that another cap follows is covered too.
constexpr const char* SELECT_BACK = R"([{"keys": [{"text": "Z", "circled": false}], "label": "select"},
                                        {"keys": [{"text": "Esc", "circled": false}, {"text": "X", "circled": false}],
                                         "label": "back"}])";

// A length stored as the markup's single-precision value.
double f32(double v) { return static_cast<float>(v); }

// The font the expected text sizes are measured with, apart from the QML items. The pixel size is
// cut to a whole number, so pass whole sizes, as the 16 and 24 used here.
QFont sans(double size) {
  QFont f(QString::fromStdString(register_menu_fonts().sans));
  f.setPixelSize(static_cast<int>(size));
  return f;
}

// Holds one scene per test. The helpers find items by object name under the current root, so look
// them up again after a load or after a change that may add or drop lines.
class RowLists : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use the scene without
  // checking it.
  void SetUp() override {
    auto s = QmlScene::create({800, 600, 1, testing::shared_device()});
    ASSERT_TRUE(s) << s.error();
    scene = std::move(*s);
  }
  // Takes a component name or a whole QML document. A load error is recorded as a non-fatal
  // failure, because a fatal assertion cannot be used in a function that returns a value; callers
  // therefore assert on the pointer before using it.
  QQuickItem* load(const char* component, QVariantMap props) {
    auto root = scene->load(component, props);
    EXPECT_TRUE(root) << root.error();
    return root ? *root : nullptr;
  }
  // Every item so named, in tree order.
  std::vector<QQuickItem*> all(const char* name, QQuickItem* from = nullptr) {
    // Without a starting item the search covers the whole scene. Passing one limits it to that
    // subtree, for names that may also occur elsewhere in the list.
    std::vector<QQuickItem*> out;
    collect(from ? from : scene->root(), name, out);
    return out;
  }
  // Depth first, a parent before its children, so the results come in the order in which the hints
  // and caps are laid out in the tree. Visibility is not looked at: an item that exists but is
  // hidden is found as well.
  static void collect(QQuickItem* i, const char* name, std::vector<QQuickItem*>& out) {
    if (i->objectName() == QLatin1String(name)) out.push_back(i);
    for (QQuickItem* c : i->childItems()) collect(c, name, out);
  }
  // Gives the first match in tree order, or null when there is none. lines() depends on that null
  // to tell that a line is not there.
  QQuickItem* one(const char* name) {
    const auto found = all(name);
    return found.empty() ? nullptr : found.front();
  }
  // A property that does not exist reads as 0, so a misspelt name shows up as a wrong number and
  // not as an error.
  double v(QQuickItem* i, const char* property) { return i->property(property).toDouble(); }
  // Which of the visible lines are there: first line, inline first hints, inline note, note line.
  std::string lines() {
    // One digit per name. "0110" is everything on one line, "1010" has the first hints on a line
    // of their own, and "1001" has the note below as well.
    std::string out;
    for (const char* n : {"first-line", "inline-first", "inline-note", "note-line"}) out += one(n) ? "1" : "0";
    return out;
  }
  std::unique_ptr<QmlScene> scene;
};

// The widths the list uses to decide on splitting are checked against the shown parts: the two
// hint entries as measured in the scene and the note as measured from its text.
TEST_F(RowLists, TheHiddenCopiesMeasureTheShownLinesAndTheirGaps) {
  struct Case {
    const char* first;
    const char* rest;
    const char* note;
  };
  // The empty case leaves the gaps alone: 36 for the full probe, 18 for the short one and 54 for
  // the implicit width.
  const Case cases[] = {{"[]", "[]", ""}, {MOVE_CHANGE, SELECT_BACK, "Pad 1 · 1.2"}, {"[]", SELECT_BACK, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << c.rest << c.note);
    // 2000 is wide enough to keep everything on one line, which the check of "0110" below confirms
    // before the inline items are read.
    QQuickItem* list = load("RowList", {{"hints_first", hints(c.first)}, {"hints_rest", hints(c.rest)},
                                        {"note", QString::fromUtf8(c.note)}, {"font_size", 16}, {"width", 2000}});
    ASSERT_TRUE(list);
    ASSERT_EQ(lines(), "0110");
    // Both are read from the loaded list, since they depend on cap and label sizes. The note is
    // measured separately, so a wrong note width cannot cancel itself out.
    const double first = v(one("inline-first"), "implicitWidth"), rest = v(one("rest-entry"), "implicitWidth");
    const double note = text_natural_width(QString::fromUtf8(c.note), sans(16));
    EXPECT_EQ(v(one("inline-note"), "natural_width"), note);
    // An empty note still takes its gap.
    EXPECT_DOUBLE_EQ(v(list, "probe_full_width"), first + rest + note + 36);
    // First hints, rest and note have two gaps of 18 between them, which makes 36; without the
    // first hints one gap of 18 remains.
    EXPECT_DOUBLE_EQ(v(list, "probe_short_width"), rest + note + 18);
    // The hint line shown asks one gap more, its spacer's.
    EXPECT_DOUBLE_EQ(v(list, "implicitWidth"), first + rest + note + 54);
  }
}

// Checks both thresholds on each side: at exactly the probed width the line stays whole, and 1 px
// less splits it. The empty rows show the same with bare gaps, where 36 fits on one line, 35
// splits, 18 still holds the note and 17 sends it below.
TEST_F(RowLists, LinesByWidthStrictlyGreaterSplits) {
  struct Case {
    const char* what;
    const char* first;
    const char* rest;
    const char* note;
    // The list's width from the copies' widths: full + a, short + b, or c alone.
    double full_plus, short_plus, fixed;
    const char* lines;  // first line, inline first, inline note, note line
  };
  // Marks a column as not used. It is compared for equality, which is exact because the same
  // constant is stored, and it lies far from the widths and offsets in the table.
  const double NONE = -1e9;
  const Case cases[] = {
      {"exact fit", MOVE_CHANGE, SELECT_BACK, "Pad 1", 0, NONE, NONE, "0110"},
      {"1 px less", MOVE_CHANGE, SELECT_BACK, "Pad 1", -1, NONE, NONE, "1010"},
      {"rest and note exactly", MOVE_CHANGE, SELECT_BACK, "Pad 1", NONE, 0, NONE, "1010"},
      {"rest and note 1 px too wide", MOVE_CHANGE, SELECT_BACK, "Pad 1", NONE, -1, NONE, "1001"},
      {"width 0", MOVE_CHANGE, SELECT_BACK, "Pad 1", NONE, NONE, 0, "1001"},
      {"empty, the two gaps fit", "[]", "[]", "", NONE, NONE, 36, "0110"},
      {"empty, 35", "[]", "[]", "", NONE, NONE, 35, "1010"},
      {"empty, the one gap fits", "[]", "[]", "", NONE, NONE, 18, "1010"},
      {"empty, 17", "[]", "[]", "", NONE, NONE, 17, "1001"},
      {"empty, width 0", "[]", "[]", "", NONE, NONE, 0, "1001"},
      {"no leading hints, still split", "[]", SELECT_BACK, "Pad 1", -1, NONE, NONE, "1010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QVariantMap p{{"hints_first", hints(c.first)}, {"hints_rest", hints(c.rest)}, {"note", c.note},
                  {"font_size", 16}, {"width", 4000}};
    // The list is first loaded far wider than it needs, because its probe widths have to be read
    // before the width under test can be worked out from them.
    QQuickItem* list = load("RowList", p);
    ASSERT_TRUE(list);
    // A fixed width wins, then an offset from the full probe, then one from the short probe. Each
    // row of the table fills in exactly one of the three.
    const double width = c.fixed != NONE ? c.fixed
                         : c.full_plus != NONE ? v(list, "probe_full_width") + c.full_plus
                                               : v(list, "probe_short_width") + c.short_plus;
    // Resizing the list that is already loaded also checks that the lines are chosen again when
    // the width changes, not just at creation.
    list->setWidth(width);
    EXPECT_EQ(lines(), c.lines);
    QQuickItem* hint_line = one("hint-line");
    // Every line shown starts below a gap of 4: the hidden copies are a cell 0 high.
    const bool split = c.lines[0] == '1';
    // The first line exists only when it was split off, so its height may be read only then;
    // otherwise the lookup gives null.
    const double first_height = split ? one("first-line")->height() : 0;
    // When split, the hint line sits below a gap of 4, the first line and another gap of 4, hence
    // 8 plus that height. Unsplit there is just the one gap.
    EXPECT_EQ(hint_line->y(), split ? 8 + first_height : 4);
    if (split) {
      // An item's y is relative to its parent, so the position in the list is that of the cell
      // around the first line.
      EXPECT_EQ(one("first-line")->parentItem()->y(), 4);
    }
  }
}

// A width of 150 is too narrow for the hints and for the note beside them, so the note gets a line
// of its own, and this checks its place, size and look there.
TEST_F(RowLists, TheNoteBelowSpansTheListAlignedRight) {
  QQuickItem* list = load("RowList", {{"hints_first", hints(MOVE_CHANGE)}, {"hints_rest", hints(SELECT_BACK)},
                                      {"note", "Pad 1 · version 1.2"}, {"font_size", 16}, {"width", 150}});
  ASSERT_TRUE(list);
  ASSERT_EQ(lines(), "1001");
  QQuickItem* note = one("note-line");
  QQuickItem* hint_line = one("hint-line");
  EXPECT_EQ(note->property("horizontalAlignment").toInt(), Qt::AlignRight);
  EXPECT_EQ(note->width(), 150);
  // The note's cell starts one gap of 4 below the bottom of the hint line.
  EXPECT_EQ(note->parentItem()->y(), hint_line->y() + hint_line->height() + 4);
  // The expected height is measured at the list's width, so a note that wraps at 150 must be given
  // the height of its wrapped lines.
  EXPECT_EQ(note->height(), text_height("Pad 1 · version 1.2", sans(16), 150));
  EXPECT_EQ(note->property("color").value<QColor>().name(QColor::HexArgb).toStdString(), "#ff9a93a6");
  EXPECT_FALSE(note->property("serif").toBool());
  // 0 is Text.PlainText, so characters that look like markup in the note are drawn and not
  // interpreted.
  EXPECT_EQ(note->property("textFormat").toInt(), 0) << "a device name shows as typed";
}

// The gap of 4 also stands above the first line shown, so one line has one gap and three lines
// have three.
TEST_F(RowLists, TheHeightIsTheLinesPlusFourPerGap) {
  // For font size 16 the cap is 16 × 0.85 × 1.5 = 20.4 high, rounded to single precision because
  // the exact comparisons below would notice the difference.
  const double chip = f32(16 * 0.85 * 1.5);
  const double label = text_height("move", sans(16), 0);
  // A line of hints is as high as the taller of its cap and its label.
  const double line = std::max(chip, label);
  struct Case {
    double width;
    int lines;
    double height;
  };
  // The last line of the three-line case holds the note without caps, so it adds the label height
  // and not the line height.
  const Case cases[] = {{4000, 1, 4 + line}, {400, 2, 4 + line + 4 + line}, {150, 3, 4 + line + 4 + line + 4 + label}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    QQuickItem* list = load("RowList", {{"hints_first", hints(MOVE_CHANGE)}, {"hints_rest", hints(SELECT_BACK)},
                                        {"note", "Pad 1"}, {"font_size", 16}, {"width", c.width}});
    ASSERT_TRUE(list);
    // The 1 stands for the hint line, which is there in all three cases; the first line and the
    // note line are counted when they exist.
    ASSERT_EQ(static_cast<int>(all("first-line").size() + 1 + all("note-line").size()), c.lines);
    EXPECT_DOUBLE_EQ(v(list, "implicitHeight"), c.height);
  }
}

// Runs the list on the models the settings bridge holds instead of plain JSON lists, then changes
// one row in place.
TEST_F(RowLists, TheBridgesHintModelsShowAndFollowARowChange) {
  auto& g = scene->globals();
  // The key text "Z Ⓐ" becomes two caps, a plain one and a circled one. With "↑↓" before them and
  // "Esc" after them that makes four caps, the circled one at index 2.
  g.reset_list(Global::SettingsBridge, "hints_first", hint_rows_to_model({{"↑↓", "move"}, {"Z Ⓐ", "select"}}));
  g.reset_list(Global::SettingsBridge, "hints_rest", hint_rows_to_model({{"Esc", "back"}}));
  ASSERT_TRUE(load("import Velk\nimport Velk.Globals\nRowList { hints_first: SettingsBridge.hints_first; "
                   "hints_rest: SettingsBridge.hints_rest; font_size: 16; width: 2000 }", {}));
  std::vector<std::string> labels;
  // The search starts at the hint line so that labels elsewhere in the list are not counted too.
  for (QQuickItem* l : all("hint-label", one("hint-line"))) labels.push_back(l->property("text").toString().toStdString());
  EXPECT_EQ(labels, (std::vector<std::string>{"move", "select", "back"}));
  const auto chips = all("key-chip", one("hint-line"));
  ASSERT_EQ(chips.size(), 4u);
  EXPECT_TRUE(chips[2]->property("circled").toBool());
  EXPECT_DOUBLE_EQ(chips[2]->width(), chips[2]->height());
  const double before = v(scene->root(), "probe_full_width");
  // Builds a model of a single row and takes that row out of it, so the new row has the same form
  // as those set by reset_list.
  g.set_list_row(Global::SettingsBridge, "hints_rest", 0, hint_rows_to_model({{"Esc", "back to the game"}}).front());
  EXPECT_EQ(all("hint-label", one("rest-entry")).front()->property("text").toString().toStdString(), "back to the game");
  // The full probe must grow by exactly the difference between the two label widths: the caps and
  // gaps stay as they were.
  EXPECT_DOUBLE_EQ(v(scene->root(), "probe_full_width"),
                   before + text_natural_width("back to the game", sans(16)) - text_natural_width("back", sans(16)));
}

TEST_F(RowLists, AWidthFromABindingOrASlotLogsNoWarning) {
  // The list made inside a parent whose width it takes, at widths giving
  // one, two and three lines, and given its size by a slot after it is made.
  struct Case {
    const char* what;
    const char* qml;
    const char* lines;
  };
  // The closing brace is left off on purpose. The bound variant adds its size bindings and then
  // closes the list, while the Loader variants close list, Loader and Item together.
  const std::string list = "RowList { objectName: 'list'; font_size: 16; note: 'Pad 1'\n"
                           "  hints_first: [{keys: [{text: 'Z', circled: false}], label: 'select'}]\n"
                           "  hints_rest: [{keys: [{text: 'Esc', circled: false}], label: 'back'}]\n";
  const std::string bound = list + "  width: parent.width; height: parent.height }";
  // These strings must outlive the table below, which keeps pointers into them.
  const std::string cases_qml[] = {
      "import QtQuick\nimport Velk\nItem { width: 2000; height: 100\n" + bound + "}",
      "import QtQuick\nimport Velk\nItem { width: 180; height: 100\n" + bound + "}",
      "import QtQuick\nimport Velk\nItem { width: 10; height: 100\n" + bound + "}",
      "import QtQuick\nimport Velk\nItem { width: 2000; height: 100\n"
      "  Loader { width: parent.width; height: 60; sourceComponent: " + list + "} } }",
      "import QtQuick\nimport Velk\nItem { width: 10; height: 100\n"
      "  Loader { width: parent.width; height: 60; sourceComponent: " + list + "} } }",
  };
  const Case cases[] = {{"bound, one line", cases_qml[0].c_str(), "0110"},
                        {"bound, two lines", cases_qml[1].c_str(), "1010"},
                        {"bound, three lines", cases_qml[2].c_str(), "1001"},
                        {"in a slot, one line", cases_qml[3].c_str(), "0110"},
                        {"in a slot, three lines", cases_qml[4].c_str(), "1001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Created before the load, so messages logged while the list is being made are caught, and
    // anew for each case, so that one case's messages are not counted in the next.
    testing::MessageLog log;
    ASSERT_TRUE(load(c.qml, {}));
    EXPECT_EQ(log.messages(), std::vector<std::string>{});
    EXPECT_EQ(lines(), c.lines);
    // The list must have taken its parent's width, by its binding or from the Loader that resizes
    // it; otherwise the line pattern above would be that of another width.
    EXPECT_EQ(one("list")->width(), scene->root()->width());
  }
}

// Tests a single line of hints on its own, outside the list that chooses the lines.
class Entries : public RowLists {
 protected:
  QQuickItem* entry(const char* model, QVariantMap extra = {}, const char* component = "RowListEntry") {
    QVariantMap p{{"hints", hints(model)}, {"font_size", 16}, {"width", 600}, {"height", 40}};
    for (auto i = extra.cbegin(); i != extra.cend(); ++i) p[i.key()] = i.value();
    return load(component, p);
  }
};

// The gap is 5 after each cap, whether a cap or a label follows, and 18 between hints. Two hints
// with one cap each thus take 5 + 18 + 5 = 28 on top of their caps and labels.
TEST_F(Entries, WidthsAreTheCapsAndLabelsWithTheirGaps) {
  const double label = text_natural_width("select", sans(16));
  struct Case {
    const char* model;
    int hints, caps;
    double gaps;
  };
  const Case cases[] = {
      {"[]", 0, 0, 0},
      {R"([{"keys": [{"text": "Z", "circled": false}], "label": "select"}])", 1, 1, 5},
      {R"([{"keys": [], "label": "select"}])", 1, 0, 0},
      {R"([{"keys": [{"text": "Z", "circled": false}, {"text": "A", "circled": true}], "label": "select"}])", 1, 2,
       10},
      {R"([{"keys": [{"text": "Z", "circled": false}], "label": "select"},
           {"keys": [{"text": "Z", "circled": false}], "label": "select"}])", 2, 2, 5 + 18 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    QQuickItem* e = entry(c.model);
    ASSERT_TRUE(e);
    ASSERT_EQ(static_cast<int>(all("hint").size()), c.hints);
    // Cap widths are added up from the items in the scene, so this test pins down the gaps and
    // counts and not the width of a cap.
    double caps = 0;
    for (QQuickItem* chip : all("key-chip")) caps += chip->width();
    ASSERT_EQ(static_cast<int>(all("key-chip").size()), c.caps);
    EXPECT_DOUBLE_EQ(v(e, "implicitWidth"), caps + c.hints * label + c.gaps);
    if (c.hints == 1 && c.caps == 0) {
      EXPECT_EQ(one("hint-label")->x(), 0) << "no gap before a label without keys";
    }
    if (c.hints == 0) {
      // Without hints the line asks for no height at all, not even that of a line of text.
      EXPECT_EQ(v(e, "implicitHeight"), 0);
    }
  }
}

// The reversed pairs and a single arrow stay ordinary text, so the match is on the exact string
// and not on the characters in it.
TEST_F(Entries, OnlyTheTwoArrowPairsAreDrawnAsArrows) {
  for (const char* key : {"↑↓", "←→", "→←", "↑", "↓↑"}) {
    SCOPED_TRACE(key);
    const std::string model = std::string(R"([{"keys": [{"text": ")") + key + R"(", "circled": false}], "label": "x"}])";
    ASSERT_TRUE(entry(model.c_str()));
    const bool arrows = std::string(key) == "↑↓" || std::string(key) == "←→";
    EXPECT_EQ(one("first-arrow") != nullptr, arrows);
    // A cap drawn as arrows still has its text item, but with an empty text, so the key is not
    // shown twice.
    EXPECT_EQ(one("key-text")->property("text").toString().toStdString(), arrows ? "" : key);
  }
}

// The line's height varies from above the cap's to 0. The cap keeps its size throughout and just
// its position changes.
TEST_F(Entries, CapsCentreOnTheLineButNeverRiseAboveIt) {
  struct Case {
    const char* model;
    double height;
    double font;
  };
  const char* filled = R"([{"keys": [{"text": "A", "circled": true}], "label": "select"}])";
  const Case cases[] = {{filled, 40, 16}, {filled, 10, 16}, {filled, 0, 16}, {filled, 40, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "height " << c.height << " font " << c.font);
    ASSERT_TRUE(entry(c.model, {{"height", c.height}, {"font_size", c.font}}));
    QQuickItem* chip = one("key-chip");
    QQuickItem* label = one("hint-label");
    // 20.4 at font size 16 and 30.6 at 24.
    const double cap = f32(c.font * 0.85 * 1.5);
    EXPECT_DOUBLE_EQ(chip->height(), cap);
    EXPECT_DOUBLE_EQ(chip->width(), cap) << "a filled cap is round";
    EXPECT_DOUBLE_EQ(chip->y(), f32(std::max(c.height - cap, 0.0) * 0.5));
    EXPECT_EQ(label->height(), c.height);
    EXPECT_EQ(v(label, "natural_width"), text_natural_width("select", sans(c.font)));
    EXPECT_EQ(label->property("color").value<QColor>().name(QColor::HexArgb).toStdString(), "#ff9a93a6");
  }
}

// The size is changed on a line that is already loaded, so this checks that the sizes and
// positions are bound to it and not worked out once.
TEST_F(Entries, AFontSizeChangeResizesCapsLabelsAndCentringTogether) {
  QQuickItem* e = entry(SELECT_BACK);
  ASSERT_TRUE(e);
  const double before = v(e, "implicitWidth");
  e->setProperty("font_size", 24);
  const double cap = f32(24 * 0.85 * 1.5);
  for (QQuickItem* chip : all("key-chip")) {
    EXPECT_DOUBLE_EQ(chip->height(), cap);
    EXPECT_DOUBLE_EQ(chip->y(), f32((40 - cap) * 0.5));
  }
  EXPECT_EQ(v(one("hint-label"), "natural_width"), text_natural_width("select", sans(24)));
  EXPECT_DOUBLE_EQ(v(e, "implicitHeight"), std::max(cap, text_height("select", sans(24), 0)));
  EXPECT_GT(v(e, "implicitWidth"), before);
  const auto hs = all("hint");
  ASSERT_EQ(hs.size(), 2u);
  // The second hint must have moved along with the wider first one, keeping the gap of 18.
  EXPECT_DOUBLE_EQ(hs[1]->x(), hs[0]->width() + 18);
}

// At 700 the line is wider than its hints need. The spare width must stay at the end and not be
// shared out among the hints, in both components.
TEST_F(Entries, TheFirstLinePacksItsHintsAtTheStart) {
  for (const char* component : {"RowListEntryAlt", "RowListEntry"}) {
    SCOPED_TRACE(component);
    QQuickItem* e = entry(MOVE_CHANGE, {{"width", 700}}, component);
    ASSERT_TRUE(e);
    const auto hs = all("hint");
    ASSERT_EQ(hs.size(), 2u);
    EXPECT_EQ(hs[0]->x(), 0);
    EXPECT_DOUBLE_EQ(hs[1]->x(), hs[0]->width() + 18);
    // Compared in single precision, as the sum here can round differently from the one that gave
    // the implicit width.
    EXPECT_FLOAT_EQ(hs[0]->width() + hs[1]->width() + 18, v(e, "implicitWidth")) << "no hint grows";
  }
}

// A line whose hints are replaced in place must end up the same as one loaded with the new hints
// from the start, with nothing left over from the old ones.
TEST_F(Entries, HintsChangedInPlaceShowAsTheSameHintsMadeAfresh) {
  // Every part of the line by name, place, size and text, in tree order.
  using Part = std::tuple<std::string, double, double, double, double, std::string>;
  // Copies names, numbers and texts out of the current scene, so the result stays usable after the
  // next load.
  const auto parts = [this] {
    std::vector<Part> out;
    for (const char* name : {"hint", "key-chip", "key-text", "first-arrow", "second-arrow", "hint-label"}) {
      for (QQuickItem* i : all(name)) {
        // Positions are taken relative to the root, which also catches a part that is right within
        // its hint while the hint itself is misplaced.
        const QPointF at = i->mapToItem(scene->root(), QPointF());
        out.emplace_back(name, at.x(), at.y(), i->width(), i->height(), i->property("text").toString().toStdString());
      }
    }
    return out;
  };
  constexpr const char* LONGER = R"([{"keys": [{"text": "Z", "circled": false}, {"text": "←→", "circled": false}],
                                       "label": "select"},
                                      {"keys": [{"text": "A", "circled": true}], "label": "back"},
                                      {"keys": [], "label": "menu"}])";
  constexpr const char* SHORTER = R"([{"keys": [{"text": "↑↓", "circled": false}], "label": "move"}])";
  // From two hints to three (caps added, an arrow pair where a text was),
  // then to one (hints and caps dropped), then to none.
  for (const char* next : {LONGER, SHORTER, "[]"}) {
    SCOPED_TRACE(next);
    // The reference is recorded first, then a second load brings back the two hints from which the
    // change is made.
    ASSERT_TRUE(entry(next));
    const std::vector<Part> fresh = parts();
    const double fresh_width = v(scene->root(), "implicitWidth");
    QQuickItem* e = entry(SELECT_BACK);
    ASSERT_TRUE(e);
    e->setProperty("hints", hints(next));
    // Exact equality of the lists also compares the number of parts, so a cap or hint that was not
    // dropped fails here.
    EXPECT_EQ(parts(), fresh);
    EXPECT_EQ(v(e, "implicitWidth"), fresh_width);
  }
}

}  // namespace
}  // namespace velk::markupui
