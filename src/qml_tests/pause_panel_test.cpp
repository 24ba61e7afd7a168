// The pause panel's parts over the card bridge's fixtures: the decorations by
// layout mode (bands with their double rules, the playfield veil, the box's
// round shadow), the measuring stacks of notes and action labels, the action
// block's column, and the narrow layout's note block; texts from outside are
// shown literally.
#include <gtest/gtest.h>

#include <QtGui/QFont>
#include <QtQuick/QQuickItem>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "markupui/card.hpp"
#include "markupui/menu_fonts.hpp"
#include "pause_scene.hpp"
#include "portmenu/menu_layout.hpp"
#include "velk/testing/recording_menu_globals.hpp"

namespace velk::markupui {
namespace {

using testing::PauseScene;

// Long enough to wrap at the column in both fixtures that use it. The height checks need its row
// to be at least twice as tall as a one-line note, so a shorter text would break them.
const char* const LONG_NOTE =
    "Cheats are on, so nothing of this run is saved: not the score, not the replay and not the stage practice.";

// Each case starts again from the fixture's geometry, because set_geometry applies its changes to
// the stored base record and not to the previous case's result.
TEST(PausePanel, DecorationsFollowTheLayoutMode) {
  PauseScene p("pause-mode0.json");
  ASSERT_TRUE(p.load());
  // The view is null until load has succeeded, so its size can only be read after the assertion
  // above.
  const double W = p.view->width(), H = p.view->height();
  struct Case {
    int mode;
    std::set<std::string> parts;
  };
  const Case cases[] = {
      {0, {"right-band"}},
      {1, {"playfield-veil", "box-shadow"}},
      {2, {"right-band", "left-band"}},
      {3, {"right-band"}},  // any other mode: the right band alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Only names already present in the fixture's record are changed, since geometry_with walks
    // the base fields and drops the rest. The mode is passed as a float here and turned back into
    // an int there.
    p.set_geometry({{"mode", static_cast<float>(c.mode)}, {"picture_left", 240}, {"picture_right", 1680},
                    {"play_left", 300}, {"play_top", 20}, {"play_width", 500}, {"play_height", 600},
                    {"backdrop_left", 400}, {"backdrop_top", 60}, {"backdrop_width", 600}, {"backdrop_height", 400}});
    // Uses find and not item, because a missing part is a valid answer here and item would report
    // it as a failure. Checking all four names also catches a part that shows up in the wrong
    // mode.
    for (const char* part : {"playfield-veil", "box-shadow", "right-band", "left-band"})
      EXPECT_EQ(p.scene->find(part) != nullptr, c.parts.count(part) == 1) << part;
    if (QQuickItem* veil = p.scene->find("playfield-veil")) {
      EXPECT_EQ(p.in_view(veil), QRectF(300, 20, 500, 600));
      EXPECT_EQ(PauseScene::color(veil), "#b8060103");
    }
    if (QQuickItem* shadow = p.scene->find("box-shadow")) {
      EXPECT_EQ(p.in_view(shadow), QRectF(400, 60, 600, 400));
      // The centre is in the shadow's own coordinates: 600 / 2 = 300 and 400 / 2 = 200, without
      // the 400 and 60 at which the box sits in the view.
      EXPECT_DOUBLE_EQ(shadow->property("centre_x").toDouble(), 300);
      EXPECT_DOUBLE_EQ(shadow->property("centre_y").toDouble(), 200);
      // Half the box's diagonal, about 360.56, so the round fade reaches zero exactly at the
      // corners and not at the nearer edges.
      EXPECT_NEAR(shadow->property("radius").toDouble(), std::hypot(600, 400) / 2, 1e-3) << "out to the corners";
    }
    struct Band {
      const char *band, *outer, *inner;
      QRectF rect, outer_rect, inner_rect;
    };
    // The rules are one point wide and mirrored about the picture. On the right they start at 1680
    // and 1680 + 3 = 1683; on the left they end at the picture's edge, so they start at 240 - 1 =
    // 239 and 239 - 3 = 236.
    const Band bands[] = {
        {"right-band", "right-band-outer-rule", "right-band-inner-rule", {1680, 0, W - 1680, H}, {1680, 0, 1, H},
         {1683, 0, 1, H}},
        {"left-band", "left-band-outer-rule", "left-band-inner-rule", {0, 0, 240, H}, {239, 0, 1, H}, {236, 0, 1, H}},
    };
    for (const Band& b : bands) {
      QQuickItem* band = p.scene->find(b.band);
      // Whether the band should be there was settled by the part check above, so an absent one is
      // just passed over.
      if (!band) continue;
      EXPECT_EQ(p.in_view(band), b.rect) << b.band;
      EXPECT_EQ(PauseScene::color(band), "#ff170c0d");
      EXPECT_EQ(p.in_view(p.item(b.outer)), b.outer_rect) << "the lighter rule touches the picture";
      EXPECT_EQ(PauseScene::color(p.item(b.outer)), "#ff5a4038");
      EXPECT_EQ(p.in_view(p.item(b.inner)), b.inner_rect) << "the darker one 3 further out";
      EXPECT_EQ(PauseScene::color(p.item(b.inner)), "#ff33221f");
    }
  }

  // The picture flush with both edges of the window: the bands are empty, the
  // left rules lie outside the window and the right ones start at its edge.
  p.set_geometry({{"mode", 2}, {"picture_left", 0}, {"picture_right", static_cast<float>(W)}});
  EXPECT_EQ(p.in_view(p.item("left-band")).width(), 0);
  // The same offsets as for a picture at 240: 0 - 1 = -1 for the outer rule and 0 - 4 = -4 for the
  // inner one. They are not clamped to the window.
  EXPECT_EQ(p.in_view(p.item("left-band-outer-rule")).x(), -1);
  EXPECT_EQ(p.in_view(p.item("left-band-inner-rule")).x(), -4);
  EXPECT_EQ(p.in_view(p.item("right-band")), QRectF(W, 0, 0, H));
  EXPECT_EQ(p.in_view(p.item("right-band-outer-rule")).x(), W);
}

// Renders the box alone and compares the drawn alpha with the fade worked out here, so it checks
// the pixels where the decorations test checks only the shadow's properties.
TEST(PausePanel, TheShadowIsFlatToNearHalfItsRadiusAndFadesOutAtTheCorners) {
  PauseScene p("pause-mode0.json");
  ASSERT_TRUE(p.load());
  // The box alone, clear of the veil (no playfield) and of the texts.
  p.set_geometry({{"mode", 1}, {"play_width", 0}, {"play_height", 0}, {"backdrop_left", 100}, {"backdrop_top", 100},
                  {"backdrop_width", 600}, {"backdrop_height", 400}, {"content_left", 1500}});
  auto pixels = p.scene->render();
  ASSERT_TRUE(pixels) << pixels.error();
  const std::uint32_t width = p.scene->options().width;
  // The box spans 100 to 700 by 100 to 500, so its centre is (400, 300) and the radius to a corner
  // is about 360.6.
  const double cx = 400, cy = 300, r = std::hypot(600, 400) / 2;
  // Alpha along the diagonal towards the bottom-right corner.
  const auto alpha_at = [&](double t) {
    // 300 and 200 are half the box's width and height, so a point at t lies exactly t * r from the
    // centre. For t = 0.8 that is pixel (640, 460).
    const double x = cx + t * 300, y = cy + t * 200;  // t = 1: the corner
    return testing::pixel(*pixels, width, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)).a;
  };
  // Flat at 0x5a, which is 90, out to 45 % of the radius, then linear down to zero over the other
  // 55 %. At 0.8 of the radius this gives 90 * 0.2 / 0.55, about 32.7.
  const auto expected = [&](double distance) {
    const double f = distance / r;
    return f <= 0.45 ? 0x5a : 0x5a * std::max(0.0, (1 - f) / 0.55);
  };
  // Two samples lie on the flat part and three on the slope. They stop short of t = 1, since pixel
  // (700, 500) is already past the box's last row and column.
  for (double t : {0.0, 0.3, 0.6, 0.8, 0.97}) {
    SCOPED_TRACE(t);
    // The tolerance takes in the cut to whole pixels in alpha_at, which moves a sample slightly
    // off its exact distance.
    EXPECT_NEAR(alpha_at(t), expected(t * r), 6);
  }
  // One pixel diagonally outside the top-left corner at (100, 100).
  EXPECT_EQ(testing::pixel(*pixels, width, 99, 99).a, 0) << "nothing outside the box";
}

// The never drawn stacks the pause view measures: the notes at the fine
// print size 8 apart, the action labels in the serif at the body size.
TEST(PausePanel, MeasuringStacksHoldOneTextPerRow) {
  PauseScene p("pause-mode0.json");
  ASSERT_TRUE(p.load());
  // Collects the rows of a measuring stack in child order. Children without a position property
  // are not rows and are left out. Call it again after changing a list, as the rows may have been
  // replaced.
  const auto entries = [&](const char* slot) {
    std::vector<QQuickItem*> out;
    for (QQuickItem* child : p.item(slot)->childItems())
      if (child->property("position").isValid()) out.push_back(child);
    return out;
  };
  // Read from the fixture's base record, so a later set_geometry would not show in this value.
  const double column = p.geometry("content_width");
  const double body = p.view->property("body_size").toDouble();
  const MenuFonts& fonts = register_menu_fonts();

  p.set_notes({"Slow motion is on.", LONG_NOTE, "A third note."});
  auto notes = entries("notes-slot-a");
  ASSERT_EQ(notes.size(), 3u);
  double sum = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notes[i]->width(), column);
    EXPECT_EQ(notes[i]->height(), notes[i]->implicitHeight());
    if (i > 0) {
      EXPECT_EQ(notes[i]->y(), notes[i - 1]->y() + notes[i - 1]->height() + 8);
    }
    // The entry itself is only the cell; its first child is the text that carries the font.
    const QFont font = notes[i]->childItems().at(0)->property("font").value<QFont>();
    EXPECT_EQ(font.family().toStdString(), fonts.sans);
    EXPECT_EQ(font.pixelSize(), p.view->property("hint_size").toInt()) << "the fine print";
    sum += notes[i]->height();
  }
  // The first note fits on one line, so its height serves as the measure of a single line.
  EXPECT_GE(notes[1]->height(), 2 * notes[0]->height()) << "the long note wraps at the column";
  // The heights plus the two gaps of 8 between three entries; there is no gap before the first or
  // after the last.
  EXPECT_DOUBLE_EQ(p.view->property("notes_measured").toDouble(), sum + 16);
  p.set_notes({});
  EXPECT_TRUE(entries("notes-slot-a").empty());
  // With no entries the gaps must not count either: the result is exactly 0, not one spacing below
  // it.
  EXPECT_EQ(p.view->property("notes_measured").toDouble(), 0);

  auto labels = entries("notes-slot-b");
  ASSERT_EQ(labels.size(), 2u) << "retry and quit";
  // The labels are measured one body size narrower than the column, so a long label wraps earlier
  // here than a note would.
  EXPECT_EQ(labels[0]->width(), column - body);
  EXPECT_EQ(labels[1]->y(), labels[0]->height()) << "no spacing";
  const QFont serif = labels[0]->childItems().at(0)->property("font").value<QFont>();
  EXPECT_EQ(serif.family().toStdString(), fonts.serif);
  EXPECT_EQ(serif.pixelSize(), static_cast<int>(body));
  EXPECT_DOUBLE_EQ(p.view->property("cards_measured").toDouble(), labels[0]->height() + labels[1]->height());
  p.set_rows("rows_actions", {});
  EXPECT_TRUE(entries("notes-slot-b").empty());
}

