// The port menu's model: events in, actions out.
#include "menu_model.hpp"

#include <algorithm>
#include <cmath>

namespace velk {

namespace {

namespace mk {
// These numbers must match MenuKey in menu_keys.hpp. The arrows must also stay the lowest four,
// because key() recognises them by k <= RIGHT.
inline constexpr std::uint8_t UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3, SELECT = 4, BACK = 5, PREV_TAB = 6, NEXT_TAB = 7;
}

// A fling slower than this stops and snaps to a row top; faster releases fling.
constexpr float FLING_MIN_SPEED = 200.0f;
constexpr float FLING_MAX_SPEED = 3000.0f;

MenuAction action(MenuAction::Kind k, std::uint8_t value = 0, std::int32_t a = 0, std::int32_t b = 0) {
  return MenuAction{k, value, a, b};
}

// The ratio travels as numerator in a and denominator in b; value stays 0.
MenuAction speed_action(SpeedRatio r) {
  return action(MenuAction::Kind::Speed, 0, static_cast<std::int32_t>(r.num), static_cast<std::int32_t>(r.den));
}

// A speed that is absent or not among the choices counts as the first choice, so stepping always
// has a starting point.
std::size_t position_of(const std::vector<SpeedRatio>& choices, const std::optional<SpeedRatio>& speed) {
  if (!speed) return 0;
  const auto it = std::find(choices.begin(), choices.end(), *speed);
  return it == choices.end() ? 0 : static_cast<std::size_t>(it - choices.begin());
}

// p + d, at least 0 and at most count - 1 (count > 0).
std::size_t step_index(std::size_t p, std::int32_t d, std::size_t count) {
  // The sum is signed and 64 bits wide, so 0 - 1 gives -1 and is raised to 0 instead of wrapping
  // to a huge index. At the other end, 2 + 1 with a count of 3 stays at 2.
  const std::int64_t v = std::max<std::int64_t>(static_cast<std::int64_t>(p) + d, 0);
  return std::min(static_cast<std::size_t>(v), count - 1);
}

// The first boundary j (0 ≤ j ≤ count − 2) with end − boundary[j] ≤ height; the
// fallback when there is none.
float first_within(const std::vector<float>& b, float end, float height, float fallback) {
  // The last boundary is the end of the list and not a row top, so the loop stops before it. With
  // boundaries 0, 40, 80, 120, an end of 120 and a height of 90, the answer is 40, since 120 - 40
  // = 80 fits.
  for (std::size_t j = 0; j + 1 < b.size(); ++j)
    if (end - b[j] <= height) return b[j];
  return fallback;
}

}  // namespace

// Takes over the store and sets the two fields that decide which rows show, before any row is
// collected. The frame's context stays at its defaults until the frame writes it.
MenuModel MenuModel::over(SettingsStore store, bool touch_layout) {
  MenuModel m;
  m.store = std::move(store);
  m.store.dev_active = false;
  m.store.state = touch_layout ? 1 : 0;
  m.focused_row = 0;
  m.input_kind = touch_layout ? InputKind::Touch : InputKind::Keys;
  return m;
}

MenuModel MenuModel::create(const Settings& settings, bool touch_layout) {
  return over(collect_entry_values(settings), touch_layout);
}

// Serves both as the list to save and as the picture of the settings that apply() compares before
// and after an event.
std::vector<std::pair<std::string, std::string>> MenuModel::collect_rows() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const SettingsRow& r : store.rows) {
    if (!store.visible(r)) continue;
    const Value& v = r.value;
    // A Bool always counts as set, an Int only when it holds a number, and the other kinds only
    // when their text is not empty.
    const bool set = v.tag == ValueTag::Bool || (v.tag == ValueTag::Int ? v.number.has_value() : !v.text.empty());
    if (!set) continue;
    out.emplace_back(std::string(r.entry->key), v.to_text());
  }
  return out;
}

std::vector<std::string_view> MenuModel::open_section_keys() const {
  const std::vector<Group> sections = store.sections();
  if (section >= sections.size()) return {};
  return store.section_keys(sections[section]);
}

