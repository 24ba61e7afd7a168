/*
 * Checks the helpers that the launcher's list pages share: number and choice texts, table layout,
 * painting of rows and headings, and focusable rows. Most tests paint into a Painter with a
 * made-up text layout, so each width follows from the length of a string and positions can be
 * worked out by hand. The painting helpers move PageArea's y down past what they painted, so
 * consecutive calls stack. The last test runs a small page inside a real launcher through the
 * UiHarness.
 */
#include "launcher/list_helpers.hpp"
#include "records/scoreview.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velk {
namespace {

using render::Galley;
using render::Shape;
using render::TextFont;

// Two points per byte whatever the size, one size high: widths are read off the text.
render::TextLayoutFn byte_layout() {
  // The width counts bytes, not characters, so "·" is wider than a letter. The last argument is
  // ignored and a text never wraps.
  return [](const std::string& text, TextStyle style, Rgba colour, float) {
    auto g = std::make_shared<Galley>();
    g->text = text;
    g->colour = colour;
    g->font = style.font;
    g->size = style.size;
    g->width = 2.0f * static_cast<float>(text.size());
    g->height = style.size;
    return render::GalleyRef(g);
  };
}

// The pointers lead into the painter's own list, in painting order, so they must not be used after
// clear() or after more is painted.
std::vector<const Shape*> texts(const Painter& p) {
  std::vector<const Shape*> out;
  for (const Shape& s : p.shapes())
    if (s.kind == Shape::Kind::Text) out.push_back(&s);
  return out;
}

// Groups are counted from the right, so the first one has one to three digits; the largest 64-bit
// value has 20 digits and starts with two.
TEST(ListHelpers, GroupedNumberPutsACommaBetweenGroupsOfThree) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {123456, "123,456"},
      {1000000, "1,000,000"},
      {123456789012, "123,456,789,012"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(grouped_number(n), text) << n;
}

// Values count from 0, so "stage" has the nine values 0 to 8. A value out of range and a setting
// without choices both give "?" and the number instead of failing. Card numbers are shown one
// higher, and 65535 becomes 65536 without wrapping at 16 bits.
TEST(ListHelpers, ChoiceTextAndCardLabel) {
  const UiLanguage en = UiLanguage::English;
  EXPECT_EQ(choice_text(en, "stage", 8), "Extra");  // the ninth value
  EXPECT_EQ(choice_text(en, "stage", 0), "Stage 1");
  EXPECT_EQ(choice_text(en, "stage", 9), "?9");
  EXPECT_EQ(choice_text(en, "rank", 4), "Extra");
  EXPECT_EQ(choice_text(en, "player", 12), "?12");
  EXPECT_EQ(choice_text(en, "no_such_setting", 0), "?0");
  EXPECT_EQ(choice_text(en, "fullscreen", 0), "?0");  // not a choice setting
  EXPECT_EQ(card_number_label(en, 0), "Card No. 1");
  EXPECT_EQ(card_number_label(en, 65535), "Card No. 65536");
  EXPECT_EQ(table_headers(en, {"st_stage", "st_deaths"}), (std::vector<std::string>{"Stage", "Deaths"}));
}

TEST(ListHelpers, TableColumnsGrowAndAlign) {
  Painter p(1.0f, byte_layout());
  // 234 bytes (468) + the gap (18) + "12 / 30" (14): 500 wide.
  const std::vector<std::vector<std::string>> rows = {{std::string(234, 'a'), "12 / 30"}, {"b", "1,234"}};
  struct Case {
    float available;
    float first;
    bool narrow;
  };
  const Case cases[] = {
      {700, 668, false},   // grows by 200
      {1200, 828, false},  // grows up to 860 in all: by 360
      {500, 468, false},   // exactly fits
      {499, 468, true},
  };
  for (const Case& c : cases) {
    // Only the first column grows, and total stays the width before growing. A table is narrow as
    // soon as the space is less than that total, and then nothing is stretched.
    const TableLayout t = table_layout(p, {}, rows, c.available);
    EXPECT_FLOAT_EQ(t.total, 500) << c.available;
    EXPECT_EQ(t.narrow, c.narrow) << c.available;
    EXPECT_FLOAT_EQ(t.widths[0], c.first) << c.available;
    EXPECT_EQ(t.right_align, (std::vector<bool>{false, true})) << c.available;
  }
  // A heading wider than every cell sets its column's width.
  const TableLayout h = table_layout(p, {"", "a long heading"}, rows, 1000);
  // The heading has 14 bytes, so 28 points; the cells of that column need at most 14.
  EXPECT_FLOAT_EQ(h.widths[1], 28);

  // A column is set to the right when its cells hold nothing but digits and the signs used in
  // numbers, fractions and times. One other cell, such as "Stage 1", is enough to keep it on the
  // left.
  const std::pair<std::vector<std::vector<std::string>>, std::vector<bool>> align[] = {
      {{{"x", "12 / 30", "1:02:03"}, {"y", "", "0"}}, {false, true, true}},  // an empty cell qualifies
      {{{"x", "12 / 30", "-"}}, {false, true, false}},                         // a hyphen does not
      {{{"x", "Stage 1", "3"}}, {false, false, true}},
      {{}, {false, true, true}},  // no rows: every column but the first
  };
  for (const auto& [cells, expected] : align)
    EXPECT_EQ(table_layout(p, {"a", "b", "c"}, cells, 1000).right_align, expected);
}

TEST(ListHelpers, WideTablePaintsHeadingsAndCellsInTheirColumns) {
  Painter p(1.0f, byte_layout());
  PageArea area{p, 0, 1000, 100};
  // Starts at x = 20 with 300 points of room. The heading row and two rows of cells take three row
  // heights.
  paint_table(area, {"Stage", "", "Bombs"}, {{"Stage 1", "12", "3"}, {"Stage 2", "7", "10"}}, 20, 300);
  EXPECT_FLOAT_EQ(area.y, 100 + 3 * list_style::TABLE_ROW_HEIGHT);
  const auto t = texts(p);
  ASSERT_EQ(t.size(), 8u);  // the empty heading paints nothing
  // Widths 14, 4 and 10 with two gaps: 64; the first column grows by 236 to 250,
  // so the columns start at 20, 288 and 310.
  EXPECT_EQ(t[0]->galley->text, "Stage");
  EXPECT_EQ(t[0]->colour, list_style::TABLE_HEAD_COLOUR);
  EXPECT_FLOAT_EQ(t[0]->galley->size, 14);
  EXPECT_FLOAT_EQ(t[0]->rect.x0, 20);
  // Texts are centred in their row: (25.6 - 14) / 2 = 5.8 points below its top.
  EXPECT_FLOAT_EQ(t[0]->rect.y0, 100 + (25.6f - 14) / 2);
  EXPECT_FLOAT_EQ(t[1]->rect.x0, 310);  // "Bombs" ends at its column's edge, 320
  EXPECT_EQ(t[2]->colour, list_style::TABLE_ROW_COLOUR);
  EXPECT_FLOAT_EQ(t[2]->galley->size, 15);
  EXPECT_FLOAT_EQ(t[3]->rect.x0, 288);  // "12" fills its column
  EXPECT_FLOAT_EQ(t[7]->rect.x0, 316);  // "10" ends at the edge
  EXPECT_FLOAT_EQ(t[5]->rect.y0, 100 + 2 * 25.6f + (25.6f - 15) / 2);
}

// The headings alone need 18 + 20 + 8 + 20 and three gaps of 18, so 120 points against 60
// available. The headings are then left out and each row becomes one line; an empty cell goes
// together with its separator.
TEST(ListHelpers, NarrowTablePaintsEachRowAsOneLine) {
  Painter p(1.0f, byte_layout());
  PageArea area{p, 0, 200, 0};
  paint_table(area, {"Character", "Difficulty", "Runs", "Best score"},
              {{"Arlen", "Normal", "3", "1,200"}, {"Veska", "", "1", ""}}, 8, 60);
  const auto t = texts(p);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0]->galley->text, "Arlen · Normal · 3 · 1,200");
  EXPECT_EQ(t[1]->galley->text, "Veska · 1");
  EXPECT_FLOAT_EQ(t[0]->rect.x0, 8);
  EXPECT_FLOAT_EQ(t[0]->rect.y0, 4);
  // A line takes its size of 15 plus 8, with the text 4 below the top, so the second starts at 23
  // + 4 = 27.
  EXPECT_FLOAT_EQ(t[1]->rect.y0, 15 + 8 + 4);
  EXPECT_FLOAT_EQ(area.y, 2 * (15 + 8));
}

