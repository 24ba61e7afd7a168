// The pause pages' list item: how its label column and card share the row,
// when the choices overflow into step buttons, its heights, the subtitle's
// threshold, the highlight by input mode, where clicks go (also while a
// confirmation blocks the item) and what it shows to navigation.
#include <gtest/gtest.h>

#include <QtGui/QFont>

#include <cmath>
#include <string>
#include <vector>

#include "card_fixture.hpp"
#include "markupui/qt_globals.hpp"
#include "markupui/text_measure.hpp"

namespace velk::markupui {
namespace {

using json = nlohmann::json;
using Strings = std::vector<std::string>;

// Loads the ListItem into a card scene and compares its widths, heights, colours, parts and
// signals with values worked out from font size 20, the row's width and measured texts.
// list_item() fills in the properties a test leaves out, loads the item and keeps it in root,
// which v() and flag() read; width_of() borrows the font of a live item, so it needs a load first
// too. Metrics such as touch and input mode are set before a load or changed under a loaded item.
// This title is wider than 42 % of both a 600 and a 1000 row, which the label tests depend on.
constexpr const char* LONG_TITLE = "Screen shake strength while a bomb or a spell card is going off";

// root is null until the first list_item() call and then points to the item loaded last.
class Item : public testing::CardScene {
 protected:
  // A list item of W × H at font size 20, its row across the whole item.
  QQuickItem* list_item(const json& record, QVariantMap props = {}) {
    // Read first because the row's width follows it: a test that passes width 600 gets a row of
    // 600 as well, unless it gives its own row_width.
    const QVariant w = props.value("width", 1000);
    props.insert("width", w);
    props.insert("row_width", props.value("row_width", w));
    // value() keeps what the test passed and supplies the default otherwise.
    props.insert("height", props.value("height", 48));
    props.insert("font_size", props.value("font_size", 20));
    props.insert("subtitle_font_size", props.value("subtitle_font_size", 14));
    root = load("ListItem", "card", record, props);
    return root;
  }
  double width_of(const std::string& text, const char* font_of) const {
    // At the text's own size (18.6 for the captions: fractional, not rounded).
    QQuickItem* probe = item(font_of);
    // Using the probe's own font and size makes the result equal to the item's width exactly, so
    // the tests compare without a tolerance.
    return text_natural_width(QString::fromStdString(text), probe->property("font").value<QFont>(),
                              probe->property("pixel_size").toDouble());
  }
  double v(const char* property) const { return number(root, property); }
  bool flag(const char* property) const { return root->property(property).toBool(); }
  QQuickItem* root = nullptr;
};

TEST_F(Item, TheLabelColumnTakesTheTitleItsWidestRunOr42PerCent) {
  const std::string run = "Screen shake strength while a bomb";  // wider than 42 % of 600
  struct Case {
    const char* name;
    json kind;
    std::string title;
    std::vector<std::string> runs;
    double row_width;
    const char* expect;  // "42", "title", "run", "rest"
  };
  // For kinds 0 and 1 the column takes the title's width, but no more than the larger of the
  // widest run and 42 % of the row. In the row of 100 the run is wider than the title, so the
  // title's width is enough. The other kinds get the row less one font size, 1000 - 20 = 980.
  const Case cases[] = {
      {"a long title of short runs", 0, LONG_TITLE, {"Screen shake", "strength while a", "bomb or a spell card"}, 1000, "42"},
      {"a title narrower than 42 %", 0, "Volume", {"Volume"}, 1000, "title"},
      {"no runs", 1, LONG_TITLE, {}, 1000, "42"},
      {"a run wider than 42 %", 0, LONG_TITLE, {run, "or a spell card is going off"}, 600, "run"},
      {"a run wider than the title", 1, "Volume", {"Volume Volume Volume"}, 100, "title"},
      {"a page", 2, LONG_TITLE, {"Screen shake"}, 1000, "rest"},
      {"a confirm", 3, LONG_TITLE, {"Screen shake"}, 1000, "rest"},
      {"an action", 4, "Quit", {}, 1000, "rest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(list_item({{"kind", c.kind}, {"label", c.title}, {"label_phrases", c.runs}},
                          {{"width", c.row_width}}));
    const double title = width_of(c.title, "title-probe");
    // Without runs this stays 0, and 42 % is then the limit.
    double runs = 0;
    for (const std::string& r : c.runs) runs = std::max(runs, width_of(r, "title-probe"));
    const std::string e = c.expect;
    // The 42 % is rounded to single precision because the comparison is exact and the item's value
    // is single too.
    const double want = e == "42" ? static_cast<float>(0.42 * c.row_width) : e == "title" ? title
                        : e == "run" ? runs : c.row_width - 20;
    EXPECT_EQ(v("label_width"), want);
    // These checks prove the case is what its name says: with another font the texts could fall on
    // the other side of 42 % and test nothing.
    if (e == "42") {
      EXPECT_LT(runs, 0.42 * c.row_width);
      EXPECT_GT(title, 0.42 * c.row_width);
    }
    // Here the widest run has to lie between 42 % of the row and the whole title.
    if (e == "run") {
      EXPECT_GT(runs, 0.42 * c.row_width);
      EXPECT_LT(runs, title);
    }
    EXPECT_EQ(item("label-block")->width(), want);
    EXPECT_EQ(item("label-column")->x(), 0);
    // Kinds 0 and 1 show the card, 2 the chevron, others the label only.
    const double kind = c.kind.get<double>();
    EXPECT_EQ(loaded("card-slot") != nullptr, kind < 2);
    EXPECT_EQ(loaded("chevron-slot") != nullptr, kind == 2);
    // A confirm has its own label colour even when it is not lit; the other kinds share one.
    EXPECT_EQ(color(item("label-block")), kind == 3 ? "#ffecc0c3" : "#ffc4bccb");
  }
}

TEST_F(Item, ASlidersCardTakesAtMost58PerCent) {
  struct Case {
    const char* title;
    double card;  // its width in a row of 1000 at F 20; 0: W − label − 0.6 × F
  };
  // The card takes the smaller of 58 % and what the label leaves. Beside "Volume" that is 580; the
  // long title holds 420, which leaves 1000 - 420 - 12 = 568.
  for (const Case& c : {Case{"Volume", 580}, Case{LONG_TITLE, 0}}) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(list_item({{"kind", 1}, {"label", c.title}, {"position", 0.5}}));
    const double want = c.card > 0 ? c.card : static_cast<float>(1000 - v("label_width") - 12);
    EXPECT_EQ(v("card_width"), want);
    QQuickItem* card = loaded("card-slot");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), want);
    EXPECT_EQ(card->x(), 1000 - want) << "at the row's end";
    // The card keeps 2 free above and below, so 44 of the item's 48 remain.
    EXPECT_EQ(card->y(), 2);
    EXPECT_EQ(card->height(), 44);
    EXPECT_FALSE(flag("choices_overflow")) << "never for a slider";
    EXPECT_EQ(card->property("align_end").toBool(), true);
  }
}

