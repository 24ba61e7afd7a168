// The immediate-mode pause page's geometry over a fixed-advance measurer:
// fitted text, hint chips, the card controls' shrinking, the confirmation's
// height, the compact page and the chip grid of the touch layout.
#include <gtest/gtest.h>

#include "fixed_text.hpp"
#include "portmenu/pause_page.hpp"
#include "portmenu/pause_pieces.hpp"
#include "settings/settings.hpp"

namespace velk::portmenu {
namespace {

using render::TextFont;
using testing::fixed_painter;

// The measurer gives each character half the font size, so ten characters at 20 are 100 wide. Up
// to 15 % too wide, the size is scaled by room over width: 20 × 90 / 100 = 18. Beyond that the
// text wraps: "abcd efgh" is 90 wide in 72, and each word needs only 40. A single word cannot
// wrap, so it shrinks instead, and at 60 the needed size of 10 is held at 14, which leaves it
// wider than its room.
TEST(FitText, ShrinksSlightlyWideTextsAndWrapsWiderOnesDownToSeventyPercent) {
  struct Case {
    const char* text;
    float width;
    float size;
    std::size_t rows;
  } cases[] = {
      {"abcdefghij", 100, 20, 1},     // fits
      {"abcdefghij", 90, 18, 1},      // 10 % too wide: shrunk onto one line
      {"abcdefghij", 85, 17, 1},      // exactly 15 %
      {"abcd efgh", 72, 20, 2},       // 20 % too wide: wrapped, each word fits
      {"abcdefghijkl", 96, 16, 1},    // one word 20 % too wide: shrunk to fit
      {"abcdefghijkl", 60, 14, 1},    // half the room: no smaller than 70 %
  };
  const render::Painter p = fixed_painter();
  for (const Case& c : cases) {
    const GalleyRef g = fit_text(p, c.text, {TextFont::Serif, 20}, {}, c.width);
    ASSERT_TRUE(g);
    EXPECT_FLOAT_EQ(g->size, c.size) << c.text << " in " << c.width;
    EXPECT_EQ(g->rows.size(), c.rows) << c.text << " in " << c.width;
  }
}

TEST(HintChips, MeasureCircledAndKeyCapChipsAndWrapAtTheRightEdge) {
  render::Painter p = fixed_painter();
  EXPECT_EQ(paint_hint_chips(p, {}, true, 0, 0, 10, 100).width, 0.0f);
  EXPECT_TRUE(p.shapes().empty());
  // Ⓐ Select: 30 + 18.5; Z Move: cap 13 + 5 + 20; Ⓑ Back: 20 + 18.5; gaps 13.
  const std::vector<HintPair> chips{{"Ⓐ", "Select"}, {"Z", "Move"}, {"Ⓑ", "Back"}};
  // All three fit on one line: 48.5 + 13 + 38 + 13 + 38.5 = 151.
  const ChipsExtent one = paint_hint_chips(p, chips, false, 0, 0, 10, 200);
  EXPECT_FLOAT_EQ(one.width, 151.0f);
  EXPECT_FLOAT_EQ(one.last_line, 0.0f);
  const ChipsExtent two = paint_hint_chips(p, chips, false, 0, 0, 10, 100);
  EXPECT_FLOAT_EQ(two.width, 38.5f);
  EXPECT_FLOAT_EQ(two.last_line, 17.0f);
  EXPECT_TRUE(p.shapes().empty());  // measuring paints nothing
  // The discs reach 13.2 below a line's top, the key cap 11, the labels 11.
  EXPECT_FLOAT_EQ(one.height, 13.2f);
  EXPECT_FLOAT_EQ(two.height, 17.0f + 13.2f);
  // Without a disc the line is only as deep as its key cap and label.
  EXPECT_FLOAT_EQ(paint_hint_chips(p, {{"Z", "Move"}}, false, 0, 0, 10, 100).height, 11.0f);
  // Painting with the same limits as the measured two-line case lets the shapes be compared with
  // the height reported there.
  paint_hint_chips(p, chips, true, 0, 0, 10, 100);
  std::size_t discs = 0;
  float lowest = 0;
  for (const render::Shape& s : p.shapes()) {
    if (s.kind == render::Shape::Kind::Circle) {
      ++discs;
      EXPECT_FLOAT_EQ(s.radius, 7.0f);
      // A circle keeps its centre in y0, so its lower edge is one radius further down: 6.2 + 7 =
      // 13.2 on the first line.
      lowest = std::max(lowest, s.rect.y0 + s.radius);
    } else if (s.kind == render::Shape::Kind::Text) {
      lowest = std::max(lowest, s.rect.y0 + s.galley->height);
    } else {
      lowest = std::max(lowest, s.rect.y1);
    }
  }
  EXPECT_EQ(discs, 2u);
  EXPECT_FLOAT_EQ(lowest, two.height) << "the measured height is where the painted chips end";
}

TEST(CardControlLayout, ChoiceChipsShrinkByTheFirstFactorThatFits) {
  // t = 20, W = 300, the label "Speed" 50 wide: chips at 18.6, control at 70, room 230.
  const render::Painter p = fixed_painter();
  auto choices = [](std::vector<std::string> labels) {
    RowControl c;
    c.kind = RowControl::Choices{0, std::move(labels)};
    return c;
  };
  struct Case {
    std::vector<std::string> labels;
    float size, gap;
  } cases[] = {
      {{"a", "b", "c"}, 18.6f, 18.6f},                                // fits as it is
      {{"aaaaaaa", "aaaaaaa", "aaaaaaa"}, 18.6f, 17.35f},             // narrower gaps at full size
      {{"aaaaaaa", "aaaaaaaa", "aaaaaaaa"}, 18.6f * 0.95f, 13.3975f}, // 0.95
      {{"aaaaaaaaaa", "aaaaaaaaaa", "aaaaaaaaaa"}, 18.6f, 18.6f},     // nothing fits: unchanged
  };
  for (const Case& c : cases) {
    const RowControlLayout lay = card_control_layout(p, "Speed", choices(c.labels), 300, 20, 134, 72);
    EXPECT_FLOAT_EQ(lay.control_x, 70.0f);
    EXPECT_NEAR(lay.metrics.label_size, c.size, 1e-3) << c.labels[1];
    EXPECT_NEAR(lay.metrics.chip_pad, c.gap, 1e-3) << c.labels[1];
    EXPECT_FLOAT_EQ(lay.metrics.value_size, 16.0f);
    EXPECT_FLOAT_EQ(lay.metrics.track_width, 134.0f);
    EXPECT_FLOAT_EQ(lay.metrics.min_value_width, 56.0f);  // the second constant is capped
    EXPECT_FALSE(lay.metrics.touch);
    EXPECT_TRUE(lay.metrics.align_end);
  }
  RowControl slider;
  slider.kind = RowControl::Slider{"80", "%", 0.8f};
  // A slider starts 12 after the label instead of 20.
  EXPECT_FLOAT_EQ(card_control_layout(p, "Speed", slider, 300, 20, 134, 72).control_x, 62.0f);
  EXPECT_FLOAT_EQ(card_control_layout(p, "Speed", RowControl{}, 300, 20, 134, 72).control_x, 70.0f);
  // In a card 60 wide the usual start at 70 would lie outside, so the control moves back to 50.
  EXPECT_FLOAT_EQ(card_control_layout(p, "Speed", RowControl{}, 60, 20, 134, 72).control_x, 50.0f);
}

// The measuring function and the painting function must agree in every layout and for both
// questions, so a change to the spacing of one has to be made in the other. The block starts at y
// 100, and confirm_rows returns the y where it ends. No input is fed, so no answer may be raised.
TEST(Confirmation, HeightIsWhatTheBlockAdvances) {
  render::Painter p = fixed_painter();
  Settings settings = Settings::built_in();
  MenuModel model = MenuModel::create(settings, false);
  model.confirm = 1;
  MenuUi ui{p, nullptr, false, {}};
  for (LayoutMode mode : {LayoutMode::Side, LayoutMode::Overlay, LayoutMode::Wide}) {
    const PauseMetrics m = pause_metrics(mode, 1.0f, 14.0f);
    for (std::uint8_t kind : {0, 1}) {
      std::vector<MenuAction> actions;
      const float end = confirm_rows(ui, kind, m, model, CardStyle{}, 10, 100, 180, 0, 200, true,
                                     UiLanguage::English, actions);
      EXPECT_FLOAT_EQ(end - 100, confirm_height(p, kind, m, 180, UiLanguage::English));
      EXPECT_TRUE(actions.empty());
    }
  }
}

TEST(PausePlan, ShortSafeAreaMakesACompactPageWithEverySizeScaled) {
  const render::Painter p = fixed_painter();
  PageRects r;
  r.screen = {0, 0, 1920, 500};
  r.safe = r.screen;
  r.picture_min = {0, 0};
  r.picture_max = {1280, 500};
  r.s = 2.0f;
  PausePlanInput in;
  const PausePlan compact = plan_pause_page(p, LayoutMode::Side, r, in);
  const PauseMetrics full = pause_metrics(LayoutMode::Side, 1.0f, 14.0f);
  // Every size is scaled by the safe height over 640, here 0.78125.
  const float k = 500.0f / 640.0f;
  EXPECT_TRUE(compact.compact);
  EXPECT_FLOAT_EQ(compact.metrics.title, full.title * k);
  EXPECT_FLOAT_EQ(compact.metrics.card, full.card * k);
  EXPECT_FLOAT_EQ(compact.metrics.row_text, full.row_text * k);
  EXPECT_FLOAT_EQ(compact.header_bottom - compact.header_top, 2.4f * full.title * k + 20.0f);
  EXPECT_FLOAT_EQ(compact.hint_top, 500.0f - 40.0f);
  // A very short area: k stops at 0.72, and the page is tight.
  r.safe.y1 = r.screen.y1 = 400;
  const PausePlan tight = plan_pause_page(p, LayoutMode::Side, r, in);
  // 400 / 640 would be 0.625, which is below the floor of 0.72.
  EXPECT_FLOAT_EQ(tight.metrics.title, full.title * 0.72f);
  EXPECT_TRUE(tight.tight);
  EXPECT_FLOAT_EQ(tight.footer_line, tight.hint_top - 4.0f);
  // Tall: full sizes, the usual header and margin.
  r.safe.y1 = r.screen.y1 = 1080;
  const PausePlan tall = plan_pause_page(p, LayoutMode::Side, r, in);
  EXPECT_FALSE(tall.compact);
  EXPECT_FLOAT_EQ(tall.header_bottom, 160.0f);
  EXPECT_FLOAT_EQ(tall.hint_top, 1020.0f);
  EXPECT_FLOAT_EQ(tall.footer_line, 1020.0f - 58.0f);
}

TEST(PausePlan, JapaneseCardsAreTallerAndCrowdedCardsShrinkToTheirFloor) {
  const render::Painter p = fixed_painter();
  PageRects r;
  r.screen = r.safe = {0, 0, 1920, 1080};
  r.picture_max = {1440, 1080};
  r.s = 2.25f;
  PausePlanInput in;
  in.japanese = true;
  EXPECT_FLOAT_EQ(plan_pause_page(p, LayoutMode::Side, r, in).resume_height, 88.0f * 1.33f);
  // The same factor of 1.33 applies to the base height of each layout, 88 for the side page and 54
  // for the overlay.
  EXPECT_FLOAT_EQ(plan_pause_page(p, LayoutMode::Overlay, r, in).resume_height, 54.0f * 1.33f);
  in.japanese = false;
  in.value_rows = 6;
  in.action_rows = 2;
  const PausePlan roomy = plan_pause_page(p, LayoutMode::Side, r, in);
  EXPECT_FLOAT_EQ(roomy.card, 72.0f);
  // Together with the two action rows this makes 22 cards, which at 72 each would need 1584 of an
  // area 1080 high. They shrink, but not below 48.
  in.value_rows = 20;
  const PausePlan crowded = plan_pause_page(p, LayoutMode::Side, r, in);
  EXPECT_FLOAT_EQ(crowded.card, 48.0f);
  // The 20 value rows are still set, so only the open confirmation brings the cards back to 72.
  in.confirm_open = true;  // an open confirmation never shrinks the cards
  EXPECT_FLOAT_EQ(plan_pause_page(p, LayoutMode::Side, r, in).card, 72.0f);
}

// A label's width is its characters at 14.4 each plus 12. "Player" comes to 98.4 and is raised to
// the least chip width of 120. Two such chips fit in 300 but three need at least 360, so three
// choices take two rows there and one row in 400.
TEST(WideChipGrid, ChoicesWrapIntoTheColumnsThatFit) {
  const render::Painter p = fixed_painter();
  const ChipGrid three = wide_chip_grid(p, {"Off", "Player", "All"}, 32, 300);
  EXPECT_FLOAT_EQ(three.chip_width, 120.0f);
  EXPECT_EQ(three.columns, 2u);
  EXPECT_EQ(three.rows, 2u);
  const ChipGrid wide = wide_chip_grid(p, {"Off", "Player", "All"}, 32, 400);
  EXPECT_EQ(wide.columns, 3u);
  EXPECT_EQ(wide.rows, 1u);
  const ChipGrid long_label = wide_chip_grid(p, {"abcdefghijklmn"}, 32, 300);  // 14 × 14.4 + 12
  EXPECT_FLOAT_EQ(long_label.chip_width, 213.6f);
  EXPECT_EQ(long_label.rows, 1u);
}

// The viewport is 150 high over a list of 400, so the offset can reach 250 at most. A row ending
// at 260 needs 260 - 150 = 110. For the row from 100 to 300, aligning the bottom would give 150
// and hide its top, so the top wins.
TEST(ScrollIntoView, MovesTheLeastThatShowsTheRowAndStaysInTheList) {
  struct Case {
    const char* name;
    float offset, top, bottom, want;
  } cases[] = {
      {"already shown: stays", 50, 60, 120, 50},
      {"below: its bottom comes to the viewport's", 0, 200, 260, 110},
      {"above: its top comes to the viewport's", 100, 40, 90, 40},
      {"taller than the viewport: its top shows", 0, 100, 300, 100},
      {"the last row: never past the list's end", 0, 350, 400, 250},
      {"a stale offset past the end comes back", 900, 300, 340, 250},
      {"the first row: back to the top", 120, 0, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(scroll_into_view(c.offset, 150, c.top, c.bottom, 400), c.want);
  }
  // A list that fits never scrolls.
  EXPECT_FLOAT_EQ(scroll_into_view(30, 150, 100, 140, 120), 0);
}

}  // namespace
}  // namespace velk::portmenu
