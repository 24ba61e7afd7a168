/*
 * Builds the tab's widgets from Dear ImGui's hit testing and the launcher's own painter: ImGui
 * decides what is hovered or clicked, the painter draws what is seen. modal_buttons rests on
 * text_button, which rests on click_area. A dialog calls begin_modal, draws its content, and calls
 * end_modal only when `shown` is true. The chip row, chevron and progress bar have two
 * implementations, picked at build time by whether launcher/row_control.hpp exists.
 */
#include "launcher/replays_modal.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "imui/context.hpp"
#include "launcher/paint.hpp"
#if __has_include("launcher/row_control.hpp")
#include "launcher/row_control.hpp"
#define VELK_HAVE_ROW_CONTROL 1
#endif

namespace velk {

using render::PointRect;
using render::Rgba;
using render::TextFont;

namespace {

constexpr float MODAL_ROUNDING = 6;
constexpr float MODAL_BUTTON_GAP = 24;
constexpr float MODAL_BUTTON_LINE = 30.4f;
constexpr float MODAL_BUTTON_TEXT = 19.5f;
constexpr float MODAL_EDGE = 8;  // the least room around a modal window

// The context test comes first because ImGui's window lookup reads through the current context and
// would crash on a null one.
bool have_window() { return ImGui::GetCurrentContext() && ImGui::GetCurrentWindowRead(); }

}  // namespace

ClickResult click_area(std::uint32_t id, PointRect r) {
  ClickResult out;
  if (!have_window()) return out;
  const ImRect bb(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1));
  // ItemAdd registers the area under its id and must come before ButtonBehavior. It gives false
  // for a clipped item, which then counts as neither hovered nor clicked.
  if (!ImGui::ItemAdd(bb, id)) return out;
  bool held = false;
  // Without flags, ButtonBehavior reports the click when the mouse button is released over the
  // area where it was pressed, not at the press itself.
  out.clicked = ImGui::ButtonBehavior(bb, id, &out.hovered, &held);
  return out;
}

TextButton text_button(Painter& p, std::uint32_t id, const std::string& text, render::TextStyle style, float x,
                       float cy, float grow_x, float grow_y, Rgba colour, bool enabled) {
  TextButton out;
  const GalleyRef g = p.layout(text, style, colour);
  // The text is laid out before the hit test because its size gives the area. The width returned
  // leaves out the growth and is set for disabled buttons too, so callers can always advance by
  // it: a 40 point text at x = 100 with grow_x 6 reacts from 94 to 146 but reports 40.
  out.width = g->width;
  const float y = cy - g->height / 2;
  const ClickResult c = click_area(id, {x - grow_x, y - grow_y, x + g->width + grow_x, y + g->height + grow_y});
  // A disabled button still registers its area; only the results are masked, so it neither
  // brightens nor reports a click.
  out.hovered = c.hovered && enabled;
  out.clicked = c.clicked && enabled;
  paint_galley(p, g, out.hovered ? imui::colour::BRIGHT : colour, x, y);
  return out;
}

#ifdef VELK_HAVE_ROW_CONTROL
std::optional<std::size_t> chip_row(Painter& p, std::uint32_t id, PointRect rect, const std::vector<std::string>& labels,
                                    std::size_t current, bool focused, float text_size) {
  if (labels.empty()) return std::nullopt;
  RowMetrics m = launcher_row_metrics(0);
  m.label_size = text_size;
  const RowControl control{RowControl::Choices{current, labels}};
  const RowAction edit = settings_row(p, id, rect, control, focused, m);
  if (!edit) return std::nullopt;
  std::size_t chosen = current;
  if (edit->kind == RowEdit::Kind::Select) {
    chosen = edit->index;
  } else if (edit->kind == RowEdit::Kind::Step) {
    // The sum is signed so that a step left from chip 0 gives -1 and is clamped to 0 instead of
    // wrapping to a huge index. The chip then equals the current one and no change is reported.
    const std::int64_t next = static_cast<std::int64_t>(current) + edit->delta;
    chosen = static_cast<std::size_t>(std::clamp<std::int64_t>(next, 0, static_cast<std::int64_t>(labels.size()) - 1));
  }
  if (chosen >= labels.size() || chosen == current) return std::nullopt;
  return chosen;
}

void paint_replay_chevron(Painter& p, Rgba colour, float right_x, float centre_y, float size) {
  paint_chevron(p, colour, right_x, centre_y, size);
}

void paint_progress_bar(Painter& p, float left, float right, float centre_y, float fraction) {
  paint_slider_bar(p, false, left, right, centre_y, fraction);
}
#else
// Until the settings rows' controls are in the build: plain text chips, the
// chevron as text and a flat bar.
std::optional<std::size_t> chip_row(Painter& p, std::uint32_t id, PointRect rect, const std::vector<std::string>& labels,
                                    std::size_t current, bool focused, float text_size) {
  (void)focused;
  std::optional<std::size_t> chosen;
  float x = rect.x0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Chip i takes id + i, so the caller must leave as many consecutive ids free as there are
    // labels.
    const TextButton b = text_button(p, id + static_cast<std::uint32_t>(i), labels[i], {TextFont::Proportional, text_size},
                                     x, (rect.y0 + rect.y1) / 2, 6, 6,
                                     i == current ? imui::colour::BRIGHT : imui::colour::MUTED, true);
    if (b.clicked && i != current) chosen = i;
    x += b.width + 21.45f;
  }
  return chosen;
}

