// The port HUD's painter and pass.
#include "platform/overlay/port_hud.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "platform/overlay/touch_overlay.hpp"
#include "velk/render/galley_layout.hpp"

namespace velk {

namespace {

using render::PointRect;
using render::PointXY;
using render::Rgba;

constexpr Rgba NOW_PLAYING_BACK{0, 0, 0, 170}, CAPTION_BACK{0, 0, 0, 150}, NOTICE_BACK{99, 16, 16, 210},
    BUTTON_FILL{45, 45, 45, 45}, BUTTON_OUTLINE{178, 178, 178, 178}, ICON{229, 229, 229, 229},
    WHITE{255, 255, 255, 255};
// The order matches the lowest four bits of the input word: label i lights up with bit i.
constexpr std::array<std::string_view, 4> KEY_LABELS{"touch_shot", "touch_bomb", "touch_focus", "touch_pause"};

// Corner radii are whole pixels, halves rounded away from zero.
float radius(float r) { return std::round(r); }

// A triangle wound clockwise on screen, whichever way its corners come.
void triangle(render::Painter& p, PointXY a, PointXY b, PointXY c, Rgba colour) {
  // With y growing downwards, a positive cross product means clockwise: (0,0), (1,0), (0,1) gives
  // 1. A negative one is turned round by swapping two corners.
  const float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (cross < 0) std::swap(b, c);
  p.triangle(a, b, c, colour);
}

void bar(render::Painter& p, float cx, float cy, float w, float h, Rgba colour) {
  p.fill({cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2}, colour);
}

// A text on a rounded box reaching `side` beyond it sideways and `vert` above and below.
void boxed_text(render::Painter& p, const render::GalleyRef& g, float x, float y, float side, float vert,
                float rounding, Rgba back) {
  p.fill({x - side, y - vert, x + g->width + side, y + g->height + vert}, back, radius(rounding));
  p.text(x, y, g, WHITE);
}

// All measures are multiples of one unit u: a panel of 9.6u by 3.4u, set 0.5u in from the edges of
// the area. The direction arrows fill its left part and a grid of two by two labelled cells the
// right.
void paint_input_display(render::Painter& p, const PortHudState& s, UiLanguage lang) {
  const float sx = s.area[0], sy = s.area[1], sw = s.area[2], sh = s.area[3];
  const float u = input_display_unit(sh), op = s.input_opacity;
  // Corners count 0 top left, 1 top right, 2 bottom left, 3 bottom right; the caller has already
  // ruled out higher values.
  const bool right = s.input_corner == 1 || s.input_corner == 3, bottom = s.input_corner >= 2;
  // In an area 1920 wide and 1080 high starting at 0, u is 33.75, so a panel on the right begins
  // at 1920 − 324 − 16.875 = 1579.125.
  const float x = right ? sx + sw - 9.6f * u - 0.5f * u : sx + 0.5f * u;
  const float y = bottom ? sy + sh - 3.4f * u - 0.5f * u : sy + 0.5f * u;
  p.fill({x, y, x + 9.6f * u, y + 3.4f * u}, hud_black(0.55f * op), radius(0.4f * u));
  const Rgba on = touch_pink(0.9f * op), off = touch_white(0.18f * op), outline = touch_white(0.8f * op);
  const float cx = x + 1.7f * u, cy = y + 1.7f * u, a = 0.55f * u;
  struct Arrow {
    std::uint16_t bit;
    PointXY tip, b, c;
  };
  // The arrows stand around the centre of the panel's left part. Each tip lies 2.6a, or 1.43u,
  // from that centre, which keeps it inside the panel's half height of 1.7u.
  const Arrow arrows[] = {
      {0x0010, {cx, cy - 2.6f * a}, {cx + a, cy - 0.9f * a}, {cx - a, cy - 0.9f * a}},
      {0x0020, {cx, cy + 2.6f * a}, {cx - a, cy + 0.9f * a}, {cx + a, cy + 0.9f * a}},
      {0x0040, {cx - 2.6f * a, cy}, {cx - 0.9f * a, cy - a}, {cx - 0.9f * a, cy + a}},
      {0x0080, {cx + 2.6f * a, cy}, {cx + 0.9f * a, cy + a}, {cx + 0.9f * a, cy - a}},
  };
  for (const Arrow& arrow : arrows) {
    triangle(p, arrow.tip, arrow.b, arrow.c, (s.input_word & arrow.bit) ? on : off);
    if (outline.a != 0) p.path(std::array{arrow.tip, arrow.b, arrow.c}, outline, 1.5f, true);
  }
  const float cell_w = 2.6f * u, cell_h = 1.3f * u;
  // The labels keep at least 0.4 opacity, so they stay readable when the panel itself is set very
  // faint.
  const Rgba label_colour = touch_white(std::max(op, 0.4f));
  for (std::size_t i = 0; i < 4; ++i) {
    // The remainder picks the column and the whole-number quotient the row. Cell 3 starts at 6.7u,
    // 1.8u and ends at 9.3u, 3.1u, leaving 0.3u to the panel's edges.
    const float x0 = x + 3.8f * u + static_cast<float>(i % 2) * 2.9f * u;
    const float y0 = y + 0.3f * u + static_cast<float>(i / 2) * 1.5f * u;
    const PointRect cell{x0, y0, x0 + cell_w, y0 + cell_h};
    const bool pressed = (s.input_word & (1u << i)) != 0;
    p.fill(cell, pressed ? on : off, radius(0.3f * u));
    p.stroke(cell, outline, 1.5f, radius(0.3f * u));
    const std::string label(tr(lang, KEY_LABELS[i]));
    render::TextStyle style{render::TextFont::Proportional, 0.7f * u};
    render::GalleyRef g = p.layout(label, style, label_colour);
    // A label may take 90% of the cell's 2.6u. One that comes out 3u wide is laid out again at
    // 0.7u × 2.34 / 3 = 0.546u, so long translations shrink instead of spilling over.
    if (g && g->width > 2.34f * u) {
      style.size *= 2.34f * u / g->width;
      g = p.layout(label, style, label_colour);
    }
    if (g) p.text(x0 + (cell_w - g->width) / 2, y0 + (cell_h - g->height) / 2, g, label_colour);
  }
}

void paint_transport(render::Painter& p, const PortHudState& s) {
  for (const TransportButton& b : s.buttons) {
    p.fill({b.x, b.y, b.x + b.w, b.y + b.h}, BUTTON_FILL, radius(0.2f * b.w));
    p.stroke({b.x, b.y, b.x + b.w, b.y + b.h}, BUTTON_OUTLINE, 2.0f, radius(0.2f * b.w));
    // Icons are drawn around the button's centre in steps of sz, so they grow with its width: a
    // button 100 wide gives 18.
    const float cx = b.x + b.w / 2, cy = b.y + b.h / 2, sz = 0.18f * b.w;
    switch (b.id) {
      case 1:  // step
        triangle(p, {cx - 1.4f * sz, cy - sz}, {cx + 0.6f * sz, cy}, {cx - 1.4f * sz, cy + sz}, ICON);
        bar(p, cx + 0.9f * sz, cy, 0.5f * sz, 2 * sz, ICON);
        break;
      case 2:  // slower
        // The same pair of triangles as for faster, mirrored about the centre.
        triangle(p, {cx + 0.5f * sz, cy - sz}, {cx - 1.5f * sz, cy}, {cx + 0.5f * sz, cy + sz}, ICON);
        triangle(p, {cx + 1.5f * sz, cy - sz}, {cx - 0.5f * sz, cy}, {cx + 1.5f * sz, cy + sz}, ICON);
        break;
      case 3:  // faster
        triangle(p, {cx - 1.5f * sz, cy - sz}, {cx + 0.5f * sz, cy}, {cx - 1.5f * sz, cy + sz}, ICON);
        triangle(p, {cx - 0.5f * sz, cy - sz}, {cx + 1.5f * sz, cy}, {cx - 0.5f * sz, cy + sz}, ICON);
        break;
      default:  // play while paused, else pause
        // The icon shows what a press will do, not the present state.
        if (s.paused) {
          triangle(p, {cx - sz, cy - sz}, {cx + sz, cy}, {cx - sz, cy + sz}, ICON);
        } else {
          bar(p, cx - 0.5f * sz, cy, 0.5f * sz, 2 * sz, ICON);
          bar(p, cx + 0.5f * sz, cy, 0.5f * sz, 2 * sz, ICON);
        }
        break;
    }
  }
}

}  // namespace

// The unit follows the height between 320 and 1152 and stays at 10 below and 36 above that range.
float input_display_unit(float safe_height) { return std::clamp(safe_height / 32.0f, 10.0f, 36.0f); }

Rgba hud_black(float a) {
  // The clamp comes before the conversion, since a float outside the byte's range has no defined
  // result. The fraction is dropped: 0.55 becomes 140.
  return {0, 0, 0, static_cast<std::uint8_t>(std::clamp(a, 0.0f, 1.0f) * 255.0f)};
}

// Later parts are painted over earlier ones, so the notice ends up on top. The input display and
// the now-playing line keep to the given area, while caption and notice are centred on the full
// width w.
void paint_port_hud(render::Painter& p, const PortHudState& s, float w, float h, UiLanguage lang) {
  if (s.input_corner <= 3) paint_input_display(p, s, lang);
  if (s.now_playing) {
    const float n = std::clamp(h / 30.0f, 12.0f, 26.0f);
    const render::GalleyRef g = p.layout(*s.now_playing, {render::TextFont::Proportional, n}, WHITE, 0.6f * w);
    float y = s.area[1] + 0.8f * n;
    // Makes room for the input display when both want the top left: 0.5u margin, 3.4u panel and
    // 0.3u of space.
    if (s.input_corner == 0) y += 4.2f * input_display_unit(s.area[3]);
    if (g) boxed_text(p, g, s.area[0] + n, y, 0.6f * n, 0.3f * n, 0.3f * n, NOW_PLAYING_BACK);
  }
  // The first button's id speaks for the whole row; with NO_TRANSPORT there, none of the buttons
  // is drawn.
  const bool transport = s.buttons[0].id != NO_TRANSPORT;
  if (transport) paint_transport(p, s);
  if (s.caption) {
    const float sz = std::clamp(h / 18.0f, 14.0f, 40.0f);
    const render::GalleyRef g = p.layout(*s.caption, {render::TextFont::Proportional, sz}, WHITE);
    // The caption moves below the transport row, measured by its first button, and otherwise sits
    // near the top edge.
    const float top = transport ? s.buttons[0].y + s.buttons[0].h + 0.4f * sz : 0.8f * sz;
    if (g) boxed_text(p, g, w / 2 - g->width / 2, top, 0.5f * sz, 0.2f * sz, 0.3f * sz, CAPTION_BACK);
  }
  if (s.notice) {
    const float sz = std::clamp(h / 26.0f, 12.0f, 28.0f);
    const render::GalleyRef g = p.layout(*s.notice, {render::TextFont::Proportional, sz}, WHITE, 0.8f * w);
    // Its bottom edge stays put: a longer notice grows upwards.
    if (g) boxed_text(p, g, w / 2 - g->width / 2, h - 1.5f * sz - g->height, 0.6f * sz, 0.3f * sz, 0.3f * sz,
                      NOTICE_BACK);
  }
}

PortHudPass::PortHudPass(UiLanguage lang, std::optional<std::string> font, bool now_playing_on)
    : ui(render::new_overlay_ui_context(static_cast<render::UiLanguage>(lang), std::move(font))),
      language(lang),
      now_playing(now_playing_on) {
  // Fonts are installed here just when the now-playing line is on and the context has none yet.
  // Without a context the flag alone is set.
  if (now_playing_on && ui.fonts == 0) {
    // The flag makes every rebuilt context install them again.
    ui.fonts = 1;
    if (ui.context) render::install_overlay_fonts(*ui.context, ui.font);
  }
}

void PortHudPass::render(render::gpu::CommandEncoder& encoder, const render::OverlayTarget& target) {
  // Returning before the counter keeps frames with nothing to show out of frames_run_.
  if (state.empty()) return;
  ++frames_run_;
  render::render_overlay_ui(ui, encoder, target, [&](ImDrawList& list) {
    // Text is measured with the context that is current during this callback, so the painter is
    // built in here and its shapes are then handed to that context's draw list.
    ImGuiContext& context = *ImGui::GetCurrentContext();
    render::Painter painter(1.0f, render::imgui_text_layout(context));
    paint_port_hud(painter, state, static_cast<float>(target.width), static_cast<float>(target.height), language);
    render::paint_into(painter, context, list);
  });
}

}  // namespace velk
