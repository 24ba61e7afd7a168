#include "portmenu/menu_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using A = MenuAction::Kind;
using Item = QuickItem;

enum : std::uint8_t { UP, DOWN, LEFT, RIGHT, SELECT, BACK, PREV_TAB, NEXT_TAB };

MenuModel model(bool touch = false) {
  MenuModel m = MenuModel::create(Settings::defaults_with_sources(), touch);
  m.speed_choices = {{1, 1}, {3, 4}, {1, 2}};
  m.retry_quit_offered = true;
  return m;
}

std::vector<A> kinds(const std::vector<MenuAction>& actions) {
  std::vector<A> out;
  for (const MenuAction& a : actions) out.push_back(a.kind);
  return out;
}

std::vector<A> key(MenuModel& m, std::uint8_t k) { return kinds(m.apply(MenuEvent::key_of(k))); }

std::int64_t volume(const MenuModel& m) { return m.store.row("volume_master")->value.number.value_or(-1); }

TEST(MenuModel, StartsOnResumeWithTheSnapshotOfThePortMenuRows) {
  MenuModel m = model();
  EXPECT_EQ(m.selected_item, Item::Resume);
  EXPECT_EQ(m.input_kind, InputKind::Keys);
  EXPECT_EQ(m.focused_row, 0u);
  EXPECT_EQ(m.confirm, 2);
  EXPECT_EQ(m.store.state, 0);
  EXPECT_EQ(MenuModel::create(Settings::defaults_with_sources(), true).input_kind, InputKind::Touch);
  EXPECT_EQ(MenuModel::create(Settings::defaults_with_sources(), true).store.state, 1);
}

TEST(MenuModel, ItemOrdersOfBothLayouts) {
  MenuModel m = model();
  EXPECT_THAT(quick_item_ids(m), ElementsAre(Item::Resume, Item::Hitboxes, Item::Volume, Item::Screenshot,
                                             Item::Settings, Item::Retry, Item::Quit));
  m.speed = SpeedRatio{1, 1};
  m.touch_layout_offered = true;
  m.wide = true;
  EXPECT_THAT(quick_item_ids(m), ElementsAre(Item::Resume, Item::Settings, Item::Retry, Item::Quit, Item::Volume,
                                             Item::Hitboxes, Item::Speed, Item::Screenshot, Item::EditTouchLayout));
  m.wide = false;
  m.retry_quit_offered = false;
  EXPECT_THAT(quick_item_ids(m), ElementsAre(Item::Resume, Item::Hitboxes, Item::Volume, Item::Speed,
                                             Item::Screenshot, Item::EditTouchLayout, Item::Settings));
}

