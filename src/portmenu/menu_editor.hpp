// The touch layout editor as the port menu's frame drives it: the frame tells
// the open editor its area each frame and lets it draw the whole frame; the
// editor ends still open, closed without a result, or with a saved layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "i18n/i18n.hpp"
#include "settings/touch_layout.hpp"

struct ImGuiContext;

namespace velk {

class PortMenu;

struct EditorArea {
  std::uint32_t width = 0, height = 0;          // window pixels
  std::array<std::uint32_t, 4> insets{};        // left top right bottom, window pixels
  float px_per_mm = 6.2992125f;                 // window pixels per millimetre
};

struct EditorOutcome {
  enum class State : std::uint8_t { Open, Cancelled, Saved } state = State::Open;
  std::optional<TouchLayout> layout;  // Saved: the new layout
};

// Both are called only while `menu.touch_editor` is present.
void editor_set_area(PortMenu& menu, const EditorArea& area);
EditorOutcome editor_show(PortMenu& menu, ImGuiContext& context, UiLanguage language, float pixels_per_point,
                          float zoom);

}  // namespace velk
