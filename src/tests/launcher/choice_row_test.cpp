/*
 * Draws one row of chips in a window without a GPU and checks which index comes back. A choice can
 * arrive as a pending request stored in the launcher or as a pointer click, and a request aimed at
 * this row is used up by the draw. The helper that turns clear flags into letters is checked on
 * its own.
 */
#include <gtest/gtest.h>

#include "imui_fixture.hpp"
#include "launcher/choice_row.hpp"

namespace velk {
namespace {

using testing::ImuiFixture;

struct Row {
  ImuiFixture ui;
  Launcher l;
  std::vector<std::string> labels{"ab10", "ab11", "ab12"};
  ChoiceRowResult draw(Painter& p, std::size_t current) {
    l.frame_targets.clear();
    PageArea area{p, 0, 600, 100};
    return choice_row(l, area, "st_shot", UiLanguage::English, labels, 600, current);
  }
};

TEST(ChoiceRow, KeysStepClampAndActivationCycles) {
  Row r;
  const LauncherTarget t = LauncherTarget::choice("st_shot");
  struct Case {
    std::size_t current;
    std::int8_t step;
    std::size_t index;
  };
  // Steps of one stop at the ends: 2 + 1 stays 2. Step 0 is an activation, which moves on and
  // wraps: 2 goes to 0.
  const Case cases[] = {{2, +1, 2}, {0, -1, 0}, {1, +1, 2}, {2, 0, 0}, {0, 0, 1}};
  for (const Case& c : cases) {
    r.l.pending_request = PendingRequest{t, c.step};
    // The pointer is outside the window, so only the request can change the index.
    const ChoiceRowResult out = r.ui.at(-100, -100, false, [&](Painter& p) { return r.draw(p, c.current); });
    EXPECT_EQ(out.index, c.index) << c.current << " " << int(c.step);
    EXPECT_EQ(out.changed, c.index != c.current);
    EXPECT_FALSE(r.l.pending_request) << "consumed";
  }
  // A request for another row is left alone.
  r.l.pending_request = PendingRequest{LauncherTarget::choice("other"), 1};
  EXPECT_FALSE(r.ui.at(-100, -100, false, [&](Painter& p) { return r.draw(p, 0); }).changed);
  EXPECT_TRUE(r.l.pending_request);
}

TEST(ChoiceRow, APendingRequestBeatsAChipOfTheSameFrame) {
  Row r;
  // The label column is 0.36 × 600 = 216 wide; chip 1 ("ab11") starts at 216 + 39 + 21.45.
  const float chip1 = 216 + 60.45f + 5, cy = 100 + 23.5f;
  const ChoiceRowResult chip = r.ui.click(chip1, cy, [&](Painter& p) { return r.draw(p, 0); });
  EXPECT_EQ(chip.index, 1u);
  // The press comes before the request is set, so the release and the request meet in one frame.
  // The chip alone would give 1; the request gives 1 - 1 = 0.
  r.ui.at(chip1, cy, true, [&](Painter& p) { return r.draw(p, 0); });
  r.l.pending_request = PendingRequest{LauncherTarget::choice("st_shot"), -1};
  const ChoiceRowResult both = r.ui.at(chip1, cy, false, [&](Painter& p) { return r.draw(p, 1); });
  EXPECT_EQ(both.index, 0u);
  // No labels: the index stays.
  r.labels.clear();
  r.l.pending_request = PendingRequest{LauncherTarget::choice("st_shot"), 1};
  EXPECT_EQ(r.ui.at(-100, -100, false, [&](Painter& p) { return r.draw(p, 3); }).index, 3u);
}

TEST(ChoiceRow, ClearFlagLetters) {
  const ClearFlagLetter table[] = {{0x8000, "A"}, {0x4000, "B"}};
  using V = std::vector<std::string>;
  EXPECT_EQ(clear_flag_letters(table, 0x8000, 0), V{"A"});
  // 0xC000 holds both table bits, and the second mask holds only 0x4000, so only B gets the star.
  EXPECT_EQ(clear_flag_letters(table, 0xC000, 0x4000), (V{"A", "B*"}));
  EXPECT_EQ(clear_flag_letters(table, 0x8000, 0x8000), V{"A*"});  // both masks: only the starred letter
  EXPECT_EQ(clear_flag_letters(table, 0x0001, 0x0002), V{});
}

}  // namespace
}  // namespace velk