// The action block alone, with its inputs as the pause view would bind them.
struct Actions {
  // Supplies the globals and the scene only; the pause view itself is never loaded into it. Since
  // load stores its root as the scene's view, in_view measures from the action block's own corner.
  PauseScene p{"pause-mode0.json"};
  QQuickItem* root = nullptr;
  // The texts are pasted into QML source. The notes must be an array literal, and the other
  // strings go between double quotes, so they must not contain quotes, backslashes or line breaks.
  Actions(bool compact, const std::string& notes, const std::string& help, const std::string& device,
          const std::string& version, double width) {
    // The three sizes differ on purpose of telling them apart: a note line that measures 16 took
    // hint_size, not note_size. The height follows implicitHeight, as nothing else gives the root
    // one.
    root = p.load("import QtQuick\nimport Velk\nPauseActions {\n compact: " + std::string(compact ? "true" : "false") +
                  "\n notes: " + notes + "\n help_text: \"" + help + "\"\n device_label: \"" + device +
                  "\"\n version_line: \"" + version +
                  "\"\n hints_first: [{keys: [{text: 'Z', circled: false}], label: 'select'}]\n"
                  " label_size: 15\n note_size: 18\n hint_size: 16\n width: " +
                  std::to_string(width) + "\n height: implicitHeight\n}");
  }
  // The part has to exist, because in_view reads its width and height.
  QRectF cell(const char* name) { return p.in_view(p.item(name)); }
};