// Resume, Hitboxes, Volume, Screenshot and Settings are in both orders, so the list is never
// empty. key() relies on that when it indexes the list.
std::vector<QuickItem> quick_item_ids(const MenuModel& m) {
  std::vector<QuickItem> ids;
  if (m.wide) {
    ids.push_back(QuickItem::Resume);
    ids.push_back(QuickItem::Settings);
    if (m.retry_quit_offered) {
      ids.push_back(QuickItem::Retry);
      ids.push_back(QuickItem::Quit);
    }
    ids.push_back(QuickItem::Volume);
    ids.push_back(QuickItem::Hitboxes);
    if (m.speed) ids.push_back(QuickItem::Speed);
    ids.push_back(QuickItem::Screenshot);
    if (m.touch_layout_offered) ids.push_back(QuickItem::EditTouchLayout);
  } else {
    ids.push_back(QuickItem::Resume);
    ids.push_back(QuickItem::Hitboxes);
    ids.push_back(QuickItem::Volume);
    if (m.speed) ids.push_back(QuickItem::Speed);
    ids.push_back(QuickItem::Screenshot);
    if (m.touch_layout_offered) ids.push_back(QuickItem::EditTouchLayout);
    ids.push_back(QuickItem::Settings);
    if (m.retry_quit_offered) {
      ids.push_back(QuickItem::Retry);
      ids.push_back(QuickItem::Quit);
    }
  }
  return ids;
}

float nearest_stop(const std::vector<float>& b, float offset) {
  if (b.size() < 2) return 0.0f;
  float best = b[0];
  float best_distance = std::fabs(b[0] - offset);
  // The last boundary is left out because it is the list's end. With 0, 40, 80, 120 an offset of
  // 60 lies 20 from both 40 and 80; the strict comparison keeps 40.
  for (std::size_t j = 1; j + 1 < b.size(); ++j) {
    const float d = std::fabs(b[j] - offset);
    if (d < best_distance) {
      best = b[j];
      best_distance = d;
    }
  }
  return best;
}

