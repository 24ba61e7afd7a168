#include "markupui/card.hpp"

#include <gtest/gtest.h>

#include "velk/testing/recording_menu_globals.hpp"

namespace velk::markupui {
namespace {

using W = testing::RecordingMenuGlobals::Write::Kind;

struct Card {
  testing::RecordingMenuGlobals globals;
  std::unique_ptr<CardBridge> bridge = CardBridge::create(globals);
  MenuModel model = MenuModel::create(Settings::defaults_with_sources(), false);
  portmenu::MenuContext ctx;
  FrameGeometry geometry;
  HostWindowRecord host;
  Card() {
    ctx.retry_quit_offered = true;
    geometry.width = 1280;
    geometry.height = 720;
    geometry.layout = portmenu::compute_menu_frame_layout(1280, 720, {}, 1.0f, false, false);
    bridge->reset();
  }
  std::vector<MenuAction> sync(std::vector<std::uint8_t> keys = {}) {
    return bridge->sync(ctx, model, geometry, std::move(keys), host);
  }
};

TEST(CardBridge, WritesNothingForAnEqualModelAndOneRowForAVolumeChange) {
  Card c;
  c.sync();
  EXPECT_EQ(c.globals.list_size(Global::PauseBridge, "rows_main"), 4u);  // hitboxes, volume, screenshot, settings
  EXPECT_EQ(c.globals.count(W::Scale, "scale"), 1u);
  EXPECT_EQ(c.globals.count(W::Resize, "size"), 1u);
  const std::size_t writes = c.globals.writes.size();
  c.sync();
  std::size_t bridge_writes = 0;
  for (std::size_t i = writes; i < c.globals.writes.size(); ++i)
    bridge_writes += c.globals.writes[i].global == Global::PauseBridge;
  EXPECT_EQ(bridge_writes, 0u) << "the same model two frames in a row";

  // A slider drag on the volume (position 2 of the item list) replaces exactly one row.
  ASSERT_TRUE(c.globals.raise(Global::PauseBridge, "set_value", {std::int32_t{2}, 0.5f}));
  const auto actions = c.sync();
  EXPECT_EQ(c.globals.count(W::ListRow, "rows_main"), 1u);
  EXPECT_EQ(c.globals.count(W::ListReset, "rows_main"), 2u);  // the empty list at creation and the first frame
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(c.model.store.row("volume_master")->value.number, 50);

  // One pixel more: the scale change and the resize again, once each.
  c.geometry.width = 1281;
  c.sync();
  EXPECT_EQ(c.globals.count(W::Scale, "scale"), 2u);
  EXPECT_EQ(c.globals.count(W::Resize, "size"), 2u);
}

TEST(CardBridge, EventsPastTheListAreDroppedAndAnswersUseTheConfirmation) {
  Card c;
  c.sync();
  c.globals.raise(Global::PauseBridge, "activate", {std::int32_t{40}});
  c.globals.raise(Global::PauseBridge, "activate", {std::int32_t{-1}});
  EXPECT_TRUE(c.sync().empty());
  // Down to Quit and select by keys; the markup's answer focus then applies.
  c.globals.set_property(Global::PauseBridge, "ui_answer", std::int32_t{1});
  c.sync({1, 1, 1, 1, 1, 1, 4});
  ASSERT_EQ(c.model.confirm, 1);
  EXPECT_EQ(c.model.hover.kind, HoverTarget::Kind::Answer);
  c.globals.raise(Global::PauseBridge, "answer", {true});
  const auto actions = c.sync();
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(actions.front().kind, MenuAction::Kind::QuitTitle);
  const auto& hints_first = c.globals.lists[{Global::PauseBridge, "hints_first"}];
  EXPECT_EQ(hints_first.size(), 3u);
  EXPECT_EQ(c.globals.list_size(Global::PauseBridge, "hints_rest"), 1u);  // move, change, select, resume
}

}  // namespace
}  // namespace velk::markupui
