// The touch layout editor as the port menu holds it: opened from the pause
// page's layout item, told the window's touch area and shown once per menu
// frame on the menu's own UI context (menu_editor.hpp), fed the touches of the
// window for its pinch, and closed by the menu when it reports cancelled or
// saved. The App makes the real one over the session's touch input; tests
// hand the menu a scripted one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "i18n/i18n.hpp"
#include "platform/overlay/touch_editor.hpp"

struct ImGuiContext;

namespace velk {

class MenuTouchEditor {
 public:
  virtual ~MenuTouchEditor() = default;
  // One frame, between the context's NewFrame and Render. Saved carries both
  // orientations' lists.
  virtual TouchEditResult show(ImGuiContext& ui, UiLanguage language, float pixels_per_point) = 0;
  // A touch of the window while the editor is open (two fingers pinch).
  virtual void on_touch(std::uint64_t id, TouchPhaseCode phase, float x, float y) = 0;
  // The window's touch area, in window pixels, before each frame.
  virtual void set_area(const TouchArea& area) = 0;
};

// Makes an editor over a copy of the session's touch input, nothing selected.
using MenuTouchEditorFactory = std::function<std::unique_ptr<MenuTouchEditor>()>;

// The editor's state while it is open.
struct TouchEditorState {
  std::unique_ptr<MenuTouchEditor> editor;
};

// The real editor: TouchEditor with its pinch, over a copy of the input's
// layout, area, opacity and movement mode.
class PinchedTouchEditor final : public MenuTouchEditor {
 public:
  PinchedTouchEditor(const TouchInput& input, bool side_left) : editor(TouchEditor::open(input, side_left)) {}
  TouchEditResult show(ImGuiContext& ui, UiLanguage language, float pixels_per_point) override {
    return editor.show(ui, language, pixels_per_point, pinch.take_zoom());
  }
  void on_touch(std::uint64_t id, TouchPhaseCode phase, float x, float y) override { pinch.on_touch(id, phase, x, y); }
  void set_area(const TouchArea& area) override { editor.set_area(area); }

  TouchEditor editor;
  TouchPinch pinch;
};

std::unique_ptr<MenuTouchEditor> make_menu_touch_editor(const TouchInput& input, bool side_left);

}  // namespace velk