TEST(PauseActionsBlock, ColumnSpacingsByCompactness) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact);
    Actions a(compact, "['First note.', 'Second note.']", "Close this menu.", "Keyboard", "ver 0.1.0", 400);
    // ASSERT macros cannot be used in a constructor, so each test stops here when the component
    // failed to load, before its null root is read.
    ASSERT_TRUE(a.root);
    // Compactness narrows both spacings: the help line starts at 1 + 6 = 7 in compact form and at
    // 1 + 8 = 9 otherwise, the 1 being the divider's height.
    const double gap = compact ? 6 : 8, note_gap = compact ? 4 : 8;
    const QRectF divider = a.cell("actions-divider"), help = a.cell("actions-help-line"),
                 notes = a.cell("actions-notes-slot"), status = a.cell("actions-status-row"),
                 hints = a.cell("actions-hints");
    EXPECT_EQ(divider, QRectF(0, 0, 400, 1));
    EXPECT_EQ(PauseScene::color(a.p.item("actions-divider")), "#cc5a4038");
    EXPECT_EQ(help.y(), 1 + gap);
    EXPECT_GT(help.height(), 0);
    EXPECT_EQ(notes.y(), help.bottom() + gap);
    EXPECT_EQ(status.y(), notes.bottom() + gap);
    EXPECT_GT(status.height(), 0);
    EXPECT_EQ(hints.y(), status.bottom() + gap);
    // The hints come last, so the block ends at their bottom edge with no trailing gap.
    EXPECT_EQ(a.root->implicitHeight(), hints.bottom());
    const auto lines = a.p.all("actions-note-line");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]->y(), lines[0]->y() + lines[0]->height() + note_gap);
    // A line's y is relative to the note slot, so the last line's end is compared with the slot's
    // height and not with its bottom in the view.
    EXPECT_EQ(notes.height(), lines[1]->y() + lines[1]->height());
    for (QQuickItem* line : lines) {
      EXPECT_EQ(PauseScene::color(line), "#ffb6aebf");
      EXPECT_EQ(line->property("font_size").toDouble(), 16) << "the fine print";
      EXPECT_EQ(line->width(), 400);
    }
  }
}

