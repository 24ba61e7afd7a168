// The narrow layout's quick list over the card bridge's 2400 × 1080 touch
// frame: the rows' numbers and what they forward, the cooperative hover, the
// column hanging from the safe bottom, the rows' parts and heights by kind,
// the compact choice decision, and the blocker of a pending confirmation;
// then the quick slider and the slider track on their own.
#include <gtest/gtest.h>

#include <QtCore/QMetaObject>
#include <QtQuick/QQuickItem>

#include <cmath>
#include <string>
#include <vector>

#include "pause_scene.hpp"

namespace velk::markupui::quick_list_tests {
namespace {

using testing::PauseScene;

// The numbers of the named signal's or callback's arguments, in order:
// "changed(0.25)" → {0.25}; "PauseBridge.step(4, 1)" → {4, 1}.
std::vector<std::vector<double>> calls(const std::vector<std::string>& log, const std::string& name) {
  std::vector<std::vector<double>> out;
  for (const std::string& line : log) {
    // The match is anchored at the start and includes the bracket, so "step" finds neither
    // "PauseBridge.step(4, 1)" nor a longer name such as "steps(1)".
    if (line.rfind(name + "(", 0) != 0) continue;
    std::vector<double> args;
    std::size_t at = name.size() + 1;
    while (at < line.size() && line[at] != ')') {
      std::size_t used = 0;
      // stod reports how many characters it read, which moves the position to the next separator.
      // For "changed(0.25)" it starts at 8, reads 4 and stops at 12, the closing bracket. An
      // argument that is no number makes stod throw, so this is only for numeric calls.
      args.push_back(std::stod(line.substr(at), &used));
      at += used;
      while (at < line.size() && (line[at] == ',' || line[at] == ' ')) ++at;
    }
    // A call without arguments still adds an empty entry, so the size of the result is the number
    // of calls.
    out.push_back(args);
  }
  return out;
}

// Each test gets its own scene, so rows, metrics and globals changed in one do not reach the next.
// A failed load in SetUp is fatal and keeps the test body from running.
class QuickList : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(p.load()); }
  std::vector<QQuickItem*> rows() { return p.all("quick-row"); }
  QQuickItem* list() { return p.item("quick-list"); }
  // Replaces the side rows with n cards of kind 2. Tests fetch rows() again after a change of rows
  // instead of keeping item pointers across it.
  void pages(int n) {
    std::vector<Record> r;
    for (int i = 0; i < n; ++i) r.push_back(PauseScene::card("Entry " + std::to_string(i), 2));
    p.set_rows("rows_side", std::move(r));
  }
  int ui_selected() { return std::get<std::int32_t>(p.scene->globals().property(Global::PauseBridge, "ui_selected")); }
  // Gives what the first loader of that name in the row has loaded. The result is null both when
  // the row has no such loader and when the loader is empty, so callers can use it as a test for
  // the part's presence.
  QQuickItem* part(QQuickItem* row, const char* loader) {
    for (QQuickItem* l : PauseScene::children_named(row, loader)) return l->property("item").value<QQuickItem*>();
    return nullptr;
  }
  PauseScene p{"pause-mode2.json"};
};

TEST_F(QuickList, TheFixtureHoldsFiveSideCardsAfterTwoActions) {
  ASSERT_EQ(p.view->property("mode").toInt(), 2);
  ASSERT_EQ(rows().size(), 5u);
  // With two action cards the side rows are numbered from 4, so these five are 4 to 8.
  for (std::size_t i = 0; i < rows().size(); ++i)
    EXPECT_NE(p.scene->find("target|item|" + std::to_string(i + 4)), nullptr) << i;
}

