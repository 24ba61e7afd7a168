// The setting card: the one part its record's kind picks and how the parts
// swap, the step buttons' value text and clicks, the value-as-text part, the
// slider's bar, buttons, layouts and end labels, the choice list's widths,
// gaps and marks, and the value stepper's look.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtQml/QQmlComponent>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "card_fixture.hpp"
#include "markupui/qt_globals.hpp"
#include "markupui/text_measure.hpp"

namespace velk::markupui::setting_card_tests {
namespace {

using json = nlohmann::json;
using Strings = std::vector<std::string>;

class Card : public testing::CardScene {
 protected:
  // Fills in a card 400 by 40 at font size 20 where the caller gave no value of its own. The
  // expected positions and sizes in the tests below rest on these defaults.
  QQuickItem* card(const json& record, QVariantMap props = {}) {
    props.insert("width", props.value("width", 400));
    props.insert("height", props.value("height", 40));
    props.insert("font_size", props.value("font_size", 20));
    return load("SettingCard", "record", record, props);
  }
  // Which of the card's four parts is made ("" for none; more than one is a fault).
  std::string part() const {
    // The names of parts that are made together are joined by a plus, as in "choices+steps", so a
    // part left behind by a swap shows up in the comparison.
    std::string shown;
    for (const char* p : {"choices", "steps", "slider", "texts"})
      if (loaded(std::string("card-") + p + "-slot")) shown += shown.empty() ? p : std::string("+") + p;
    return shown;
  }
  // Measures the label's own text in its own font, so it can be compared with the width the layout
  // gave it, whatever the font size.
  double natural_width(const QQuickItem* label) const {
    return text_natural_width(label->property("text").toString(), label->property("font").value<QFont>());
  }
};

// The record most tests start from: kind 0 with three choices, the middle one, "Low", selected.
const json CHOICES = {{"kind", 0}, {"choices", {"Off", "Low", "High"}}, {"selected", 1}};

// Kind 0 gives the choice list or, with stepper set, the step buttons; kind 1 the slider and kind
// 2 the text, both whatever stepper says. Other kinds and a missing kind make no part. A kind of
// 1.0000004 still counts as 1 while 1.00001 does not, so the match has a small tolerance.
TEST_F(Card, TheKindAndStepperPickOnePartAndSwapIt) {
  struct Case {
    json kind;
    bool stepper;
    const char* part;
  };
  const Case cases[] = {
      {0, false, "choices"}, {0, true, "steps"}, {1, false, "slider"}, {1, true, "slider"},
      {2, true, "texts"},    {3, false, ""},     {4, false, ""},       {-1, false, ""},
      {1.0000004, false, "slider"}, {1.00001, false, ""}, {nullptr, false, ""},
  };
  ASSERT_TRUE(card(CHOICES));
  EXPECT_EQ(part(), "choices");
  // One card going through every case: each change swaps the part in place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.dump() + (c.stepper ? " stepper" : ""));
    json r = CHOICES;
    // A null kind in the table stands for a record without the key, not for one that holds null.
    if (c.kind.is_null()) r.erase("kind");
    else r["kind"] = c.kind;
    // Record and stepper are set one after the other, so the card may pass through a combination
    // that is not in the table; what counts is the part left at the end.
    set_record("record", r);
    scene->root()->setProperty("stepper", c.stepper);
    // A replaced part is deleted later, through the event loop. Sending the pending deletes now
    // makes sure the check sees what remains after the swap.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(part(), c.part);
  }
  // An empty card keeps its given size.
  EXPECT_EQ(scene->root()->size(), QSizeF(400, 40));
}

// The handler runs inside the button's own click. The step must still arrive exactly once, and the
// click must finish although its button's part has been replaced.
TEST_F(Card, AStepMadeByTheHostDroppingThePartIsRaisedOnce) {
  // The parent answers the step with a record of another kind at once: the
  // part goes while its own click is being handled.
  auto root = scene->load(
      "import QtQuick\nimport Velk\nSettingCard { width: 400; height: 40; stepper: true\n"
      "  record: ({kind: 0, choices: ['a', 'b'], selected: 0})\n"
      "  onStep: (delta) => record = ({kind: 2, value_text: 'done'}) }");
  ASSERT_TRUE(root) << root.error();
  ASSERT_TRUE(scene->click("step-increase"));
  // A second entry here would mean that the swap made the click count again.
  EXPECT_EQ(signals_raised(), Strings{"step(1)"});
  EXPECT_EQ(part(), "texts");
}

// An index of -1 shows the record's value text, or nothing if it has none. An index past the end
// shows nothing even when there is a value text, and so does a record without choices.
TEST_F(Card, TheStepValueIsTheSelectedChoiceOrTheValueText) {
  struct Case {
    json record;
    const char* text;
  };
  const Case cases[] = {
      {CHOICES, "Low"},
      {{{"kind", 0}, {"choices", {"Off", "Low"}}, {"selected", -1}, {"value_text", "Custom"}}, "Custom"},
      {{{"kind", 0}, {"choices", {"Off", "Low", "High"}}, {"selected", 5}, {"value_text", "x"}}, ""},
      {{{"kind", 0}, {"choices", {"Off", "Low", "High"}}, {"selected", 3}}, ""},
      {{{"kind", 0}, {"selected", 0}}, ""},
      {{{"kind", 0}, {"selected", -1}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.dump());
    ASSERT_TRUE(card(c.record, {{"stepper", true}}));
    // A missing text must read as empty. Were the value undefined in the binding, the label could
    // keep an older text or show the word itself.
    EXPECT_EQ(item("step-value")->property("text").toString().toStdString(), c.text);
  }
}

// Checks the sign and the number of steps, first by mouse, then by touch, then on the slider's own
// buttons.
TEST_F(Card, EachStepButtonClickRaisesOneStep) {
  ASSERT_TRUE(card(CHOICES, {{"stepper", true}}));
  ASSERT_TRUE(scene->click("step-decrease"));
  ASSERT_TRUE(scene->click("step-increase"));
  ASSERT_TRUE(scene->click("step-increase"));
  // The selection in the record stays as it was throughout: the card reports steps and leaves it
  // to its host to change the record.
  EXPECT_EQ(signals_raised(), (Strings{"step(-1)", "step(1)", "step(1)"}));
  // Taps in quick succession (within a double tap's time) each step once.
  ASSERT_TRUE(card(CHOICES, {{"stepper", true}}));
  // A button that took the second tap as part of a double tap would lose steps here.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(scene->touch("step-increase"));
  EXPECT_EQ(signals_raised(), (Strings{"step(1)", "step(1)", "step(1)", "step(1)"}));
  // The slider's buttons raise the same step, also at the low end.
  ASSERT_TRUE(card({{"kind", 1}, {"position", 0.0}}));
  ASSERT_TRUE(scene->click("slider-decrease"));
  ASSERT_TRUE(scene->click("slider-increase"));
  EXPECT_EQ(signals_raised(), (Strings{"step(-1)", "step(1)"}));
}

// The same check for the three parts that show a value text: the colour follows the highlighted
// property both ways, on the item that is already there.
TEST_F(Card, HighlightRecoloursTheValueWithoutRemakingThePart) {
  struct Case {
    json record;
    bool stepper;
    const char* slot;
    const char* text;
  };
  const Case cases[] = {
      {CHOICES, true, "card-steps-slot", "step-value"},
      {{{"kind", 2}, {"value_text", "English"}}, false, "card-texts-slot", "texts-value"},
      {{{"kind", 1}, {"position", 0.5}, {"slider_text", "50"}}, false, "card-slider-slot", "end-value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    ASSERT_TRUE(card(c.record, {{"stepper", c.stepper}}));
    // Guarded pointers turn null if the item is destroyed, so a part that was remade is noticed
    // below instead of leaving a dangling pointer.
    QPointer<QQuickItem> part = loaded(c.slot), text = item(c.text);
    ASSERT_TRUE(part && text);
    EXPECT_EQ(color(text), "#ffc4bccb");
    scene->root()->setProperty("highlighted", true);
    EXPECT_EQ(color(text), "#fffcfcfc");
    scene->root()->setProperty("highlighted", false);
    EXPECT_EQ(color(text), "#ffc4bccb");
    // A new record of the same kind is shown by the same part as well.
    set_record("record", c.record);
    // If the record had caused a new part, the old one would be deleted here and the comparisons
    // below would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(loaded(c.slot), part.data());
    EXPECT_EQ(item(c.text), text.data());
  }
}

// The expected value size fits 13 times the scale but not below 20: 15.6 at scale 1.2 gives 20,
// while 1.6 gives 20.8 and 2 gives 26. The chevron fits 14 times the scale but not below 24, so
// 1.6 still gives 24 and 2 gives 28.
TEST_F(Card, TheValueTextAndChevronByScale) {
  struct Case {
    float dp;
    double value_size, chevron_size;
  };
  // The scale is a single-precision global.
  const double at_1_6 = static_cast<float>(13.0 * 1.6f);
  for (const Case& c : {Case{1, 20, 24}, Case{2, 26, 28}, Case{1.2f, 20, 24}, Case{1.6f, at_1_6, 24}}) {
    SCOPED_TRACE(c.dp);
    // The scale is set before the card is loaded, so the sizes are those of a card made at that
    // scale.
    metrics({{"dp", c.dp}});
    ASSERT_TRUE(card({{"kind", 2}, {"value_text", "Borderless"}}));
    QQuickItem* value = item("texts-value");
    QQuickItem* chevron = item("texts-chevron");
    EXPECT_EQ(number(value, "font_size"), c.value_size);
    EXPECT_EQ(number(chevron, "font_size"), c.chevron_size);
    EXPECT_FALSE(value->property("serif").toBool());
    EXPECT_TRUE(chevron->property("serif").toBool());
    EXPECT_EQ(color(chevron), "#ff9a93a6");
    EXPECT_EQ(chevron->property("text").toString(), QString("›"));
    // The value takes the row, the chevron its own width 12 further on.
    EXPECT_EQ(value->x(), 0);
    EXPECT_EQ(chevron->width(), natural_width(chevron));
    EXPECT_EQ(chevron->x() + chevron->width(), 400);
    // The value gets what is left of the card's 400 after the gap of 12 and the chevron's own
    // width.
    EXPECT_EQ(value->width(), 400 - 12 - chevron->width());
    EXPECT_EQ(value->height(), 40);
  }
  // Nothing to show: the chevron alone at the right end.
  metrics({{"dp", 1.0}});
  ASSERT_TRUE(card({{"kind", 2}, {"value_text", ""}}));
  QQuickItem* chevron = item("texts-chevron");
  // With an empty value the chevron must not slide to the left.
  EXPECT_EQ(chevron->x() + chevron->width(), 400);
  // No touch area: a click reaches the card's parent.
  for (const std::string& line : scene->tree()) EXPECT_EQ(line.find("role=button"), std::string::npos) << line;
}

// Outside the touch layout a button is 40 wide with a gap of 8, in it 48 wide with no gap. Both
// leave 400 - 96 = 304 for the value in a card of 400; the card of 180 leaves 84.
TEST_F(Card, TheStepRowTouchesInTheTouchLayoutAndWrapsItsValue) {
  struct Case {
    bool touch;
    double card_width;
    const char* value;
  };
  const Case cases[] = {
      {false, 400, "Low"},
      {true, 400, "Low"},
      // Too narrow for the value on one line: it keeps its longest word.
      {false, 180, "Very long value text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card_width);
    metrics({{"touch", c.touch}});
    ASSERT_TRUE(card({{"kind", 0}, {"choices", {c.value}}, {"selected", 0}},
                     {{"stepper", true}, {"width", c.card_width}}));
    QQuickItem* dec = item("step-decrease");
    QQuickItem* value = item("step-value");
    QQuickItem* inc = item("step-increase");
    const double button = c.touch ? 48 : 40, gap = c.touch ? 0 : 8;
    EXPECT_EQ(dec->width(), button);
    // In the touch layout the button is 48 high although the card is just 40: the touch target
    // wins over the card's height.
    EXPECT_EQ(dec->height(), c.touch ? 48 : 40) << "at least the touch target";
    EXPECT_EQ(dec->x(), 0);
    EXPECT_EQ(value->x(), button + gap);
    // The value's width is what the two buttons and their gaps leave. The buttons keep their place
    // at the ends however long the text is.
    EXPECT_EQ(value->width(), c.card_width - 2 * (button + gap));
    EXPECT_EQ(inc->x(), c.card_width - button);
    EXPECT_EQ(value->property("wrapMode").toInt(), 1);  // Text.WordWrap
    EXPECT_EQ(value->property("horizontalAlignment").toInt(), Qt::AlignHCenter);
    EXPECT_EQ(number(value, "font_size"), 20);
  }
}

TEST_F(Card, ACallbackAfterTheCardIsGoneDoesNothing) {
  // Parts that outlive their card: each forwards to it, and once it is gone
  // to nothing, without an error.
  std::vector<std::string> warnings;
  // A message handler is a plain function pointer, so the lambda cannot capture the local list and
  // reaches it through this static. It is set on each run, because a static's initialiser runs
  // only once.
  static std::vector<std::string>* sink = nullptr;
  sink = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
    sink->push_back(m.toStdString());
  });
  // The three parts stand beside the card, not in it, so they survive when it is deleted. Each is
  // given the card through its card property, the way they reach it to forward their calls.
  auto root = scene->load(
      "import QtQuick\nimport Velk\nItem {\n"
      "  property string log: ''\n"
      "  SettingCard { id: gone; objectName: 'gone'; width: 300; height: 40\n"
      "    record: ({kind: 0, choices: ['a'], selected: 0})\n"
      "    onChoose: (i) => log += 'choose ' + i + ';'; onStep: (d) => log += 'step ' + d + ';'\n"
      "    onValue_changed: (f) => log += 'value ' + f + ';' }\n"
      "  CardChoicesTree { objectName: 'choices'; card: gone }\n"
      "  CardStepButtons { objectName: 'steps'; card: gone }\n"
      "  CardSliderTree { objectName: 'slider'; card: gone }\n"
      "}");
  ASSERT_TRUE(root) << root.error();
  QQuickItem* choices = item("choices");
  QQuickItem* steps = item("steps");
  QQuickItem* slider = item("slider");
  // The argument types must match the called method's signature: forward takes a variant, the
  // others an int or a double. On a mismatch invokeMethod does nothing but warn, and the log below
  // would lack the entry.
  QMetaObject::invokeMethod(choices, "choose", Q_ARG(int, 0));
  QMetaObject::invokeMethod(steps, "forward", Q_ARG(QVariant, -1));
  QMetaObject::invokeMethod(slider, "value_changed", Q_ARG(double, 0.5));
  QMetaObject::invokeMethod(slider, "step", Q_ARG(int, 1));
  // The first round proves that the calls do arrive, so the unchanged log after the deletion means
  // something.
  const std::string forwarded = "choose 0;step -1;value 0.5;step 1;";
  EXPECT_EQ(scene->root()->property("log").toString().toStdString(), forwarded);
  // Deleted at once, not later, so the calls that follow meet a card that is already gone.
  delete item("gone");
  // A QML property that refers to an object turns null when the object is destroyed, which is what
  // the parts can test before they forward.
  EXPECT_EQ(steps->property("card").value<QObject*>(), nullptr);
  QMetaObject::invokeMethod(choices, "choose", Q_ARG(int, 0));
  QMetaObject::invokeMethod(steps, "forward", Q_ARG(QVariant, -1));
  QMetaObject::invokeMethod(slider, "value_changed", Q_ARG(double, 0.5));
  QMetaObject::invokeMethod(slider, "step", Q_ARG(int, 1));
  // Put back before the checks, so messages from here on go to the usual handler and the pointer
  // to the local list is not used after the test ends.
  qInstallMessageHandler(previous);
  EXPECT_EQ(scene->root()->property("log").toString().toStdString(), forwarded);
  // An access to a member of the null card would have been logged as a type error and would show
  // up here.
  EXPECT_EQ(warnings, Strings{});
  // With the card gone the parts read nothing and have no size.
  EXPECT_EQ(steps->width(), 0);
  EXPECT_EQ(slider->height(), 0);
  EXPECT_EQ(choices->property("choices").toList().size(), 0);
}

// ---- the slider ----

// The slider cards below are 308 wide without steps, so that their bar is 200:
// the row holds the track and the 100-wide value label 8 apart.
class Slider : public Card {};

TEST_F(Slider, TheKnobAndFillFollowThePositionUnclamped) {
  struct Case {
    double position;
    bool highlighted;
  };
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{0.25, true}, Case{1.5, false}, Case{-0.5, true}}) {
    SCOPED_TRACE(::testing::Message() << c.position << (c.highlighted ? " highlighted" : ""));
    metrics({{"touch", false}});
    ASSERT_TRUE(card({{"kind", 1}, {"position", c.position}},
                     {{"width", 308}, {"height", 31}, {"highlighted", c.highlighted}, {"show_steps", false}}));
    QQuickItem* bar = item("target|track");
    // The 308 less the label's 100 and the gap of 8. The numbers below rely on this 200.
    ASSERT_EQ(bar->width(), 200);
    // The knob grows from 11 to 16 when highlighted. Its centre must stay on the value's point, so
    // its x moves by half the difference.
    const double d = c.highlighted ? 16 : 11;
    QQuickItem* knob = item("track-knob");
    EXPECT_EQ(knob->width(), d);
    EXPECT_EQ(knob->height(), d);
    EXPECT_EQ(number(knob, "radius"), d / 2);
    EXPECT_EQ(knob->x() + d / 2, 200 * c.position) << "centred on the value's point";
    // The card is 31 high, so the middle lies at 15.5: the odd height shows that the position is
    // not rounded to whole pixels.
    EXPECT_EQ(knob->y() + d / 2, 15.5) << "on the middle line";
    EXPECT_EQ(color(knob), c.highlighted ? "#ffcac2d1" : "#ffc4bccb");
    EXPECT_EQ(item("track-fill")->width(), 200 * c.position);
    // Fill and line start at the same height, 1 above the middle line, so the fill lies right over
    // the line.
    EXPECT_EQ(item("track-fill")->y(), 14.5);
    EXPECT_EQ(item("track-line")->y(), 14.5);
    EXPECT_EQ(item("track-line")->width(), 200);
    EXPECT_EQ(color(item("track-line")), "#ff4a3a3f");
    EXPECT_EQ(color(item("track-fill")), "#ff966ca8");
  }
}