TEST(ListHelpers, LinesHeadingsAndTitlesTakeTheirRows) {
  Painter p(2.0f, byte_layout());
  // A scale of 2 makes one pixel half a point, which lets the heading's rule show whether it is
  // placed by pixels.
  PageArea area{p, 0, 400, 10};
  // An empty text takes no room at all, not even its spacing.
  paint_text_line(area, "", imui::colour::TEXT, 5, 100, 14);
  EXPECT_FLOAT_EQ(area.y, 10);
  EXPECT_TRUE(p.shapes().empty());

  paint_text_line(area, "note", imui::colour::MUTED, 5, 100, 14);
  EXPECT_FLOAT_EQ(area.y, 10 + 14 + 8);
  ASSERT_EQ(p.shapes().size(), 1u);
  EXPECT_FLOAT_EQ(p.shapes()[0].rect.y0, 14);
  p.clear();

  const float top = area.y;  // 32
  paint_section_heading(area, "Runs", 5, 300);
  EXPECT_FLOAT_EQ(area.y, top + 34);
  const Shape& rule = p.shapes().back();
  EXPECT_EQ(rule.kind, Shape::Kind::Fill);
  EXPECT_EQ(rule.colour, list_style::RULE_COLOUR);
  // One physical pixel (half a point) on the last pixel row above the bottom: 65.0 to 65.5.
  EXPECT_FLOAT_EQ(rule.rect.y0, 65.0f);
  EXPECT_FLOAT_EQ(rule.rect.y1, 65.5f);
  EXPECT_FLOAT_EQ(rule.rect.x0, 5);
  EXPECT_FLOAT_EQ(rule.rect.x1, 305);
  const auto heading = texts(p);
  ASSERT_FALSE(heading.empty());
  EXPECT_EQ(heading.back()->galley->font, TextFont::Serif);
  EXPECT_FLOAT_EQ(heading.back()->galley->size, 13.5f);
  EXPECT_FLOAT_EQ(heading.back()->rect.y0, top + 12);
  p.clear();

  // Starts at 66, where the heading ended, and takes 36 points with its text 12 below the start.
  paint_stats_title(area, "Play statistics", 5, 300);
  EXPECT_FLOAT_EQ(area.y, top + 34 + 18 + 18);
  const Shape& title = p.shapes().back();
  EXPECT_EQ(title.colour, list_style::TITLE_COLOUR);
  EXPECT_FLOAT_EQ(title.rect.y0, top + 34 + 12);
  EXPECT_EQ(title.galley->font, TextFont::Serif);
}

}  // namespace
}  // namespace velk

