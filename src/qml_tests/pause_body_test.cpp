// The pause page's two bodies inside the real pause view, over what the card
// bridge writes: the column's gaps, spacers and parts by mode, compactness
// and confirmation; its heights and dimming; the cards' positions, ids,
// focus, edits and hover reports; the narrow body standing on the safe
// area's foot; the row block of the play-area layout; the confirmation's
// answers and the answer it reports; the order in which both bodies offer
// their targets; and the two confirmation fixtures.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtQuick/QQuickItem>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "markupui/card.hpp"
#include "portmenu/menu_layout.hpp"
#include "pause_scene.hpp"
#include "qml_fixture.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/qml_scene.hpp"
#include "velk/testing/recording_menu_globals.hpp"

namespace velk::markupui {
namespace {

using velk::testing::QmlScene;
using velk::testing::RecordingMenuGlobals;

// The card bridge's pause frames for a window of w × h (touch: the narrow
// layout where the window is wide enough), retry and quit offered.
struct BridgeFrames {
  // Members are built in the order they are declared, so the recorder has to stand above the
  // bridge, whose initialiser already takes it. What the bridge writes ends up in this recorder,
  // and `json` dumps it from there.
  RecordingMenuGlobals recording;
  std::unique_ptr<CardBridge> bridge = CardBridge::create(recording);
  MenuModel model = MenuModel::create(Settings::defaults_with_sources(), false);
  portmenu::MenuContext ctx;
  FrameGeometry geometry;
  HostWindowRecord host;
  // The first frame comes from `sync` at the end. The retry and quit flag and the whole geometry
  // must be filled in before it, because `sync` hands both to the bridge as they stand at that
  // moment.
  BridgeFrames(std::uint32_t w, std::uint32_t h, bool touch) {
    ctx.retry_quit_offered = true;
    geometry.width = w;
    geometry.height = h;
    geometry.layout = portmenu::compute_menu_frame_layout(w, h, {}, 1.0f, touch, false);
    bridge->reset();
    sync();
  }
  void sync() { bridge->sync(ctx, model, geometry, {}, host); }
  // A click on the quit card, as the markup reports it, and the next frame.
  void ask_quit() {
    // The activation index is the item's place in the model's current id list, so it is looked up
    // and not written as a number. Without a quit entry nothing is raised, and the call only syncs
    // another frame.
    const std::vector<QuickItem> ids = quick_item_ids(model);
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == QuickItem::Quit) recording.raise(Global::PauseBridge, "activate", {static_cast<std::int32_t>(i)});
    sync();
  }
  // The recorder's window is given the frame's own size at scale 1 before the dump, so that the
  // globals loaded into a scene describe the same window as the bridge's geometry.
  nlohmann::json json() {
    recording.set_window_scale(1);
    recording.resize_window(static_cast<float>(geometry.width), static_cast<float>(geometry.height));
    return velk::testing::globals_json(recording);
  }
};

// A card row as the bridge writes it: a page card (no setting card of its own).
Record card(const std::string& label) {
  // A value is found again only under the exact type it was stored with, which is why numbers are
  // spelled as `std::int32_t` or `float` and texts as `std::string`.
  return Record{}
      .with("label", label)
      .with("label_phrases", std::vector<std::string>{label})
      .with("subtitle", std::string())
      .with("choices", std::vector<std::string>{})
      .with("slider_text", std::string())
      .with("slider_note", std::string())
      .with("kind", std::int32_t{2})
      .with("selected", std::int32_t{-1})
      .with("position", 0.0f);
}
// Labels count from 1 within their own list, so `cards(2, "End")` gives "End 1" and "End 2"
// whatever number the cards get on the page. With n = 0 the list is empty, which is how the tests
// take a group's cards away.
std::vector<Record> cards(int n, const std::string& prefix) {
  std::vector<Record> out;
  for (int i = 1; i <= n; ++i) out.push_back(card(prefix + " " + std::to_string(i)));
  return out;
}

class Bodies : public ::testing::Test {
 protected:
  // A fatal failure inside `start` counts against the test, so gtest then skips the test body and
  // no test runs on a half-built scene.
  void SetUp() override { start(1920, 1080, false); }
  // The pause view in a window of w × h over the bridge's first frame.
  void start(std::uint32_t w, std::uint32_t h, bool touch) {
    // The view pointer belongs to the old scene, so it is cleared before that scene goes. It stays
    // null if a step below fails, and `v` answers −1 for a null item.
    view = nullptr;
    scene.reset();
    auto s = QmlScene::create({w, h, 1, testing::shared_device()});
    ASSERT_TRUE(s) << s.error();
    scene = std::move(*s);
    // The bridge is needed only for its dump: the frames object dies with this function, and the
    // tests then change the scene's globals directly, with no bridge behind them to write anything
    // back.
    BridgeFrames frames(w, h, touch);
    // The globals go in before the view is loaded, so that its bindings find a complete bridge
    // frame from their first evaluation.
    ASSERT_TRUE(scene->set_globals(frames.json()));
    const Prop g = scene->globals().property(Global::PauseBridge, "geometry");
    // A single record travels as a list of one, so the geometry is unpacked from a vector. A
    // different size means that the dump was not taken over as expected.
    const auto* records = std::get_if<std::vector<Record>>(&g);
    ASSERT_TRUE(records && records->size() == 1);
    base_geometry = records->front();
    auto root = scene->load("PauseView");
    ASSERT_TRUE(root) << root.error();
    view = *root;
  }
  // Every call starts from the first frame's record, and the result is not kept here, so changes
  // do not add up: a field set by one call is back at its first value in the next unless it is
  // named again. That is why the row block tests repeat the mode and the content top.
  void set_geometry(const std::map<std::string, float>& changes) {
    scene->globals().set_record(Global::PauseBridge, "geometry", testing::geometry_with(base_geometry, changes));
  }
  // Reads the first frame's value and not what `set_geometry` wrote later; for what holds now, ask
  // the view through `view_v`. A field that is missing or not a float reads as 0.
  float geometry(const char* name) const {
    const Prop* p = base_geometry.find(name);
    if (const auto* f = p ? std::get_if<float>(p) : nullptr) return *f;
    return 0;
  }
  // The value's type is part of what is written, so callers spell out `std::int32_t{…}` or
  // `std::string(…)` and do not leave it to a literal.
  void set(Global g, const char* name, Prop value) { scene->globals().set_property(g, name, std::move(value)); }
  void confirm(int open) { set(Global::PauseBridge, "confirm_open", std::int32_t{open}); }
  void lists(int quick, int end) {
    scene->globals().reset_list(Global::PauseBridge, "rows_main", cards(quick, "Quick"));
    scene->globals().reset_list(Global::PauseBridge, "rows_actions", cards(end, "End"));
  }
  // The label of one of the bridge's single cards.
  std::string card_label(const char* name) {
    // The bridge's wording is read back, not repeated in the tests, so a changed text does not
    // break them. A missing or empty label is a failure here, because an empty one would make the
    // comparisons built on it say little.
    const Prop p = scene->globals().property(Global::PauseBridge, name);
    const auto* r = std::get_if<std::vector<Record>>(&p);
    const Prop* label = r && r->size() == 1 ? r->front().find("label") : nullptr;
    const auto* text = label ? std::get_if<std::string>(label) : nullptr;
    EXPECT_TRUE(text && !text->empty()) << name;
    return text ? *text : std::string();
  }
  // −99 stands for a property that is absent or of another type. It must differ from −1, which the
  // bridge properties use for "none" and which the tests expect.
  std::int32_t bridge_int(const char* name) {
    const Prop p = scene->globals().property(Global::PauseBridge, name);
    return std::holds_alternative<std::int32_t>(p) ? std::get<std::int32_t>(p) : -99;
  }
  // The instance in a slot (a Loader found by name), or null.
  QQuickItem* slot(const char* loader) {
    // A Loader can be in the scene with nothing loaded, so null covers both an unknown name and an
    // empty slot. The tests of which parts are present rest on the second.
    QQuickItem* l = scene->find(loader);
    return l ? l->property("item").value<QQuickItem*>() : nullptr;
  }
  // Both layouts are served by the same helpers: the column body is tried first, then the narrow
  // one. Tests ask again after a change of layout and do not keep the old pointer.
  QQuickItem* body() {
    QQuickItem* b = slot("body-slot");
    return b ? b : slot("body-alt-slot");
  }
  QQuickItem* item(const char* id) {
    // A missing item is reported but does not stop the test, so callers may get null. Where an
    // item is meant to be absent, use `scene->find` or `slot`, as this one would report its
    // absence as a failure.
    QQuickItem* i = scene->find(id);
    EXPECT_NE(i, nullptr) << id;
    return i;
  }
  // The card whose target has the id.
  QQuickItem* card_of(const std::string& id) {
    QQuickItem* i = item(id.c_str());
    while (i && !i->property("place").isValid()) i = i->parentItem();
    // The climb starts at the clickable target and stops at the first ancestor that has a `place`
    // property; Qt gives an invalid variant for a property that an object lacks. Null here means
    // that the target has no card around it.
    EXPECT_NE(i, nullptr) << id;
    return i;
  }
  // Null gives −1, but a misspelt property gives 0, since an invalid variant converts to 0. An
  // expectation of 0 therefore needs care with the name.
  double v(QQuickItem* i, const char* property) { return i ? i->property(property).toDouble() : -1; }
  double view_v(const char* property) { return v(view, property); }
  // Where an item stands in the body's column.
  double top_in_body(QQuickItem* i) { return i ? i->mapToItem(body(), QPointF(0, 0)).y() : -1; }
  // The lines of the scene's tree from the body's own line down, its depth taken away.
  std::vector<std::string> body_tree() {
    std::vector<std::string> out;
    // `npos` means that the body has not been met yet; afterwards this is the indent of the body's
    // own line.
    std::size_t depth = std::string::npos;
    for (const std::string& line : scene->tree()) {
      const std::size_t indent = line.find_first_not_of(' ');
      if (depth == std::string::npos) {
        // The closing quote is part of the search, so "pause-body" does not match inside
        // "pause-body-alt" or inside the name of a slot.
        if (line.find("\"pause-body\"") != std::string::npos || line.find("\"pause-body-alt\"") != std::string::npos)
          depth = indent;
        continue;
      }
      // The indent shows the nesting, so the first line that is no deeper than the body ends it.
      // With the body at indent 4, a line at 6 is kept and loses four spaces, and the next line at
      // 4 stops the walk.
      if (indent <= depth) break;
      out.push_back(line.substr(depth));
    }
    return out;
  }
  // The targets the body offers, "id label" in tree order.
  std::vector<std::string> body_targets() {
    std::vector<std::string> out;
    for (const std::string& line : body_tree()) {
      // Only lines with the button role count, so texts and plain containers drop out and the
      // order left is the one in which the tree offers the targets.
      if (line.find("role=button") == std::string::npos) continue;
      const std::size_t id = line.find("id=\"");
      const std::size_t label = line.find("label=\"");
      if (id == std::string::npos || label == std::string::npos) continue;
      // 4 and 7 are the lengths of the two markers with their opening quotes, so each value runs
      // from there to the next quote. A line with id "target|item|1" and label "Quick 1" becomes
      // `target|item|1 Quick 1`.
      const std::size_t id_end = line.find('"', id + 4), label_end = line.find('"', label + 7);
      out.push_back(line.substr(id + 4, id_end - id - 4) + " " + line.substr(label + 7, label_end - label - 7));
    }
    return out;
  }

