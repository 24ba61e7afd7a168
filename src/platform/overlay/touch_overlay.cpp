// The touch overlay's painters and its pass.
#include "platform/overlay/touch_overlay.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "velk/render/galley_layout.hpp"

namespace velk {

namespace {

using render::PointXY;
using render::Rgba;

// Cuts off rather than rounds: 0.5 gives 127. The clamp keeps the value in a byte's range before
// the cast.
std::uint8_t alpha_byte(float a) { return static_cast<std::uint8_t>(std::clamp(a, 0.0f, 1.0f) * 255.0f); }

}  // namespace

// Equal channels are white already multiplied by its alpha.
Rgba touch_white(float a) {
  const std::uint8_t v = alpha_byte(a);
  return {v, v, v, v};
}

Rgba touch_pink(float a) {
  const unsigned A = alpha_byte(a);
  // Adding 127 before the division rounds to nearest: 120 at alpha 127 is 15367 / 255, so 60,
  // where plain division would give 59.
  auto pre = [A](unsigned c) { return static_cast<std::uint8_t>((c * A + 127u) / 255u); };
  return {pre(255), pre(120), pre(160), static_cast<std::uint8_t>(A)};
}

// Only Shot and Bomb depend on the mode; in mode 2 Shot changes its label and Bomb keeps the one
// of play.
std::string_view touch_label(UiLanguage lang, TouchControlKind kind, std::uint8_t mode) {
  switch (kind) {
    case TouchControlKind::Shot: return tr(lang, mode == 0 ? "touch_ok" : mode == 1 ? "touch_shot" : "touch_next");
    case TouchControlKind::Bomb: return tr(lang, mode == 0 ? "touch_back" : "touch_bomb");
    case TouchControlKind::Focus: return tr(lang, "touch_focus");
    case TouchControlKind::Pause: return tr(lang, "touch_pause");
    case TouchControlKind::Skip: return tr(lang, "touch_skip");
    case TouchControlKind::Auto: return tr(lang, "touch_auto");
    case TouchControlKind::Menu: return tr(lang, "touch_menu");
    case TouchControlKind::Move:
    case TouchControlKind::Stick: return tr(lang, "touch_move");
  }
  return {};
}

void paint_touch_button(render::Painter& p, std::string_view label, bool pressed, PointXY centre, float r, float t) {
  p.circle(centre, r, pressed ? touch_pink(0.7f * t) : touch_white(0.18f * t));
  p.ring(centre, r, touch_white(0.8f * t), 2.0f);
  // The label stays readable on a faint button: t of 0.1 gives 0.48, 0.5 gives 0.8, and from 0.625
  // it is full.
  const Rgba colour = touch_white(std::min(1.0f, 1.6f * std::max(t, 0.3f)));
  const std::string text(label);
  render::TextStyle style{render::TextFont::Proportional, std::clamp(0.42f * r, 8.0f, 28.0f)};
  render::GalleyRef g = p.layout(text, style, colour);
  if (g && g->width > 1.7f * r) {
    // Text width grows roughly with its size, so one step is enough: with r 50 the size is 21 and
    // the limit 85, and a label 170 wide is laid out again at 10.5.
    style.size = std::max(6.0f, style.size * 1.7f * r / g->width);
    g = p.layout(text, style, colour);
  }
  // Without a layout the disc and ring remain, unlabelled.
  if (!g) return;
  p.text(centre.x - g->width / 2.0f, centre.y - g->height / 2.0f, g, colour);
}

void paint_touch_overlay(render::Painter& p, const TouchView& view, UiLanguage language) {
  for (const TouchView::Control& c : view.controls) {
    const float t = c.rect.opacity * view.opacity;
    const PointXY centre{c.rect.cx, c.rect.cy};
    const float r = c.rect.hw;
    switch (c.rect.kind) {
      // The move zone has no mark during play; only the editor draws it.
      case TouchControlKind::Move: break;
      case TouchControlKind::Stick:
        p.circle(centre, r, touch_white(0.12f * t));
        p.ring(centre, r, touch_white(0.6f * t), 2.0f);
        // The small disc marks the fixed stick at rest; the moving knob is drawn after the loop,
        // over the controls.
        p.circle(centre, 0.3f * r, touch_white(0.25f * t));
        break;
      default:
        paint_touch_button(p, touch_label(language, c.rect.kind, view.label_mode), c.pressed, centre, r, t);
        break;
    }
  }
  if (!view.stick) return;
  // The finger's mark belongs to no single control, so only the overall opacity applies.
  const float g = view.opacity;
  const PointXY base{view.base.x, view.base.y}, knob{view.knob.x, view.knob.y};
  // A radius above 0 means a stick with its knob; otherwise the mark is a line from base to finger
  // with a ring of fixed size.
  if (view.radius > 0) {
    p.circle(base, view.radius, touch_white(0.12f * g));
    p.ring(base, view.radius, touch_white(0.6f * g), 2.0f);
    p.circle(knob, 0.35f * view.radius, touch_pink(0.7f * g));
  } else {
    p.line(base, knob, touch_white(0.4f * g), 2.0f);
    p.ring(knob, 18.0f, touch_pink(g), 2.0f);
  }
}

// The cast goes by number, so the two UiLanguage enums must keep the same values.
TouchOverlayPass::TouchOverlayPass(UiLanguage lang, std::optional<std::string> font)
    : ui(render::new_overlay_ui_context(static_cast<render::UiLanguage>(lang), std::move(font))), language(lang) {}

void TouchOverlayPass::render(render::gpu::CommandEncoder& encoder, const render::OverlayTarget& target) {
  render::render_overlay_ui(ui, encoder, target, [&](ImDrawList& list) {
    // The callback relies on the overlay's ImGui context being current when it runs. The scale of
    // 1 makes a point a pixel, as the view's positions need.
    ImGuiContext& context = *ImGui::GetCurrentContext();
    render::Painter painter(1.0f, render::imgui_text_layout(context));
    paint_touch_overlay(painter, view, language);
    render::paint_into(painter, context, list);
  });
}

}  // namespace velk