TEST_F(QuickList, RowsAreNumberedAfterTheActionCardsAndForwardWithTheirNumber) {
  struct Case {
    int actions, first;
  };
  // The first side row's number is the action count plus 2: two actions give 4, four give 6, and
  // none gives 2. The case without actions comes last because the touch below relies on the
  // numbers it leaves.
  for (const Case c : {Case{2, 4}, Case{3, 5}, Case{4, 6}, Case{0, 2}}) {
    SCOPED_TRACE(c.actions);
    std::vector<Record> actions;
    for (int i = 0; i < c.actions; ++i) actions.push_back(PauseScene::card("Action", 3));
    p.set_rows("rows_actions", std::move(actions));
    pages(2);
    const std::string first = "target|item|" + std::to_string(c.first);
    ASSERT_NE(p.scene->find(first), nullptr);
    EXPECT_NE(p.scene->find("target|item|" + std::to_string(c.first + 1)), nullptr);
    const std::size_t before = p.scene->callbacks().size();
    ASSERT_TRUE(p.scene->click(first));
    // The count is compared before the last entry, so a click that activated twice would fail even
    // though the last callback looks right.
    ASSERT_EQ(p.scene->callbacks().size(), before + 1);
    EXPECT_EQ(p.scene->callbacks().back(), "PauseBridge.activate(" + std::to_string(c.first) + ")");
  }
  // The last case left the rows at 2 and 3: a tap activates once.
  const std::size_t before = p.scene->callbacks().size();
  ASSERT_TRUE(p.scene->touch("target|item|3"));
  ASSERT_EQ(p.scene->callbacks().size(), before + 1);
  EXPECT_EQ(p.scene->callbacks().back(), "PauseBridge.activate(3)");

  // Edits of a slider row and a choice row reach the bridge with the row's
  // number (two actions: the rows are 4 and 5).
  p.set_rows("rows_actions", {PauseScene::card("Retry", 3), PauseScene::card("Quit", 3)});
  p.set_rows("rows_side", {PauseScene::card("Volume", 1, {}, "80", "%", 0.8f),
                           PauseScene::card("Hitboxes", 0, {"Off", "Player", "All"})});
  QQuickItem* slider = part(rows()[0], "slider-slot");
  ASSERT_NE(slider, nullptr);
  // Finding the button by its bare name works because only one of the two rows is a slider.
  ASSERT_TRUE(p.scene->click("slider-increment"));
  EXPECT_EQ(p.scene->callbacks().back(), "PauseBridge.step(4, 1)");
  // Start and end are the same point, a quarter of the slider's width, so the value reported is
  // 0.25. Only the last report is read, since the number of reports is the track's own test.
  ASSERT_TRUE(p.scene->drag("target|track", slider->width() / 4, slider->width() / 4));
  const auto set = calls(p.scene->callbacks(), "PauseBridge.set_value");
  ASSERT_FALSE(set.empty());
  EXPECT_EQ(set.back()[0], 4);
  EXPECT_NEAR(set.back()[1], 0.25, 1e-3);
  QQuickItem* card = part(rows()[1], "card-slot");
  ASSERT_NE(card, nullptr);
  // The card's choose and step are invoked directly, so this checks the forwarding of the row
  // number without depending on where the cells or buttons lie. invokeMethod returns false if the
  // card has no such method.
  ASSERT_TRUE(QMetaObject::invokeMethod(card, "choose", Q_ARG(int, 2)));
  EXPECT_EQ(p.scene->callbacks().back(), "PauseBridge.choose(5, 2)");
  ASSERT_TRUE(QMetaObject::invokeMethod(card, "step", Q_ARG(int, -1)));
  EXPECT_EQ(p.scene->callbacks().back(), "PauseBridge.step(5, -1)");
}

