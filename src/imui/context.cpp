/*
 * Builds toolkit contexts that carry the program's theme and fonts. new_settings_ui_context
 * creates one under the shared context lock, themes it and rebuilds its fonts; set_ui_font_size
 * re-themes an existing one. Both make their context current, run launcher_text_style on its
 * style, then restore the context that was current before. The body text size and the named
 * colours come from the header's tables.
 */
#include "imui/context.hpp"
#include "imui/temp_data.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>

#include "settings/settings_store.hpp"
#include "velk/base/panic.hpp"
#include "velk/render/overlay_ui.hpp"

namespace velk::imui {

render::TextStyle text_style(TextRole role) {
  for (const TextRoleStyle& s : UI_TEXT_STYLES)
    if (s.role == role) return s.style;
  return {};
}

namespace {

// The toolkit takes straight alpha while the house colours are premultiplied, so each channel is
// divided by alpha: SEPARATOR's red 72 at alpha 204 (0.8) becomes 72 / 255 / 0.8, about 0.35. Zero
// alpha returns early to avoid dividing by zero.
ImVec4 vec(render::Rgba c) {
  if (c.a == 0) return ImVec4(0, 0, 0, 0);
  const float a = c.a / 255.0f;
  return ImVec4(c.r / 255.0f / a, c.g / 255.0f / a, c.b / 255.0f / a, a);
}

}  // namespace

void launcher_text_style(ImGuiStyle& style, bool touch, float size) {
  const float body = text_style(TextRole::Body).size;
  set_min_interact_height(size);
  // Vertical padding fills the widget up to size around one line of body text: 48 gives (48 - 14)
  // / 2 = 17 above and below. A size under 14 clamps to 0.
  style.FramePadding = ImVec2(touch ? 12.0f : 8.0f, std::max(0.0f, (size - body) / 2.0f));
  style.ItemSpacing = ImVec2(8.0f, touch ? 10.0f : 6.0f);
  style.ItemInnerSpacing = ImVec2(6.0f, 6.0f);
  style.TouchExtraPadding = touch ? ImVec2(4.0f, 4.0f) : ImVec2(0.0f, 0.0f);
  style.WindowPadding = ImVec2(0.0f, 0.0f);
  style.WindowBorderSize = 0.0f;
  style.WindowRounding = 0.0f;
  style.ScrollbarSize = touch ? 16.0f : 10.0f;
  style.GrabMinSize = touch ? 24.0f : 14.0f;
  style.FrameRounding = 3.0f;
  style.Colors[ImGuiCol_WindowBg] = vec(colour::PAGE);
  style.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  style.Colors[ImGuiCol_Text] = vec(colour::TEXT);
  style.Colors[ImGuiCol_TextDisabled] = vec(colour::DISABLED);
  style.Colors[ImGuiCol_FrameBg] = vec(render::Rgba{36, 20, 23, 255});
  style.Colors[ImGuiCol_FrameBgHovered] = vec(colour::FOCUS_FILL);
  style.Colors[ImGuiCol_FrameBgActive] = vec(render::Rgba{58, 34, 38, 255});
  style.Colors[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  style.Colors[ImGuiCol_ScrollbarGrab] = vec(render::Rgba{74, 58, 63, 255});
  style.Colors[ImGuiCol_ScrollbarGrabHovered] = vec(render::Rgba{108, 100, 116, 255});
  style.Colors[ImGuiCol_ScrollbarGrabActive] = vec(colour::ACCENT);
  style.Colors[ImGuiCol_Separator] = vec(colour::SEPARATOR);
}

void set_ui_font_size(ImGuiContext& context, bool touch, float min_widget) {
  ImGuiContext* prev = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(&context);
  launcher_text_style(ImGui::GetStyle(), touch, min_widget);
  ImGui::SetCurrentContext(prev);
}

UiContext new_settings_ui_context(bool touch, const SettingsStore& rows) {
  // Declared before the lock, so that unwinding releases the lock before the context's deleter
  // takes it again.
  UiContext ui;
  std::unique_lock lock(render::imgui_context_lock());
  ImGuiContext* prev = ImGui::GetCurrentContext();
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
  io.BackendRendererName = "velk ui painter";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // Must precede the theme, which overrides only some of the colours set here.
  ImGui::StyleColorsDark();
  launcher_text_style(ImGui::GetStyle(), touch, touch ? 48.0f : 32.0f);
  ImGui::SetCurrentContext(prev);
  ui.context = std::shared_ptr<ImGuiContext>(ctx, [](ImGuiContext* c) {
    std::lock_guard guard(render::imgui_context_lock());
    forget_context(c);
    ImGui::DestroyContext(c);
  });

  const SettingsRow* font = nullptr;
  for (const SettingsRow& r : rows.rows)
    if (r.entry && r.entry->key == "font") font = &r;
  if (!font) base::panic("settings store without a font row");
  const std::string file = font->value.to_text();
  ui.fonts = std::make_unique<render::UiFonts>(file.empty() ? std::nullopt : std::optional<std::string>(file));
  // io belongs to the new context, so it stays valid although the previous context is current
  // again.
  ui.fonts->rebuild(*io.Fonts);
  return ui;
}

}  // namespace velk::imui
