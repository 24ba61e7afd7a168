#include "portmenu/port_menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/transition.hpp"
#include "velk/render/hitbox_pass.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

enum : std::uint8_t { UP, DOWN, LEFT, RIGHT, SELECT, BACK, PREV_TAB, NEXT_TAB };

// One menu over default settings whose port.cfg lives in a temporary folder.
struct MenuFixture {
  testing::TempDir dir{"portmenu"};
  std::unique_ptr<PortMenu> menu;
  explicit MenuFixture(Settings settings = Settings::defaults_with_sources()) {
    settings.paths.config_dir = dir.path() / "cfg";
    menu = PortMenu::create(1.0, settings, std::nullopt, nullptr);
    menu->retry_quit_offered = true;
  }
  std::optional<UiAction> keys(std::initializer_list<std::uint8_t> ks) {
    for (std::uint8_t k : ks) menu->push_nav(k);
    return menu->run_model_frame();
  }
  std::string port_cfg() const {
    const auto b = testing::read_file(dir / "cfg/port.cfg");
    return {b.begin(), b.end()};
  }
};

TEST(PortMenu, KeysBecomeOneCommandPerFrame) {
  MenuFixture f;
  EXPECT_EQ(f.menu->language_at_open, UiLanguage::English);
  EXPECT_EQ(f.keys({}), std::nullopt);
  EXPECT_EQ(f.keys({SELECT}), (UiAction{UiAction::Resume}));
  // Up to Retry, select, act: the retry command.
  EXPECT_EQ(f.keys({DOWN, DOWN, DOWN, DOWN, DOWN, SELECT, DOWN, SELECT}), (UiAction{UiAction::Retry}));
  EXPECT_EQ(f.keys({DOWN, SELECT, DOWN, SELECT}), (UiAction{UiAction::QuitToTitle}));
  EXPECT_EQ(f.keys({BACK}), (UiAction{UiAction::Resume}));
  // Hitboxes step the view's mode, which is no command.
  EXPECT_EQ(f.keys({UP, UP, UP, UP, UP, UP, UP, DOWN, RIGHT}), std::nullopt);
  // A speed step: the menu shows a replay at 1:1.
  f.menu->speed = SpeedRatio{1, 1};
  EXPECT_EQ(f.keys({DOWN, DOWN, RIGHT}), (UiAction{UiAction::Speed, 0, 3, 4}));
  // Retry and quit withdrawn: a focus left on them goes back to Resume.
  f.menu->retry_quit_offered = false;
  f.menu->menu_state.selected_item = QuickItem::Quit;
  f.menu->keep_quick_selection();
  EXPECT_EQ(f.menu->menu_state.selected_item, QuickItem::Resume);
  for (int i = 0; i < 70; ++i) f.menu->push_nav(DOWN);
  EXPECT_EQ(f.menu->key_queue.size(), 64u);
}

TEST(PortMenu, BackClosesTheSettingsThenTheConfirmationThenTheMenu) {
  MenuFixture f;
  f.keys({DOWN, DOWN, DOWN, DOWN, SELECT});  // Settings
  ASSERT_TRUE(f.menu->menu_state.settings_open);
  EXPECT_FALSE(f.menu->back());
  EXPECT_FALSE(f.menu->menu_state.settings_open);
  EXPECT_EQ(f.menu->menu_state.selected_item, QuickItem::Settings);
  f.keys({DOWN, SELECT});  // Retry asks
  ASSERT_EQ(f.menu->menu_state.confirm, 0);
  EXPECT_FALSE(f.menu->back());
  EXPECT_EQ(f.menu->menu_state.confirm, 2);
  EXPECT_EQ(f.menu->menu_state.selected_item, QuickItem::Retry);
  EXPECT_TRUE(f.menu->back());
}

TEST(PortMenu, ClosingWritesOnlyTheRowsEditedInTheMenu) {
  Settings s = Settings::defaults_with_sources();
  // A one-off value from the environment stays out of port.cfg.
  ASSERT_TRUE(s.set_by_key(SettingSource::Env, "brightness", "120"));
  MenuFixture f(s);
  f.keys({DOWN, DOWN, LEFT});  // volume 95
  EXPECT_THAT(f.menu->take_changed_rows(), ElementsAre(std::pair<std::string, std::string>("volume_master", "95")));
  EXPECT_THAT(f.menu->take_changed_rows(), IsEmpty());
  f.menu->persist_settings();
  EXPECT_THAT(f.port_cfg(), HasSubstr("volume_master = 95"));
  EXPECT_THAT(f.port_cfg(), Not(HasSubstr("brightness")));
  // At the next opening the row starts at 95; back at its default it loses its line.
  Settings next = s;
  ASSERT_TRUE(next.set_by_key(SettingSource::SettingsScreen, "volume_master", "95"));
  next.paths.config_dir = f.dir.path() / "cfg";
  f.menu = PortMenu::create(1.0, next, std::nullopt, nullptr);
  f.keys({DOWN, DOWN, RIGHT});
  EXPECT_THAT(f.menu->take_changed_rows(), ElementsAre(std::pair<std::string, std::string>("volume_master", "100")));
  f.menu->persist_settings();
  EXPECT_THAT(f.port_cfg(), Not(HasSubstr("volume_master")));
}

