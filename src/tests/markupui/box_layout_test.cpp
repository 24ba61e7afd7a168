#include "markupui/box_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velk::markupui {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Case {
  const char* name;
  std::vector<BoxCell> cells;
  BoxParams params;
  std::vector<BoxSlot> want;
};

BoxCell fixed(float v) { return {v, v, v, 1, true}; }

TEST(BoxLayout, SolvesTheTable) {
  const BoxCell absent{10, 10, 10, 1, false};
  const std::vector<Case> cases = {
      // The arrow pair of a 44-wide key cap of size 20: two 17-wide cells,
      // spacing 2, centred: x 4 and 23.
      {"arrow pair size 20", {fixed(17), fixed(17)}, {44, 2, 0, 0, BoxAlign::Center}, {{4, 17}, {23, 17}}},
      // Size 10: a 22-wide cap, 8.5-wide cells at 1.5 and 12.
      {"arrow pair size 10", {fixed(8.5f), fixed(8.5f)}, {22, 2, 0, 0, BoxAlign::Center}, {{1.5f, 8.5f}, {12, 8.5f}}},
      // The step row: two 40-wide steppers (preference 0) around a value text
      // (minimum 30, natural 50); the text takes all that is left.
      {"step row",
       {{40, 0, 40, 1}, {30, 50, kInf, 1}, {40, 0, 40, 1}},
       {300, 8, 0, 0, BoxAlign::Stretch},
       {{0, 40}, {48, 204}, {260, 40}}},
      // Touch: no spacing, 48-wide steppers.
      {"step row touch",
       {{48, 0, 48, 1}, {30, 50, kInf, 1}, {48, 0, 48, 1}},
       {300, 0, 0, 0, BoxAlign::Stretch},
       {{0, 48}, {48, 204}, {252, 48}}},
      // Too narrow: the text shrinks toward its minimum, the steppers keep theirs.
      {"step row shrinks",
       {{40, 0, 40, 1}, {30, 50, kInf, 1}, {40, 0, 40, 1}},
       {130, 8, 0, 0, BoxAlign::Stretch},
       {{0, 40}, {48, 34}, {90, 40}}},
      // Narrower still: the text stops at its minimum and the row overflows.
      {"below the minimums",
       {{40, 0, 40, 1}, {30, 50, kInf, 1}, {40, 0, 40, 1}},
       {100, 8, 0, 0, BoxAlign::Stretch},
       {{0, 40}, {48, 30}, {86, 40}}},
      // A minimum beats a smaller maximum; the preference is clamped to it.
      {"minimum over maximum", {{30, 10, 20, 1}, {0, 100, 40, 1}}, {200, 0, 0, 0, BoxAlign::Start}, {{0, 30}, {30, 40}}},
      // Spare room goes by stretch and never past a maximum: the capped cell
      // hands the rest to the other.
      {"stretch and maximum",
       {{0, 10, 30, 1}, {0, 10, kInf, 1}, {0, 10, kInf, 0}},
       {130, 0, 0, 0, BoxAlign::Stretch},
       {{0, 30}, {30, 90}, {120, 10}}},
      {"stretch by weight", {{0, 0, kInf, 1}, {0, 0, kInf, 3}}, {100, 0, 0, 0, BoxAlign::Stretch}, {{0, 25}, {25, 75}}},
      // Absent cells take no cell and no spacing.
      {"spacing with absent cells",
       {absent, fixed(10), absent, fixed(20), absent},
       {100, 5, 0, 0, BoxAlign::Start},
       {{0, 0}, {0, 10}, {0, 0}, {15, 20}, {0, 0}}},
      {"negative spacing", {fixed(10), fixed(10), fixed(10)}, {100, -4, 0, 0, BoxAlign::Start}, {{0, 10}, {6, 10}, {12, 10}}},
      {"padding and end", {fixed(10), fixed(20)}, {100, 5, 7, 3, BoxAlign::End}, {{62, 10}, {77, 20}}},
      {"space between", {fixed(10), fixed(10), fixed(10)}, {100, 0, 10, 10, BoxAlign::SpaceBetween},
       {{10, 10}, {45, 10}, {80, 10}}},
      {"space between one cell", {fixed(10)}, {100, 0, 0, 0, BoxAlign::SpaceBetween}, {{0, 10}}},
      // Shrinking by stretch: the wider share comes off the cell of stretch 3.
      {"shrink by stretch", {{0, 100, kInf, 1}, {0, 100, kInf, 3}}, {160, 0, 0, 0, BoxAlign::Start}, {{0, 90}, {90, 70}}},
      // Cells of stretch 0 only shrink when no cell has a stretch.
      {"shrink without stretch", {{0, 100, kInf, 0}, {0, 100, kInf, 0}}, {100, 0, 0, 0, BoxAlign::Start}, {{0, 50}, {50, 50}}},
      {"no room at all", {fixed(10)}, {0, 0, 0, 0, BoxAlign::Center}, {{0, 10}}},
      {"nothing present", {absent}, {100, 0, 0, 0, BoxAlign::Center}, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BoxSlot> got = solve_box(c.cells, c.params);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].position, c.want[i].position, 1e-4) << "cell " << i;
      EXPECT_NEAR(got[i].size, c.want[i].size, 1e-4) << "cell " << i;
    }
  }
}

TEST(BoxLayout, ToleratesNonFiniteInput) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<BoxCell> cells = {{nan, nan, nan, nan}, {0, 10, kInf, 1}};
  const std::vector<BoxSlot> got = solve_box(cells, {kInf, nan, nan, nan, BoxAlign::Stretch});
  ASSERT_EQ(got.size(), 2u);
  for (const BoxSlot& s : got) {
    EXPECT_TRUE(std::isfinite(s.position));
    EXPECT_TRUE(std::isfinite(s.size));
  }
}

}  // namespace
}  // namespace velk::markupui