TEST_F(Item, ChoicesOverflowOnlyPastTheCardsWidth) {
  const json record = {{"kind", 0}, {"label", "Shot"}, {"label_phrases", {"Shot"}},
                       {"choices", {"Wide", "Homing", "Needle", "Spread", "Laser"}}, {"selected", 0}};
  // This first load is there to be measured: width_of() needs its probes before the row widths
  // below can be worked out.
  ASSERT_TRUE(list_item(record));
  double captions = 0;
  for (const char* c : {"Wide", "Homing", "Needle", "Spread", "Laser"}) captions += width_of(c, "caption");
  // Five choices have four gaps, each 1.2 × 20 = 24.
  captions += 4 * 24;  // 1.2 × F between neighbours
  EXPECT_EQ(v("choices_width"), captions);
  const double title = width_of("Shot", "title-probe");
  struct Case {
    double row_width;
    bool overflow;
  };
  // The card gets W − title − F: exactly the captions' row, then a pixel less.
  for (const Case& c : {Case{captions + title + 20, false}, Case{captions + title + 19, true}}) {
    SCOPED_TRACE(c.row_width);
    ASSERT_TRUE(list_item(record, {{"width", c.row_width}}));
    EXPECT_EQ(v("label_width"), title);
    EXPECT_EQ(v("card_width"), static_cast<float>(c.row_width - title - 20));
    // A card exactly as wide as the captions still shows them all; one pixel less brings the step
    // buttons.
    EXPECT_EQ(flag("choices_overflow"), c.overflow);
    QQuickItem* card = loaded("card-slot");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->property("stepper").toBool(), c.overflow);
    // The two forms exclude each other: either the stepper's value is in the scene or the single
    // choices are.
    EXPECT_EQ(scene->find("step-value") != nullptr, c.overflow);
    EXPECT_EQ(scene->find("choice-0") != nullptr, !c.overflow);
  }
}