// A fraction is the x on the bar divided by its width of 200, so 50 gives 0.25. Unlike the knob's
// position, reported fractions are kept between 0 and 1: x -30 gives 0 and 260 gives 1.
TEST_F(Slider, PressesMovesAndReleasesReportFractions) {
  struct Step {
    char what;  // p press, m move, r release
    double x;
    // Inside the bar's height of 31, so a step that names no y stays on the bar.
    double y = 15;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Strings raised;
  };
  // A move of exactly 8, from 50 to 58, is not yet a drag, while 60 is. Once begun, the drag goes
  // on even at 52, just 2 from the press. Just the horizontal distance counts, and a release
  // reports once more only if it is inside the bar.
  const Case cases[] = {
      {"a tap reports its point once", {{'p', 50}, {'r', 50}}, {"value_changed(0.25)"}},
      {"a drag starts past 8 px and a release inside reports once more",
       {{'p', 50}, {'m', 56}, {'m', 58}, {'m', 60}, {'r', 60}},
       {"value_changed(0.3)", "value_changed(0.3)"}},
      {"back within 8 px a drag goes on", {{'p', 50}, {'m', 70}, {'m', 52}, {'r', 52}},
       {"value_changed(0.35)", "value_changed(0.26)", "value_changed(0.26)"}},
      {"past the ends, outside the bar too", {{'p', 100}, {'m', -30}, {'m', 260}, {'r', 260}},
       {"value_changed(0)", "value_changed(1)"}},
      {"a press released outside raises nothing", {{'p', 100}, {'m', 104, 60}, {'r', 104, 60}}, {}},
      {"moving up and down starts no drag", {{'p', 104}, {'m', 104, 0}, {'m', 104, 30}, {'r', 104}},
       {"value_changed(0.52)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    metrics({{"touch", false}});
    // A new card per case, so a press or drag of the case before cannot carry over.
    ASSERT_TRUE(card({{"kind", 1}, {"position", 0.5}}, {{"width", 308}, {"height", 31}, {"show_steps", false}}));
    QQuickItem* bar = item("target|track");
    for (const Step& s : c.steps) {
      // The coordinates are relative to the bar, not to the card, which keeps them in line with
      // the fractions in the table.
      if (s.what == 'p') press(bar, s.x, s.y);
      else if (s.what == 'm') drag_to(bar, s.x, s.y);
      else release(bar, s.x, s.y);
    }
    EXPECT_EQ(signals_raised(), c.raised);
    EXPECT_FALSE(bar->property("dragging").toBool()) << "the drag ends with the press";
  }
}

TEST_F(Slider, ABarOfNoWidthReportsAFractionStill) {
  // 0 ÷ 0 is no number: the bar reports 1 there, and 0 left of it.
  auto root = scene->load("import QtQuick\nimport Velk\nItem { SliderTrack { objectName: 'bar'; height: 20 } }");
  ASSERT_TRUE(root) << root.error();
  QQuickItem* bar = item("bar");
  ASSERT_EQ(bar->width(), 0);
  // Dividing by the width of 0 gives infinity for 5 and minus infinity for -5, which are limited
  // to 1 and 0. The undefined result at 0 has to be settled as a number too, since a host would
  // otherwise be handed one that compares equal to nothing.
  for (const auto& [x, f] : {std::pair{0.0, 1.0}, std::pair{5.0, 1.0}, std::pair{-5.0, 0.0}}) {
    QVariant out;
    // A QML function without type annotations takes and returns variants, so both the argument and
    // the result are passed as such.
    ASSERT_TRUE(QMetaObject::invokeMethod(bar, "fraction_at", Q_RETURN_ARG(QVariant, out), Q_ARG(QVariant, x)));
    EXPECT_EQ(out.toDouble(), f) << x;
  }
}

// Outside the touch layout the order is decrease, track, increase, label: 40 + 8 + 196 + 8 + 40 +
// 8 puts the label at 300. In the touch layout the label moves into the track area and the freed
// width goes to the track.
TEST_F(Slider, TheRowWithAndWithoutStepsAndInTheTouchLayout) {
  struct Case {
    bool touch, show_steps;
    double dp;
    double track_x, track_w;  // the track area in the card
    double bar_x, bar_w;      // the bar in the track area
    const char* label;        // where the value label is: "a" in the track area, "b" at the end
    double label_x;
  };
  // A card 400 wide: buttons 40 (touch: 48 × dp), the label B 100, gaps 8 (touch: 0).
  const Case cases[] = {
      {false, true, 1, 48, 400 - 80 - 100 - 24, 0, 400 - 80 - 100 - 24, "b", 300},
      {false, false, 1, 0, 292, 0, 292, "b", 300},
      {true, true, 1, 48, 304, 14, 304 - 14 - 12 - 70 - 12, "a", 304 - 12 - 70},
      {true, false, 1, 0, 400, 14, 400 - 14 - 12 - 70 - 12, "a", 400 - 12 - 70},
      {true, true, 2, 96, 208, 14, 208 - 14 - 12 - 70 - 12, "a", 208 - 12 - 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "touch " << c.touch << " steps " << c.show_steps << " dp " << c.dp);
    metrics({{"touch", c.touch}, {"dp", c.dp}});
    ASSERT_TRUE(card({{"kind", 1}, {"position", 0.5}, {"slider_text", "50"}},
                     {{"show_steps", c.show_steps}, {"height", 30}}));
    QQuickItem* area = item("track-area");
    EXPECT_EQ(area->x(), c.track_x);
    EXPECT_EQ(area->width(), c.track_w);
    QQuickItem* bar = item("target|track");
    EXPECT_EQ(bar->x(), c.bar_x);
    EXPECT_EQ(bar->width(), c.bar_w);
    EXPECT_EQ(bar->height(), 30);
    // Without steps the buttons must not exist at all; hidden ones could still be found by name.
    EXPECT_EQ(scene->find("slider-decrease") != nullptr, c.show_steps);
    EXPECT_EQ(scene->find("slider-increase") != nullptr, c.show_steps);
    if (c.show_steps) {
      EXPECT_EQ(item("slider-decrease")->x(), 0);
      EXPECT_EQ(item("slider-increase")->x(), c.track_x + c.track_w + (c.touch ? 0 : 8));
      // The button's height ignores the card's 30: it is 40, or in the touch layout 48 times the
      // scale.
      EXPECT_EQ(item("slider-increase")->height(), c.touch ? 48 * c.dp : 40);
    }
    const bool a = std::string(c.label) == "a";
    // Exactly one of the two labels may be made, in step with the layout.
    EXPECT_EQ(loaded("end-label-a-slot") != nullptr, a);
    EXPECT_EQ(loaded("end-label-b-slot") != nullptr, !a);
    QQuickItem* label = item(a ? "end-label-a" : "end-label-b");
    EXPECT_EQ(label->x(), c.label_x);
    EXPECT_EQ(label->width(), a ? 70 : 100);
    // The label's parent is its slot, so the item that holds the slot is one level further up.
    EXPECT_EQ(label->parentItem()->parentItem() == area, a) << "label A is in the track area";
  }
}

// At the same scale of 2 the touch layout has the smaller texts, 24 and 16 against 26 and 22, so
// the sizes depend on both settings and not on the scale alone.
TEST_F(Slider, EndLabelSizesByScaleAndTouch) {
  struct Case {
    double dp;
    bool touch;
    double value, note;
  };
  for (const Case& c : {Case{1, false, 22, 16}, Case{2, false, 26, 22}, Case{2, true, 24, 16}, Case{3, true, 30, 24}}) {
    SCOPED_TRACE(::testing::Message() << c.dp << (c.touch ? " touch" : ""));
    metrics({{"touch", c.touch}, {"dp", c.dp}});
    ASSERT_TRUE(card({{"kind", 1}, {"position", 0.5}, {"slider_text", "50"}, {"slider_unit", "%"}}));
    EXPECT_EQ(number(item("end-value"), "font_size"), c.value);
    EXPECT_EQ(number(item("end-note"), "font_size"), c.note);
  }
}

// The positions are those in the label's box, 100 wide. The note ends at its right edge and the
// value ends 3 before the note, so a wider note pushes the value to the left.
TEST_F(Slider, TheValueShiftsLeftByTheNoteAndThree) {
  metrics({{"touch", false}});
  // The pause rows' note and the settings rows' unit are the same text.
  for (const char* field : {"slider_note", "slider_unit"}) {
    SCOPED_TRACE(field);
    // The loop's name becomes the record's key, so the same layout is checked for both fields with
    // the other one missing.
    ASSERT_TRUE(card({{"kind", 1}, {"position", 0.5}, {"slider_text", "75"}, {field, "%"}}));
    QQuickItem* value = item("end-value");
    QQuickItem* note = item("end-note");
    EXPECT_EQ(note->x() + note->width(), 100);
    EXPECT_EQ(note->width(), natural_width(note));
    EXPECT_EQ(value->x() + value->width(), note->x() - 3);
    EXPECT_EQ(value->width(), natural_width(value));
    EXPECT_EQ(color(note), "#ff9a93a6");
    EXPECT_FALSE(value->property("serif").toBool());
    EXPECT_EQ(value->property("horizontalAlignment").toInt(), Qt::AlignRight);
    scene->root()->setProperty("highlighted", true);
    EXPECT_EQ(color(value), "#fffcfcfc");
    EXPECT_EQ(color(note), "#ff9a93a6") << "only the value lights up";
    // Without a note the value packs against the right edge.
    set_record("record", {{"kind", 1}, {"position", 0.5}, {"slider_text", "75"}, {field, ""}});
    EXPECT_EQ(scene->find("end-note"), nullptr);
    EXPECT_EQ(value->x() + value->width(), 100);
  }
  // A value wider than the box is neither wrapped nor elided.
  ASSERT_TRUE(card({{"kind", 1}, {"slider_text", "A very long reading of the value"}}));
  QQuickItem* value = item("end-value");
  EXPECT_EQ(value->width(), natural_width(value));
  // Confirms that the text really is wider than the box; otherwise the checks on wrapping and
  // eliding would prove little.
  EXPECT_GT(value->width(), 100);
  // 0 is Text.NoWrap.
  EXPECT_EQ(value->property("wrapMode").toInt(), 0);
  EXPECT_EQ(value->property("elide").toInt(), Qt::ElideNone);
}

// ---- the choice list ----

TEST_F(Card, ChoiceWidthsAndGapsByLayout) {
  struct Case {
    bool wide, touch;
    double dp;
    const char* words[3];
  };
  const Case cases[] = {
      {true, false, 1, {"Off", "On", "Auto"}},
      {true, true, 1, {"Off", "A rather long choice", "x"}},
      {false, true, 1.5, {"Off", "Vertical sync", "x"}},
      {false, false, 1, {"Off", "Vertical sync", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "wide " << c.wide << " touch " << c.touch << " dp " << c.dp);
    metrics({{"wide", c.wide}, {"touch", c.touch}, {"dp", c.dp}});
    ASSERT_TRUE(card({{"kind", 0}, {"choices", {c.words[0], c.words[1], c.words[2]}}, {"selected", 1}},
                     {{"width", 760}}));
    // 1.2 times the font size of 20, so 24, held in single precision.
    const double gap = c.wide ? 0 : static_cast<float>(1.2 * 20);
    // 72 at scale 1.5. The touch target sets a minimum height in the wide layout too, where the
    // width has its own minimum of 150.
    const double min_target = c.touch ? 48 * c.dp : 40;
    double at = 0;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      QQuickItem* choice = item("choice-" + std::to_string(i));
      // Gives null instead of failing when the item has no child; the word is expected to be the
      // first one.
      QQuickItem* word = choice->childItems().value(0);
      const double text = natural_width(word);
      const double want = c.wide ? std::max(150.0, text + 32) : c.touch ? std::max(min_target, text) : text;
      EXPECT_EQ(choice->x(), at);
      EXPECT_EQ(choice->width(), want);
      EXPECT_EQ(choice->height(), std::max(40.0, min_target));
      EXPECT_EQ(word->width(), text);
      EXPECT_EQ(word->x(), (want - text) / 2) << "the word centred";
      EXPECT_EQ(word->y(), (choice->height() - word->height()) / 2);
      EXPECT_EQ(color(word), i == 1 ? "#fffcfcfc" : "#ff6c6474");
      EXPECT_EQ(nav_id(choice), std::string("target|choice|") + c.words[i]);
      // Running start of the next item. It is a gap too far after the last one, which is why the
      // gap is taken off again below.
      at += want + gap;
    }
    // What the list asks of its card: the items side by side with their gaps.
    const double min_each = c.wide ? 150 : c.touch ? min_target : 0;
    EXPECT_EQ(number(loaded("card-choices-slot"), "preferred_width"), at - gap);
    EXPECT_EQ(number(loaded("card-choices-slot"), "min_width"), 3 * min_each + 2 * gap);
  }
}

// The first two words are the same and so are their ids, so the index reported by a click has to
// come from the item and cannot be looked up by word or id.
TEST_F(Card, ChoicesPackAtTheEndAndReportTheirOwnIndexes) {
  metrics({{"touch", true}});
  // Two choices with the same word share one id.
  ASSERT_TRUE(card({{"kind", 0}, {"choices", {"On", "On", "Off"}}, {"selected", -1}},
                   {{"width", 500}, {"height", 30}, {"align_end", true}}));
  QQuickItem* last = item("choice-2");
  // The spare width is in front of the first choice, as its positive x confirms.
  EXPECT_EQ(last->x() + last->width(), 500);
  EXPECT_GT(item("choice-0")->x(), 0);
  EXPECT_EQ(nav_id(item("choice-0")), "target|choice|On");
  EXPECT_EQ(nav_id(item("choice-1")), "target|choice|On");
  // With -1 selected no choice is marked.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(color(item("choice-" + std::to_string(i))->childItems().value(0)), "#ff6c6474");
  // Taller than the card (the touch target beats its 30), not clipped.
  EXPECT_EQ(last->height(), 48);
  EXPECT_FALSE(loaded("card-choices-slot")->clip());
  EXPECT_FALSE(scene->root()->clip());
  // Pressed out of order, so that an index counted by clicks would not pass for the item's own.
  for (int i : {1, 0, 2}) {
    QQuickItem* choice = item("choice-" + std::to_string(i));
    // At 40 the press is 10 below the card's bottom edge but within the item's 48. It arrives just
    // because neither the list nor the card clips, as checked above.
    press(choice, choice->width() / 2, 40);  // below the card, inside the item
    release(choice, choice->width() / 2, 40);
  }
  EXPECT_EQ(signals_raised(), (Strings{"choose(1)", "choose(0)", "choose(2)"}));
  // The mark follows the record only.
  EXPECT_EQ(color(item("choice-1")->childItems().value(0)), "#ff6c6474");
  ASSERT_TRUE(card({{"kind", 0}, {"choices", {"On", "Off"}}, {"selected", 0}}, {{"width", 500}}));
  EXPECT_LT(item("choice-1")->x() + item("choice-1")->width(), 500) << "at the start";
  EXPECT_EQ(item("choice-0")->x(), 0);
}

// ---- the value stepper ----

TEST_F(Card, ValueStepperLooks) {
  struct Case {
    bool wide, touch, highlighted, pressed;
    double width, face_y, face_h, triangle;
    const char* face;
    const char* arrow;
  };
  // A stepper 40 high.
  const Case cases[] = {
      {false, false, false, false, 40, 0, 40, 14, "#00000000", "#ff6c6474"},
      {false, false, true, true, 40, 0, 40, 14, "#00000000", "#fffcfcfc"},
      {true, false, false, false, 120, 6, 28, 14, "#00000000", "#ff6c6474"},
      {false, true, false, false, 48, 0, 40, 26, "#ff221214", "#ff6c6474"},
      {false, true, false, true, 48, 0, 40, 26, "#ff3a2226", "#ff6c6474"},
      {false, true, true, false, 48, 0, 40, 26, "#ff3a2226", "#fffcfcfc"},
      {true, true, false, false, 120, 6, 28, 26, "#ff221214", "#ff6c6474"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "wide " << c.wide << " touch " << c.touch << " lit " << c.highlighted
                                      << " pressed " << c.pressed);
    metrics({{"wide", c.wide}, {"touch", c.touch}});
    // No width is passed, so the width checked below is the stepper's own.
    auto root = scene->load("ValueStepper", {{"height", 40}, {"highlighted", c.highlighted}});
    ASSERT_TRUE(root) << root.error();
    QQuickItem* stepper = *root;
    // The press is held while the looks are read and released at the end of the case, so that it
    // does not stay down into the next load.
    if (c.pressed) press(stepper, 5, 20);
    QQuickItem* face = item("step-face");
    QQuickItem* triangle = item("step-triangle");
    EXPECT_EQ(stepper->width(), c.width);
    EXPECT_EQ(face->y(), c.face_y);
    EXPECT_EQ(face->height(), c.face_h);
    EXPECT_EQ(color(face), c.face);
    EXPECT_EQ(triangle->width(), c.triangle);
    EXPECT_EQ(triangle->height(), c.triangle);
    EXPECT_EQ(triangle->x(), (c.width - c.triangle) / 2);
    // Measured within the face, not the stepper: in the wide layout the 14 triangle sits at (28 -
    // 14) / 2 = 7 and the 26 one at 1.
    EXPECT_EQ(triangle->y(), (c.face_h - c.triangle) / 2);
    EXPECT_EQ(color(triangle), c.arrow);
    EXPECT_EQ(nav_id(stepper), "target|step");
    if (c.pressed) release(stepper, 5, 20);
  }
}

// The paths lie in a box of 10 by 10 with y growing downwards: 0 points left, 1 right, 2 up and 3
// down. Values outside 0 to 3, such as -1 and 7, give the one that points down.
TEST_F(Card, TrianglesByDirection) {
  const std::pair<int, const char*> cases[] = {
      {0, "M9 0 L9 10 L1 5 Z"}, {1, "M1 0 L1 10 L9 5 Z"}, {2, "M0 9 L10 9 L5 1 Z"},
      {3, "M0 1 L10 1 L5 9 Z"}, {-1, "M0 1 L10 1 L5 9 Z"}, {7, "M0 1 L10 1 L5 9 Z"},
  };
  for (const auto& [direction, path] : cases) {
    SCOPED_TRACE(direction);
    auto root = scene->load("TriangleIcons", {{"direction", direction}});
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ((*root)->property("commands").toString().toStdString(), path);
    EXPECT_EQ((*root)->width(), 14);
  }
}

// A triangle draws what its commands draw as a filled path, at any size and
// position (fractional ones too).
TEST_F(Card, TrianglesDrawTheirCommands) {
  // Two documents are built side by side: one with the triangle items, one with the same commands
  // drawn by Qt's own path shapes in the same boxes. Both are left open and closed when loaded.
  std::string triangles = "import QtQuick\nimport Velk\nItem {\n", paths = "import QtQuick\nimport QtQuick.Shapes\nItem {\n";
  for (int i = 0; i < 12; ++i) {
    // i / 3 gives the direction and i % 3 the side, so the twelve items cover four directions at
    // three sizes. i = 5, for example, is direction 1 with a side of 9.3.
    const double side = i % 3 == 0 ? 14 : i % 3 == 1 ? 26 : 9.3;
    // Six columns 31.3 apart and two rows 33.7 apart keep even the 26 wide triangles from
    // overlapping, and the fractional steps place them between whole pixels.
    const std::string box = "x: " + std::to_string(3 + (i % 6) * 31.3) + "; y: " + std::to_string(3 + (i / 6) * 33.7) +
                            "; width: " + std::to_string(side) + "; height: " + std::to_string(side);
    // Loaded alone just to read its commands, so the reference uses the component's own path and
    // not a copy kept in the test.
    auto one = scene->load("TriangleIcons", {{"direction", i / 3}});
    ASSERT_TRUE(one) << one.error();
    const std::string path = (*one)->property("commands").toString().toStdString();
    triangles += "TriangleIcons { direction: " + std::to_string(i / 3) + "; color: '#ff6c6474'; " + box + " }\n";
    // The commands are in units of a tenth of the box, so the path is scaled by the side divided
    // by 10, for example 2.6 for a side of 26.
    paths += "Shape { id: s" + std::to_string(i) + "; " + box + "\n ShapePath { strokeColor: 'transparent'; strokeWidth: 0; " +
             "fillColor: '#ff6c6474'; scale: Qt.size(s" + std::to_string(i) + ".width / 10, s" + std::to_string(i) +
             ".height / 10)\n  PathSvg { path: '" + path + "' } } }\n";
  }
  std::vector<std::uint8_t> drawn[2];
  for (int k = 0; k < 2; ++k) {
    // Both documents get their closing brace here. The pixels are copied out before the next load
    // replaces the scene.
    auto root = scene->load((k == 0 ? triangles : paths) + "}\n");
    ASSERT_TRUE(root) << root.error();
    auto pixels = scene->render();
    ASSERT_TRUE(pixels) << pixels.error();
    drawn[k].assign(pixels->begin(), pixels->end());
  }
  // Two blank pictures would be equal as well, so the reference must first be shown to have drawn
  // something.
  EXPECT_GT(std::count_if(drawn[1].begin(), drawn[1].end(), [](std::uint8_t b) { return b != 0; }), 400);
  // Byte for byte, with no tolerance: edge smoothing has to agree too.
  EXPECT_TRUE(drawn[0] == drawn[1]);
}

// The press starts inside and is let go at x 90, past the right edge of a stepper 40 or 48 wide,
// so no click may come of it.
TEST_F(Card, AStepperPressReleasedOutsideRaisesNothing) {
  auto root = scene->load(
      "import QtQuick\nimport Velk\nItem { signal stepped()\n"
      "  ValueStepper { objectName: 'stepper'; height: 40; onClicked: parent.stepped() } }");
  ASSERT_TRUE(root) << root.error();
  QQuickItem* stepper = item("stepper");
  press(stepper, 20, 20);
  drag_to(stepper, 90, 20);
  release(stepper, 90, 20);
  EXPECT_EQ(signals_raised(), Strings{});
  // An ordinary click afterwards must raise exactly one signal, which shows that the abandoned
  // press left nothing behind and that the handler is connected.
  ASSERT_TRUE(scene->click("target|step"));
  EXPECT_EQ(signals_raised(), Strings{"stepped()"});
}

// The two step buttons share the same id and label, so the tree tells them apart by order alone:
// decrease, value, increase.
TEST_F(Card, TheStepPartsAccessibility) {
  ASSERT_TRUE(card(CHOICES, {{"stepper", true}}));
  std::vector<std::string> accessible;
  // Lines without a role are layout items that accessibility does not see, so the count below is
  // that of the parts with a role.
  for (const std::string& line : scene->tree())
    if (line.find("role=") != std::string::npos) accessible.push_back(line);
  ASSERT_EQ(accessible.size(), 3u);
  EXPECT_NE(accessible[0].find("role=button id=\"target|step\" label=\"step\""), std::string::npos) << accessible[0];
  // Just the start of the id is compared, and the label in a separate check, so what follows in
  // the id is left open.
  EXPECT_NE(accessible[1].find("\"step-value\" role=text id=\"t|w|20|s|"), std::string::npos) << accessible[1];
  EXPECT_NE(accessible[1].find("label=\"Low\""), std::string::npos) << accessible[1];
  EXPECT_NE(accessible[2].find("role=button id=\"target|step\" label=\"step\""), std::string::npos) << accessible[2];
  // The slider's bar and buttons.
  ASSERT_TRUE(card({{"kind", 1}, {"position", 0.5}}));
  int steps = 0, tracks = 0;
  for (const std::string& line : scene->tree()) {
    // The comparison adds 1 for a matching line and 0 otherwise. Counting, unlike a plain search,
    // also notices a button that appears twice.
    steps += line.find("role=button id=\"target|step\" label=\"step\"") != std::string::npos;
    tracks += line.find("role=button id=\"target|track\" label=\"track\"") != std::string::npos;
  }
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(tracks, 1);
}

}  // namespace
}  // namespace velk::markupui::setting_card_tests