// Each event runs through the same steps: note the settings if the event can edit them, bring
// section and focus back into range, handle the event, then add the follow-up actions. What the
// frame must do is returned; the settings rows are edited in the store directly.
std::vector<MenuAction> MenuModel::apply(const MenuEvent& e) {
  using K = MenuEvent::Kind;
  std::vector<MenuAction> out;
  // Only these kinds can reach code that edits a row. The others, such as ticks and scrolling,
  // skip building the two lists of texts.
  const bool compares = e.kind == K::Key || e.kind == K::Activate || e.kind == K::SetValue;
  std::vector<std::pair<std::string, std::string>> before;
  if (compares) before = collect_rows();

  if (settings_open) {
    const std::size_t n = store.sections().size();
    // The sections and rows on show can shrink between events. The section is corrected first
    // because the row count is taken from it; a focus equal to that count is valid and means the
    // reset row.
    section = std::min(section, std::max<std::size_t>(n, 1) - 1);
    if (focused_row) focused_row = std::min(*focused_row, open_section_keys().size());
  }

  switch (e.kind) {
    case K::Key:
      key(e.key, out);
      break;
    case K::Activate:
      switch (e.target) {
        case MenuTarget::PauseItem:
          // The range is tested before the cast, so no value outside QuickItem gets in. An open
          // confirmation blocks the pause items.
          if (confirm == 2 && e.item <= static_cast<std::uint8_t>(QuickItem::Quit)) {
            const auto item = static_cast<QuickItem>(e.item);
            selected_item = item;
            if (auto a = quick_select(item)) out.push_back(*a);
          }
          break;
        case MenuTarget::SettingsRow:
          if (settings_open) activate_row(e.index);
          break;
        case MenuTarget::Answer:
          if (confirm != 2) close_confirmation((e.item & 1u) != 0, out);
          break;
        case MenuTarget::Section:
          if (settings_open && e.index < store.sections().size()) {
            section = e.index;
            // Focus on a row moves to the new section's first row, while focus on the tabs stays
            // on the tabs.
            if (focused_row) focused_row = 0;
            section_reset();
          }
          break;
        case MenuTarget::Back:
          // Back closes one layer at a time: the settings page first, otherwise an open
          // confirmation, which counts as the answer to keep playing.
          if (settings_open) close_settings();
          else if (confirm != 2) close_confirmation(false, out);
          break;
      }
      break;
    case K::SetValue:
      // Speed and hitbox edits leave as actions and do not touch the model's own fields, which
      // belong to the context the frame writes. The volume is a settings row and is edited in the
      // store.
      if (e.target == MenuTarget::PauseItem && confirm == 2 && e.item <= static_cast<std::uint8_t>(QuickItem::Quit)) {
        const auto item = static_cast<QuickItem>(e.item);
        selected_item = item;
        if (item == QuickItem::Speed && !speed_choices.empty()) {
          if (e.edit.kind == RowEdit::Kind::Select) {
            if (e.edit.index < speed_choices.size()) out.push_back(speed_action(speed_choices[e.edit.index]));
          } else if (e.edit.kind == RowEdit::Kind::Step) {
            const std::size_t p = position_of(speed_choices, speed);
            out.push_back(speed_action(speed_choices[step_index(p, e.edit.delta, speed_choices.size())]));
          }
        } else if (item == QuickItem::Volume) {
          if (SettingsRow* r = store.row("volume_master")) SettingsStore::apply_edit(*r, e.edit);
        } else if (item == QuickItem::Hitboxes) {
          if (e.edit.kind == RowEdit::Kind::Select) {
            // An index above 2 is taken as mode 2, so the action carries only modes 0 to 2.
            const std::uint8_t mode = e.edit.index == 0 ? 0 : e.edit.index == 1 ? 1 : 2;
            out.push_back(action(MenuAction::Kind::HitboxMode, mode));
          } else if (e.edit.kind == RowEdit::Kind::Step) {
            const auto mode = static_cast<std::uint8_t>(step_index(hitbox_mode, e.edit.delta, 3));
            out.push_back(action(MenuAction::Kind::HitboxMode, mode));
          }
        }
      } else if (e.target == MenuTarget::SettingsRow && settings_open) {
        // The focus moves even when the index names no setting, as with the reset row; the edit
        // itself needs a valid row.
        focused_row = e.index;
        reset_armed = false;
        const std::vector<std::string_view> keys = open_section_keys();
        if (e.index < keys.size()) {
          if (SettingsRow* r = store.row(keys[e.index])) SettingsStore::apply_edit(*r, e.edit);
        }
      }
      break;
    case K::InputKind:
      input_kind = e.touch ? InputKind::Touch : InputKind::Pointer;
      break;
    case K::Hover:
      // Reports are only collected here and take effect at the next Tick. Touch input reports no
      // hover.
      if (input_kind != InputKind::Touch) pending_hover = e.hover;
      break;
    case K::Tick:
      // Ends a round of hover reports. The collected target becomes current and the collector is
      // emptied, so a target not reported again before the next Tick turns into Nothing.
      // HoverChanged goes out only when the two differ.
      if (!(pending_hover == hover)) out.push_back(action(MenuAction::Kind::HoverChanged));
      hover = pending_hover;
      pending_hover = HoverTarget{};
      break;
    case K::RowOffsets:
      row_offsets = e.boundaries;
      viewport_height = e.viewport_height;
      list_top = e.list_top;
      break;
    case K::Wheel:
      // The offset may leave the list's range here; KeepFocusVisible brings it back.
      scroll_offset -= e.a;
      break;
    case K::TouchHold:
      fling_velocity = 0;
      break;
    case K::TouchDrag: {
      // The list follows the finger, so a positive dy lowers the offset. The velocity is smoothed:
      // two steps of dy = -8 in dt = 0.016 give 150 and then 0.7 * 150 + 150 = 255, which is
      // enough for a fling.
      const float dy = e.a, dt = e.b;
      fling_velocity = 0;
      dragging = true;
      scroll_offset -= dy;
      // A step without a usable time moves the list but keeps the velocity,
      // which would otherwise turn into NaN or infinity.
      if (std::isfinite(dt) && dt > 0.0f) drag_velocity = 0.7f * drag_velocity - 0.3f * dy / dt;
      break;
    }
    case K::Release:
      // A release without a drag before it changes nothing, so a mere tap does not snap the list.
      if (dragging) {
        dragging = false;
        if (std::fabs(drag_velocity) > FLING_MIN_SPEED) {
          fling_velocity = std::clamp(drag_velocity, -FLING_MAX_SPEED, FLING_MAX_SPEED);
        } else {
          scroll_offset = nearest_stop(row_offsets, scroll_offset);
        }
        // Cleared so that the next drag does not start with this one's speed.
        drag_velocity = 0;
      }
      break;
    case K::ScrollTick:
      if (fling_velocity != 0.0f) {
        const float dt = e.a;
        scroll_offset += fling_velocity * dt;
        // Each tick takes off a share of the speed: 9.6 percent at dt = 0.016. The cap of 0.9
        // matters on a long frame: dt = 0.2 would give a factor of -0.2 and throw the list
        // backwards.
        fling_velocity *= 1.0f - std::min(6.0f * dt, 0.9f);
        if (std::fabs(fling_velocity) < FLING_MIN_SPEED) {
          fling_velocity = 0;
          scroll_offset = nearest_stop(row_offsets, scroll_offset);
        }
      }
      break;
    case K::KeepFocusVisible:
      keep_focus_visible();
      break;
    case K::ScrollSync:
      // Takes over an offset without ending a fling; ScrollTo below also stops it.
      scroll_offset = e.a;
      break;
    case K::ScrollTo:
      scroll_offset = e.a;
      fling_velocity = 0;
      break;
  }

  // The flag is cleared as it is reported, so one event yields at most one ScrollReset.
  if (scroll_reset) {
    scroll_reset = false;
    out.push_back(action(MenuAction::Kind::ScrollReset));
  }
  // The texts are compared, not the edits, so a step that leaves a value as it was reports
  // nothing.
  if (compares && collect_rows() != before) out.push_back(action(MenuAction::Kind::SettingsChanged));
  return out;
}

