// The menu's frame and the layout editor it holds: the area the editor
// places the controls in, and one frame of it.
#include "portmenu/menu_editor.hpp"

#include <algorithm>

#include "portmenu/port_menu.hpp"
#include "portmenu/touch_editor_seam.hpp"

namespace velk {

void editor_set_area(PortMenu& menu, const EditorArea& a) {
  if (!menu.touch_editor || !menu.touch_editor->editor) return;
  // The window less its insets, each inset kept inside the window, as the
  // touch controls place themselves.
  const float w = static_cast<float>(std::max<std::uint32_t>(a.width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(a.height, 1));
  TouchArea area;
  area.x = std::min(static_cast<float>(a.insets[0]), w - 1);
  area.y = std::min(static_cast<float>(a.insets[1]), h - 1);
  area.w = std::max(w - static_cast<float>(a.insets[0]) - static_cast<float>(a.insets[2]), 1.0f);
  area.h = std::max(h - static_cast<float>(a.insets[1]) - static_cast<float>(a.insets[3]), 1.0f);
  area.px_per_mm = a.px_per_mm;
  menu.touch_editor->editor->set_area(area);
}

// The frame's zoom is the menu's own scale; a pinch's zoom comes from the
// editor's fingers, so it is not used here.
EditorOutcome editor_show(PortMenu& menu, ImGuiContext& context, UiLanguage language, float pixels_per_point,
                          float) {
  if (!menu.touch_editor || !menu.touch_editor->editor) return {};
  const TouchEditResult r = menu.touch_editor->editor->show(context, language, pixels_per_point);
  EditorOutcome out;
  switch (r.state) {
    case TouchEditState::Open: out.state = EditorOutcome::State::Open; break;
    case TouchEditState::Cancelled: out.state = EditorOutcome::State::Cancelled; break;
    case TouchEditState::Saved: out.state = EditorOutcome::State::Saved; break;
  }
  out.layout = r.layout;
  return out;
}

}  // namespace velk