TEST(PauseActionsBlock, EmptyTextsKeepTheirCellsAndNoNotesTakeNoHeight) {
  Actions a(false, "[]", "", "", "", 400);
  ASSERT_TRUE(a.root);
  const QRectF help = a.cell("actions-help-line"), notes = a.cell("actions-notes-slot"),
               status = a.cell("actions-status-row");
  EXPECT_GT(help.height(), 0) << "one empty line";
  EXPECT_EQ(notes.height(), 0);
  EXPECT_EQ(notes.y(), help.bottom() + 8) << "the empty note column still takes its spacing";
  // Together with the check above, the status row lies 16 below the help line when there are no
  // notes: two spacings around a cell of no height.
  EXPECT_EQ(status.y(), notes.bottom() + 8);
  EXPECT_GT(status.height(), 0);
}

TEST(PauseActionsBlock, TheVersionKeepsItsWidthAndTheDeviceTakesTheRest) {
  // The version text is the same in both rounds, so the expected split of the 300 points is too,
  // however long the device name gets.
  for (const char* device : {"Keyboard", "Wireless Controller Extended Edition With A Very Long Name (Player 1)"}) {
    SCOPED_TRACE(device);
    Actions a(false, "[]", "", device, "ver 0.1.0 (build 12345)", 300);
    ASSERT_TRUE(a.root);
    QQuickItem* version = a.p.item("actions-version");
    QQuickItem* dev = a.p.item("actions-device");
    // Taken from the item, as the text's unwrapped width depends on the font.
    const double natural = version->property("natural_width").toDouble();
    EXPECT_EQ(version->width(), natural);
    EXPECT_EQ(version->x() + version->width(), 300) << "at the right end";
    EXPECT_EQ(dev->x(), 0);
    // The two cells share the row completely, with no gap between them.
    EXPECT_EQ(dev->width(), 300 - natural);
    EXPECT_GE(dev->width(), dev->property("least_width").toDouble());
    for (QQuickItem* t : {version, dev}) EXPECT_EQ(PauseScene::color(t), "#ff9a93a6");
  }
}

