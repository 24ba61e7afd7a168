// The Replays tab's page, its delete confirmation and the pieces both share
// with the video dialog: text buttons, chips rows and the modal window.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

#include "imui/context.hpp"
#include "launcher/frame.hpp"
#include "launcher/list_helpers.hpp"
#include "launcher/nav_target.hpp"
#include "launcher/paint.hpp"
#include "launcher/replays_modal.hpp"
#include "launcher/replays_tab.hpp"
#include "velk/base/text.hpp"

namespace velk {

namespace fs = std::filesystem;
using render::TextFont;
using Kind = LauncherTarget::Kind;
namespace rs = replays_style;

namespace {

// Folds n into a hash of the text, itself seeded with the tab's own name, so ids do not depend on
// the toolkit's id stack. A caller that repeats the same text must vary n, as the row buttons do.
std::uint32_t tab_id(std::string_view what, std::uint32_t n = 0) {
  return ImHashData(&n, sizeof n, ImHashStr(what.data(), what.size(), ImHashStr("replays tab")));
}

// The toolbar: Import, Refresh and the order chips on one line registered as
// the Choice "rp_sort".
struct ToolbarResult {
  // What was clicked on the painted line this frame; replays_tab merges it with any pending
  // toolbar request before acting on it.
  bool import = false, refresh = false;
  // Empty means no order chip was chosen, so the current order stays. False is by date, true by
  // score.
  std::optional<bool> sort_by_score;
};

// Only reports clicks and changes nothing in the tab. The whole line is one focus target, so keys
// see a single stop while the pointer sees separate buttons and chips.
ToolbarResult paint_toolbar(Launcher& l, LauncherFrame& f, PageArea& area, const ReplaysTab& tab, float x) {
  ToolbarResult out;
  Painter& p = f.painter;
  const UiLanguage lang = f.language;
  const PointRect line = area.take_row(rs::TOOLBAR_HEIGHT);
  const LauncherTarget target = LauncherTarget::choice("rp_sort");
  register_nav_target(l, target, false, false);
  // The focus look is limited to key input; a target that keeps the focus while the pointer is in
  // use is drawn plain.
  const bool focused = l.input_mode == InputMode::Keys && l.focus && *l.focus == target;
  if (focused && l.scroll_to_focus && ImGui::GetCurrentContext() && ImGui::GetCurrentWindowRead())
    ImGui::ScrollToRect(ImGui::GetCurrentWindow(), ImRect(line.x0, line.y0, line.x1, line.y1));
  const float cy = (line.y0 + line.y1) / 2;
  const TextButton import = text_button(p, tab_id("import"), std::string(tr(lang, "rp_import")),
                                        {TextFont::Serif, rs::TOOLBAR_TEXT}, x, cy, rs::TOOLBAR_HIT_GROW,
                                        rs::TOOLBAR_HIT_GROW, focused ? rs::BRIGHT : rs::TEXT, true);
  // x walks right past each button, so the chips start wherever the translated labels end.
  x += import.width + rs::TOOLBAR_GAP;
  const TextButton refresh = text_button(p, tab_id("refresh"), std::string(tr(lang, "rp_refresh")),
                                         {TextFont::Serif, rs::TOOLBAR_TEXT}, x, cy, rs::TOOLBAR_HIT_GROW,
                                         rs::TOOLBAR_HIT_GROW, rs::TEXT, true);
  x += refresh.width + rs::TOOLBAR_GAP;
  const std::vector<std::string> labels{std::string(tr(lang, "rp_sort_date")), std::string(tr(lang, "rp_sort_score"))};
  // Keeps the chip rectangle at least one point wide even when the two buttons already fill the
  // line. The labels' order gives the meaning of the index: 0 is date, 1 is score.
  if (const auto chosen = chip_row(p, tab_id("sort"), {x, line.y0, std::max(x + 1, line.x1), line.y1}, labels,
                                   tab.sort_by_score ? 1 : 0, focused, rs::TOOLBAR_TEXT))
    out.sort_by_score = *chosen == 1;
  out.import = import.clicked;
  out.refresh = refresh.clicked;
  return out;
}

// The running export's progress note, bar and cancel line.
void paint_video_progress(Launcher& l, LauncherFrame& f, PageArea& area, ReplaysTab& tab, float x, float width) {
  // Without a line to show, nothing is painted and no room is taken, so the list sits directly
  // below the toolbar or status.
  const std::optional<VideoProgressLine> line = poll_video_job(l, tab.video, f.language);
  if (!line) return;
  paint_text_line(area, line->text, rs::MUTED, x, width, rs::NOTE_TEXT);
  const PointRect bar = area.take_row(rs::PROGRESS_BAR_ROW);
  paint_progress_bar(f.painter, x, x + width, (bar.y0 + bar.y1) / 2, line->fraction);
  if (!line->cancel_shown) return;
  const LauncherTarget target = LauncherTarget::action("cancel");
  // Read before take_row claims the space, so the focus row and the text share one top edge.
  const float top = area.y;
  const FocusRow row = focus_row(l, area, target, top, top + rs::CANCEL_LINE_HEIGHT);
  area.take_row(rs::CANCEL_LINE_HEIGHT);
  const bool lit = is_nav_focused(l, target) || row.response.hovered;
  const GalleyRef g = f.painter.layout(std::string(tr(f.language, "cancel")), {TextFont::Serif, rs::TOOLBAR_TEXT},
                                       lit ? rs::BRIGHT : rs::TEXT);
  paint_galley_glow(f.painter, g, lit ? rs::BRIGHT : rs::TEXT, lit, x, top + (rs::CANCEL_LINE_HEIGHT - g->height) / 2);
  // Acts after the line is painted; this frame still shows the progress that was polled at the
  // start.
  if (row.activated) cancel_video_export(tab.video);
}

// One row of the list; gives the action it produced.
std::optional<ReplayAction> paint_replay_row(Launcher& l, LauncherFrame& f, PageArea& area, std::uint32_t index,
                                             const ReplaySummary& entry, bool allowed, bool export_running, float x) {
  Painter& p = f.painter;
  const UiLanguage lang = f.language;
  const LauncherTarget target = LauncherTarget::replay(index);
  const bool touch = replays_touch_layout(l);
  const float row_left = area.left + list_style::FOCUS_ROW_INSET;
  // Repeats the left margin on the right: with the area from 0 to 400 and x at 20, inner is 400 -
  // 20 - 20 = 360. The floor of 1 keeps the wrap width positive in a very small window.
  const float inner = std::max(area.right - x - (x - area.left), 1.0f);
  const bool narrow = narrow_touch_row(touch, area.right - row_left);
  const bool focused_target = l.focus && *l.focus == target;
  const bool lit = is_nav_focused(l, target);
  // A narrow touch row hides its buttons until it is the focused target and shows a chevron
  // instead. The row's height therefore changes with the focus.
  const bool show_buttons = !narrow || focused_target;

  const ReplayRowTexts t = replay_row_texts(entry, lang);
  const GalleyRef score = p.layout(t.score, {TextFont::Proportional, rs::SCORE_TEXT}, rs::TEXT);
  const float chevron_room = show_buttons ? 0 : rs::CHEVRON_TEXT + rs::ROW_PAD_X;
  // The title gets what the score and the chevron leave over, but never less than the minimum wrap
  // width, so a long title breaks into lines instead of running under the score.
  const float title_wrap = std::max(inner - (t.score.empty() ? 0 : score->width + rs::ROW_PAD_X) - chevron_room,
                                    rs::TITLE_MIN_WRAP);
  const Rgba title_colour = lit ? rs::BRIGHT : rs::TEXT;
  const GalleyRef title = p.layout(t.title, {TextFont::Serif, rs::TITLE_TEXT}, title_colour, title_wrap);
  const Rgba second_colour = entry.damaged() ? rs::ERROR : rs::SECONDARY;
  const GalleyRef second = p.layout(t.second, {TextFont::Proportional, rs::SECOND_TEXT}, second_colour);
  // Stays null without detail text; the height sum and the painting below both test for that.
  const GalleyRef detail =
      t.detail.empty() ? nullptr : p.layout(t.detail, {TextFont::Proportional, rs::DETAIL_TEXT}, rs::INFO, inner);

  // Laid out even when hidden. buttons, labels and widths share one index, and so does flow.at
  // when the buttons are shown.
  const std::vector<ReplayButton> buttons = replay_row_buttons(entry, allowed, export_running, lang);
  std::vector<GalleyRef> labels;
  std::vector<float> widths;
  for (const ReplayButton& b : buttons) {
    labels.push_back(p.layout(b.label, {TextFont::Serif, rs::BUTTON_TEXT}, rs::TEXT));
    widths.push_back(labels.back()->width);
  }
  // The empty flow has no positions, so flow.at may only be read while show_buttons holds.
  const ButtonFlow flow = show_buttons ? flow_row_buttons(widths, inner, touch) : ButtonFlow{};
  const float line_h = touch ? rs::BUTTON_LINE_TOUCH : rs::BUTTON_LINE;

  const float top = area.y;
  const float title_y = top + 10;
  const float second_y = title_y + title->height + 2;
  const float detail_y = second_y + second->height + 2;
  const float buttons_y = detail_y + (detail ? detail->height + 2 : 0) + 4;
  const float height = buttons_y - top + flow.height + 6;

  // The row first: the buttons drawn over it take a press from it, so that a
  // click on one wins.
  const FocusRow row = focus_row(l, area, target, top, top + height);
  area.take_row(height);
  std::optional<ReplayAction> action;
  std::vector<bool> hovered(buttons.size(), false);
  if (show_buttons) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const float bx = x + flow.at[i].x, ty = buttons_y + flow.at[i].y + (line_h - labels[i]->height) / 2;
      // The press area is widened sideways only; vertically it covers just the label, centred in
      // its button line.
      const PointRect hit{bx - rs::BUTTON_HIT_GROW_X, ty, bx + widths[i] + rs::BUTTON_HIT_GROW_X, ty + labels[i]->height};
      // Eight numbers are set aside for each row: button 1 of row 2 gets 17. A ninth button in a
      // row would share its id with the first button of the next row.
      const ClickResult c = click_area(tab_id("button", index * 8 + static_cast<std::uint32_t>(i)), hit);
      hovered[i] = c.hovered;
      // A disabled button still gets a press area and a hover state, but its click gives no
      // action.
      if (c.clicked && buttons[i].enabled) action = buttons[i].action;
    }
  }
  // The row's own activation is the fallback, used only when no button produced an action.
  if (!action && row.activated && row_activation_watches(allowed, entry.damaged(), narrow))
    action = ReplayAction::Watch;

