// Keyboard navigation of the launcher: the focus moves through the targets
// the previous frame drew, in drawing order, without wrapping.
#include <algorithm>

#include "launcher/game_folder.hpp"
#include "launcher/launcher.hpp"

namespace velk {

using imui::Key;
using Kind = LauncherTarget::Kind;

namespace {

// The page scroll of Down on the last target and Up on the first, in points.
constexpr float NAV_PAGE_SCROLL = 94.0f;

// Applies Left (-1) or Right (+1) to whatever holds the focus and does nothing without one. A row
// gets the step through SettingsStore::set, the developer switch takes the sign, so a second Right
// leaves it shown, and a choice only leaves a pending request holding the target and the
// direction.
void step_focused(Launcher& l, std::int8_t d) {
  if (!l.focus) return;
  const LauncherTarget& t = *l.focus;
  switch (t.kind) {
    case Kind::Row:
      if (SettingsRow* row = l.rows.row(t.key)) SettingsStore::set(*row, d, false);
      break;
    case Kind::Developer:
      l.developer_shown = d > 0;
      break;
    case Kind::Choice:
      l.pending_request = PendingRequest{t, d};
      break;
    default:
      break;
  }
}

// Q and E are not among the switching keys of key_step, so the mode is set to Keys here. The focus
// stays as it was; if the new tab does not draw that target, the next Down or Up lands on the
// first one.
void switch_tab(Launcher& l, std::uint8_t tab) {
  l.input_mode = InputMode::Keys;
  l.active_tab = tab;
  if (l.replays_tab) l.replays_tab->forget();
  if (l.stats_tab) l.stats_tab->forget();
}

}  // namespace

// The first row keyed "game_dir" decides; an empty path is false without looking at the disk.
bool has_game_data(const Launcher& launcher) {
  for (const SettingsRow& r : launcher.rows.rows)
    if (r.entry->key == "game_dir") return !r.value.text.empty() && folder_has_game_data(r.value.text);
  return false;
}

void begin_launcher_input(Launcher& l, const imui::FrameInput& input) {
  switch (imui::input_kind_of_frame(input, 0)) {
    case 0: l.input_mode = InputMode::Pointer; break;
    case 1: l.input_mode = InputMode::Touch; break;
    default: break;
  }
  // Hover is collected anew while the targets register, so a target the pointer has left must not
  // survive from the last frame.
  l.hovered_target.reset();
  imui::apply_input_kind_style(l.frame, l.input_mode == InputMode::Touch);
}

namespace {

LauncherAction key_step(Launcher& l, imui::FrameInput& in) {
  LauncherAction result = LauncherAction::None;
  // While text is typed or a key is being captured the presses stay unconsumed for that reader.
  if (in.text_editing || l.key_capture.has_value()) return result;

  static constexpr Key SWITCHING[] = {Key::Down, Key::Up, Key::Left, Key::Right, Key::Z, Key::Enter};
  const bool switching = std::any_of(std::begin(SWITCHING), std::end(SWITCHING),
                                     [&](Key k) { return in.pressed_any(k); });
  if (switching && l.input_mode != InputMode::Keys) {
    l.input_mode = InputMode::Keys;
    if (l.remembered_target) l.focus = l.remembered_target;
    l.scroll_to_focus = true;
    // The press that switched the mode moves nothing; Z and Enter still activate.
    for (Key k : {Key::Down, Key::Up, Key::Left, Key::Right}) in.consume_all(k);
  }

  const std::vector<LauncherTarget> targets = l.frame_targets;
  const std::size_t n = targets.size();
  std::optional<std::size_t> found;
  // The index is looked up once, before any move. With Down and Up pressed in one frame on target
  // 2, Down sets 3 and Up then sets 1, as both count from 2.
  if (l.focus) {
    auto it = std::find(targets.begin(), targets.end(), *l.focus);
    if (it != targets.end()) found = static_cast<std::size_t>(it - targets.begin());
  }
  auto focus_at = [&](std::size_t i) {
    // With no targets drawn, index 0 is already out of range and the focus is cleared.
    if (i < n) l.focus = targets[i];
    else l.focus.reset();
    l.scroll_to_focus = true;
  };

  if (in.consume(Key::Down)) {
    if (found && *found + 1 == n) imui::request_page_scroll(l.frame, NAV_PAGE_SCROLL);
    else focus_at(found ? *found + 1 : 0);
  }
  if (in.consume(Key::Up)) {
    // Testing for index 0 first also keeps the unsigned subtraction below from wrapping.
    if (found && *found == 0) imui::request_page_scroll(l.frame, -NAV_PAGE_SCROLL);
    else focus_at(found ? *found - 1 : 0);
  }
  // This reads the focus after Down and Up have moved it, so a Right in the same frame changes the
  // newly focused target.
  if (in.consume(Key::Left)) step_focused(l, -1);
  if (in.consume(Key::Right)) step_focused(l, +1);
  const bool z = in.consume(Key::Z);
  // When Z was pressed the Enter test is skipped, which gives one activation per frame.
  if (z || in.consume(Key::Enter)) result = activate_launcher_target(l);
  // Tabs run from 0 to 2 and wrap, unlike the focus: Q on 0 gives 2, E on 2 gives 0.
  if (in.consume(Key::Q)) switch_tab(l, l.active_tab == 0 ? 2 : static_cast<std::uint8_t>(l.active_tab - 1));
  if (in.consume(Key::E)) switch_tab(l, l.active_tab >= 2 ? 0 : static_cast<std::uint8_t>(l.active_tab + 1));
  // Coming last, Escape replaces the result of an activation in the same frame.
  if (in.consume(Key::Escape)) result = LauncherAction::Quit;
  return result;
}

}  // namespace

// The key step sees the targets of the previous frame; this frame registers anew.
LauncherAction launcher_nav_input(Launcher& l, imui::FrameInput& in) {
  const LauncherAction result = l.modal_open ? LauncherAction::None : key_step(l, in);
  // Must follow key_step, which navigates by this list; it is emptied under an open modal as well.
  l.frame_targets.clear();
  return result;
}

void register_nav_target(Launcher& l, const LauncherTarget& target, bool pointer_over, bool clicked) {
  // Where targets overlap under the pointer, the one registered last keeps the hover.
  if (pointer_over && l.input_mode != InputMode::Touch) l.hovered_target = target;
  l.frame_targets.push_back(target);
  if (clicked) l.focus = target;
}

bool is_nav_focused(const Launcher& l, const LauncherTarget& target) {
  if (l.input_mode == InputMode::Keys) return l.focus && *l.focus == target;
  if (l.input_mode == InputMode::Pointer) return l.hovered_target && *l.hovered_target == target;
  return false;
}

}  // namespace velk