#include "ui_harness.hpp"

namespace velk {
namespace {

// A page of two focusable rows that records which were activated.
struct TwoRowTab final : LauncherTab {
  std::vector<std::string> activated;
  void forget() override {}
  LauncherAction draw(Launcher& l, LauncherFrame& f, PointRect page) override {
    PageArea area = begin_page_area(f, page);
    for (const char* key : {"st_cards_all", "st_all"}) {
      // Each row takes the next 47 points of the page, and focus_row registers it as a target in
      // the same pass that asks whether it was activated.
      const PointRect row = area.take_row(47);
      if (focus_row(l, area, LauncherTarget::action(key), row.y0, row.y1).activated) activated.emplace_back(key);
    }
    end_page_area(area);
    return LauncherAction::None;
  }
};

TEST(ListHelpers, FocusRowConsumesOnlyAnActivationRequestForItsOwnTarget) {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  Launcher l(s);
  // The launcher keeps a plain pointer to the page, so tab is declared before the harness and
  // outlives it. Tab 2 is the one that draws stats_tab.
  TwoRowTab tab;
  l.stats_tab = &tab;
  l.active_tab = 2;
  testing::UiHarness h(std::move(l), FrameGeometry{1280, 960});
  EXPECT_TRUE(tab.activated.empty());

  h.launcher().pending_request = PendingRequest{LauncherTarget::action("st_all"), +1};  // a step, not an activation
  h.frame();
  EXPECT_TRUE(tab.activated.empty());
  // The row leaves a request it cannot serve in place instead of dropping it.
  EXPECT_TRUE(h.launcher().pending_request);

  // A step of 0 asks for an activation. The row for st_cards_all is drawn first and must leave the
  // request for st_all, which takes it and clears it.
  h.launcher().pending_request = PendingRequest{LauncherTarget::action("st_all"), 0};
  h.frame();
  EXPECT_EQ(tab.activated, std::vector<std::string>{"st_all"});
  EXPECT_FALSE(h.launcher().pending_request);
  int registered = 0;
  for (const LauncherTarget& t : h.launcher().frame_targets)
    registered += t == LauncherTarget::action("st_all") || t == LauncherTarget::action("st_cards_all");
  // Each row is registered once although several frames have run, so the list starts afresh with
  // each frame.
  EXPECT_EQ(registered, 2);
}

}  // namespace
}  // namespace velk