TEST(PortMenu, OverlaysAreRebuiltOnlyForALanguageOrNowPlayingChange) {
  MenuFixture f;
  Settings s = Settings::defaults_with_sources();
  s.language = 1;
  EXPECT_FALSE(f.menu->overlays_need_rebuild(s));
  s.now_playing = !s.now_playing;
  EXPECT_TRUE(f.menu->overlays_need_rebuild(s));
  s.now_playing = !s.now_playing;
  s.language = 2;
  EXPECT_TRUE(f.menu->overlays_need_rebuild(s));
  EXPECT_EQ(effective_ui_language(255, [] { return std::optional<std::string>(); }), UiLanguage::English);
  EXPECT_EQ(effective_ui_language(255, [] { return std::optional<std::string>("ru_RU.UTF-8"); }), UiLanguage::Russian);
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

using A = MenuAction::Kind;

TEST(PortMenuOutcomes, TheLastCommandWinsAndTheRestActHere) {
  MenuFixture f;
  std::optional<UiAction> cmd;
  EXPECT_FALSE(f.menu->apply_actions(cmd, {}, nullptr));
  EXPECT_EQ(cmd, std::nullopt);
  EXPECT_TRUE(f.menu->apply_actions(cmd, {{A::Screenshot}, {A::Resume}}, nullptr));
  EXPECT_EQ(cmd, (UiAction{UiAction::Resume}));
  f.menu->apply_actions(cmd, {{A::Speed, 0, 3, 4}}, nullptr);
  EXPECT_EQ(cmd, (UiAction{UiAction::Speed, 0, 3, 4}));
  // Without a hitbox pass or a layout, the mode and the editor change nothing but still redraw.
  EXPECT_TRUE(f.menu->apply_actions(cmd, {{A::HitboxMode, 2}}, nullptr));
  EXPECT_EQ(cmd, std::nullopt);
  EXPECT_TRUE(f.menu->apply_actions(cmd, {{A::OpenTouchEditor}}, nullptr));
  EXPECT_FALSE(f.menu->editor_open());
  EXPECT_FALSE(f.menu->apply_actions(cmd, {{A::ScrollReset}, {A::HoverChanged}}, nullptr));
  EXPECT_TRUE(f.menu->apply_actions(cmd, {{A::SettingsChanged}}, nullptr));
  EXPECT_TRUE(f.menu->settings_changed);

  render::HitboxPass pass(0);
  pass.shapes.resize(3);
  f.menu->apply_actions(cmd, {{A::HitboxMode, 2}}, &pass);
  EXPECT_EQ(pass.mode, 2);
  EXPECT_TRUE(pass.shapes.empty());
}

TEST(PortMenuOutcomes, PageChangesMarkTheTransitionLog) {
  MenuFixture f;
  transition::transition_reset();
  auto t = transition::Clock::time_point(std::chrono::seconds(50));
  transition::set_clock([&t] { return t; });
  const auto label = [](const std::optional<std::string>& line) {
    if (!line) return std::string("none");
    const auto a = line->find(": ") + 2;
    return line->substr(a, line->find(" ui=") - a);
  };
  EXPECT_EQ(label(f.menu->note_page(0, 0)), "none");  // the first page marks nothing
  EXPECT_EQ(label(f.menu->note_page(0, 0)), "none");
  EXPECT_EQ(label(f.menu->note_page(1, 0)), "card>confirm");
  EXPECT_EQ(label(f.menu->note_page(2, 0)), "confirm>settings");
  EXPECT_EQ(label(f.menu->note_page(2, 1)), "tab");
  EXPECT_EQ(label(f.menu->note_page(2, 1)), "none");
  EXPECT_EQ(label(f.menu->note_page(0, 9)), "settings>card");
  EXPECT_EQ(label(f.menu->note_page(2, 1)), "card>settings");  // back to the same tab: no "tab"
  EXPECT_EQ(f.menu->page, 2);
  EXPECT_EQ(f.menu->page_arg, 1);
  transition::set_clock({});
  transition::transition_reset();
}

// A left-handed player's own default comes back as the default (an empty
// text), and the right-hand default stays a layout of its own.
TEST(PortMenu, AFinishedLayoutIsWrittenForThePlayersSide) {
  Settings left = Settings::defaults_with_sources();
  left.touch_side = true;
  MenuFixture f(left);
  f.menu->editor_result = default_touch_layout(true);
  EXPECT_EQ(f.menu->take_finished_layout(), std::optional<std::string>(""));
  EXPECT_EQ(f.menu->take_finished_layout(), std::nullopt);
  f.menu->editor_result = default_touch_layout(false);
  EXPECT_THAT(f.menu->take_finished_layout().value_or(""), HasSubstr("L:"));
}

}  // namespace
}  // namespace velk
