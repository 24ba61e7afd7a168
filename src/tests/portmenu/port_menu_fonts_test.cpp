// The port menu's fonts baked ahead: what the bake foresees (the opening
// frame asks for nothing new), the fonts a closed menu gives back with what
// it baked on demand, and an opening that bakes its own while the bake runs.
#include <imgui.h>

#include <gtest/gtest.h>

#include <future>

#include "portmenu/menu_layout.hpp"
#include "portmenu/port_menu.hpp"

namespace velk {
namespace {

using Clock = render::UiFontsAhead::Clock;

Settings menu_settings(UiLanguage language = UiLanguage::English) {
  Settings settings = Settings::built_in();
  settings.paths.config_dir.reset();
  settings.language = static_cast<std::uint8_t>(language);
  return settings;
}

MenuView view_of(WindowSize size) {
  MenuView view;
  view.size = size;
  return view;
}

void toolkit_frame(PortMenu& menu, const MenuView& view) {
  const portmenu::MenuFrameLayout layout =
      portmenu::compute_menu_frame_layout(view.size.width, view.size.height, view.insets,
                                          static_cast<float>(view.scale_factor), view.touch_layout.has_value(), false);
  std::optional<UiAction> command;
  menu.toolkit_frame(command, layout, view.size, view.insets, nullptr);
}

// A menu over the fonts, as the App opens it over a stage in play, after
// its first toolkit frame.
std::unique_ptr<PortMenu> open_menu(const Settings& settings, const MenuView& view,
                                    std::optional<render::BakedUiFonts> fonts,
                                    StageInfo stage = StageInfo{"4", 3, 7}) {
  auto menu = PortMenu::create(view.scale_factor, settings, view.touch_layout, nullptr, std::move(fonts));
  MenuGameFacts facts;
  facts.retry_quit_offered = true;
  facts.stage = std::move(stage);
  menu->set_game_facts(std::move(facts));
  toolkit_frame(*menu, view);
  return menu;
}

TEST(PortMenuFonts, TheOpeningFrameFindsEverySizeAndGlyphTheBakeForesaw) {
  // The stage is another than the bake's, with other difficulty and shot type words.
  struct Case {
    WindowSize size;
    double scale;
    bool touch;
    UiLanguage language;
    StageInfo stage;
  };
  const Case cases[] = {
      {{1280, 960}, 1.0, false, UiLanguage::English, {"4", 3, 7}},
      {{1920, 1080}, 2.0, false, UiLanguage::Japanese, {"6B", 0, 2}},
      {{800, 600}, 1.0, true, UiLanguage::Russian, {"2", 4, 11}},
      {{1024, 768}, 1.0, false, UiLanguage::Russian, {"Extra", 4, 5}},
      {{2400, 1080}, 1.5, true, UiLanguage::Japanese, {"3", 2, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + " scale " +
                 std::to_string(c.scale));
    const Settings settings = menu_settings(c.language);
    MenuView view = view_of(c.size);
    view.insets = {0, 24, 0, 0};
    view.scale_factor = c.scale;
    if (c.touch) view.touch_layout = default_touch_layout(false);
    std::optional<render::BakedUiFonts> baked = PortMenu::bake_fonts(settings, view);
    ASSERT_TRUE(baked);
    ASSERT_NE(baked->atlas->TexPixelsRGBA32, nullptr) << "the upload's data is made by the bake";
    const ImFontAtlas* atlas = baked->atlas.get();
    auto menu = open_menu(settings, view, std::move(baked), c.stage);
    EXPECT_FALSE(menu->ui_fonts->needs_rebuild());
    EXPECT_EQ(menu->ui_atlas.get(), atlas);
    EXPECT_FALSE(menu->last_shapes.empty());
  }
  EXPECT_FALSE(PortMenu::bake_fonts(menu_settings(), MenuView{}));  // no window yet
}

TEST(PortMenuFonts, AClosedMenuGivesBackItsFontsWithWhatItBakedOnDemand) {
  const Settings settings = menu_settings();
  const MenuView view = view_of({1280, 720});
  std::optional<render::BakedUiFonts> baked = PortMenu::bake_fonts(settings, view);
  ASSERT_TRUE(baked);
  const ImFontAtlas* atlas = baked->atlas.get();
  auto menu = open_menu(settings, view, std::move(baked));
  menu->ui_fonts->font_for(render::TextFont::Proportional, 14, "Жук");
  toolkit_frame(*menu, view);
  std::optional<render::BakedUiFonts> back = menu->take_fonts();
  menu.reset();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->atlas.get(), atlas);
  const ImFont* font = back->fonts->font_for(render::TextFont::Proportional, 14, "");
  ASSERT_NE(font, nullptr);
  EXPECT_NE(font->FindGlyphNoFallback(U'Ж'), nullptr);
  auto reopened = open_menu(settings, view, std::move(back));
  EXPECT_FALSE(reopened->ui_fonts->needs_rebuild());
}

// The App's opening: the session's bake waited for up to the deadline, else
// the menu bakes its own on demand while the worker goes on baking.
TEST(PortMenuFonts, AnOpeningBeforeTheBakeEndsBakesItsOwnAndTheLateBakeServesTheNext) {
  const Settings settings = menu_settings(UiLanguage::Japanese);
  const MenuView view = view_of({1280, 720});
  std::promise<void> go;
  auto ahead = render::UiFontsAhead::start([&, started = go.get_future().share()] {
    started.wait();
    return PortMenu::bake_fonts(settings, view);
  });
  auto own = open_menu(settings, view, ahead.take(Clock::now(), settings.font));
  go.set_value();
  for (int i = 0; i < 3 && own->ui_fonts->needs_rebuild(); ++i) toolkit_frame(*own, view);
  EXPECT_FALSE(own->ui_fonts->needs_rebuild());
  std::optional<render::BakedUiFonts> late = ahead.take(Clock::now() + std::chrono::hours(1), settings.font);
  ASSERT_TRUE(late);
  EXPECT_FALSE(open_menu(settings, view, std::move(late))->ui_fonts->needs_rebuild());
}

}  // namespace
}  // namespace velk
