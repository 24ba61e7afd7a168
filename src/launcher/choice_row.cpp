/*
 * Draws one labelled choice row and works out the index it should have next, leaving the storing
 * to the caller. The row is measured first, then takes its space from the page area, registers for
 * focus and paints its label and control. Input is settled last: a pending request comes first,
 * then a queued activation or a click on the row, then the control's own edit. A separate helper
 * turns clear masks into letters for display.
 */
#include "launcher/choice_row.hpp"

#include <algorithm>

#include "launcher/paint.hpp"
#include "velk/ui/wrap.hpp"

namespace velk {

using render::TextFont;

namespace {

constexpr TextStyle CHOICE_LABEL{TextFont::Serif, 19.5f};

// Moves by `step` and stops at the ends: with 4 choices, 3 and +1 stay at 3. Signed 64-bit
// arithmetic lets 0 and -1 reach -1 and clamp to 0 instead of wrapping. `count` must be at least
// 1, or the clamp's bounds would cross.
std::size_t clamped_step(std::size_t current, std::int32_t step, std::size_t count) {
  const std::int64_t v = static_cast<std::int64_t>(current) + step;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(count) - 1));
}

}  // namespace

RowMetrics choice_row_metrics() { return launcher_row_metrics(0); }

ChoiceRowResult choice_row(Launcher& l, PageArea& area, std::string_view key, UiLanguage lang,
                           std::span<const std::string> labels, float W, std::size_t current) {
  Painter& p = area.painter;
  const std::string label(tr(lang, key));
  std::vector<std::string> pieces;
  for (std::string_view piece : ui::wrap_lines(label)) pieces.emplace_back(piece);
  const float label_w = paint_text_lines(p, CHOICE_LABEL, pieces, 0);
  // The label column is the label plus 24, at least the smaller of 36% of the width and 262, and
  // at most half the width. For W = 600 and a label of 100 that is max(124, 216) = 216, under the
  // cap of 300.
  const float c = std::min(std::max(label_w + 24, std::min(0.36f * W, 262.0f)), 0.5f * W);
  const RowMetrics m = choice_row_metrics();
  RowControl control{RowControl::Choices{current, std::vector<std::string>(labels.begin(), labels.end())}};
  const float h = std::max(row_control_size(p, control, m, W - c) + 16, 47.0f);
  const LauncherTarget target = LauncherTarget::choice(key);
  // An activation queued for this row is taken by focus_row; note it first.
  const bool queued_activation =
      l.pending_request && l.pending_request->step == 0 && l.pending_request->target == target;
  const float top = area.y;
  area.take_row(h);
  const FocusRow row = focus_row(l, area, target, top, top + h);
  const bool focused = is_nav_focused(l, target);
  const float x = area.left;
  paint_label_in_rect(p, {x, top, x + c - 12, top + h}, label, CHOICE_LABEL,
                      focused ? row_colour::TEXT_BRIGHT : row_colour::TEXT_NORMAL, focused);
  const std::string id_key = "choice" + std::string(key);
  const RowAction action = settings_row(p, row_id_hash(0, id_key, 0), {x + c, top, x + W, top + h}, control, focused, m);

  ChoiceRowResult out{false, current};
  const std::size_t count = labels.size();
  // Leaves before the remainder by `count` below, and drops a request for this row so that it does
  // not stay pending.
  if (count == 0) {
    if (l.pending_request && l.pending_request->target == target) l.pending_request.reset();
    return out;
  }
  std::size_t index = current;
  if (action && action->kind == RowEdit::Kind::Select) index = action->index;
  if (action && action->kind == RowEdit::Kind::Step) index = clamped_step(current, action->delta, count);
  if (l.pending_request && l.pending_request->target == target) {
    // Read before the reset, which destroys the request.
    const std::int8_t step = l.pending_request->step;
    l.pending_request.reset();
    // Steps stop at the ends, but an activation wraps round: with 3 choices, index 2 goes to 0.
    index = step != 0 ? clamped_step(current, step, count) : (current + 1) % count;
  } else if (queued_activation || (row.response.clicked && !action)) {
    // The `!action` test keeps a click that edited the control from also advancing the row.
    index = (current + 1) % count;
  }
  out.index = index;
  // Choosing the current chip again, or activating a row with one choice, counts as no change.
  out.changed = index != current;
  return out;
}

std::vector<std::string> clear_flag_letters(std::span<const ClearFlagLetter> table, std::uint16_t cleared,
                                            std::uint16_t no_continue) {
  std::vector<std::string> out;
  for (const ClearFlagLetter& e : table) {
    // Tested first, so a flag present in both masks appears once, with the star. The output keeps
    // the table's order.
    if (e.mask & no_continue) out.push_back(std::string(e.letter) + "*");
    else if (e.mask & cleared) out.emplace_back(e.letter);
  }
  return out;
}

}  // namespace velk