TEST_F(Item, HeightsFromTheRowTheMinimumAndTheWish) {
  struct Case {
    bool touch;
    double min_height, wanted, height;
    double floor;  // 0: the row's own preferred height
    double full;
  };
  ASSERT_TRUE(list_item({{"kind", 0}, {"label", "Volume"}}));
  // The 4 are the 2 above and the 2 below the label.
  const double row = 4 + item("label-block")->property("natural_height").toDouble();
  // Were the row 48 or taller by itself, the touch cases could not show that the target of 48 sets
  // the height.
  ASSERT_LT(row, 48);
  // The floor is the largest of min_height, the row's own height and, with touch, 48; the full
  // height is the larger of the floor and the wish. With touch, a minimum of 30 and a wish of 60
  // give a floor of 48 and a full height of 60. The item's height is 48 throughout and does not
  // enter into it.
  const Case cases[] = {
      {true, 30, 0, 48, 48, 48},
      {true, 30, 60, 48, 48, 60},
      {false, 30, 0, 48, std::max(30.0, row), std::max(30.0, row)},
      {false, 0, 20, 48, row, std::max(20.0, row)},
      {true, 100, 0, 48, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "touch " << c.touch << " min " << c.min_height << " wanted " << c.wanted);
    metrics({{"touch", c.touch}});
    ASSERT_TRUE(list_item({{"kind", 0}, {"label", "Volume"}},
                          {{"min_height", c.min_height}, {"wanted_height", c.wanted}}));
    EXPECT_EQ(v("floor_height"), c.floor);
    EXPECT_EQ(v("full_height"), c.full);
    // The implicit height is what a layout asks for, so it must carry the wish and not just the
    // floor.
    EXPECT_EQ(root->implicitHeight(), c.full);
  }
  // A title wrapped over two lines in its column makes the row taller.
  ASSERT_TRUE(list_item({{"kind", 2}, {"label", LONG_TITLE}}, {{"width", 200}}));
  // At 200 wide the label has 180, far less than the long title needs on one line.
  EXPECT_GT(v("floor_height"), row);
}