TEST(MenuModel, PausePageKeysVolumeSpeedAndHitboxes) {
  MenuModel m = model();
  EXPECT_THAT(key(m, UP), IsEmpty());
  EXPECT_EQ(m.selected_item, Item::Resume);
  key(m, DOWN);
  key(m, DOWN);
  EXPECT_EQ(m.selected_item, Item::Volume);
  // Left steps the master volume by 5 and raises one change.
  EXPECT_THAT(key(m, LEFT), ElementsAre(A::SettingsChanged));
  EXPECT_EQ(volume(m), 95);
  EXPECT_THAT(key(m, RIGHT), ElementsAre(A::SettingsChanged));
  EXPECT_THAT(key(m, RIGHT), IsEmpty());  // at 100 already
  EXPECT_THAT(m.apply(MenuEvent::set_value(MenuTarget::PauseItem, 2, 0, RowEdit::set(0.5f))),
              ElementsAre(MenuAction{A::SettingsChanged}));
  EXPECT_EQ(volume(m), 50);

  EXPECT_THAT(key(m, UP), IsEmpty());
  EXPECT_EQ(m.selected_item, Item::Hitboxes);
  EXPECT_THAT(m.apply(MenuEvent::key_of(RIGHT)), ElementsAre(MenuAction{A::HitboxMode, 1}));
  m.hitbox_mode = 2;
  EXPECT_THAT(key(m, RIGHT), IsEmpty());
  EXPECT_THAT(m.apply(MenuEvent::key_of(SELECT)), ElementsAre(MenuAction{A::HitboxMode, 0}));
  EXPECT_THAT(m.apply(MenuEvent::set_value(MenuTarget::PauseItem, 1, 0, RowEdit::select(9))),
              ElementsAre(MenuAction{A::HitboxMode, 2}));  // also when unchanged
  EXPECT_THAT(m.apply(MenuEvent::set_value(MenuTarget::PauseItem, 1, 0, RowEdit::set(0.3f))), IsEmpty());

  // Speed only steps while a speed is set; a step edit answers even unchanged.
  m.speed = SpeedRatio{3, 4};
  EXPECT_THAT(m.quick_step(Item::Speed, 5), (MenuAction{A::Speed, 0, 1, 2}));
  EXPECT_EQ(m.quick_step(Item::Speed, 0), std::nullopt);
  EXPECT_THAT(m.apply(MenuEvent::set_value(MenuTarget::PauseItem, 3, 0, RowEdit::step(-4))),
              ElementsAre(MenuAction{A::Speed, 0, 1, 1}));
  EXPECT_THAT(m.apply(MenuEvent::set_value(MenuTarget::PauseItem, 3, 0, RowEdit::select(3))), IsEmpty());
  EXPECT_EQ(m.selected_item, Item::Speed);
  EXPECT_THAT(key(m, BACK), ElementsAre(A::Resume));
}

TEST(MenuModel, ConfirmationKeysAndAnswers) {
  MenuModel m = model();
  m.selected_item = Item::Quit;
  key(m, SELECT);
  EXPECT_EQ(m.confirm, 1);
  EXPECT_THAT(m.apply(MenuEvent::activate(MenuTarget::PauseItem, 0)), IsEmpty());  // not while asking
  EXPECT_THAT(key(m, LEFT), IsEmpty());
  key(m, DOWN);
  EXPECT_EQ(m.confirm_focus, 1);
  EXPECT_THAT(key(m, SELECT), ElementsAre(A::QuitTitle));
  EXPECT_EQ(m.confirm, 2);
  EXPECT_EQ(m.confirm_focus, 0);

  m.apply(MenuEvent::activate(MenuTarget::PauseItem, 7));
  EXPECT_EQ(m.confirm, 0);
  EXPECT_THAT(key(m, BACK), IsEmpty());
  EXPECT_EQ(m.selected_item, Item::Retry);
  m.apply(MenuEvent::activate(MenuTarget::PauseItem, 7));
  EXPECT_THAT(kinds(m.apply(MenuEvent::activate(MenuTarget::Answer, 1))), ElementsAre(A::Retry));
  EXPECT_THAT(m.apply(MenuEvent::activate(MenuTarget::Answer, 1)), IsEmpty());  // none open
}

TEST(MenuModel, FirstArrowAfterPointerOnlyTakesTheHoveredItem) {
  MenuModel m = model();
  m.apply(MenuEvent::input_kind(false));
  m.apply(MenuEvent::hover_of({HoverTarget::Kind::PauseItem, 4}));
  EXPECT_THAT(kinds(m.apply(MenuEvent::of(MenuEvent::Kind::Tick))), ElementsAre(A::HoverChanged));
  EXPECT_THAT(key(m, DOWN), IsEmpty());
  EXPECT_EQ(m.selected_item, Item::Screenshot);
  EXPECT_EQ(m.input_kind, InputKind::Keys);
  key(m, DOWN);
  EXPECT_EQ(m.selected_item, Item::Settings);
  // A frame without a report clears the hover; select goes on at once after pointer input.
  EXPECT_THAT(kinds(m.apply(MenuEvent::of(MenuEvent::Kind::Tick))), ElementsAre(A::HoverChanged));
  EXPECT_THAT(m.apply(MenuEvent::of(MenuEvent::Kind::Tick)), IsEmpty());
  m.apply(MenuEvent::input_kind(false));
  EXPECT_THAT(key(m, SELECT), ElementsAre(A::ScrollReset));
  EXPECT_TRUE(m.settings_open);

  // Touch hovers are ignored.
  m.apply(MenuEvent::input_kind(true));
  m.apply(MenuEvent::hover_of({HoverTarget::Kind::SettingsRow, 0, 3}));
  EXPECT_THAT(m.apply(MenuEvent::of(MenuEvent::Kind::Tick)), IsEmpty());
}

