/*
 * Runs a launcher frame: it picks the screen for the current state, and supplies the UI scale,
 * separators and scroll areas that screens are built from. Shapes collect in the frame's painter
 * until flush writes them to the draw list of the ImGui window current at that moment. For that
 * reason begin_scroll_area and end_scroll_area flush before they switch windows, and they must be
 * called in pairs. launcher_ui wraps the home screen with the import of dropped replays and the
 * check for a changed fullscreen row.
 */
#include "launcher/frame.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "imui/context.hpp"
#include "launcher/replay_import.hpp"
#include "platform/version.hpp"
#include "velk/render/galley_layout.hpp"

namespace velk {

using render::PointRect;
using render::Rgba;

// Without fonts or a current window the shapes are still logged. Clearing comes last, so a shape
// is not painted again by the next flush.
void LauncherFrame::flush() {
  if (fonts && ImGui::GetCurrentContext() && ImGui::GetCurrentWindowRead())
    render::paint_into(painter, *fonts, *ImGui::GetWindowDrawList());
  log.insert(log.end(), painter.shapes().begin(), painter.shapes().end());
  painter.clear();
}

float launcher_ui_scale(std::uint32_t w, std::uint32_t h, std::array<std::uint32_t, 4> insets, float d) {
  auto avail = [](std::uint32_t size, std::uint32_t a, std::uint32_t b) {
    // The first inset is capped at size - 1 and the sum is 64-bit, so large insets neither
    // overflow nor go below zero. Size 100 with insets 150 and 0 leaves 1 pixel.
    const std::uint64_t lead = std::min<std::uint64_t>(a, size > 0 ? size - 1 : 0);
    const std::uint64_t used = lead + b;
    const std::uint64_t left = used >= size ? 0 : size - used;
    return static_cast<float>(std::max<std::uint64_t>(left, 1));
  };
  const float aw = avail(w, insets[0], insets[2]);
  const float ah = avail(h, insets[1], insets[3]);
  const float v = std::min(aw / 640.0f, ah / 480.0f);
  // Written as a negation so that NaN also falls back to 1.
  if (!(d > 0)) d = 1.0f;
  // `v` is the largest scale that still fits 640 × 480 points. For 1920 × 1080 without insets at d
  // = 1, v is 2.25, the growth factor is 2.25 / 1.75 ≈ 1.29, and the result is about 1.29. Growth
  // starts once v passes 1.75 d; the floor of 0.5 wins over the fit.
  return std::max(0.5f, std::min(v, d * std::clamp(v / (1.75f * d), 1.0f, 1.5f)));
}

void paint_edge_fade(render::Painter& painter, float x0, float x1, bool opaque_top, float y0, float y1) {
  const Rgba page = imui::colour::PAGE, clear{};
  if (opaque_top) painter.vertical_gradient({x0, y0, x1, y1}, page, clear);
  else painter.vertical_gradient({x0, y0, x1, y1}, clear, page);
}

void paint_scroll_edges(render::Painter& painter, const ScrollResult& a) {
  const float L = a.view.x0, T = a.view.y0, R = a.view.x1, B = a.view.y1;
  const float V = B - T;
  const float o = std::max(0.0f, a.offset);
  // Everything stays inside the view, however short it is.
  auto clip = [&](float y) { return std::clamp(y, T, B); };
  const Rgba page = imui::colour::PAGE;
  // Half a point of tolerance keeps rounding from showing an indicator at the very top; the bottom
  // test does the same.
  if (o > 0.5f) {
    painter.fill({L, T, R, clip(T + 10)}, page);
    paint_edge_fade(painter, L, R, true, clip(T + 10), clip(T + 38));
  }
  // With content 500 and view 300, offset 150 shows the bottom fade (499.5 > 450) and offset 200
  // does not.
  if (a.content_height - 0.5f > o + V) {
    painter.fill({L, clip(B - 10), R, B}, page);
    paint_edge_fade(painter, L, R, false, clip(B - 38), clip(B - 10));
  }
}

void begin_scroll_area(LauncherFrame& frame, const char* id, PointRect rect) {
  // Pending shapes belong to the outer window; after BeginChild they would land in the child's
  // draw list.
  frame.flush();
  ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0));
  // ImGui gives a child size of zero or less a meaning of its own, taken from the space left, so
  // both sides are kept at 1 or more.
  ImGui::BeginChild(id, ImVec2(std::max(1.0f, rect.width()), std::max(1.0f, rect.height())), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoNav);
}