TEST_F(Item, TheSubtitleShowsFrom2Point8TimesTheFontSize) {
  const double at = 2.8 * 20;
  struct Case {
    const char* subtitle;
    double wanted, font_size;
    bool shown;
  };
  // The limit is 56 at font size 20 and is inclusive: 56 shows the subtitle and the next smaller
  // double does not. An empty subtitle stays hidden at any of the heights tried, and at font size
  // 0 the limit is 0, which a wish of 0 reaches.
  const Case cases[] = {
      {"Slot 2, stage 3", at, 20, true},
      {"Slot 2, stage 3", std::nextafter(at, 0.0), 20, false},
      {"", 1000, 20, false},
      {"Slot 2, stage 3", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.wanted << " at F " << c.font_size);
    ASSERT_TRUE(list_item({{"kind", 2}, {"label", "Load"}, {"subtitle", c.subtitle}},
                          {{"wanted_height", c.wanted}, {"font_size", c.font_size}, {"height", 80}}));
    EXPECT_EQ(flag("show_subtitle"), c.shown);
    // A subtitle that is not shown is absent from the scene, not merely flagged as hidden.
    EXPECT_EQ(scene->find("subtitle-line") != nullptr, c.shown);
  }
  // Loaded again because the last case ran at font size 0, which would leave no sizes to check.
  ASSERT_TRUE(list_item({{"kind", 2}, {"label", "Load"}, {"subtitle", "Slot 2, stage 3"}},
                        {{"wanted_height", 80}, {"height", 80}}));
  QQuickItem* line = item("subtitle-line");
  EXPECT_EQ(line->x(), 24) << "inset 1.2 × F";
  EXPECT_EQ(color(line), "#ffcac2d1");
  EXPECT_EQ(number(line, "font_size"), 14);
  // The label and the subtitle are centred together in the column.
  QQuickItem* label = item("label-block");
  const double total = label->height() + item("subtitle")->height();
  // 76 is the height of 80 less the 2 at top and bottom; half of what the two texts leave goes
  // above the label.
  EXPECT_EQ(label->y(), (76 - total) / 2);
  EXPECT_EQ(item("subtitle")->y(), label->y() + label->height());
}

TEST_F(Item, HighlightByFocusHoverAndTouchPress) {
  const json record = {{"kind", 2}, {"label", "Settings"}};
  // The current item stays lit while blocked, but without its background and ring.
  ASSERT_TRUE(list_item(record, {{"current", true}, {"blocked", true}}));
  // Fully transparent: the background item exists but shows nothing.
  EXPECT_EQ(color(item("focus-background")), "#00000000");
  EXPECT_EQ(scene->find("focus-ring"), nullptr);
  EXPECT_EQ(color(item("label-block")), "#fffcfcfc");
  // Hover lights the item in pointer mode only; a press shows only in touch mode.
  struct Case {
    int input_mode;
    bool lit;
    const char* pressed;
  };
  // In mode 1 the hover colour stays while pressed; in mode 2 the press brings a colour of its
  // own; in mode 0 neither does anything.
  for (const Case& c : {Case{0, false, "#00000000"}, Case{1, true, "#ff2c181b"}, Case{2, false, "#ff3a2226"}}) {
    SCOPED_TRACE(c.input_mode);
    metrics({{"input_mode", c.input_mode}});
    ASSERT_TRUE(list_item(record));
    QQuickItem* target = item("target|item|0");
    // The middle of the 1000 by 48 item.
    hover(target, 500, 24);
    EXPECT_EQ(flag("highlighted"), c.lit);
    EXPECT_EQ(color(item("label-block")), c.lit ? "#fffcfcfc" : "#ffc4bccb");
    EXPECT_EQ(color(item("focus-background")), c.lit ? "#ff2c181b" : "#00000000");
    press(target, 500, 24);
    EXPECT_EQ(color(item("focus-background")), c.pressed);
    // Ends the press so that no held button carries over into the next mode.
    release(target, 500, 24);
  }
  // An accented item is lit with its ring whatever the pointer does.
  metrics({{"input_mode", 0}});
  // The item is neither current nor hovered here, so the accent alone must account for the
  // background and the ring.
  ASSERT_TRUE(list_item(record, {{"accent", true}, {"gradient", true}}));
  EXPECT_EQ(color(item("focus-background")), "#ff2c181b");
  EXPECT_NE(scene->find("focus-ring"), nullptr);
}

