/*
 * Checks the text form of the touch layout in both directions. Parsing fills in what the text
 * leaves out from the default of the chosen side, writing gives an empty string for a layout equal
 * to that default, and a written layout must read back equal. Bad text gives an error whose exact
 * message is compared.
 */
#include "settings/touch_layout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velk {
namespace {

const TouchControl* find(const std::vector<TouchControl>& list, TouchControlKind kind) {
  for (const auto& c : list)
    if (c.kind == kind) return &c;
  return nullptr;
}

TEST(TouchLayoutText, EmptyIsTheDefaultOfTheSide) {
  const TouchLayout right = parse_touch_layout("  ", false).value();
  EXPECT_TRUE(touch_layout_eq(right, TouchLayout::default_layout()));
  ASSERT_EQ(right.landscape.size(), 9u);
  const TouchLayout left = parse_touch_layout("", true).value();
  // The default has Move at 0.3, so the left side mirrors it to 1 - 0.3 = 0.7.
  EXPECT_EQ(find(left.landscape, TouchControlKind::Move)->x, 0.7f);
  EXPECT_EQ(find(left.landscape, TouchControlKind::Shot)->x, 0.065f);
  TouchLayout twice = left;
  mirror_touch_layout(twice);
  EXPECT_TRUE(touch_layout_eq(twice, right));
  EXPECT_EQ(touch_layout_text(left, true), "");
  // Against the other side's default the same layout differs, so it has to be written out.
  EXPECT_NE(touch_layout_text(left, false), "");
}

TEST(TouchLayoutText, MissingKindsComeFromTheDefault) {
  // Listed controls come first and the eight missing kinds follow, which makes nine. The opacity
  // of 1.5 is clamped to 1, and the empty items between the semicolons are skipped.
  const TouchLayout l = parse_touch_layout("L:shot,0.8,0.7,10,10,1.5,off;; |P:", false).value();
  ASSERT_EQ(l.landscape.size(), 9u);
  EXPECT_EQ(l.landscape[0].kind, TouchControlKind::Shot);
  EXPECT_EQ(l.landscape[0].opacity, 1.0f);
  EXPECT_FALSE(l.landscape[0].visible);
  EXPECT_EQ(l.landscape[1].kind, TouchControlKind::Move);
  EXPECT_TRUE(touch_layout_eq(TouchLayout{{}, l.portrait}, TouchLayout{{}, TouchLayout::default_layout().portrait}));
  // A kind listed twice is kept twice: two bombs and the eight other kinds make ten.
  const TouchLayout twice = parse_touch_layout("L:bomb,0.1,0.1,5,5,-0.2,1;bomb,0.2,0.2,5,5,1,1", false).value();
  EXPECT_EQ(twice.landscape.size(), 10u);
  EXPECT_EQ(twice.landscape[0].opacity, 0.0f);
}

TEST(TouchLayoutText, Messages) {
  const struct {
    std::string_view text, message;
  } cases[] = {
      {"L:shot,0.8,0.7,0.1,0.1,0.5", "shot,0.8,0.7,0.1,0.1,0.5: expected name,x,y,w,h,opacity,visible"},
      {"X:", "X: expected L or P"},
      {"L:shot,a,0.7,1,1,1,1", "a: expected a number"},
      {"L:shot,inf,0.7,1,1,1,1", "inf: expected a number"},
      {"L:jump,0,0,1,1,1,1", "jump: unknown control"},
      {"L:shot,0,0,1,1,1,maybe", "expected 1/0, true/false or on/off"},
      {"L:shot,0,0,1,1,1,1|", "expected L:<controls>|P:<controls>"},
      {"shot,0,0,1,1,1,1", "expected L:<controls>|P:<controls>"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_touch_layout(c.text, false).error(), c.message) << c.text;
}

TEST(TouchLayoutText, WrittenTextReadsBackTheSameLayout) {
  TouchLayout edited = TouchLayout::default_layout();
  // Needs enough digits to give back the same float: 0.123456789f is written as 0.12345679.
  edited.landscape[2].x = 0.123456789f;
  edited.portrait[4].visible = false;
  edited.portrait.pop_back();
  // Each default kind must still be present, or reading back would append the missing one and the
  // layouts would differ.
  edited.portrait.push_back(TouchControl{1.0f / 3.0f, 0.5f, 7.25f, 7.25f, 0.6f, TouchControlKind::Menu, true});
  const std::string text = touch_layout_text(edited, false);
  EXPECT_THAT(text, ::testing::StartsWith("L:move,0.3,0.5,0.6,1,1,true;stick,0.1,0.7,24,24,1,true;shot,0.12345679,"));
  const TouchLayout back = parse_touch_layout(text, false).value();
  EXPECT_TRUE(touch_layout_eq(back, edited));
  EXPECT_EQ(touch_layout_text(back, false), text);
}

}  // namespace
}  // namespace velk
