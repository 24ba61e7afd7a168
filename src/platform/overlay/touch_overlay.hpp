// The touch controls drawn over the game: round buttons with their labels,
// the fixed stick, and the mark of the movement finger (a floating stick, or
// the drag line and ring). The App hands the pass a fresh view before every
// draw; the painter keeps nothing between frames.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "i18n/i18n.hpp"
#include "platform/touch.hpp"
#include "velk/render/overlay_ui.hpp"
#include "velk/render/paint_list.hpp"

namespace velk {

// White with every channel trunc(clamp(a, 0, 1) × 255).
render::Rgba touch_white(float a);
// (255, 120, 160) at alpha trunc(clamp(a, 0, 1) × 255), premultiplied with rounding.
render::Rgba touch_pink(float a);

// One round control: a disc (pink when pressed), its 2-pixel outline and the
// label centred on it, shrunk to fit 1.7 × the radius but not below 6.
void paint_touch_button(render::Painter& painter, std::string_view label, bool pressed, render::PointXY centre,
                        float r, float t);

// The label of a control in a label mode (0 menus, 1 play, 2 play during dialogue).
std::string_view touch_label(UiLanguage language, TouchControlKind kind, std::uint8_t label_mode);

// The whole overlay in window pixels (one point per pixel).
void paint_touch_overlay(render::Painter& painter, const TouchView& view, UiLanguage language);

class TouchOverlayPass final : public render::OverlayPass {
 public:
  static constexpr std::string_view LABEL = "touch overlay";
  TouchOverlayPass(UiLanguage language, std::optional<std::string> font);
  // Runs every frame: an empty view draws nothing.
  void render(render::gpu::CommandEncoder& encoder, const render::OverlayTarget& target) override;
  std::any as_any() override { return this; }
  void reset() override { render::reset_overlay_ui(ui); }

  TouchView view;
  render::OverlayUi ui;
  UiLanguage language;
};

}  // namespace velk