TEST_F(Item, ClicksOnTheCardRaiseItsEventNotActivated) {
  metrics({{"input_mode", 1}, {"touch", true}});
  ASSERT_TRUE(list_item({{"kind", 0}, {"label", "Shot"}, {"choices", {"Wide", "Homing"}}, {"selected", 0}}));
  ASSERT_TRUE(scene->click("target|choice|Homing"));
  // One entry means that the click on the choice did not also activate the item underneath it; 1
  // is the index of Homing.
  EXPECT_EQ(signals_raised(), Strings{"choose(1)"});
  press(item("target|item|0"), 10, 24);  // on the label
  release(item("target|item|0"), 10, 24);
  EXPECT_EQ(signals_raised(), (Strings{"choose(1)", "activated()"}));

  ASSERT_TRUE(list_item({{"kind", 1}, {"label", "Volume"}, {"position", 0.5}}));
  ASSERT_TRUE(scene->click("slider-decrease"));
  EXPECT_TRUE(flag("highlighted")) << "lit under its step button";
  QQuickItem* bar = item("target|track");
  // A quarter of the bar's own width, so the fraction is 0.25 whatever width the bar has.
  press(bar, bar->width() / 4, 10);
  release(bar, bar->width() / 4, 10);
  // The new load began with an empty signal list, so the two entries of the first item are not
  // counted.
  ASSERT_EQ(signals_raised().size(), 2u);
  EXPECT_EQ(signals_raised()[0], "step(-1)");
  EXPECT_EQ(signals_raised()[1], "set_fraction(0.25)");
  // Large targets give the slider its step buttons; without them it has none.
  metrics({{"touch", false}});
  // Changed under the loaded slider: the buttons go without a new load.
  EXPECT_EQ(scene->find("slider-decrease"), nullptr);
}

TEST_F(Item, TheBlockerSwallowsClicksAndHoverOverTheWholeItem) {
  metrics({{"input_mode", 1}});
  ASSERT_TRUE(list_item({{"kind", 0}, {"label", "Shot"}, {"choices", {"Wide", "Homing"}}, {"selected", 0}},
                        {{"blocked", true}}));
  QQuickItem* blocker = item("item-blocker");
  // The blocker has to match the item's 1000 by 48; a strip left free would let clicks through
  // there.
  EXPECT_EQ(blocker->width(), 1000);
  EXPECT_EQ(blocker->height(), 48);
  QQuickItem* target = item("target|item|0");
  hover(target, 990, 24);  // over the end-aligned choices too
  EXPECT_FALSE(target->property("containsMouse").toBool());
  EXPECT_FALSE(flag("highlighted"));
  ASSERT_TRUE(scene->click("target|choice|Homing"));
  ASSERT_TRUE(scene->click("target|item|0"));
  // The clicks above do succeed as input; the empty list is what shows that they reached neither
  // the choice nor the item.
  EXPECT_EQ(signals_raised(), Strings{});
  // Once the question is answered both reach the item again.
  root->setProperty("blocked", false);
  ASSERT_TRUE(scene->click("target|choice|Homing"));
  press(target, 10, 24);
  release(target, 10, 24);
  EXPECT_EQ(signals_raised(), (Strings{"choose(1)", "activated()"}));
  EXPECT_TRUE(flag("highlighted"));
  // The card's own controls hand the hover on: the item stays lit over them.
  hover(target, 500, 24);
  // The point is relative to the choice, which lies above the item's own target; that target must
  // still report the mouse as inside.
  hover(item("target|choice|Homing"), 5, 5);
  EXPECT_TRUE(target->property("containsMouse").toBool());
  EXPECT_TRUE(flag("highlighted"));
}