ScrollResult end_scroll_area(LauncherFrame& frame, Launcher& launcher) {
  // The child is still current here, so the page's shapes go into its draw list.
  frame.flush();
  const float delta = imui::restore_page_scroll(launcher.frame);
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // SetScrollY sets a target that ImGui applies when the child next begins, so the offset read
  // below is still the one this frame was laid out with.
  if (delta != 0) ImGui::SetScrollY(std::max(0.0f, ImGui::GetScrollY() - delta));
  ScrollResult r;
  r.view = {w->InnerRect.Min.x, w->InnerRect.Min.y, w->InnerRect.Max.x, w->InnerRect.Max.y};
  r.offset = ImGui::GetScrollY();
  // The scroll maximum is 0 when everything fits, so this height is never less than the view's.
  r.content_height = ImGui::GetScrollMaxY() + (r.view.y1 - r.view.y0);
  const float R = r.view.x1, T = r.view.y0, B = r.view.y1;
  const float o = std::max(0.0f, r.offset);
  const bool top = o > 0.5f, bottom = r.content_height - 0.5f > o + (B - T);
  // The view and scroll values are read before this call, because afterwards the parent is the
  // current window.
  ImGui::EndChild();
  paint_scroll_edges(frame.painter, r);
  // The arrows go straight into the draw list, so the fades must be written first to lie beneath
  // them. The arrows do not appear in the frame's log.
  frame.flush();
  // The arrows of the indicators, in the view.
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 arrow = IM_COL32(154, 147, 166, 255);
  list->PushClipRect(ImVec2(r.view.x0, T), ImVec2(R, B), true);
  if (top) list->AddTriangleFilled(ImVec2(R - 17, T + 10), ImVec2(R - 5, T + 10), ImVec2(R - 11, T + 4), arrow);
  if (bottom) list->AddTriangleFilled(ImVec2(R - 17, B - 14), ImVec2(R - 5, B - 14), ImVec2(R - 11, B - 8), arrow);
  list->PopClipRect();
  return r;
}

void paint_separator(render::Painter& painter, float x0, float x1, float y) {
  const float ppp = painter.pixels_per_point();
  const float p = painter.pixel();
  // Snaps to a pixel edge, then moves half a pixel to the row's centre. At 2 pixels per point and
  // a pixel of 0.5, y = 10.3 snaps to 10.5, and the line fills 10.5 to 11.
  const float centre = std::round(y * ppp) / ppp + 0.5f * p;
  painter.fill({x0, centre - 0.5f * p, x1, centre + 0.5f * p}, imui::colour::SEPARATOR);
}

std::string launcher_caption(UiLanguage lang) {
  const std::string version = tr_args(lang, "version", {UiArg{"version", std::string(program_version())}});
  return tr_args(lang, "launcher_caption", {UiArg{"version", version}});
}

LauncherAction launcher_ui(Launcher& l, LauncherFrame& frame, PointRect screen,
                           const std::vector<std::string>& dropped) {
  // The start screen returns at once, so dropped files are not imported in that state.
  if (l.start_state != StartState::Home) return launcher_start_screen(l, frame, screen);
  const SettingsRow* fs = l.rows.row("fullscreen");
  // A copy of the value, since the home screen may edit the row in place.
  const Value before = fs ? fs->value : Value{};
  if (!dropped.empty()) {
    // The tab is switched before the home screen is drawn, so the change shows in the same frame.
    l.active_tab = 1;
    import_replays(l, dropped, frame.language);
  }
  LauncherAction action = launcher_home_screen(l, frame, screen);
  // Looked up again, so the pointer does not have to survive whatever the home screen does to the
  // rows.
  fs = l.rows.row("fullscreen");
  // Another action takes precedence: if Play comes in the same frame as a fullscreen change, Play
  // is returned.
  if (action == LauncherAction::None && fs && !fs->value.same_as(before)) action = LauncherAction::SetFullscreen;
  return action;
}

}  // namespace velk