  // Painting comes after the input handling, so hover colours match this frame's pointer.
  paint_galley_glow(p, title, title_colour, lit, x, title_y);
  if (!t.score.empty()) paint_galley(p, score, rs::TEXT, x + inner - score->width - chevron_room, title_y + 2);
  paint_galley(p, second, second_colour, x, second_y);
  if (detail) paint_galley(p, detail, rs::INFO, x, detail_y);
  if (show_buttons) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      // Later tests win: the action picks the base colour, hovering brightens it, and a disabled
      // button is dimmed even under the pointer.
      Rgba c = buttons[i].action == ReplayAction::Watch    ? rs::TEXT
               : buttons[i].action == ReplayAction::Delete ? rs::ERROR
                                                           : rs::SECONDARY;
      if (hovered[i]) c = rs::BRIGHT;
      if (!buttons[i].enabled) c = rs::DISABLED;
      const float by = buttons_y + flow.at[i].y;
      paint_galley(p, labels[i], c, x + flow.at[i].x, by + (line_h - labels[i]->height) / 2);
    }
  } else {
    paint_replay_chevron(p, rs::SECONDARY, x + inner, top + height / 2, rs::CHEVRON_TEXT);
  }
  return action;
}

// The delete confirmation over the launcher.
void paint_delete_dialog(Launcher& l, LauncherFrame& f, ReplaysTab& tab) {
  const UiLanguage lang = f.language;
  Painter& p = f.painter;
  // Needs pending_delete to be set; replays_tab calls this only while it is. The name is converted
  // lossily because a file name need not be valid UTF-8.
  const std::string file = base::utf8_lossy(tab.pending_delete->filename().string());
  const float wrap = rs::MODAL_WIDTH - 2 * rs::MODAL_PAD;
  const GalleyRef body = p.layout(tr_args(lang, "rp_delete_confirm", {UiArg{"file", file}}),
                                  {TextFont::Proportional, rs::MODAL_TEXT}, rs::TEXT, wrap);
  const std::vector<std::string> buttons{std::string(tr(lang, "rp_delete")), std::string(tr(lang, "cancel"))};
  // The window's size has to be known before it begins, so the body text is laid out first and its
  // wrapped height added in.
  const float height = rs::MODAL_PAD + body->height + rs::MODAL_GAP + rs::BUTTON_LINE + rs::MODAL_PAD;
  ModalWindow modal = begin_modal(f, "replay delete", rs::MODAL_WIDTH, height);
  // An unshown window skips end_modal and leaves the request pending, so the question comes up
  // again next frame.
  if (!modal.shown) return;
  paint_galley(p, body, rs::TEXT, modal.rect.x0 + rs::MODAL_PAD, modal.rect.y0 + rs::MODAL_PAD);
  const float by = modal.rect.y0 + rs::MODAL_PAD + body->height + rs::MODAL_GAP;
  const ModalButtons pressed = modal_buttons(f, modal, tab.delete_choice, buttons, {rs::ERROR, rs::TEXT},
                                             modal.rect.x0 + rs::MODAL_PAD, by);
  // Escape is consumed only by the topmost window, which leaves the key to anything opened above
  // this one.
  const bool escape = modal.topmost && f.input.consume(imui::Key::Escape);
  const bool cancel = pressed.index == 1 || escape || modal.clicked_outside;
  end_modal(f, pressed.index == 0 || cancel);
  // Delete wins if a cancel arrives in the same frame. The window has already been ended at this
  // point, so the deletion runs outside its drawing.
  if (pressed.index == 0) {
    delete_pending_replay(l, tab, lang);
  } else if (cancel) {
    tab.pending_delete.reset();
  }
  // Once the request is gone the selection returns to button 1, Cancel, so the next confirmation
  // does not open with Delete selected.
  if (!tab.pending_delete) tab.delete_choice = 1;
}

}  // namespace