TEST(MenuModel, SettingsPageRowsResetRowAndTabs) {
  MenuModel m = model();
  m.quick_select(Item::Settings);
  const std::size_t rows = m.open_section_keys().size();  // sound: 5 rows, then the reset row
  ASSERT_EQ(rows, 5u);
  for (int i = 0; i < 8; ++i) key(m, DOWN);
  EXPECT_EQ(m.focused_row, rows);
  EXPECT_THAT(key(m, LEFT), IsEmpty());  // the reset row has no value

  m.focused_row = 0;
  key(m, LEFT);
  key(m, DOWN);
  key(m, LEFT);  // volume_bgm
  EXPECT_EQ(volume(m), 95);
  // Arm the reset, disarm it with another key, arm it again and reset.
  m.focused_row = rows;
  key(m, SELECT);
  EXPECT_TRUE(m.reset_armed);
  key(m, DOWN);
  EXPECT_FALSE(m.reset_armed);
  key(m, SELECT);
  EXPECT_THAT(key(m, SELECT), ElementsAre(A::SettingsChanged));
  EXPECT_FALSE(m.reset_armed);
  EXPECT_EQ(volume(m), 100);
  EXPECT_FALSE(m.store.row("volume_bgm")->edited);

  // Select on a bool row toggles it with wrap; Right on an on bool changes nothing.
  m.focused_row = 3;  // mute_unfocused, on
  EXPECT_THAT(key(m, RIGHT), IsEmpty());
  EXPECT_THAT(key(m, SELECT), ElementsAre(A::SettingsChanged));
  EXPECT_FALSE(m.store.row("mute_unfocused")->value.flag);

  // Up from row 0 goes to the tabs and scrolls to the top.
  m.focused_row = 0;
  m.scroll_offset = 80;
  EXPECT_THAT(key(m, UP), ElementsAre(A::ScrollReset));
  EXPECT_EQ(m.focused_row, std::nullopt);
  EXPECT_EQ(m.scroll_offset, 0);
  EXPECT_THAT(key(m, LEFT), IsEmpty());  // first tab: no wrap
  EXPECT_THAT(key(m, PREV_TAB), ElementsAre(A::ScrollReset));
  EXPECT_EQ(m.section, m.store.sections().size() - 1);
  EXPECT_EQ(m.focused_row, std::nullopt);
  key(m, NEXT_TAB);
  EXPECT_EQ(m.section, 0u);
  key(m, RIGHT);
  EXPECT_EQ(m.section, 1u);
  key(m, DOWN);
  key(m, NEXT_TAB);
  EXPECT_EQ(m.section, 2u);
  EXPECT_EQ(m.focused_row, 0u);
  m.apply(MenuEvent::activate(MenuTarget::Section, 0, 1));
  EXPECT_EQ(m.section, 1u);
  EXPECT_THAT(m.apply(MenuEvent::activate(MenuTarget::Section, 0, 99)), IsEmpty());

  // A value edit of a row focuses it; back closes the page on Settings.
  m.apply(MenuEvent::set_value(MenuTarget::SettingsRow, 0, 2, RowEdit::select(0)));
  EXPECT_EQ(m.focused_row, 2u);
  key(m, BACK);
  EXPECT_FALSE(m.settings_open);
  EXPECT_EQ(m.selected_item, Item::Settings);
  EXPECT_THAT(m.apply(MenuEvent::activate(MenuTarget::SettingsRow, 0, 0)), IsEmpty());  // page closed
}

TEST(MenuModel, CollectedRowsAreTheVisibleSetValues) {
  MenuModel m = model();
  const auto rows = m.collect_rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().first, "language");
  for (const auto& [k, v] : rows) EXPECT_NE(k, "game_dir");
  EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<std::string, std::string>("volume_master", "100")),
            rows.end());
}