void MenuModel::keep_focus_visible() {
  const std::vector<float>& b = row_offsets;
  // Scrolls to the focus only after key input, so wheel and finger can move the focused row out of
  // view. The row needs its bottom boundary too, hence the + 1.
  if (keys_focus_visible && focused_row && *focused_row + 1 < b.size()) {
    const std::size_t i = *focused_row;
    if (scroll_offset > b[i]) {
      scroll_offset = b[i];
    } else if (b[i + 1] > scroll_offset + viewport_height) {
      // Scrolls just far enough, but to a row top. With rows 40 high, a view of 100 and offset 0,
      // the third row ends at 120; the first top within 100 of that is 40.
      scroll_offset = first_within(b, b[i + 1], viewport_height, b[i]);
    }
  }
  if (b.size() < 2) {
    scroll_offset = 0;
    return;
  }
  // The lowest allowed position is the first row top from which the list's end is in view. Four
  // rows of 40 in a view of 100 end at 160, so the offset stops at 80.
  const float largest = first_within(b, b.back(), viewport_height, b[b.size() - 2]);
  scroll_offset = std::min(std::max(scroll_offset, 0.0f), largest);
}

void MenuModel::key(std::uint8_t k, std::vector<MenuAction>& out) {
  keys_focus_visible = true;
  // When keys take over from pointer or touch, the focus starts at what the pointer was over.
  // Select therefore acts on that item at once.
  if (input_kind != InputKind::Keys) {
    input_kind = InputKind::Keys;
    if (hover.kind == HoverTarget::Kind::PauseItem && !settings_open && confirm == 2 &&
        hover.item <= static_cast<std::uint8_t>(QuickItem::Quit)) {
      selected_item = static_cast<QuickItem>(hover.item);
    } else if (hover.kind == HoverTarget::Kind::SettingsRow && settings_open) {
      focused_row = hover.index;
    } else if (hover.kind == HoverTarget::Kind::Answer && confirm != 2) {
      confirm_focus = hover.item & 1u;
    }
    // The first arrow after pointer or touch input only shows the focus.
    if (k <= mk::RIGHT) return;
  }
  // The layers are asked from the top down: settings page, confirmation, pause page. Each return
  // keeps a key from reaching the layer below.
  if (settings_open) {
    settings_key(k);
    return;
  }
  if (confirm != 2) {
    if (k == mk::UP || k == mk::DOWN) confirm_focus ^= 1u;
    else if (k == mk::SELECT) close_confirmation(confirm_focus == 1, out);
    else if (k == mk::BACK) close_confirmation(false, out);
    return;
  }
  const std::vector<QuickItem> ids = quick_item_ids(*this);
  const auto it = std::find(ids.begin(), ids.end(), selected_item);
  // The selected item can drop out of the list, as Speed does when the frame offers none. It then
  // counts as the first entry, so Down leads to the second.
  const std::size_t p = it == ids.end() ? 0 : static_cast<std::size_t>(it - ids.begin());
  switch (k) {
    // Up and Down stop at the ends of the list and do not wrap.
    case mk::UP: selected_item = ids[p == 0 ? 0 : p - 1]; break;
    case mk::DOWN: selected_item = ids[std::min(p + 1, ids.size() - 1)]; break;
    case mk::LEFT:
    case mk::RIGHT:
      if (auto a = quick_step(selected_item, k == mk::LEFT ? -1 : 1)) out.push_back(*a);
      break;
    case mk::SELECT:
      if (auto a = quick_select(selected_item)) out.push_back(*a);
      break;
    case mk::BACK: out.push_back(action(MenuAction::Kind::Resume)); break;
    default: break;
  }
}