TEST_F(QuickList, HoverIsTakenOnEnterAndGivenBackOnlyWhileStillHeld) {
  pages(3);  // numbered 4, 5, 6
  // ASSERT_TRUE leaves only the lambda here; the test itself goes on to its next expectation.
  const auto over = [&](int n) { ASSERT_TRUE(p.scene->move("target|item|" + std::to_string(n))); };
  over(5);
  EXPECT_EQ(ui_selected(), 5);
  // If 5's leave comes first, the field goes to -1 and then 6. If 6's enter comes first, 5's leave
  // finds 6, which is not its own number, and must leave it there. Both orders end at 6.
  over(6);  // whichever of 5's leave and 6's enter comes first
  EXPECT_EQ(ui_selected(), 6);
  // 6's leave after another entry has taken the field leaves it alone.
  p.set("ui_selected", std::int32_t{9});
  // The point (1, 1) lies off the rows. The field holds 9, a number none of the three rows has, so
  // the leave must not clear it.
  p.scene->move_to(1, 1);
  EXPECT_EQ(ui_selected(), 9);
  // A leave that finds its own number gives the field back.
  over(4);
  EXPECT_EQ(ui_selected(), 4);
  p.scene->move_to(1, 1);
  EXPECT_EQ(ui_selected(), -1);
}

TEST_F(QuickList, TheColumnHangsFortyAboveTheSafeBottomAndDimsWhileConfirming) {
  const double safe_bottom = p.geometry("safe_bottom");
  const auto bottom = [&] { return p.in_view(list()).bottom(); };
  EXPECT_EQ(p.in_view(list()).x(), p.geometry("right_panel_left"));
  EXPECT_EQ(list()->width(), p.geometry("right_panel_right") - p.geometry("right_panel_left"));
  pages(0);
  const double caption = p.item("quick-caption")->height();
  // Without rows the list keeps its caption and 24 units under it, so it never shrinks to nothing.
  EXPECT_EQ(list()->height(), caption + 12 + 1 + 11);
  EXPECT_EQ(bottom(), safe_bottom - 40);
  pages(1);
  // A lone row is also the last one and has no separator. Its height can still stand for both rows
  // below because a separator is drawn inside the row's height and adds nothing to it.
  const double one = rows()[0]->height();
  pages(2);
  EXPECT_EQ(list()->height(), caption + 12 + 1 + 11 + 2 * one) << "a new row moves the top up";
  EXPECT_EQ(bottom(), safe_bottom - 40);
  EXPECT_EQ(rows()[1]->y(), rows()[0]->y() + one);

  QQuickItem* caption_text = p.item("quick-caption");
  EXPECT_EQ(caption_text->x(), p.view->property("side_inset").toDouble());
  EXPECT_EQ(PauseScene::color(caption_text), "#ffcac2d1");
  EXPECT_NEAR(caption_text->property("font_size").toDouble(), 0.95 * p.view->property("caption_size").toDouble(), 1e-4);
  QQuickItem* rule = p.item("quick-separator");
  // The geometry values are positions in the view while x counts from the list's left edge, so the
  // panel's left is taken off.
  EXPECT_EQ(rule->x(), p.geometry("right_content_left") - p.geometry("right_panel_left"));
  EXPECT_EQ(rule->width(), p.geometry("right_content_width"));

  // Open comes before closed, so the second round shows that the dimming is undone.
  for (int confirm : {1, 0}) {
    p.set("confirm_open", std::int32_t{confirm});
    EXPECT_NEAR(list()->opacity(), confirm ? 0.3 : 1.0, 1e-6);
  }
}