TEST(PauseActionsBlock, HangsFromTheSafeBottomAndGrowsUpwards) {
  PauseScene p("pause-mode0.json");
  ASSERT_TRUE(p.load());
  QQuickItem* actions = p.item("actions");
  struct Case {
    float safe_bottom;
    double margin;
  };
  // With the content top at 0 the safe bottom is the whole usable height. At 1080 the layout is
  // roomy and the block ends at 1080 - 24 = 1056; at 600 it is compact and ends at 600 - 12 = 588.
  for (const Case c : {Case{1080, 24}, Case{600, 12}}) {
    SCOPED_TRACE(c.safe_bottom);
    p.set_geometry({{"mode", 0}, {"content_top", 0}, {"safe_bottom", c.safe_bottom}});
    ASSERT_EQ(p.view->property("compact").toBool(), c.margin == 12);
    EXPECT_EQ(actions->y() + actions->height(), c.safe_bottom - c.margin);
  }
  // Far more room than the longer help needs, so the text makes the block grow and is not given
  // up; the assertion on hide_help below guards this.
  p.set_geometry({{"mode", 0}, {"content_top", 0}, {"safe_bottom", 3000}});
  p.set("help", std::string("Short."));
  const double top = actions->y(), height = actions->height();
  std::string longer;
  for (int i = 0; i < 6; ++i) longer += "A help line that goes on and on across the column. ";
  p.set("help", longer);
  ASSERT_FALSE(p.view->property("hide_help").toBool());
  EXPECT_GT(actions->height(), height);
  // The top moves up by exactly the added height, which leaves the bottom at 3000 - 24 = 2976.
  EXPECT_EQ(actions->y(), top - (actions->height() - height));
  EXPECT_EQ(actions->y() + actions->height(), 3000 - 24);
  // Given up for room, the help line shows nothing but keeps its line.
  p.set_geometry({{"mode", 0}, {"content_top", 0}, {"safe_bottom", 700}});
  ASSERT_TRUE(p.view->property("hide_help").toBool());
  EXPECT_EQ(p.item("actions-help-line")->property("text").toString(), "");
  EXPECT_GT(p.item("actions-help-line")->height(), 0);
  EXPECT_GT(p.item("actions-status-row")->height(), 0);

  // Over the picture the block keeps the help and shows no notes, device or hints.
  p.set_notes({"A note."});
  // This starts from the fixture's geometry again, so the tight safe bottom of 700 no longer
  // applies and the long help text returns.
  p.set_geometry({{"mode", 1}});
  EXPECT_EQ(p.item("actions-help-line")->property("text").toString().toStdString(), longer);
  EXPECT_TRUE(p.all("actions-note-line").empty());
  EXPECT_EQ(p.item("actions-device")->property("text").toString(), "");
  EXPECT_EQ(p.item("actions-version")->property("text").toString(), "");
}

