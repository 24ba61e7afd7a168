// The immediate-mode settings page's geometry over a fixed-advance measurer:
// the label column, stacking, row heights, the whole rows shown at a scroll
// position, the scroll buttons' targets, the tab text size and the section
// column of the touch layout.
#include <gtest/gtest.h>

#include "fixed_text.hpp"
#include "portmenu/settings_page.hpp"

namespace velk::portmenu {
namespace {

using testing::fixed_painter;

TEST(SettingsRows, LabelColumnIsAShareOfTheContentWithinTheWidestLabelAndHalf) {
  const render::Painter p = fixed_painter();
  struct Case {
    float w;
    LayoutMode mode;
    std::vector<std::string> labels;
    float column;
  } cases[] = {
      {600, LayoutMode::Side, {"Volume"}, 252},                        // 0.42 w
      {600, LayoutMode::Side, {std::string(20, 'a')}, 274},            // 250 + 24
      {600, LayoutMode::Side, {std::string(30, 'a')}, 300},            // never past w / 2
      {1000, LayoutMode::Side, {"Volume"}, 360},                       // min(440, 0.36 w)
      {2000, LayoutMode::Overlay, {"Volume"}, 440},
      {1000, LayoutMode::Wide, {"Volume"}, 360},
      {600, LayoutMode::Side, {"aaaa bbbbbbbbbbbbbbbbbbbbbb"}, 299},   // its widest line, 22 × 12.5 + 24
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(label_column_width(p, c.labels, c.w, c.mode, 25), c.column) << c.w << " " << c.labels[0];
}

TEST(SettingsRows, HeightsSnapToHalfTheMinimumRowWithinATolerance) {
  struct Case {
    float height, h, snapped;
  } cases[] = {
      {70, 70, 70}, {70.005f, 70, 70}, {71, 70, 105}, {10, 70, 70}, {140.009f, 70, 140}, {141, 70, 175},
      {133, 132, 198}, {66, 132, 132},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(snap_row_height(c.height, c.h), c.snapped) << c.height;
}

TEST(SettingsRows, ShortChoicesSitBesideTheirLabelUnlessTheRoomIsNarrower) {
  const render::Painter p = fixed_painter();
  RowControl c;
  c.kind = RowControl::Choices{0, {"Off", "On", "Auto"}};
  const RowMetrics m = settings_row_metrics(LayoutMode::Side, 25, false, false);
  const RowPlan beside = plan_row(p, "Volume", c, 1000, 360, LayoutMode::Side, 25, 70, m);
  EXPECT_FALSE(beside.stacked);
  c.kind = RowControl::Choices{0, {"Off", std::string(60, 'x'), "Auto"}};
  const RowPlan stacked = plan_row(p, "Volume", c, 1000, 360, LayoutMode::Side, 25, 70, m);
  EXPECT_TRUE(stacked.stacked);
  for (const RowPlan& r : {beside, stacked}) {
    EXPECT_GE(r.height, 70.0f);
    EXPECT_FLOAT_EQ(std::fmod(r.height, 35.0f), 0.0f);
  }
  // The compact flag keeps every choice row beside its label.
  const RowMetrics compact = settings_row_metrics(LayoutMode::Side, 25, false, true);
  EXPECT_FALSE(plan_row(p, "Volume", c, 1000, 360, LayoutMode::Side, 25, 70, compact).stacked);
}

TEST(SettingsRows, OffsetsEndWithTheResetRowTwelveBelowTheLastRow) {
  EXPECT_EQ(row_offsets({70, 105}, 70), (std::vector<float>{0, 70, 187, 257}));
  EXPECT_EQ(row_offsets({}, 70), (std::vector<float>{12, 82}));
}

TEST(SettingsRows, OnlyWholeRowsShowAndTheButtonsScrollByThem) {
  // Four rows of 70, the reset row at 292..362, a viewport of 150.
  const std::vector<float> o = row_offsets({70, 70, 70, 70}, 70);
  struct Case {
    float offset;       // the model's
    float shown;        // the row top nearest to it
    std::size_t first, end;
    float up;
    std::optional<float> down;
  } cases[] = {
      {0, 0, 0, 2, 0, 140.0f},
      {30, 0, 0, 2, 0, 140.0f},
      {120, 140, 2, 4, 0, 292.0f},    // moving continuously, shown from a row top
      {292, 292, 4, 5, 210, std::nullopt},
  };
  for (const Case& c : cases) {
    const float shown = displayed_offset(o, c.offset);
    EXPECT_FLOAT_EQ(shown, c.shown) << c.offset;
    const VisibleRows v = visible_rows(o, shown, 150);
    EXPECT_EQ(v.first, c.first) << c.offset;
    EXPECT_EQ(v.end, c.end) << c.offset;
    EXPECT_FLOAT_EQ(scroll_up_target(o, shown, 150), c.up) << c.offset;
    EXPECT_EQ(scroll_down_target(o, shown, 150), c.down) << c.offset;
  }
  // Everything fits: no down button.
  EXPECT_EQ(scroll_down_target(o, 0, 400), std::nullopt);
  EXPECT_EQ(visible_rows(o, 0, 400).end, 5u);
}

TEST(SettingsTabs, TextShrinksByOneStepAtATimeDownToThirteen) {
  const render::Painter p = fixed_painter();
  const std::vector<std::string> eleven(11, "Section");
  struct Case {
    UiLanguage lang;
    float content, dp, size;
  } cases[] = {
      {UiLanguage::English, 2000, 1, 20},
      {UiLanguage::English, 800, 1, 13},    // 14 is still 803 wide
      {UiLanguage::English, 810, 1, 14},
      {UiLanguage::English, 100, 1, 13},    // never below 13
      {UiLanguage::Japanese, 4000, 2, 26},  // 13 dp above the base
      {UiLanguage::Russian, 4000, 1, 16},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(tab_text_size(p, eleven, c.lang, c.content, c.dp, "Q", "E"), c.size) << c.content;
}

TEST(SettingsTabs, WideSectionRowsShareTheColumnUpTo120) {
  EXPECT_FLOAT_EQ(wide_section_height(1080 - 264, 11), (1080.0f - 264.0f) / 11.0f);
  EXPECT_FLOAT_EQ(wide_section_height(2000, 11), 120.0f);
  EXPECT_FLOAT_EQ(wide_section_height(500, 0), 0.0f);
}

}  // namespace
}  // namespace velk::portmenu
