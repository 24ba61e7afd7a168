// The immediate-mode context of the settings pages (the launcher, the port
// menu's pages): the toolkit context with the program's theme, and the lazily
// baked fonts its galleys are drawn with. The house text styles and colours
// live here in one table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "velk/render/paint_list.hpp"
#include "velk/render/ui_fonts.hpp"

struct ImGuiContext;
struct ImGuiStyle;

namespace velk {
struct SettingsStore;
}

namespace velk::imui {

// The text styles of the pages.
enum class TextRole : std::uint8_t { Title, Heading, Label, Button, Body, Small, Hint, Monospace };

struct TextRoleStyle {
  TextRole role;
  render::TextStyle style;
};

inline constexpr std::array<TextRoleStyle, 8> UI_TEXT_STYLES{{
    {TextRole::Title, {render::TextFont::Serif, 31.0f}},
    {TextRole::Heading, {render::TextFont::Serif, 22.32f}},
    {TextRole::Label, {render::TextFont::Serif, 19.5f}},
    {TextRole::Button, {render::TextFont::Serif, 20.5f}},
    {TextRole::Body, {render::TextFont::Proportional, 14.0f}},
    {TextRole::Small, {render::TextFont::Proportional, 13.0f}},
    {TextRole::Hint, {render::TextFont::Proportional, 14.0f}},
    {TextRole::Monospace, {render::TextFont::Monospace, 14.0f}},
}};

render::TextStyle text_style(TextRole role);

// The house colours, premultiplied.
namespace colour {
inline constexpr render::Rgba PAGE{23, 12, 13, 255};
inline constexpr render::Rgba BLACK{0, 0, 0, 255};
inline constexpr render::Rgba BRIGHT{252, 252, 252, 255};
inline constexpr render::Rgba TEXT{196, 188, 203, 255};
inline constexpr render::Rgba HELP{182, 174, 191, 255};
inline constexpr render::Rgba MUTED{154, 147, 166, 255};
inline constexpr render::Rgba DIM{140, 134, 152, 255};
inline constexpr render::Rgba DISABLED{95, 88, 102, 255};
inline constexpr render::Rgba SEPARATOR{72, 51, 45, 204};
inline constexpr render::Rgba ACCENT{202, 194, 209, 255};
inline constexpr render::Rgba MISSING{236, 192, 195, 255};
inline constexpr render::Rgba NOTICE{232, 207, 180, 255};
inline constexpr render::Rgba FOCUS_FILL{44, 24, 27, 255};
}  // namespace colour

// The program's theme for one style: spacing, frame sizes and colours, with
// interactive widgets at least `size` points tall (touch: also more padding).
void launcher_text_style(ImGuiStyle& style, bool touch, float size);

// Applies the theme to the context's style, with widgets at least `min_widget` tall.
void set_ui_font_size(ImGuiContext& context, bool touch, float min_widget);

struct UiContext {
  std::shared_ptr<ImGuiContext> context;
  std::unique_ptr<render::UiFonts> fonts;
};

// A fresh context with the toolkit's dark visuals, the theme at 48 points for
// a touch launcher and 32 otherwise, keyboard navigation off (the launcher
// navigates itself), and fonts from the `font` row's file (empty: the system's).
UiContext new_settings_ui_context(bool touch, const SettingsStore& rows);

}  // namespace velk::imui