// The narrow layout's note block under the heading: the notes, then the
// device line, 4 apart, each as tall as its text wrapped at the column.
TEST(PauseNoteBlock, NotesThenTheDeviceLineFourApart) {
  PauseScene p("pause-mode2.json");
  ASSERT_TRUE(p.load());
  ASSERT_EQ(p.view->property("mode").toInt(), 2);
  QQuickItem* block = p.item("pause-note");
  const double column = p.geometry("content_width");
  EXPECT_EQ(p.in_view(block).x(), p.geometry("content_left"));
  EXPECT_EQ(block->width(), column);
  // The heading's bottom plus 24. The block's position is mapped to the view first, since its own
  // y is relative to its parent.
  EXPECT_DOUBLE_EQ(p.in_view(block).y(), p.view->property("heading_top").toDouble() +
                                             p.view->property("heading_height").toDouble() + 24);
  QQuickItem* device = p.item("pause-note-device");
  p.set_notes({});
  // Without notes there is no gap of 4 above the device line either.
  EXPECT_EQ(device->y(), 0) << "alone at the top";
  EXPECT_EQ(PauseScene::color(device), "#ff9a93a6");
  // Kept while the fixture's device line is still short, as the measure for the wrapping check
  // further down.
  const double one_line = device->height();

  p.set_notes({"First.", LONG_NOTE, "Third."});
  auto lines = p.all("pause-note-line");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->y(), 0);
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i]->y(), lines[i - 1]->y() + lines[i - 1]->height() + 4);
  EXPECT_EQ(device->y(), lines[2]->y() + lines[2]->height() + 4);
  EXPECT_GE(lines[1]->height(), 2 * lines[0]->height()) << "the long note wraps and pushes the rest down";
  for (QQuickItem* line : lines) {
    EXPECT_EQ(PauseScene::color(line), "#ffb6aebf");
    EXPECT_EQ(line->width(), column);
    EXPECT_EQ(line->property("font_size").toDouble(), p.view->property("hint_size").toDouble());
    EXPECT_EQ(line->property("horizontalAlignment").toInt(), Qt::AlignLeft);
  }

  // A device line wider than the column wraps, and its cell with it.
  std::string pad = "Keyboard";
  // Lengthens the name until it would fill two and a half columns unwrapped, whatever the font's
  // widths. Each round adds text and sets the property, so natural_width is fresh for the next
  // check.
  while (device->property("natural_width").toDouble() < 2.5 * column) {
    pad += " and a very long pad name";
    p.set("device_line", pad);
  }
  EXPECT_GE(device->height(), 2 * one_line);

  // The block goes with the narrow layout and comes back with the bridge's notes.
  p.set_geometry({{"mode", 0}});
  // The items found earlier in this test belong to the block that is now gone, so their pointers
  // must not be used from here on; the block is looked up anew below.
  EXPECT_EQ(p.scene->find("pause-note"), nullptr);
  p.set_geometry({{"mode", 2}});
  ASSERT_NE(p.scene->find("pause-note"), nullptr);
  // set_geometry replaces only the geometry record, so the three notes set earlier are still in
  // the bridge's list.
  EXPECT_EQ(p.all("pause-note-line").size(), 3u);
}