void MenuModel::settings_key(std::uint8_t k) {
  const std::size_t n = store.sections().size();
  // Without sections only Back works. The early return also protects the % n further down from
  // dividing by zero.
  if (n == 0) {
    if (k == mk::BACK) close_settings();
    return;
  }
  // An armed reset survives only a Select; any other key takes it back.
  if (k != mk::SELECT) reset_armed = false;
  if (k == mk::BACK) {
    close_settings();
    return;
  }
  if (focused_row) {
    const std::vector<std::string_view> keys = open_section_keys();
    const std::size_t r = keys.size();
    const std::size_t i = *focused_row;
    switch (k) {
      case mk::UP:
        // Up from the first row leaves the rows for the section tabs and brings the list to its
        // top.
        if (i == 0) {
          focused_row.reset();
          scroll_offset = 0;
          fling_velocity = 0;
          scroll_reset = true;
        } else {
          focused_row = i - 1;
        }
        break;
      // The index r, one past the last setting, is the reset row and the end of the way down.
      case mk::DOWN: focused_row = std::min(i + 1, r); break;
      case mk::LEFT:
      case mk::RIGHT:
        if (i < r) {
          if (SettingsRow* row = store.row(keys[i])) SettingsStore::set(*row, k == mk::LEFT ? -1 : 1, false);
        }
        break;
      case mk::SELECT: activate_row(i); break;
      case mk::PREV_TAB:
      case mk::NEXT_TAB:
        // Adding n - 1 steps back without going below zero in an unsigned type: with n = 4,
        // section 0 leads to 3. The tab keys wrap round, and here they put the focus on the new
        // section's first row.
        section = k == mk::PREV_TAB ? (section + n - 1) % n : (section + 1) % n;
        focused_row = 0;
        section_reset();
        break;
      default: break;
    }
    return;
  }
  // The focus is on the tabs. Left and Right stop at the first and last section, while the tab
  // keys wrap; Down enters the rows.
  switch (k) {
    case mk::DOWN: focused_row = 0; break;
    case mk::LEFT:
      if (section > 0) {
        --section;
        section_reset();
      }
      break;
    case mk::RIGHT:
      if (section + 1 < n) {
        ++section;
        section_reset();
      }
      break;
    case mk::PREV_TAB:
    case mk::NEXT_TAB:
      section = k == mk::PREV_TAB ? (section + n - 1) % n : (section + 1) % n;
      section_reset();
      break;
    default: break;
  }
}

// A new section starts at its top with no fling running. The flag makes apply() tell the frame to
// move its own list too.
void MenuModel::section_reset() {
  reset_armed = false;
  scroll_offset = 0;
  fling_velocity = 0;
  scroll_reset = true;
}