// Three choice cells measure max(150, text + 32) each; the card shows step
// buttons once the strip is wider than the content, not when it is as wide.
TEST_F(QuickList, ChoicesOverflowOnlyPastTheContentWidth) {
  struct Case {
    std::vector<std::string> choices;
    int kind;
  };
  const Case cases[] = {
      {{"Off", "On", "Only while the boss is on the screen"}, 0},  // one cell past 150
      {{"A", "B", "C"}, 0},  // 3 × 150 = 450 whatever the fonts
      {{"A much longer choice label than the rest"}, 0},
      {{"A much longer choice label than the rest", "and another long label"}, 1},  // never for a slider
      {{"A much longer choice label than the rest", "and another long label"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choices.front() + " kind " + std::to_string(c.kind));
    p.set_rows("rows_side", {PauseScene::card("Hitboxes", c.kind, c.choices)});
    QQuickItem* row = rows().at(0);
    // The expected strip is summed from the widths the row itself measured, so the test holds with
    // whatever fonts the host has. A text 200 wide counts 232, and one 60 wide counts 150.
    double strip = 0;
    const auto texts = PauseScene::children_named(row, "choice-measure-text");
    ASSERT_EQ(texts.size(), c.choices.size()) << "one measured text per choice, whatever the kind";
    for (QQuickItem* t : texts) strip += std::max(150.0, t->width() + 32);
    if (c.choices.front() == "A") {
      EXPECT_EQ(strip, 450);
    }
    // The two widths lie on either side of the limit. A strip of 450 fits in 450 and overflows
    // 449; one of 450.4 fits in 451 and overflows 450.
    for (double content : {std::ceil(strip), std::ceil(strip) - 1}) {
      // The row pointer is kept across this change: the row must follow the new width by its
      // bindings, without its record being set again.
      p.set_geometry({{"right_content_width", static_cast<float>(content)}});
      const bool overflow = c.kind == 0 && strip > content;
      EXPECT_EQ(row->property("choices_overflow").toBool(), overflow) << content;
      // Kinds 1 and 2 load no card, so for them only the row's own flag can be compared.
      if (QQuickItem* card = part(row, "card-slot")) {
        EXPECT_EQ(card->property("stepper").toBool(), overflow);
      }
    }
  }
  p.set_rows("rows_side", {PauseScene::card("Hitboxes", 0, {})});
  EXPECT_FALSE(rows().at(0)->property("choices_overflow").toBool()) << "no choices";
}

TEST_F(QuickList, PartsAndHeightsByKind) {
  const double text = p.view->property("body_size").toDouble();
  const double target = std::get<float>(p.scene->globals().property(Global::UiMetrics, "min_target"));
  struct Case {
    int kind;
    const char* part;  // the one editor part, or none
    double line, height;
  };
  // Kind 0 stacks the label line, a target-high editor and 16, with 120 as the least. A body size
  // of 36 and a target of 96 would give 63 + 96 + 16 = 175, while 20 and 40 would give 91 and so
  // 120. Kind 1 has no minimum to apply, since its 192 high slider alone is past 120.
  const Case cases[] = {
      {0, "card-slot", 1.75 * text, std::max(120.0, 1.75 * text + target + 16)},
      {1, "slider-slot", 1.75 * text, 1.75 * text + 192 + 16},
      {2, "chevron-slot", 120, 120},
      {3, nullptr, 120, 120},
      {4, nullptr, 120, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    p.set_rows("rows_side", {PauseScene::card("Entry", c.kind, {"Off", "On"})});
    QQuickItem* row = rows().at(0);
    // All three slots are checked for every kind, so a part that is loaded where it does not
    // belong fails too. The null check comes first because a std::string must not be built from
    // the null part of kinds 3 and 4.
    for (const char* slot : {"card-slot", "slider-slot", "chevron-slot"})
      EXPECT_EQ(part(row, slot) != nullptr, c.part && std::string(c.part) == slot) << slot;
    EXPECT_NEAR(row->height(), c.height, 1e-3);
    QQuickItem* line = PauseScene::children_named(row, "label-line").at(0);
    EXPECT_NEAR(line->height(), c.line, 1e-3);
    if (c.kind == 2) {
      QQuickItem* chevron = part(row, "chevron-slot");
      QQuickItem* label = PauseScene::children_named(row, "row-label").at(0);
      EXPECT_EQ(chevron->property("text").toString(), "›");
      EXPECT_EQ(PauseScene::color(chevron), "#ff9a93a6");
      EXPECT_EQ(chevron->width(), text);
      EXPECT_EQ(chevron->x(), label->x() + label->width()) << "after the label";
    }
  }

  // Every row but the last has its separator 8 above its bottom.
  pages(3);
  // The loaders are asked again on each call, because which row is last depends on the current
  // rows.
  const auto separators = [&] {
    std::vector<bool> out;
    for (QQuickItem* row : rows()) out.push_back(part(row, "separator-slot") != nullptr);
    return out;
  };
  EXPECT_EQ(separators(), (std::vector<bool>{true, true, false}));
  QQuickItem* rule = part(rows()[0], "separator-slot");
  // The rule lies inside the row, 8 above its bottom edge, so rows can stack without a gap between
  // them.
  EXPECT_EQ(rule->y(), rows()[0]->height() - 8);
  EXPECT_EQ(rule->x(), rows()[0]->property("content_x").toDouble());
  EXPECT_EQ(rule->width(), p.geometry("right_content_width"));
  EXPECT_EQ(PauseScene::color(rule), "#cc5a4038");
  pages(2);
  EXPECT_EQ(separators(), (std::vector<bool>{true, false}));
}

TEST_F(QuickList, FocusAndHoverLightTheRowByInputMode) {
  pages(2);
  QQuickItem* row = rows()[0];
  QQuickItem* label = PauseScene::children_named(row, "row-label").at(0);
  // The ring is looked up afresh each time, because it exists as an item only while the row is
  // lit.
  const auto ring = [&] { return !PauseScene::children_named(row, "focus-ring").empty(); };
  // selected_index holds the row's number, not its place in the list: with two actions the first
  // side row is 4.
  p.set("selected_index", std::int32_t{4});
  EXPECT_TRUE(row->property("current").toBool());
  EXPECT_TRUE(ring());
  EXPECT_EQ(PauseScene::color(label), "#fffcfcfc");
  p.set("confirm_open", std::int32_t{1});
  EXPECT_FALSE(row->property("current").toBool()) << "not while a confirmation is pending";
  EXPECT_FALSE(ring());
  EXPECT_EQ(PauseScene::color(label), "#ffc4bccb");
  p.set("confirm_open", std::int32_t{0});
  // The selection is cleared so that any light in the next part can come only from the pointer.
  p.set("selected_index", std::int32_t{-1});

  // A pointer over the row in keys mode is reported but lights nothing.
  p.metric("input_mode", std::int32_t{0});
  ASSERT_TRUE(p.scene->move("target|item|4"));
  EXPECT_TRUE(row->property("pointer_over").toBool());
  EXPECT_EQ(ui_selected(), 4);
  EXPECT_FALSE(row->property("hovered").toBool());
  EXPECT_EQ(PauseScene::color(label), "#ffc4bccb");
  // The mode changes while the pointer rests on the row, so the light must come from the
  // remembered pointer_over and not wait for another move.
  p.metric("input_mode", std::int32_t{1});
  EXPECT_TRUE(row->property("hovered").toBool());
  EXPECT_EQ(PauseScene::color(label), "#fffcfcfc");
  EXPECT_EQ(PauseScene::color(PauseScene::children_named(row, "focus-background").at(0)), "#ff2c181b");
}

TEST_F(QuickList, APendingConfirmationBlocksPressesAndHover) {
  p.set_rows("rows_side", {PauseScene::card("Volume", 1, {}, "80", "%", 0.8f), PauseScene::card("Screenshot", 2)});
  // Pointer mode is set so that hover would light a row if the confirmation did not block it.
  p.metric("input_mode", std::int32_t{1});
  p.set("confirm_open", std::int32_t{1});
  const std::size_t before = p.scene->callbacks().size();
  // These calls succeed once the target is found and the input is sent; that nothing happened is
  // shown by the unchanged callback count. The targets cover a plain row, a step button and the
  // track.
  for (const char* target : {"target|item|5", "slider-increment", "target|track"}) ASSERT_TRUE(p.scene->click(target));
  ASSERT_TRUE(p.scene->move("target|item|5"));
  EXPECT_EQ(p.scene->callbacks().size(), before) << "nothing reaches the bridge";
  EXPECT_EQ(ui_selected(), -1);
  EXPECT_FALSE(rows()[1]->property("pointer_over").toBool());

  p.set("confirm_open", std::int32_t{0});
  // The pointer was left over row 5 by the blocked move, so it is taken off the rows before the
  // click that must work again.
  p.scene->move_to(1, 1);
  ASSERT_TRUE(p.scene->click("target|item|5"));
  EXPECT_EQ(p.scene->callbacks().back(), "PauseBridge.activate(5)");
}

// The quick slider on its own, 600 wide.
struct Slider {
  // The scene is initialised before the constructor's body loads the component into it. A failed
  // load leaves root null, so tests assert on it first. The detail text is pasted between single
  // quotes in the QML and must contain no quote or line break.
  PauseScene p{"pause-mode2.json"};
  QQuickItem* root = nullptr;
  explicit Slider(const std::string& detail = "%") {
    root = p.load("import QtQuick\nimport Velk\nQuickSlider {\n record: ({slider_text: '80', slider_note: '" + detail +
                  "', position: 0.8})\n width: 600\n height: 192\n}");
  }
  QQuickItem* item(const char* name) { return p.item(name); }
};

TEST(QuickSlider, ButtonRowOverTrackRow) {
  Slider s;
  ASSERT_TRUE(s.root);
  EXPECT_EQ(s.root->implicitHeight(), 192);
  // The two rows fill the height exactly: 120 for the buttons and 72 for the track make 192.
  EXPECT_EQ(s.p.in_view(s.item("slider-button-row")), QRectF(0, 0, 600, 120));
  EXPECT_EQ(s.p.in_view(s.item("slider-track-row")), QRectF(0, 120, 600, 72));
  struct Case {
    bool touch, wide;
    float dp;
    double stepper, target;
  };
  // With touch the target is 48 per dp, so 96 at 2 and 144 at 3; without it these cases expect 40.
  // A step button is as wide as the target unless the layout is wide, where it is 120 even if the
  // target is 144.
  for (const Case c : {Case{false, false, 1, 40, 40}, Case{true, false, 2, 96, 96}, Case{false, true, 1, 120, 40},
                       Case{true, true, 3, 120, 144}}) {
    SCOPED_TRACE(::testing::Message() << "touch " << c.touch << " wide " << c.wide << " dp " << c.dp);
    s.p.metric("touch", c.touch);
    s.p.metric("wide", c.wide);
    s.p.metric("dp", c.dp);
    QQuickItem* dec = s.item("slider-decrement");
    QQuickItem* inc = s.item("slider-increment");
    EXPECT_EQ(dec->width(), c.stepper);
    EXPECT_EQ(dec->x(), 0);
    EXPECT_EQ(inc->x() + inc->width(), 600);
    // A target of 96 still gives a button 120 high, the height of its row, while one of 144 makes
    // the button taller than the row.
    EXPECT_EQ(dec->height(), std::max(c.target, 120.0));
    // The track's touch area is a target high, centred on the track row.
    QQuickItem* track = s.item("target|track");
    // The track row's middle is at 120 + 36 = 156. A target of 40 spans 136 to 176; one of 144
    // spans 84 to 228 and so reaches past the row on both sides.
    EXPECT_EQ(s.p.in_view(track), QRectF(0, 120 + 36 - c.target / 2, 600, c.target));
  }
}

TEST(QuickSlider, ValueAndDetailTextsCentredTogether) {
  Slider s("");
  ASSERT_TRUE(s.root);
  struct Case {
    float dp;
    double value, detail;
  };
  QQuickItem* value = s.item("slider-value");
  for (const Case c : {Case{1, 30, 20}, Case{3, 36, 27}}) {
    SCOPED_TRACE(c.dp);
    s.p.metric("dp", c.dp);
    // The note is emptied in each round because the round before left "percent" in it. The detail
    // item must then be gone, not just blank, or its gap would shift the value.
    s.root->setProperty("record", QVariantMap{{"slider_text", "80"}, {"slider_note", ""}, {"position", 0.8}});
    EXPECT_EQ(s.p.scene->find("slider-detail"), nullptr);
    const double vw = value->property("natural_width").toDouble();
    EXPECT_EQ(value->property("font_size").toDouble(), c.value);
    EXPECT_EQ(PauseScene::color(value), "#fffcfcfc");
    EXPECT_NEAR(value->x(), (600 - vw) / 2, 1e-3) << "alone, centred";
    s.root->setProperty("record", QVariantMap{{"slider_text", "80"}, {"slider_note", "percent"}, {"position", 0.8}});
    QQuickItem* detail = s.item("slider-detail");
    ASSERT_NE(detail, nullptr);
    const double dw = detail->property("natural_width").toDouble();
    EXPECT_EQ(detail->property("font_size").toDouble(), c.detail);
    EXPECT_EQ(PauseScene::color(detail), "#ff9a93a6");
    // The pair is centred as one block with a gap of 4. A value 34 wide and a detail 62 wide make
    // 100, so the value starts at 250 and the detail at 288.
    EXPECT_NEAR(value->x(), (600 - (vw + 4 + dw)) / 2, 1e-3) << "the pair re-centres";
    EXPECT_NEAR(detail->x(), value->x() + vw + 4, 1e-3);
  }
}

TEST(QuickSlider, StepButtonsAndTrackReportRawInput) {
  Slider s;
  ASSERT_TRUE(s.root);
  ASSERT_TRUE(s.p.scene->click("slider-decrement"));
  ASSERT_TRUE(s.p.scene->click("slider-increment"));
  // Press and release at 150 of 600 report 0.25 once. The pointer does not move between them, so
  // no drag reports are added and the log holds exactly three signals.
  ASSERT_TRUE(s.p.scene->drag("target|track", 150, 150));
  const auto log = s.p.scene->raised_signals();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "step(-1)");
  EXPECT_EQ(log[1], "step(1)");
  ASSERT_EQ(calls(log, "set_value").size(), 1u);
  EXPECT_NEAR(calls(log, "set_value")[0][0], 0.25, 1e-6);
}

// The track alone, 200 × 40, its record at the middle.
struct Track {
  PauseScene p{"pause-mode0.json"};
  QQuickItem* root = nullptr;
  Track() {
    root = p.load("import QtQuick\nimport Velk\nSliderTrack {\n record: ({position: 0.5})\n width: 200\n height: 40\n}");
  }
  // Each changed signal carries one number. The log keeps the order of the signals, so the result
  // can be compared step by step.
  std::vector<double> reports() {
    std::vector<double> out;
    for (const auto& c : calls(p.scene->raised_signals(), "changed")) out.push_back(c.at(0));
    return out;
  }
};

void expect_reports(const std::vector<double>& got, const std::vector<double>& want) {
  // The sizes must match before the loop indexes both vectors. A mismatch leaves only this helper,
  // and the calling test carries on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
}

TEST(SliderTrack, ClicksAndDragsReportFractions) {
  struct Move {
    double x, y;
  };
  struct Case {
    const char* what;
    Move press;
    std::vector<Move> moves;
    Move release;
    std::vector<double> reports;
  };
  // A report is x / 200 held between 0 and 1. The press itself reports nothing; moves report once
  // one has gone more than 8 sideways, and a release on the track adds a last report. From 50, a
  // move to 58 is exactly 8 and stays silent, while 59 starts a drag with 0.295. A release off the
  // track adds none, so 100, 250, 300 give just 0.5, 1, 1.
  const Case cases[] = {
      {"a tap reports once, on release", {50, 20}, {}, {50, 20}, {0.25}},
      {"8 sideways is no drag yet", {50, 20}, {{54, 20}, {58, 20}}, {58, 20}, {0.29}},
      {"vertical moves never start a drag", {50, 20}, {{52, 30}, {53, 39}, {51, 2}}, {51, 2}, {0.255}},
      {"past 8 every move reports, back within 8 too, then the release", {50, 20}, {{59, 20}, {80, 20}, {52, 20}},
       {52, 20}, {0.295, 0.4, 0.26, 0.26}},
      {"a drag out of the right end: 1 on, no click", {50, 20}, {{100, 20}, {250, 20}, {300, 25}}, {300, 25},
       {0.5, 1, 1}},
      {"out of the left end: 0", {50, 20}, {{30, 20}, {-40, 20}}, {-40, 20}, {0.15, 0}},
      {"a drag that leaves and comes back ends with a click", {50, 20}, {{250, 20}, {100, 20}}, {100, 20},
       {1, 0.5, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new track for every case starts with an empty signal log and no drag left over from the
    // case before.
    Track t;
    ASSERT_TRUE(t.root);
    t.p.press(t.root, c.press.x, c.press.y);
    for (const Move& m : c.moves) t.p.drag_to(t.root, m.x, m.y);
    t.p.release(t.root, c.release.x, c.release.y);
    expect_reports(t.reports(), c.reports);
    EXPECT_FALSE(t.root->property("dragging").toBool()) << "the release ends a drag";
  }
}

TEST(SliderTrack, AFractionWithoutANumberIsOne) {
  Track t;
  ASSERT_TRUE(t.root);
  t.root->setWidth(0);
  struct Case {
    double x, fraction;
  };
  // With no width, x / width is 0 / 0, which is no number, for 0, and plus or minus infinity for 5
  // and -5. The expected results are still fractions: 1, 1 and 0.
  for (const Case c : {Case{0, 1}, Case{5, 1}, Case{-5, 0}}) {
    QVariant f;
    // An untyped QML function takes and returns QVariant, so both the argument and the result must
    // be declared as such for the call to match.
    ASSERT_TRUE(QMetaObject::invokeMethod(t.root, "fraction_at", Q_RETURN_ARG(QVariant, f), Q_ARG(QVariant, c.x)));
    EXPECT_EQ(f.toDouble(), c.fraction) << c.x;
  }
}

TEST(SliderTrack, ThumbAndFillFollowTheRecord) {
  Track t;
  ASSERT_TRUE(t.root);
  struct Case {
    double position;
    bool active;
    double radius;
    const char* colour;
  };
  // The active thumb grows from radius 5.5 to 8 around the same centre. The positions 0 and 1
  // check both ends, where half of the thumb hangs over the track.
  for (const Case c : {Case{0.5, false, 5.5, "#ffc4bccb"}, Case{0.5, true, 8, "#ffcac2d1"}, Case{0, false, 5.5, "#ffc4bccb"},
                       Case{1, true, 8, "#ffcac2d1"}}) {
    SCOPED_TRACE(::testing::Message() << c.position << " active " << c.active);
    t.root->setProperty("record", QVariantMap{{"position", c.position}});
    t.root->setProperty("active", c.active);
    QQuickItem* thumb = t.p.item("track-knob");
    // At position 0.5 and radius 5.5 the centre is (100, 20), so the thumb starts at (94.5, 14.5)
    // and is 11 wide and high.
    EXPECT_EQ(t.p.in_view(thumb), QRectF(200 * c.position - c.radius, 20 - c.radius, 2 * c.radius, 2 * c.radius));
    EXPECT_EQ(thumb->property("radius").toDouble(), c.radius) << "a circle";
    EXPECT_EQ(PauseScene::color(thumb), c.colour);
    EXPECT_EQ(t.p.in_view(t.p.item("track-fill")), QRectF(0, 19, 200 * c.position, 2));
  }
  // A position that is no number draws at the left end.
  t.root->setProperty("record", QVariantMap{{"position", std::nan("")}});
  EXPECT_EQ(t.p.in_view(t.p.item("track-fill")).width(), 0);
  // The last case left the track active, so the thumb's radius is 8 and a centre at 0 puts its
  // left edge at -8.
  EXPECT_EQ(t.p.in_view(t.p.item("track-knob")).x(), -8);
  EXPECT_EQ(t.p.in_view(t.p.item("track-line")), QRectF(0, 19, 200, 2));
  EXPECT_EQ(PauseScene::color(t.p.item("track-line")), "#ff4a3a3f");
  EXPECT_EQ(PauseScene::color(t.p.item("track-fill")), "#ff966ca8");
}

}  // namespace
}  // namespace velk::markupui::quick_list_tests