void paint_replay_chevron(Painter& p, Rgba colour, float right_x, float centre_y, float size) {
  const GalleyRef g = p.layout("\u203A", {TextFont::Serif, size}, colour);
  paint_galley(p, g, colour, right_x - g->width, centre_y - g->height / 2);
}

void paint_progress_bar(Painter& p, float left, float right, float centre_y, float fraction) {
  const float px = p.pixel();
  // The comparison is false for NaN as well as for negative values, so both give an empty bar.
  const float f = fraction >= 0.0f ? std::min(fraction, 1.0f) : 0.0f;
  p.fill({left, centre_y - px, right, centre_y + px}, Rgba{74, 58, 63, 255});
  // Painted over the track: from 100 to 300 with a fraction of 0.25, the filled part ends at 150.
  p.fill({left, centre_y - px, left + f * (right - left), centre_y + px}, Rgba{150, 108, 168, 255});
}
#endif

ModalWindow begin_modal(LauncherFrame& f, const char* id, float width, float height) {
  ModalWindow m;
  if (!ImGui::GetCurrentContext()) return m;
  // Flushed while the surrounding window is still the current one, before the popup takes its
  // place.
  f.flush();
  // Called on each frame the dialog is wanted, so a popup that ImGui has closed is opened again
  // while the caller's state still asks for it.
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiIO& io = ImGui::GetIO();
  // A width of 460 on a display 400 wide becomes 384, which puts x at 8. The floor of 1 keeps the
  // width positive on tiny displays.
  const float w = std::max(std::min(width, io.DisplaySize.x - 2 * MODAL_EDGE), 1.0f);
  const float x = std::max((io.DisplaySize.x - w) / 2, 0.0f);
  // The height is not reduced: a dialog taller than the display starts 8 points from the top and
  // runs past the bottom.
  const float y = std::max((io.DisplaySize.y - height) / 2, MODAL_EDGE);
  ImGui::SetNextWindowPos(ImVec2(x, y));
  ImGui::SetNextWindowSize(ImVec2(w, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const bool open = ImGui::BeginPopupModal(id, nullptr,
                                           ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                               ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                               ImGuiWindowFlags_NoNav);
  // Popped before the early return, so the style stack stays balanced whether or not the popup
  // opened.
  ImGui::PopStyleVar();
  // ImGui allows EndPopup only after a begin that gave true, so the caller must skip end_modal
  // when `shown` is false.
  if (!open) return m;
  m.shown = true;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  m.rect = {window->Pos.x, window->Pos.y, window->Pos.x + w, window->Pos.y + height};
  m.topmost = ImGui::GetTopMostPopupModal() == window;
  // The hover flags count child windows and ignore a block by an active item, so pressing a widget
  // inside the dialog is not taken for a press outside.
  m.clicked_outside = ImGui::IsMouseClicked(0) && ImGui::IsMousePosValid() &&
                      !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  // The window is opened with NoBackground, so its page and border are painted here, beneath
  // whatever the caller draws next.
  f.painter.fill(m.rect, imui::colour::PAGE, MODAL_ROUNDING);
  f.painter.stroke(m.rect, imui::colour::SEPARATOR, 1, MODAL_ROUNDING);
  return m;
}

void end_modal(LauncherFrame& f, bool close) {
  f.flush();
  // CloseCurrentPopup acts on the popup being built, so it has to run before EndPopup.
  if (close) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

ModalButtons modal_buttons(LauncherFrame& f, const ModalWindow& modal, std::size_t& choice,
                           const std::vector<std::string>& labels, const std::vector<Rgba>& colours, float x, float y,
                           bool keys) {
  ModalButtons out;
  if (labels.empty()) return out;
  // Pulls a choice left over from a longer line back into range. The empty case has already
  // returned, so size() - 1 can't wrap.
  choice = std::min(choice, labels.size() - 1);
  if (keys && modal.topmost) {
    // The key is consumed before the edge is tested, so Left on the first button is used up
    // without moving anything.
    if (f.input.consume(imui::Key::Left) && choice > 0) --choice;
    if (f.input.consume(imui::Key::Right) && choice + 1 < labels.size()) ++choice;
    // Runs after the arrow keys, so a press in the same frame takes the button they have just
    // moved to.
    if (f.input.consume(imui::Key::Z) || f.input.consume(imui::Key::Enter)) out.index = choice;
  }
  const std::uint32_t seed = ImHashStr("modal buttons");
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const Rgba colour = keys && i == choice ? imui::colour::BRIGHT : (i < colours.size() ? colours[i] : imui::colour::TEXT);
    // The id comes from the label's text, not its position, so labels within one line must differ.
    const std::uint32_t id = ImHashStr(labels[i].data(), labels[i].size(), seed);
    const TextButton b = text_button(f.painter, id, labels[i], {TextFont::Serif, MODAL_BUTTON_TEXT}, x,
                                     y + MODAL_BUTTON_LINE / 2, 6, 6, colour, true);
    // A click overrides a key press made in the same frame.
    if (b.clicked) out.index = i;
    x += b.width + MODAL_BUTTON_GAP;
  }
  return out;
}

}  // namespace velk
