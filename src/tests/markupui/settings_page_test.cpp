/*
 * Drives the settings page against a recorder that stands where the markup's globals would be, and
 * checks both what is written and how often. Events raised on SettingsBridge are applied to the
 * MenuModel by the next sync, which returns the resulting actions and writes the changed rows and
 * properties back. The recorder's counts run from the creation of the fixture, so an expected
 * count of one includes the writes made during set-up. The page must be bound and given a section
 * before its rows can be read.
 */
#include "markupui/settings_page.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velk/testing/recording_menu_globals.hpp"

namespace velk::markupui {
namespace {

using W = testing::RecordingMenuGlobals::Write::Kind;
using ::testing::ElementsAre;

// Member order matters: the page is created from globals and so must be declared after it, which
// also means it is destroyed first.
struct Page {
  testing::RecordingMenuGlobals globals;
  std::unique_ptr<SettingsPage> page = SettingsPage::set_models(globals);
  MenuModel model = MenuModel::create(Settings::defaults_with_sources(), false);
  Page() {
    model.quick_select(QuickItem::Settings);
    page->bind(false);
    page->set_section(0, model.store, UiLanguage::English);
  }
  // Throws when the index is past the end of the recorded list.
  const Record& row(std::size_t i) { return globals.lists[{Global::SettingsBridge, "rows"}].at(i); }
};

TEST(SettingsPageBridge, RowsAreWrittenOnlyWhenTheyChange) {
  Page p;
  // The list is one longer than the keys: index 5 is the reset row, which has kind 3 and no key of
  // its own.
  ASSERT_EQ(p.page->row_keys().size(), 5u);  // sound, then the reset row
  EXPECT_EQ(p.globals.list_size(Global::SettingsBridge, "rows"), 6u);
  EXPECT_EQ(std::get<std::int32_t>(*p.row(5).find("kind")), 3);
  EXPECT_EQ(std::get<std::string>(*p.row(0).find("slider_text")), "100");
  const std::size_t writes = p.globals.writes.size();
  p.page->refresh_rows(p.model.store, UiLanguage::English);
  EXPECT_EQ(p.globals.writes.size(), writes) << "an equal model writes nothing";

  // A step from the markup changes the volume: one row written, one SettingsChanged.
  ASSERT_TRUE(p.globals.raise(Global::SettingsBridge, "step", {std::int32_t{0}, std::int32_t{-1}}));
  // One step down takes the volume from 100 to 95, and stepping a row also moves the focus to it.
  const auto actions = p.page->sync(p.model, {}, UiLanguage::English);
  EXPECT_EQ(p.globals.count(W::ListRow, "rows"), 1u);
  EXPECT_EQ(std::get<std::string>(*p.row(0).find("slider_text")), "95");
  EXPECT_EQ(std::count(actions.begin(), actions.end(), MenuAction{MenuAction::Kind::SettingsChanged}), 1);
  EXPECT_EQ(std::get<std::int32_t>(p.globals.property(Global::SettingsBridge, "focused_row")), 0);
}

TEST(SettingsPageBridge, TwoTapsOnTheResetRowResetInOneFrameAndSectionsScrollToTheTop) {
  Page p;
  p.globals.raise(Global::SettingsBridge, "step", {std::int32_t{1}, std::int32_t{-2}});
  p.page->sync(p.model, {}, UiLanguage::English);
  // Without an edited value the later check for a reset would pass even if nothing had happened.
  ASSERT_TRUE(p.model.store.row("volume_bgm")->edited);
  // The first tap arms the reset and the second carries it out, although both arrive before a
  // single sync. The stray index after them must neither fail nor arm it again.
  p.globals.raise(Global::SettingsBridge, "activate", {std::int32_t{5}});
  p.globals.raise(Global::SettingsBridge, "activate", {std::int32_t{5}});
  p.globals.raise(Global::SettingsBridge, "activate", {std::int32_t{-3}});  // matches no row
  p.page->sync(p.model, {}, UiLanguage::English);
  EXPECT_FALSE(p.model.store.row("volume_bgm")->edited);
  EXPECT_FALSE(p.model.reset_armed);

  // Starts away from zero, so the zero list position below shows that changing the section moved
  // the list.
  p.model.scroll_offset = 40;
  p.globals.raise(Global::SettingsBridge, "select_section", {std::int32_t{1}});
  p.page->sync(p.model, {}, UiLanguage::English);
  EXPECT_EQ(p.page->section(), 1u);
  EXPECT_EQ(std::get<std::int32_t>(p.globals.property(Global::SettingsBridge, "section")), 1);
  EXPECT_EQ(std::get<float>(p.globals.property(Global::SettingsBridge, "list_position")), 0.0f);
  EXPECT_EQ(p.globals.count(W::Property, "tabs"), 1u) << "the labels did not change";
}

TEST(SettingsPageBridge, TextsHintsAndLayout) {
  Page p;
  SettingsPageTexts t;
  t.heading = "Settings";
  t.back_key = "B";
  t.hints = {{"↑↓", "move"}, {"←→", "change"}, {"Ⓐ", "select"}, {"Ⓑ", "back"}, {"LB RB", "tabs"}};
  // The result tells whether the texts differed from the ones already set.
  EXPECT_TRUE(p.page->set_page(t));
  EXPECT_FALSE(p.page->set_page(t));
  const auto& first = p.globals.lists[{Global::SettingsBridge, "hints_first"}];
  const auto& rest = p.globals.lists[{Global::SettingsBridge, "hints_rest"}];
  // The five hints are split in order, three in the first list and two in the rest.
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(rest.size(), 2u);
  const auto& caps = std::get<std::vector<Record>>(*first[2].find("keys"));
  ASSERT_EQ(caps.size(), 1u);
  // A circled letter becomes the plain letter with a flag, while "LB RB" is split at the space
  // into two caps.
  EXPECT_EQ(caps[0], Record{}.with("text", std::string("A")).with("circled", true));
  EXPECT_EQ(std::get<std::vector<Record>>(*rest[1].find("keys")).size(), 2u);  // "LB", "RB"

  FrameGeometry g;
  g.width = 1920;
  g.height = 1080;
  g.layout = portmenu::compute_menu_frame_layout(1920, 1080, {}, 1.0f, false, false);
  // These fields replace the computed ones, so the expected numbers can be worked out by hand.
  g.layout.pixels_per_point = 1.0f;
  g.layout.picture_origin = {0, 0};
  g.layout.picture_size = {1440, 1080};
  HostWindowRecord host;
  p.page->apply_menu_layout(g, host);
  // The second call has equal input and must write nothing, which the counts of one below check.
  p.page->apply_menu_layout(g, host);
  const auto geometry = std::get<std::vector<float>>(p.globals.property(Global::SettingsBridge, "panel_geometry"));
  // With the scale of 2.25 this is about 947.99. Index 7 adds 52 and gives about 999.99, and index
  // 6 is what remains of the width: 1920 - 44 - 999.99, about 876.01.
  EXPECT_FLOAT_EQ(geometry[1], 421.33f * 2.25f);
  EXPECT_FLOAT_EQ(geometry[7], 421.33f * 2.25f + 52);
  EXPECT_FLOAT_EQ(geometry[6], 1920 - 44 - (421.33f * 2.25f + 52));
  EXPECT_EQ(p.globals.count(W::Property, "panel_geometry"), 1u);
  EXPECT_EQ(p.globals.count(W::Scale, "scale"), 1u);
  EXPECT_EQ(p.globals.count(W::Resize, "size"), 1u);
  EXPECT_EQ(p.globals.window_size, (std::pair<float, float>{1920, 1080}));
  EXPECT_TRUE(host.changed);
}

}  // namespace
}  // namespace velk::markupui