TEST(MenuModel, ScrollPhysics) {
  MenuModel m = model();
  m.apply(MenuEvent::row_offsets({0, 100, 200, 260}, 150));
  using K = MenuEvent::Kind;
  struct Release {
    float dy, dt;
    float fling;
  } releases[] = {{-75, 0.1f, 225}, {-2000, 0.1f, 3000}, {-50, 0.1f, 0}};
  for (const Release& r : releases) {
    m.scroll_offset = 0;
    m.apply(MenuEvent::of(K::TouchDrag, r.dy, r.dt));
    EXPECT_FLOAT_EQ(m.drag_velocity, -0.3f * r.dy / r.dt);
    m.apply(MenuEvent::of(K::Release));
    EXPECT_FLOAT_EQ(m.fling_velocity, r.fling) << r.dy;
    EXPECT_EQ(m.drag_velocity, 0);
    EXPECT_FALSE(m.dragging);
  }
  EXPECT_EQ(m.scroll_offset, 0);  // the slow release snapped 50 to the nearer top

  // A fling decays by 1 - min(6 dt, 0.9) a tick and stops below 200 on a row top.
  m.scroll_offset = 10;
  m.fling_velocity = 1000;
  m.apply(MenuEvent::of(K::ScrollTick, 0.05f));
  EXPECT_FLOAT_EQ(m.scroll_offset, 60);
  EXPECT_FLOAT_EQ(m.fling_velocity, 700);
  m.apply(MenuEvent::of(K::ScrollTick, 1.0f));
  EXPECT_FLOAT_EQ(m.fling_velocity, 0);  // 700 * 0.1 = 70 < 200
  EXPECT_EQ(m.scroll_offset, 200);       // 760 snaps to the last top

  // A drag step without a usable time keeps the velocity finite.
  m.apply(MenuEvent::of(K::TouchDrag, -10, 0.0f));
  m.apply(MenuEvent::of(K::TouchDrag, -10, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FLOAT_EQ(m.scroll_offset, 220);
  EXPECT_TRUE(std::isfinite(m.drag_velocity));

  // The largest offset is 200; clamps below and above.
  for (auto [start, want] : {std::pair{500.0f, 200.0f}, {-30.0f, 0.0f}, {120.0f, 120.0f}}) {
    m.scroll_offset = start;
    m.apply(MenuEvent::of(K::KeepFocusVisible));
    EXPECT_EQ(m.scroll_offset, want) << start;
  }
  // Keys keep the focused row in view.
  m.keys_focus_visible = true;
  m.focused_row = 2;  // 200..260
  m.scroll_offset = 0;
  m.apply(MenuEvent::of(K::KeepFocusVisible));
  EXPECT_EQ(m.scroll_offset, 200);  // first top with 260 - top <= 150
  m.focused_row = 0;
  m.apply(MenuEvent::of(K::KeepFocusVisible));
  EXPECT_EQ(m.scroll_offset, 0);

  m.apply(MenuEvent::row_offsets({42}, 150));
  m.scroll_offset = 80;
  m.apply(MenuEvent::of(K::KeepFocusVisible));
  EXPECT_EQ(m.scroll_offset, 0);
  EXPECT_EQ(nearest_stop({}, 55), 0);
  EXPECT_EQ(nearest_stop({0, 100, 200}, 50), 0);  // a tie goes to the earlier top
  EXPECT_EQ(nearest_stop({0, 100, 200}, 190), 100);  // the end of the content is no stop

  m.apply(MenuEvent::of(K::Wheel, 30));
  EXPECT_EQ(m.scroll_offset, -30);
  m.fling_velocity = 500;
  m.apply(MenuEvent::of(K::ScrollTo, 12));
  EXPECT_EQ(m.fling_velocity, 0);
  m.apply(MenuEvent::of(K::ScrollSync, 7));
  EXPECT_EQ(m.scroll_offset, 7);
}

}  // namespace
}  // namespace velk