  std::unique_ptr<QmlScene> scene;
  // The geometry of the scene's first frame, replaced only by `start`; `set_geometry` builds on it
  // and `geometry` reads it.
  Record base_geometry;
  QQuickItem* view = nullptr;
};

// --- PauseBody ---

TEST_F(Bodies, GapsAndSpacersByModeAndCompactness) {
  struct Case {
    int mode;
    float usable;  // safe bottom − content top
    bool compact;
    double gap_above, gap_below, spacer_above, spacer_below;
  };
  // Compact halves the first row's lengths: 14, 10, 22 and 10 become 7, 5, 11 and 5. The last row
  // has the same usable height as the second, yet over the play area it is not compact and has
  // lengths of its own.
  const Case cases[] = {
      {0, 1080, false, 14, 10, 22, 10},
      {0, 600, true, 7, 5, 11, 5},
      {1, 600, false, 10, 6, 14, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " usable " << c.usable);
    lists(2, 2);
    // With the content top at 0 the safe bottom is itself the usable height, so the table's figure
    // can be written directly.
    set_geometry({{"mode", static_cast<float>(c.mode)}, {"content_top", 0}, {"safe_bottom", c.usable}});
    ASSERT_EQ(view->property("compact").toBool(), c.compact);
    QQuickItem* b = body();
    ASSERT_TRUE(b);
    // The resume card's height is measured and not written down, so the checks below pin the
    // lengths between the parts without depending on the card's size.
    const double resume = v(item("resume-fade"), "height");
    EXPECT_EQ(top_in_body(item("gap-above-line")), resume);
    EXPECT_EQ(v(item("gap-above-line"), "height"), c.gap_above);
    EXPECT_EQ(top_in_body(item("line-holder")), resume + c.gap_above);
    // The 1 is the rule's thickness. In the first case the rule stands 14 below the resume card,
    // the lower gap starts at 15 and the quick cards at 14 + 1 + 10 = 25.
    EXPECT_EQ(top_in_body(item("gap-below-line")), resume + c.gap_above + 1);
    EXPECT_EQ(v(item("gap-below-line"), "height"), c.gap_below);
    QQuickItem* quick = slot("quick-group-slot");
    ASSERT_TRUE(quick);
    EXPECT_EQ(top_in_body(quick), resume + c.gap_above + 1 + c.gap_below);
    // The height the group really has is used here, not its implicit height, because the column
    // may lay it out taller or shorter than it would like.
    const double end_top = top_in_body(quick) + quick->height();
    EXPECT_EQ(top_in_body(item("spacer-above-end")), end_top);
    EXPECT_EQ(v(item("spacer-above-end"), "height"), c.spacer_above);
    EXPECT_EQ(top_in_body(item("end-line-holder")), end_top + c.spacer_above);
    EXPECT_EQ(top_in_body(item("spacer-below-end")), end_top + c.spacer_above + 1);
    EXPECT_EQ(v(item("spacer-below-end"), "height"), c.spacer_below);
    EXPECT_EQ(top_in_body(slot("end-group-slot")), end_top + c.spacer_above + 1 + c.spacer_below);

    // Without retry and quit the spacers and the second rule leave the column.
    const double least = v(b, "least_height"), preferred = v(b, "preferred_height");
    // The end group has to be measured now, while it still holds its two cards; the next call to
    // `lists` empties it.
    const double end_cards = slot("end-group-slot")->property("least_height").toDouble();
    const double end_preferred = slot("end-group-slot")->implicitHeight();
    // Beside the picture the cards share the column, so fewer cards may each grow.
    const double quick_preferred = quick->implicitHeight();
    lists(2, 0);
    // For the three cases this is 22 + 1 + 10 = 33, 11 + 1 + 5 = 17 and 14 + 1 + 6 = 21.
    const double dropped = c.spacer_above + 1 + c.spacer_below;
    const double quick_grown = slot("quick-group-slot")->implicitHeight() - quick_preferred;
    EXPECT_DOUBLE_EQ(least - v(b, "least_height"), dropped + end_cards);
    // The least height falls by the whole of what was removed. The preferred height falls by less
    // where the remaining quick cards ask for more room, so their growth is taken off the expected
    // difference.
    EXPECT_DOUBLE_EQ(preferred - v(b, "preferred_height"), dropped + end_preferred - quick_grown);
    if (c.mode == 0 && !c.compact) {
      EXPECT_EQ(dropped, 33);
    }
  }
}

TEST_F(Bodies, PartsFollowTheirConditions) {
  std::string long_question;
  // The sentence is 46 characters long, so the question has 3680, enough for the view to call the
  // confirmation crowded. The assertion in the loop checks that it does.
  for (int i = 0; i < 80; ++i) long_question += "Quit the run and go back to the title screen? ";
  struct Case {
    const char* what;
    int mode, end, open;
    bool crowd;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  // With no end cards the end group's slot stays loaded and only the spacers and the second rule
  // go. A crowded question also drops the quick cards and everything down to the second rule, but
  // keeps the lower spacer that stands above it.
  const Case cases[] = {
      {"retry and quit offered", 0, 2, 0, false,
       {"quick-group-slot", "spacer-above-end-slot", "end-line-slot", "spacer-below-end-slot", "end-group-slot"},
       {"confirm-slot", "row-block-slot"}},
      {"no retry or quit", 0, 0, 0, false, {"quick-group-slot", "end-group-slot"},
       {"spacer-above-end-slot", "end-line-slot", "spacer-below-end-slot", "confirm-slot", "row-block-slot"}},
      {"confirming", 0, 2, 1, false,
       {"quick-group-slot", "spacer-above-end-slot", "end-line-slot", "spacer-below-end-slot", "confirm-slot"},
       {"end-group-slot", "row-block-slot"}},
      {"any non-zero confirm_open", 0, 2, 2, false, {"quick-group-slot", "confirm-slot"}, {"end-group-slot"}},
      {"a crowded confirmation", 0, 2, 1, true, {"spacer-below-end-slot", "confirm-slot"},
       {"quick-group-slot", "spacer-above-end-slot", "end-line-slot", "end-group-slot"}},
      {"over the play area", 1, 2, 0, false, {"quick-group-slot", "end-group-slot", "row-block-slot"},
       {"confirm-slot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lists(3, c.end);
    set(Global::PauseBridge, "ask", c.crowd ? long_question : std::string("Quit?"));
    set_geometry({{"mode", static_cast<float>(c.mode)}});
    confirm(c.open);
    ASSERT_EQ(view->property("confirm_crowded").toBool(), c.crowd);
    for (const char* s : c.present) EXPECT_NE(slot(s), nullptr) << s;
    for (const char* s : c.absent) EXPECT_EQ(slot(s), nullptr) << s;
    // The question is closed again so that the next case changes its lists, text and mode with no
    // confirmation open.
    confirm(0);
  }
}

TEST_F(Bodies, ColumnHeightsAndPlace) {
  lists(3, 2);
  QQuickItem* b = body();
  ASSERT_TRUE(b);
  // Beside the picture the column reaches from the view's top to its bottom.
  EXPECT_EQ(b->x(), geometry("panel_left"));
  // The place comes from the view and not from the geometry record, because the view works out its
  // own content top and bottom.
  EXPECT_EQ(b->y(), view_v("content_top"));
  EXPECT_EQ(b->width(), geometry("panel_right") - geometry("panel_left"));
  EXPECT_DOUBLE_EQ(b->height(), view_v("content_bottom") - view_v("content_top"));
  // The end group may end above the body's foot, so this is a bound and not an equality.
  EXPECT_LE(top_in_body(slot("end-group-slot")) + slot("end-group-slot")->height(), b->height());
  // Over the play area it is as tall as its parts, the row block last.
  set_geometry({{"mode", 1}});
  // The body and the block are fetched again after the mode change, since pointers from before it
  // need not be the ones now shown.
  b = body();
  QQuickItem* block = slot("row-block-slot");
  ASSERT_TRUE(block);
  EXPECT_DOUBLE_EQ(b->height(), v(b, "preferred_height"));
  // The block ends exactly where the body ends, which proves both that it is the last part and
  // that no room is left under it.
  EXPECT_DOUBLE_EQ(top_in_body(block) + block->height(), b->height());
  EXPECT_DOUBLE_EQ(block->height(), block->implicitHeight());
}

TEST_F(Bodies, AConfirmationDimsTheUpperPartOnly) {
  lists(3, 2);
  // An item's `opacity` is its own factor and does not include its ancestors'. That is why
  // "pause-body" itself is checked too: a dimmed body would dim the question with it although the
  // question still read 1.
  const auto opacity = [&](const char* name) { return v(item(name), "opacity"); };
  for (const char* name : {"resume-fade", "line-fade", "quick-group"}) EXPECT_EQ(opacity(name), 1.0) << name;
  EXPECT_FALSE(item("resume-card")->property("blocked").toBool());
  confirm(1);
  for (const char* name : {"resume-fade", "line-fade", "quick-group"}) EXPECT_NEAR(opacity(name), 0.3, 1e-6) << name;
  for (const char* name : {"end-line-holder", "spacer-above-end", "spacer-below-end", "pause-confirm", "pause-body"})
    EXPECT_EQ(opacity(name), 1.0) << name;
  // Dimming alone would leave the cards clickable, so the blocked flag is checked apart from the
  // opacity.
  EXPECT_TRUE(item("resume-card")->property("blocked").toBool());
  EXPECT_TRUE(card_of("target|item|1")->property("blocked").toBool()) << "the quick cards are blocked";
}

TEST_F(Bodies, TheResumeCardTakesTheTouchLookWithTouchTargetsOutsideKeys) {
  struct Case {
    bool touch;
    int input_mode, open;
    bool accent;
  };
  // The look needs all three conditions at once: touch on, an input mode other than 0 and no open
  // question. Each of the last three rows breaks just one of them.
  const Case cases[] = {{true, 1, 0, true}, {true, 2, 0, true}, {true, 0, 0, false}, {false, 1, 0, false},
                        {true, 2, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "touch " << c.touch << " input " << c.input_mode << " open " << c.open);
    set(Global::UiMetrics, "touch", c.touch);
    set(Global::UiMetrics, "input_mode", std::int32_t{c.input_mode});
    confirm(c.open);
    EXPECT_EQ(item("resume-card")->property("accent").toBool(), c.accent);
    EXPECT_FALSE(card_of("target|item|1")->property("accent").toBool()) << "never on a quick card";
  }
}

TEST_F(Bodies, TheResumeCardActivatesAndReportsTheHover) {
  lists(3, 2);
  set(Global::UiMetrics, "input_mode", std::int32_t{1});
  set(Global::PauseBridge, "selected_index", std::int32_t{2});
  ASSERT_TRUE(scene->click("target|item|0"));
  // The selected index is 2, so a card that reported the focused position and not its own would
  // show up here as `activate(2)`.
  EXPECT_EQ(scene->callbacks(), std::vector<std::string>{"PauseBridge.activate(0)"}) << "whatever has the focus";
  EXPECT_EQ(bridge_int("ui_selected"), 0);
  scene->move_to(1, 1);
  // The corner at (1, 1) lies off the cards, so moving there is how these tests make a card let go
  // of the hover.
  EXPECT_EQ(bridge_int("ui_selected"), -1);
  // Another card took the hover before the resume card let it go.
  ASSERT_TRUE(scene->move("target|item|0"));
  set(Global::PauseBridge, "ui_selected", std::int32_t{5});
  scene->move_to(1, 1);
  // A card that is left resets the value only while it still holds that card's own number. The 5
  // belongs to another card and has to survive.
  EXPECT_EQ(bridge_int("ui_selected"), 5);
}

// --- the card groups ---

TEST_F(Bodies, CardPositionsIdsAndEdits) {
  struct Case {
    int quick, end;
    std::vector<std::string> ids;  // after the resume card's
  };
  // The resume card is number 0, the quick cards follow from 1 and the end cards carry on after
  // the last of them. With three quick cards the end cards are 4 and 5; with none they are 1 and
  // 2.
  const Case cases[] = {
      {3, 2, {"item|1 Quick 1", "item|2 Quick 2", "item|3 Quick 3", "item|4 End 1", "item|5 End 2"}},
      {0, 2, {"item|1 End 1", "item|2 End 2"}},
      {2, 0, {"item|1 Quick 1", "item|2 Quick 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.quick << " quick, " << c.end << " end");
    lists(c.quick, c.end);
    std::vector<std::string> targets = body_targets();
    // The erase below needs at least one element, so an empty list has to stop the test here.
    ASSERT_FALSE(targets.empty());
    // The first target is the resume card, whose label comes from the bridge and is not part of
    // this table.
    targets.erase(targets.begin());
    for (std::string& t : targets) t.erase(0, 7);  // "target|"
    EXPECT_EQ(targets, c.ids);
  }
  lists(3, 2);
  QQuickItem* third = card_of("target|item|3");
  ASSERT_TRUE(scene->click("target|item|3"));
  // The card's methods are called directly, as its controls would call them. Each report must
  // carry the card's number in front of the value.
  QMetaObject::invokeMethod(third, "set_fraction", Q_ARG(double, 0.5));
  QMetaObject::invokeMethod(third, "choose", Q_ARG(int, 1));
  QMetaObject::invokeMethod(third, "step", Q_ARG(int, -1));
  // An end card's setting edits reach nothing; its click does.
  QQuickItem* quit = card_of("target|item|5");
  QMetaObject::invokeMethod(quit, "set_fraction", Q_ARG(double, 0.5));
  QMetaObject::invokeMethod(quit, "choose", Q_ARG(int, 1));
  QMetaObject::invokeMethod(quit, "step", Q_ARG(int, 1));
  ASSERT_TRUE(scene->click("target|item|5"));
  // The whole log is compared in order, so the three edits on card 5 are shown to be silent by the
  // absence of anything between `step(3, -1)` and `activate(5)`.
  EXPECT_EQ(scene->callbacks(),
            (std::vector<std::string>{"PauseBridge.activate(3)", "PauseBridge.set_value(3, 0.5)",
                                      "PauseBridge.choose(3, 1)", "PauseBridge.step(3, -1)",
                                      "PauseBridge.activate(5)"}));
}

TEST_F(Bodies, EndCardsAreRenumberedInPlace) {
  lists(3, 2);
  // A `QPointer` turns null when its object is destroyed, so it can tell a card that was kept and
  // renumbered from a new one that looks the same.
  QPointer<QQuickItem> quit = card_of("target|item|5");
  set(Global::PauseBridge, "selected_index", std::int32_t{6});
  // The index 6 points past the last card for now, as the quit card is still 3 + 2 = 5.
  EXPECT_FALSE(quit->property("current").toBool());
  scene->globals().reset_list(Global::PauseBridge, "rows_main", cards(4, "Quick"));
  ASSERT_FALSE(quit.isNull()) << "the quit card was made afresh";
  // One more quick card moves the quit card from 5 to 4 + 2 = 6. The selected index was not
  // touched, so the card becomes current through its new number alone.
  EXPECT_EQ(quit->property("number").toInt(), 6);
  EXPECT_EQ(card_of("target|item|6"), quit.data());
  EXPECT_TRUE(quit->property("current").toBool());
  ASSERT_TRUE(scene->click("target|item|6"));
  EXPECT_EQ(scene->callbacks(), std::vector<std::string>{"PauseBridge.activate(6)"});
  // A changed row reaches its card without making it again.
  scene->globals().set_list_row(Global::PauseBridge, "rows_actions", 1, card("Quit now"));
  ASSERT_FALSE(quit.isNull());
  // Rows count from 0 within their list, so row 1 of the actions is the second end card, which is
  // number 6 on the page.
  EXPECT_EQ(body_targets().back(), "target|item|6 Quit now");
}

TEST_F(Bodies, OnlyTheCardAtTheSelectedIndexIsCurrent) {
  lists(3, 2);
  struct Case {
    int selected;
    std::vector<int> current;  // card numbers
  };
  // −1 and 9 lie outside the six cards and leave none current; neither is clamped to the nearest
  // card.
  const Case cases[] = {{-1, {}}, {0, {0}}, {1, {1}}, {5, {5}}, {9, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    set(Global::PauseBridge, "selected_index", std::int32_t{c.selected});
    std::vector<int> current;
    for (int n = 0; n <= 5; ++n) {
      if (card_of("target|item|" + std::to_string(n))->property("current").toBool()) current.push_back(n);
    }
    EXPECT_EQ(current, c.current);
  }
}

TEST_F(Bodies, HoverReportsWhicheverCardReportsLast) {
  lists(3, 2);
  set(Global::UiMetrics, "input_mode", std::int32_t{1});
  ASSERT_TRUE(scene->move("target|item|2"));
  EXPECT_EQ(bridge_int("ui_selected"), 2);
  ASSERT_TRUE(scene->move("target|item|3"));
  // The leave of one card and the enter of the next may arrive in either order. Since a leave
  // clears only its own number, both orders end at 3.
  EXPECT_EQ(bridge_int("ui_selected"), 3) << "card 2 let go before or after card 3 took it";
  // Card 3 reported first: card 2's leave then finds 3 and keeps it.
  ASSERT_TRUE(scene->move("target|item|2"));
  set(Global::PauseBridge, "ui_selected", std::int32_t{3});
  scene->move_to(1, 1);
  // The pointer was on card 2 while the value already named card 3, so the leave has to change
  // nothing.
  EXPECT_EQ(bridge_int("ui_selected"), 3);
  // A card dropped under the pointer writes nothing.
  ASSERT_TRUE(scene->move("target|item|5"));
  EXPECT_EQ(bridge_int("ui_selected"), 5);
  confirm(1);
  ASSERT_EQ(slot("end-group-slot"), nullptr);
  // The end group went away with the pointer still over card 5, and its destruction does not count
  // as a leave: the last report stays as it was.
  EXPECT_EQ(bridge_int("ui_selected"), 5);
}

// --- PauseBodyAlt ---

TEST_F(Bodies, TheNarrowBodyStandsFortyAboveTheSafeBottom) {
  // This replaces the scene built by `SetUp`, so lists and properties set before it are gone and
  // have to be written again.
  start(2400, 1080, true);
  ASSERT_EQ(view->property("mode").toInt(), 2);
  struct Case {
    const char* what;
    int end, open;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {"retry and quit offered", 2, 0,
       {"resume-card-slot", "settings-card-slot", "divider-slot", "side-group-slot"}, {"confirm-slot"}},
      {"no retry or quit", 0, 0, {"resume-card-slot", "settings-card-slot", "side-group-slot"},
       {"divider-slot", "confirm-slot"}},
      {"confirming", 2, 1, {"confirm-slot"},
       {"resume-card-slot", "settings-card-slot", "divider-slot", "side-group-slot"}},
  };
  // Taken once for all cases, since they change only the cards and the question. The foot is
  // fixed, so a shorter body starts lower and does not end higher.
  const double foot = geometry("safe_bottom") - 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene->globals().reset_list(Global::PauseBridge, "rows_actions", cards(c.end, "End"));
    confirm(c.open);
    QQuickItem* b = body();
    ASSERT_TRUE(b);
    for (const char* s : c.present) EXPECT_NE(slot(s), nullptr) << s;
    for (const char* s : c.absent) EXPECT_EQ(slot(s), nullptr) << s;
    EXPECT_DOUBLE_EQ(b->y() + b->height(), foot);
    EXPECT_EQ(b->x(), geometry("panel_left"));
    // The parts stack from the body's top without gaps (the solver's lengths are floats).
    double at = 0;
    // The names are listed in column order and empty slots are skipped, so the running sum covers
    // just the parts of the current case.
    for (const char* s : {"resume-card-slot", "settings-card-slot", "divider-slot", "side-group-slot", "confirm-slot"}) {
      QQuickItem* part = slot(s);
      if (!part) continue;
      EXPECT_NEAR(top_in_body(part), at, 1e-3) << s;
      at += part->height();
    }
    // The parts' heights add up to the body's, so no room is left after the last one.
    EXPECT_NEAR(at, b->height(), 1e-3);
    if (c.end == 0 && c.open == 0) {
      // Without cards the side group remains loaded but takes no height, so it must not push the
      // body up.
      EXPECT_EQ(slot("side-group-slot")->height(), 0);
    }
  }
  // The last case leaves the question open, and an open question takes the divider away. The two
  // end cards from that case are still listed, so closing it brings the divider back.
  confirm(0);
  QQuickItem* line = item("divider-line");
  EXPECT_EQ(slot("divider-slot")->height(), 24);
  EXPECT_EQ(line->y(), 12);
  EXPECT_EQ(line->height(), 1);
  // The body itself starts at the panel's left edge, so the content's left has to be made relative
  // to it.
  EXPECT_EQ(line->x(), geometry("content_left") - geometry("panel_left"));
  EXPECT_EQ(line->width(), geometry("content_width"));
}

TEST_F(Bodies, TheNarrowBodysCardsPositionsFocusAndSizes) {
  start(2400, 1080, true);
  scene->globals().reset_list(Global::PauseBridge, "rows_actions", cards(2, "End"));
  set(Global::PauseBridge, "selected_index", std::int32_t{1});
  const auto current = [&](int n) {
    return card_of("target|item|" + std::to_string(n))->property("current").toBool();
  };
  // Here the resume card is 0, the settings card 1, and the end cards go on from 2, so the second
  // of them is 3.
  EXPECT_TRUE(current(1));
  EXPECT_FALSE(current(0) || current(2) || current(3));
  ASSERT_TRUE(scene->click("target|item|3"));
  ASSERT_TRUE(scene->click("target|item|1"));
  EXPECT_EQ(scene->callbacks(), (std::vector<std::string>{"PauseBridge.activate(3)", "PauseBridge.activate(1)"}));
  // The end cards' text is 0.94 of the body size, kept as a float; the other
  // sizes stay at their floors at small scales.
  struct Case {
    float dp;
    double resume, settings, side, subtitle;
  };
  // At 3 the sizes have left their floors: 48 is 16 × 3, 36 is 12 × 3 and the subtitle's 33 is 11
  // × 3. At 2 only the subtitle has, with 22 against its floor of 21; the end cards follow the
  // settings size, as in 0.94 × 36 = 33.84.
  const Case cases[] = {{0.5f, 44, 32, 0.94 * 32, 0.85 * 21}, {2, 44, 32, 30.08, 0.85 * 22},
                        {3, 48, 36, 33.84, 0.85 * 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dp);
    set(Global::UiMetrics, "dp", c.dp);
    EXPECT_FLOAT_EQ(v(item("resume-card"), "font_size"), static_cast<float>(c.resume));
    EXPECT_FLOAT_EQ(v(item("settings-card"), "font_size"), static_cast<float>(c.settings));
    EXPECT_FLOAT_EQ(v(card_of("target|item|2"), "font_size"), static_cast<float>(c.side));
    EXPECT_FLOAT_EQ(v(item("settings-card"), "subtitle_font_size"), static_cast<float>(c.subtitle));
  }
}

// --- the row block ---

class RowBlock : public Bodies {
 protected:
  void SetUp() override {
    // The base has to build the scene first, because the geometry and the slot below belong to it.
    Bodies::SetUp();
    // An overlay bottom of 5000 leaves far more room than the block needs, so the tests start with
    // notes, device line and hints shown and then lower it to take them away.
    set_geometry({{"mode", 1}, {"content_top", 100}, {"overlay_bottom", 5000}});
    block = slot("row-block-slot");
    ASSERT_TRUE(block);
  }
  double rows_top() { return v(item("row-block-rows"), "y"); }
  int note_lines() {
    int n = 0;
    // Only children with a `natural_height` property are counted as notes; other helper items that
    // may sit in the same container are passed over.
    for (QQuickItem* c : item("row-block-notes")->childItems()) n += c->property("natural_height").isValid();
    return n;
  }
  // Fetched once in `SetUp`. The tests keep mode 1 in every geometry they write, which keeps the
  // slot loaded and this pointer valid.
  QQuickItem* block = nullptr;
};

TEST_F(RowBlock, RowsStartBelowTheRuleTheNotesAndTheDeviceLine) {
  scene->globals().reset_list(Global::PauseBridge, "notes", {});
  set(Global::PauseBridge, "device_line", std::string("Keyboard · velk 1.0"));
  ASSERT_TRUE(block->property("device_line_fits").toBool());
  QQuickItem* device = item("device-line");
  // The alpha comes first in this form, so the leading ff means fully opaque.
  EXPECT_EQ(device->property("color").value<QColor>().name(QColor::HexArgb).toStdString(), "#ff9a93a6");
  // From the top: a gap of 8, the rule of 1, a gap, the notes with no height, a gap, the device
  // line and a last gap. That is 33 plus the device line's height.
  EXPECT_DOUBLE_EQ(rows_top(), 8 + 1 + 8 + 0 + 8 + device->height() + 8);
  EXPECT_DOUBLE_EQ(block->implicitHeight(), 32 + 1 + device->height() + item("row-block-rows")->height());
  // Without the device line the rows start 25 down.
  set_geometry({{"mode", 1}, {"content_top", 100}, {"overlay_bottom", 300}});
  ASSERT_FALSE(block->property("device_line_fits").toBool());
  // Looked up through the scene, because `item` would report the absence that is wanted here.
  EXPECT_EQ(scene->find("device-line"), nullptr);
  // The device line leaves together with one gap, so 8 + 1 + 8 + 0 + 8 = 25 remains.
  EXPECT_DOUBLE_EQ(rows_top(), 25);
  EXPECT_DOUBLE_EQ(block->implicitHeight(), 24 + 1 + item("row-block-rows")->height());
  QQuickItem* rule = item("row-block-rule");
  EXPECT_EQ(rule->y(), 8);
  EXPECT_EQ(rule->x(), geometry("content_left") - geometry("panel_left"));
  EXPECT_EQ(rule->width(), geometry("content_width"));
}

TEST_F(RowBlock, TheDeviceLineShowsUpToTheLimit) {
  scene->globals().reset_list(Global::PauseBridge, "notes", {});
  // The sum of everything that stands from the content's top to the end of the device line, with
  // its gap of 8. It is measured in the roomy geometry and then written back as the overlay's
  // bottom.
  const double limit = view_v("content_top") + view_v("overlay_stack_height") + v(block, "base_height") +
                       view_v("device_line_height") + 8;
  ASSERT_EQ(limit, std::round(limit)) << "whole lengths, so that the float field holds the limit exactly";
  set_geometry({{"mode", 1}, {"content_top", 100}, {"overlay_bottom", static_cast<float>(limit)}});
  // The hints are still shown at the limit, so this bound is the device line's own and not a side
  // effect of the view already hiding the hints.
  ASSERT_FALSE(view->property("hide_hints").toBool());
  EXPECT_TRUE(block->property("device_line_fits").toBool()) << "equal sums show it";
  // Half a unit less is enough to lose the line. It is exactly representable as a float, so no
  // rounding can lift it back to the limit.
  set_geometry({{"mode", 1}, {"content_top", 100}, {"overlay_bottom", static_cast<float>(limit - 0.5)}});
  EXPECT_FALSE(block->property("device_line_fits").toBool());
}

TEST_F(RowBlock, TheViewsFlagsEmptyTheNotesAndTheHints) {
  scene->globals().reset_list(Global::PauseBridge, "notes",
                              {Record{}.with("text", std::string("Cheats are on.")),
                               Record{}.with("text", std::string("Slow motion: no saves."))});
  ASSERT_FALSE(view->property("hide_notes").toBool());
  EXPECT_EQ(note_lines(), 2);
  QQuickItem* rows = item("row-block-rows");
  EXPECT_NE(rows->property("hints_first").value<QObject*>(), nullptr) << "the bridge's rows while they fit";
  EXPECT_EQ(rows->property("note").toString(), "");
  EXPECT_FLOAT_EQ(v(rows, "font_size"), static_cast<float>(view_v("label_size")));
  // Only 100 are left between the content's top and the overlay's bottom, too little for notes or
  // hints.
  set_geometry({{"mode", 1}, {"content_top", 100}, {"overlay_bottom", 200}});
  ASSERT_TRUE(view->property("hide_notes").toBool());
  ASSERT_TRUE(view->property("hide_hints").toBool());
  EXPECT_EQ(note_lines(), 0);
  for (const char* list : {"hints_first", "hints_rest"}) {
    // While shown, the property holds the bridge's list as an object. Hidden rows must give
    // neither an object nor a list with entries, so both readings are checked.
    EXPECT_EQ(rows->property(list).value<QObject*>(), nullptr) << list;
    EXPECT_EQ(rows->property(list).toList().size(), 0) << list;
  }
  EXPECT_NE(scene->find("row-block-rule"), nullptr) << "the rule stays";
}

TEST_F(RowBlock, ALongNoteWrapsAndPushesTheRowsDown) {
  scene->globals().reset_list(Global::PauseBridge, "notes", {Record{}.with("text", std::string("Cheats on."))});
  // All three lengths are taken with a note of one line, so that the differences below come from
  // the wrapping alone.
  const double one_line = rows_top(), height = block->implicitHeight(), base = v(block, "base_height");
  std::string longer;
  for (int i = 0; i < 8; ++i) longer += "Cheats are on, so neither scores nor replays are kept. ";
  scene->globals().reset_list(Global::PauseBridge, "notes", {Record{}.with("text", longer)});
  const double grown = rows_top() - one_line;
  EXPECT_GT(grown, 20) << "the note takes more lines";
  EXPECT_DOUBLE_EQ(block->implicitHeight() - height, grown);
  // The block's base height has to grow with the notes too, as the device line's fit is worked out
  // from it.
  EXPECT_DOUBLE_EQ(v(block, "base_height") - base, grown);
}

// --- the confirmation ---

TEST_F(Bodies, TheConfirmationAnswersThroughTheBridge) {
  set(Global::UiMetrics, "input_mode", std::int32_t{1});
  set(Global::PauseBridge, "keep", std::string("Keep playing"));
  set(Global::PauseBridge, "act", std::string("Quit"));
  confirm(1);
  ASSERT_TRUE(slot("confirm-slot"));
  ASSERT_TRUE(scene->click("target|answer|keep"));
  ASSERT_TRUE(scene->click("target|answer|act"));
  // The press starts on an answer but ends elsewhere, so it must add nothing: the log below holds
  // just the two clicks.
  ASSERT_TRUE(scene->drag("target|answer|keep", 10, -1000));  // released left of the dialog
  EXPECT_EQ(scene->callbacks(), (std::vector<std::string>{"PauseBridge.answer(false)", "PauseBridge.answer(true)"}));
  const std::vector<std::string> targets = body_targets();
  // The index below subtracts 2 from an unsigned size, which would wrap round for a shorter list.
  ASSERT_GE(targets.size(), 2u);
  EXPECT_EQ(targets[targets.size() - 2], "target|answer|keep Keep playing");
  EXPECT_EQ(targets.back(), "target|answer|act Quit");
}

TEST_F(Bodies, TheConfirmationReportsTheAnswerUnderThePointerFromTheStart) {
  set(Global::UiMetrics, "input_mode", std::int32_t{1});
  set(Global::PauseBridge, "ui_answer", std::int32_t{7});
  confirm(1);
  // The 7 written above is a stale value, so −1 here shows that the dialog resets the property as
  // it opens and does not wait for the pointer.
  EXPECT_EQ(bridge_int("ui_answer"), -1) << "written as the question appears";
  ASSERT_TRUE(scene->move("target|answer|keep"));
  // The values are 0 for keeping, 1 for acting and −1 for neither answer under the pointer.
  EXPECT_EQ(bridge_int("ui_answer"), 0);
  ASSERT_TRUE(scene->move("target|answer|act"));
  EXPECT_EQ(bridge_int("ui_answer"), 1);
  scene->move_to(1, 1);
  EXPECT_EQ(bridge_int("ui_answer"), -1);
  // Closed under the pointer: nothing written; the next question starts at −1.
  ASSERT_TRUE(scene->move("target|answer|act"));
  // The point is taken while the answer still exists, because closing the question removes the
  // item. It is used again once the dialog has reopened in the same place.
  const QPointF act = item("target|answer|act")->mapToScene(QPointF(1, 1));
  confirm(0);
  EXPECT_EQ(bridge_int("ui_answer"), 1);
  // The pointer is moved off before the question reopens, so that the −1 comes from the opening
  // and is not mixed with a hover.
  scene->move_to(1, 1);
  confirm(1);
  EXPECT_EQ(bridge_int("ui_answer"), -1);
  // Shown under the pointer: the hovered answer as soon as the pointer reports.
  scene->move_to(act.x(), act.y());
  EXPECT_EQ(bridge_int("ui_answer"), 1);
}

TEST_F(Bodies, TheConfirmationsNoteSizeAndGradientByBody) {
  confirm(1);
  struct Case {
    int mode;
    bool gradient;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.mode);
    set_geometry({{"mode", static_cast<float>(c.mode)}});
    // The dialog is looked up inside the loop because each mode may have another instance of it.
    QQuickItem* dialog = item("pause-confirm");
    EXPECT_EQ(dialog->property("overlay").toBool(), c.gradient);
    EXPECT_DOUBLE_EQ(v(dialog, "note_size"), view_v("note_size"));
    EXPECT_DOUBLE_EQ(v(dialog, "body_size"), view_v("body_size"));
    EXPECT_DOUBLE_EQ(v(dialog, "row_height"), view_v("row_height"));
  }
  start(2400, 1080, true);
  confirm(1);
  // The narrow body sizes its note by the scale: 24 at 1, and 28.5, which is 9.5 × 3, at 3.
  for (const auto& [dp, note] : {std::pair{1.0f, 24.0}, std::pair{3.0f, 28.5}}) {
    SCOPED_TRACE(dp);
    set(Global::UiMetrics, "dp", dp);
    QQuickItem* dialog = item("pause-confirm");
    EXPECT_DOUBLE_EQ(v(dialog, "note_size"), note);
    EXPECT_FALSE(dialog->property("overlay").toBool());
  }
}

// --- both bodies' trees ---

TEST_F(Bodies, BothBodiesOfferTheirTargetsInChildOrder) {
  lists(2, 2);
  set(Global::PauseBridge, "keep", std::string("Keep playing"));
  set(Global::PauseBridge, "act", std::string("Quit"));
  // The resume card's text is the bridge's own, as `lists` replaces only the two card lists.
  const std::string resume = "target|item|0 " + card_label("resume_card");
  EXPECT_EQ(body_targets(), (std::vector<std::string>{resume, "target|item|1 Quick 1", "target|item|2 Quick 2",
                                                      "target|item|3 End 1", "target|item|4 End 2"}));
  confirm(1);
  EXPECT_EQ(body_targets(), (std::vector<std::string>{resume, "target|item|1 Quick 1", "target|item|2 Quick 2",
                                                      "target|answer|keep Keep playing", "target|answer|act Quit"}));
  // The body's parts come in the column's order: resume, rule, quick cards,
  // spacer, rule, spacer, then the question.
  std::vector<std::string> parts;
  // The outer loop goes by tree line, so the result has the tree's order and not that of the name
  // list. The quotes keep "line-holder" from matching "end-line-holder" and keep a part's name
  // from matching its slot.
  for (const std::string& line : body_tree())
    for (const char* name : {"\"resume-fade\"", "\"line-holder\"", "\"quick-group\"", "\"spacer-above-end\"",
                             "\"end-line-holder\"", "\"spacer-below-end\"", "\"pause-confirm\""})
      if (line.find(name) != std::string::npos) parts.push_back(name);
  EXPECT_EQ(parts, (std::vector<std::string>{"\"resume-fade\"", "\"line-holder\"", "\"quick-group\"",
                                             "\"spacer-above-end\"", "\"end-line-holder\"", "\"spacer-below-end\"",
                                             "\"pause-confirm\""}));

  start(2400, 1080, true);
  scene->globals().reset_list(Global::PauseBridge, "rows_actions", cards(2, "End"));
  set(Global::PauseBridge, "keep", std::string("Keep playing"));
  set(Global::PauseBridge, "act", std::string("Quit"));
  const std::string settings = "target|item|1 " + card_label("settings_card");
  const std::string resume_alt = "target|item|0 " + card_label("resume_card");
  EXPECT_EQ(body_targets(),
            (std::vector<std::string>{resume_alt, settings, "target|item|2 End 1", "target|item|3 End 2"}));
  confirm(1);
  // In the narrow body the question replaces every card, so even the resume card offers no target,
  // unlike in the column body.
  EXPECT_EQ(body_targets(), (std::vector<std::string>{"target|answer|keep Keep playing", "target|answer|act Quit"}));
}

// --- fixtures ---

// ui/tests/pause-confirm.json and pause-mode2-confirm.json are what the bridge
// writes once the quit card was clicked, beside the picture at 1920 × 1080
// and in the narrow layout at 2400 × 1080 with touch; VELK_WRITE_FIXTURES=1
// writes them afresh.
TEST(PauseBodyFixtures, TheConfirmationsAreTheBridgesOwnDumps) {
  struct Case {
    const char* file;
    std::uint32_t w, h;
    bool touch;
    int mode;
  };
  const Case cases[] = {{"pause-confirm.json", 1920, 1080, false, 0}, {"pause-mode2-confirm.json", 2400, 1080, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    BridgeFrames frames(c.w, c.h, c.touch);
    frames.ask_quit();
    const nlohmann::json dumped = frames.json();
    // Checked before anything is written, so that a click which did not open the question cannot
    // end up in a fixture file.
    ASSERT_EQ(dumped["PauseBridge"]["confirm_open"], 1);
    const std::string path = std::string(velk::testing::source_dir()) + "/ui/tests/" + c.file;
    // Any value of the variable counts, even an empty one. The temporary stream is closed at the
    // end of this statement, so the read below sees the whole new file and the comparison then
    // holds.
    if (std::getenv("VELK_WRITE_FIXTURES")) std::ofstream(path) << dumped.dump(1) << "\n";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    // Exceptions are turned off, so a malformed file gives a discarded value that fails the
    // comparison and does not throw out of the test.
    const nlohmann::json stored = nlohmann::json::parse(in, nullptr, false);
    EXPECT_EQ(stored, dumped) << "the bridge writes another frame now: rewrite the fixture";

    auto s = QmlScene::create({c.w, c.h, 1, testing::shared_device()});
    ASSERT_TRUE(s) << s.error();
    // The scene is fed from the stored file and not from the fresh dump, so the fixture itself is
    // shown to load and to open the confirmation.
    ASSERT_TRUE((*s)->set_globals(stored));
    auto root = (*s)->load("PauseView");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ((*root)->property("mode").toInt(), c.mode);
    EXPECT_NE((*s)->find("pause-confirm"), nullptr);
    EXPECT_NE((*s)->find("target|answer|act"), nullptr);
  }
}

}  // namespace
}  // namespace velk::markupui