TEST(PausePanel, NotesAndDeviceLinesFromOutsideAreShownLiterally) {
  // A tag with a file source, a formatting tag and an entity: rich text would interpret each of
  // them, plain text shows them as typed.
  const std::string markup = "<img src=\"file:///etc/passwd\"> <b>bold</b> &amp;";
  struct Case {
    const char* fixture;
    std::vector<const char*> texts;  // element names that show a note or the device line
  };
  const Case cases[] = {
      {"pause-mode0.json", {"actions-note-line", "actions-device"}},
      {"pause-mode2.json", {"pause-note-line", "pause-note-device"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    PauseScene p(c.fixture);
    // These calls change only the globals, so they work before load and the view starts with the
    // values in place. The height of 4000 keeps the notes from being dropped for lack of room.
    p.set_geometry({{"content_top", 0}, {"safe_bottom", 4000}});
    p.set_notes({markup});
    // Both properties get the markup, so the same loop serves the action block and the narrow
    // layout's note block.
    p.set("device", markup);
    p.set("device_line", markup);
    ASSERT_TRUE(p.load());
    for (const char* name : c.texts) {
      QQuickItem* t = p.item(name);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->property("text").toString().toStdString(), markup) << name;
      // 0 is Qt::PlainText. The format is checked besides the string, since a text item returns
      // its source string even when it draws it as rich text.
      EXPECT_EQ(t->property("textFormat").toInt(), 0) << name << " is plain text";
    }
    // The measuring stack must use the same format as the drawn notes, or the measured heights
    // would be those of another text.
    for (QQuickItem* entry : p.item("notes-slot-a")->childItems()) {
      if (!entry->property("position").isValid()) continue;
      EXPECT_EQ(entry->childItems().at(0)->property("textFormat").toInt(), 0) << "the measured note";
    }
  }
}

// ui/tests/pause-mode1.json (800 × 600, over the picture) and pause-mode2.json
// (2400 × 1080, touch, both sides of the picture) are what the card bridge
// writes for those windows with retry, quit, slow motion and the touch layout
// offered; VELK_WRITE_FIXTURES=1 writes them afresh.
TEST(PauseFixtures, OverlayAndNarrowFramesAreTheBridgesOwnDumps) {
  struct Case {
    const char* file;
    std::uint32_t width, height;
    bool touch;
    int mode;
    std::size_t side_cards;
  };
  // The last number is the count of quick rows expected in the view: none over the picture and
  // five in the touch layout.
  for (const Case c : {Case{"pause-mode1.json", 800, 600, false, 1, 0}, Case{"pause-mode2.json", 2400, 1080, true, 2, 5}}) {
    SCOPED_TRACE(c.file);
    velk::testing::RecordingMenuGlobals recording;
    auto bridge = CardBridge::create(recording);
    MenuModel model = MenuModel::create(Settings::defaults_with_sources(), c.touch);
    portmenu::MenuContext ctx;
    ctx.retry_quit_offered = true;
    ctx.touch_controls = c.touch;
    ctx.speed = portmenu::MENU_SPEED_CHOICES[0];
    FrameGeometry geometry;
    geometry.width = c.width;
    geometry.height = c.height;
    // Computed from the same width, height and touch flag as the rest of the frame, so that the
    // layout and the window agree.
    geometry.layout = portmenu::compute_menu_frame_layout(c.width, c.height, {}, 1.0f, c.touch, false);
    HostWindowRecord host;
    bridge->reset();
    bridge->sync(ctx, model, geometry, {}, host);
    const nlohmann::json dumped = velk::testing::globals_json(recording);
    const std::string path = std::string(velk::testing::source_dir()) + "/ui/tests/" + c.file;
    // Having the variable set at all is enough, whatever its value. The temporary stream is closed
    // at the end of this statement, so the read below already sees the new file.
    if (std::getenv("VELK_WRITE_FIXTURES")) std::ofstream(path) << dumped.dump(1) << "\n";
    // read_fixture does not throw: a missing or malformed file gives a discarded value, which
    // fails the comparison.
    const nlohmann::json stored = testing::read_fixture(c.file);
    EXPECT_EQ(stored, dumped) << "the bridge writes another pause frame now: rewrite the fixture";

    PauseScene p(c.file);
    ASSERT_TRUE(p.load());
    EXPECT_EQ(p.view->property("mode").toInt(), c.mode);
    // The window in points at the bridge's scale.
    const auto& window = stored["window"];
    EXPECT_EQ(p.view->size(), QSizeF(window.value("width", 0.0), window.value("height", 0.0)));
    // The scene's options are in pixels, so they match the case's window size, while the view's
    // size above is in points.
    EXPECT_EQ(p.scene->options().width, c.width);
    EXPECT_EQ(p.scene->options().height, c.height);
    EXPECT_EQ(p.all("quick-row").size(), c.side_cards);
  }
}

}  // namespace
}  // namespace velk::markupui