// Brackets the tab's content with the page area and its gaps; the action is held until the area
// has been ended.
LauncherAction ReplaysTab::draw(Launcher& l, LauncherFrame& f, render::PointRect page) {
  PageArea area = begin_page_area(f, page);
  area.take_row(rs::PAGE_TOP_GAP);
  const LauncherAction action = replays_tab(l, f, area, *this);
  area.take_row(rs::PAGE_BOTTOM_GAP);
  end_page_area(area);
  return action;
}

// Runs a frame in a fixed order: toolbar edits first, so that the list below already reflects
// them, then status, progress and rows, then the dialogs. Row actions are collected while painting
// and the video and watch choices are carried out only after the loop.
LauncherAction replays_tab(Launcher& l, LauncherFrame& f, PageArea& area, ReplaysTab& tab) {
  const UiLanguage lang = f.language;
  const float page_width = area.right - area.left;
  const float margin = page_width >= rs::WIDE_PAGE ? rs::WIDE_MARGIN : rs::NARROW_MARGIN;
  const float x = area.left + margin;
  const float width = std::max(page_width - 2 * margin, 1.0f);

  // Toolbar, its pending activation, Import, Refresh and the order.
  ToolbarResult bar = paint_toolbar(l, f, area, tab, x);
  // Picks up toolbar activations that did not come from a click on the painted line. A requested
  // order replaces a chip clicked in the same frame.
  const ToolbarRequest request = take_toolbar_request(l);
  if (request.import) bar.import = true;
  if (request.sort_by_score) bar.sort_by_score = request.sort_by_score;
  if (bar.import) import_picked_replays(l, tab.dialogs, lang);
  // Dropping the stored list makes ensure_replay_list below build it again. A refresh in the same
  // frame as an import is ignored.
  if (bar.refresh && !bar.import) tab.replay_list.reset();
  if (bar.sort_by_score) set_replay_sort(tab, *bar.sort_by_score);

  if (!l.replay_status.empty())
    paint_text_line(area, l.replay_status, l.replay_status_error ? rs::ERROR : rs::INFO, x, width, rs::STATUS_TEXT);
  paint_video_progress(l, f, area, tab, x, width);

  // A local copy, so an action that changes or drops the tab's stored list does not disturb the
  // loop or the references to its entries.
  const std::vector<ReplaySummary> list = ensure_replay_list(l, tab);
  paint_section_heading(area, fmt::format("{} · {}", tr(lang, "tab_replays"), list.size()), x, width);
  if (list.empty()) {
    // Without a save folder there is no folder to name.
    const std::optional<fs::path> folder = replay_folder(l);
    const std::string none = folder ? tr_args(lang, "rp_none", {UiArg{"dir", display_path(*folder)}})
                                    : std::string(tr(lang, "rp_none_no_save"));
    paint_text_line(area, none, rs::MUTED, x, width, rs::NOTE_TEXT);
  }

  const bool allowed = watch_allowed(l);
  RowChoices choices;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (const auto action = paint_replay_row(l, f, area, static_cast<std::uint32_t>(i), list[i], allowed,
                                             tab.video.running(), x))
      take_row_action(l, tab, choices, *action, list[i], lang);
  }

  // Opened before the dialog code below, so a newly opened video dialog can be drawn in this same
  // frame.
  if (choices.video) open_replay_video_dialog(l, tab, *choices.video);
  // At most one dialog is drawn in a frame, and a pending deletion goes before the video dialog.
  if (tab.pending_delete) paint_delete_dialog(l, f, tab);
  else if (tab.video.dialog) video_export_dialog(l, f, tab.video, tab.dialogs);
  // Computed after the dialogs have run, so one that closed this frame no longer counts as open.
  l.modal_open = tab.pending_delete.has_value() || tab.video.dialog.has_value();
  // Left until last so that the page and its dialogs are fully drawn before the launcher acts on
  // the result.
  if (choices.watch) return watch_replay(l, *choices.watch);
  return LauncherAction::None;
}

}  // namespace velk