void MenuModel::close_settings() {
  settings_open = false;
  // The pause page comes back with the focus on the item that opened the settings.
  selected_item = QuickItem::Settings;
  reset_armed = false;
}

void MenuModel::close_confirmation(bool act, std::vector<MenuAction>& out) {
  // Read before confirm is cleared, because both the action and the returning focus depend on
  // which question was open.
  const bool retry = confirm == 0;
  confirm = 2;
  if (act) out.push_back(action(retry ? MenuAction::Kind::Retry : MenuAction::Kind::QuitTitle));
  else selected_item = retry ? QuickItem::Retry : QuickItem::Quit;
  confirm_focus = 0;
}

void MenuModel::activate_row(std::size_t index) {
  focused_row = index;
  const std::vector<std::string_view> keys = open_section_keys();
  const std::size_t r = keys.size();
  // The reset row needs two activations: the first arms it, the second puts the open section's
  // visible rows back to their default texts. Other sections are left alone.
  if (index == r) {
    if (!reset_armed) {
      reset_armed = true;
      return;
    }
    reset_armed = false;
    for (std::string_view k : keys) {
      if (SettingsRow* row = store.row(k))
        SettingsStore::assign(*row, Value::parse(row->entry->kind, row->entry->default_text));
    }
    return;
  }
  // An index past the reset row moves the focus but edits nothing.
  if (index < r) {
    reset_armed = false;
    if (SettingsRow* row = store.row(keys[index])) SettingsStore::set(*row, 1, true);
  }
}

std::optional<MenuAction> MenuModel::quick_step(QuickItem item, std::int32_t d) {
  switch (item) {
    case QuickItem::Hitboxes: {
      const auto mode = static_cast<std::uint8_t>(step_index(hitbox_mode, d, 3));
      // At either end the step changes nothing and no action is sent, as with Left in mode 0.
      if (mode != hitbox_mode) return action(MenuAction::Kind::HitboxMode, mode);
      return std::nullopt;
    }
    case QuickItem::Volume: {
      const std::vector<std::string_view> keys = store.visible_keys();
      // The volume is stepped only while its row is among the visible ones.
      if (std::find(keys.begin(), keys.end(), "volume_master") != keys.end()) {
        if (SettingsRow* r = store.row("volume_master")) SettingsStore::set(*r, d, false);
      }
      return std::nullopt;
    }
    case QuickItem::Speed: {
      if (!speed || speed_choices.empty()) return std::nullopt;
      const std::size_t p = position_of(speed_choices, speed);
      const std::size_t q = step_index(p, d, speed_choices.size());
      // A current speed that is not among the choices counts as position 0: Right then picks the
      // second choice and Left does nothing.
      if (q != p) return speed_action(speed_choices[q]);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::optional<MenuAction> MenuModel::quick_select(QuickItem item) {
  selected_item = item;
  switch (item) {
    case QuickItem::Resume: return action(MenuAction::Kind::Resume);
    case QuickItem::Hitboxes:
      // Unlike stepping, Select goes round: mode 2 leads back to 0. The model's own mode stays as
      // it is until the frame writes the new one.
      return action(MenuAction::Kind::HitboxMode, static_cast<std::uint8_t>((hitbox_mode + 1u) % 3u));
    case QuickItem::Screenshot: return action(MenuAction::Kind::Screenshot);
    case QuickItem::EditTouchLayout: return action(MenuAction::Kind::OpenTouchEditor);
    case QuickItem::Settings:
      // The page opens afresh each time, in the first section and on its first row, whatever was
      // left from the last visit.
      settings_open = true;
      section = 0;
      focused_row = 0;
      reset_armed = false;
      scroll_offset = 0;
      fling_velocity = 0;
      scroll_reset = true;
      return std::nullopt;
    case QuickItem::Retry:
    case QuickItem::Quit:
      confirm = item == QuickItem::Retry ? 0 : 1;
      // The focus starts on the answer that keeps playing, so a second Select right after the
      // first closes the question without retrying or quitting.
      confirm_focus = 0;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace velk