TEST_F(Item, NavigationIdsAndAccessibleTexts) {
  const json record = {{"kind", 0}, {"label", "Shot type"}, {"label_phrases", {"Shot", "type"}},
                       {"choices", {"Wide", "Homing"}}, {"selected", 0}};
  // Blocked on purpose of the count below: the blocker is in the scene but must not add a line
  // with a role.
  ASSERT_TRUE(list_item(record, {{"number", 3}, {"blocked", true}}));
  EXPECT_NE(scene->find("target|item|3"), nullptr);
  std::vector<std::string> roles;
  for (const std::string& line : scene->tree())
    if (line.find("role=") != std::string::npos) roles.push_back(line);
  // The lines are compared in the tree's order: measuring texts first, then the item's button, its
  // label and the choices. Both halves of a pair must occur in the line; the second one skips the
  // part of a text's id that is not checked, and an empty one matches any line.
  const std::vector<std::pair<const char*, const char*>> want = {
      {"\"title-probe\" role=text label=\"Shot type\"", ""},
      {"\"title-run\" role=text label=\"Shot\"", ""},
      {"\"title-run\" role=text label=\"type\"", ""},
      {"\"caption\" role=text label=\"Wide\"", ""},
      {"\"caption\" role=text label=\"Homing\"", ""},
      {"\"item-target\" role=button id=\"target|item|3\" label=\"Shot type\"", ""},
      {"\"label-block\" role=text id=\"t|w|20|s|", "label=\"Shot type\""},
      {"role=button id=\"target|choice|Wide\" label=\"choice|Wide\"", ""},
      {"\"choice-text\" role=text id=\"t|n|18.6|s|", "label=\"Wide\""},
      {"role=button id=\"target|choice|Homing\" label=\"choice|Homing\"", ""},
      {"\"choice-text\" role=text id=\"t|n|18.6|s|", "label=\"Homing\""},
  };
  // Equal sizes are also what makes roles[i] valid in the loop.
  ASSERT_EQ(roles.size(), want.size()) << "the blocker is not listed";
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NE(roles[i].find(want[i].first), std::string::npos) << roles[i];
    EXPECT_NE(roles[i].find(want[i].second), std::string::npos) << roles[i];
  }
  // Captions are measured at 0.93 × F taken in single precision, as the card's texts.
  QQuickItem* caption = item("caption");
  // 18.6 as a float widened to double is not the double 18.6, so the expected value needs the same
  // round trip for an exact match.
  EXPECT_EQ(number(caption, "font_size"), static_cast<double>(static_cast<float>(0.93 * 20)));
  EXPECT_EQ(number(item("title-run"), "font_size"), 20);
  EXPECT_EQ(number(loaded("card-slot"), "font_size"), static_cast<double>(static_cast<float>(0.93 * 20)));
  // The measuring texts are never drawn, although the tree lists them.
  EXPECT_FALSE(item("probe-layer")->isVisible());

  ASSERT_TRUE(list_item({{"kind", 4}, {"label", "Quit"}}));
  // Without a number the item's id ends in 0.
  EXPECT_NE(scene->find("target|item|0"), nullptr);
}

TEST_F(Item, TheChevronBoxIsExactlyTheFontSizeWide) {
  ASSERT_TRUE(list_item({{"kind", 2}, {"label", "Controls"}}, {{"width", 700}}));
  QQuickItem* chevron = item("item-chevron");
  EXPECT_EQ(chevron->width(), 20);
  // The box ends at the row's end: 700 - 20 = 680.
  EXPECT_EQ(chevron->x(), 680);
  EXPECT_EQ(chevron->y(), 2);
  EXPECT_EQ(chevron->height(), 44);
  // The glyph is smaller than its box, 0.85 × 20 = 17, so the alignment to the right decides where
  // it stands.
  EXPECT_EQ(number(chevron, "font_size"), 17);
  EXPECT_EQ(color(chevron), "#ff9a93a6");
  EXPECT_EQ(chevron->property("horizontalAlignment").toInt(), Qt::AlignRight);
  // Another kind drops the chevron and brings the card, and back.
  set_record("card", {{"kind", 1}, {"label", "Controls"}, {"position", 0.5}});
  // The slots follow the record on the live item: kind 1 swaps the chevron for the card, and kind
  // 3 below leaves both empty.
  EXPECT_EQ(loaded("chevron-slot"), nullptr);
  EXPECT_NE(loaded("card-slot"), nullptr);
  set_record("card", {{"kind", 3}, {"label", "Controls"}});
  EXPECT_EQ(loaded("chevron-slot"), nullptr);
  EXPECT_EQ(loaded("card-slot"), nullptr);
}

}  // namespace
}  // namespace velk::markupui
