#include "imui/context.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "settings/settings_store.hpp"

namespace velk {
namespace {

TEST(ImuiContext, SettingsContextHasTheThemeAtTheLaunchersWidgetSizeAndNoToolkitNavigation) {
  for (const bool touch : {false, true}) {
    imui::UiContext ui = imui::new_settings_ui_context(touch, collect_entry_values(Settings::built_in()));
    ASSERT_TRUE(ui.context && ui.fonts);
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ui.context.get());
    const ImGuiStyle& style = ImGui::GetStyle();
    // Widgets at least 32 points tall, 48 for fingers: the body size plus the padding.
    EXPECT_FLOAT_EQ(14.0f + 2 * style.FramePadding.y, touch ? 48.0f : 32.0f) << touch;
    EXPECT_EQ(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard, 0);
    // The page colour, straight alpha.
    EXPECT_NEAR(style.Colors[ImGuiCol_WindowBg].x, 23 / 255.0f, 1e-4);
    EXPECT_GE(ImGui::GetIO().Fonts->Fonts.Size, 1);  // the base font is baked at once
    ImGui::SetCurrentContext(prev);
  }
  EXPECT_EQ(imui::text_style(imui::TextRole::Label).size, 19.5f);
  EXPECT_EQ(imui::text_style(imui::TextRole::Label).font, render::TextFont::Serif);
}

}  // namespace
}  // namespace velk
