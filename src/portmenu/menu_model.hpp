// The port menu's memory and rules: the focused pause item, the open
// confirmation, the settings page with its section, focused row, armed reset
// and scrolling list, the pointer's hover, the input kind, and the editable
// settings snapshot. The front ends keep nothing between frames: they turn
// their input into MenuEvents for `MenuModel::apply` and carry out the
// MenuActions it returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings_store.hpp"
#include "settings/ui_action.hpp"

namespace velk {

// The items of the pause page.
enum class QuickItem : std::uint8_t {
  Resume = 0, Hitboxes = 1, Volume = 2, Speed = 3, Screenshot = 4, EditTouchLayout = 5, Settings = 6, Retry = 7,
  Quit = 8,
};

enum class InputKind : std::uint8_t { Pointer = 0, Keys = 1, Touch = 2 };

// What the pointer is over. Targets compare by kind and the field that kind uses.
struct HoverTarget {
  enum class Kind : std::uint8_t { PauseItem = 0, SettingsRow = 1, Answer = 2, Nothing = 255 };
  Kind kind = Kind::Nothing;
  std::uint8_t item = 0;   // the QuickItem, or the answer (0 keep, 1 act)
  std::size_t index = 0;   // the row

  bool operator==(const HoverTarget& o) const {
    if (kind != o.kind) return false;
    if (kind == Kind::Nothing) return true;
    return kind == Kind::SettingsRow ? index == o.index : item == o.item;
  }
};

// The target of an activation or a value edit.
enum class MenuTarget : std::uint8_t { PauseItem = 0, SettingsRow = 1, Answer = 2, Section = 3, Back = 4 };

struct MenuEvent {
  enum class Kind : std::uint8_t {
    Key = 0, Activate = 1, SetValue = 2, InputKind = 3, Hover = 4, Tick = 5, RowOffsets = 6, Wheel = 7,
    TouchHold = 8, TouchDrag = 9, Release = 10, ScrollTick = 11, KeepFocusVisible = 12, ScrollSync = 13,
    ScrollTo = 14,
  };
  Kind kind = Kind::Tick;
  std::uint8_t key = 0;               // Key: the MenuKey
  MenuTarget target = MenuTarget::PauseItem;  // Activate, SetValue
  std::uint8_t item = 0;              // Activate, SetValue
  std::size_t index = 0;              // Activate, SetValue
  RowEdit edit{};                     // SetValue
  bool touch = false;                 // InputKind
  HoverTarget hover{};                // Hover
  std::vector<float> boundaries;      // RowOffsets
  float viewport_height = 0, list_top = 0;  // RowOffsets
  float a = 0, b = 0;                 // Wheel delta; TouchDrag dy, dt; ScrollTick dt; ScrollSync/ScrollTo offset

  static MenuEvent key_of(std::uint8_t k) { MenuEvent e; e.kind = Kind::Key; e.key = k; return e; }
  static MenuEvent activate(MenuTarget t, std::uint8_t item, std::size_t index = 0) {
    MenuEvent e; e.kind = Kind::Activate; e.target = t; e.item = item; e.index = index; return e;
  }
  static MenuEvent set_value(MenuTarget t, std::uint8_t item, std::size_t index, RowEdit edit) {
    MenuEvent e; e.kind = Kind::SetValue; e.target = t; e.item = item; e.index = index; e.edit = edit; return e;
  }
  static MenuEvent input_kind(bool touch) { MenuEvent e; e.kind = Kind::InputKind; e.touch = touch; return e; }
  static MenuEvent hover_of(HoverTarget h) { MenuEvent e; e.kind = Kind::Hover; e.hover = h; return e; }
  static MenuEvent of(Kind k, float a = 0, float b = 0) { MenuEvent e; e.kind = k; e.a = a; e.b = b; return e; }
  static MenuEvent row_offsets(std::vector<float> bounds, float viewport, float top = 0) {
    MenuEvent e; e.kind = Kind::RowOffsets; e.boundaries = std::move(bounds); e.viewport_height = viewport;
    e.list_top = top; return e;
  }
};

struct MenuAction {
  enum class Kind : std::uint8_t {
    Resume = 0, QuitTitle = 1, Retry = 2, Screenshot = 3, Speed = 4, HitboxMode = 5, OpenTouchEditor = 6,
    SettingsChanged = 7, ScrollReset = 8, HoverChanged = 9,
  };
  Kind kind = Kind::Resume;
  std::uint8_t value = 0;
  std::int32_t a = 0, b = 0;
  bool operator==(const MenuAction&) const = default;
};

struct MenuModel {
  std::optional<std::size_t> focused_row;  // none: the section tabs; the row count: the reset row
  SettingsStore store;
  std::vector<float> row_offsets;
  float viewport_height = 0, list_top = 0;
  // The frame's context, written before any event.
  std::vector<SpeedRatio> speed_choices;
  std::optional<SpeedRatio> speed;
  bool touch_layout_offered = false;
  bool touch_input = false;
  bool retry_quit_offered = false;
  bool wide = false;
  std::uint8_t hitbox_mode = 0;
  HoverTarget hover{}, pending_hover{};
  std::size_t section = 0;
  float scroll_offset = 0, drag_velocity = 0, fling_velocity = 0;
  bool settings_open = false;
  std::uint8_t confirm_focus = 0;  // 0 keep, 1 act
  bool reset_armed = false;
  bool keys_focus_visible = false;  // cleared by the frame, never by the model
  bool scroll_reset = false;
  bool dragging = false;
  std::uint8_t confirm = 2;  // 0 retry, 1 quit, 2 none
  InputKind input_kind = InputKind::Keys;
  QuickItem selected_item = QuickItem::Resume;

  // The snapshot of every setting (developer rows hidden; touch rows only
  // with a touch layout), row 0 of the first section, keys or touch input.
  static MenuModel create(const Settings& settings, bool touch_layout);
  // Over a store built elsewhere (tests, the launcher's snapshot).
  static MenuModel over(SettingsStore store, bool touch_layout);

  std::vector<MenuAction> apply(const MenuEvent& event);

  // The settings as they would be saved: every visible set row, as (key, text).
  std::vector<std::pair<std::string, std::string>> collect_rows() const;

  // The keys of the open section's rows (empty when the section is out of range).
  std::vector<std::string_view> open_section_keys() const;

  void activate_row(std::size_t index);
  std::optional<MenuAction> quick_step(QuickItem item, std::int32_t d);
  std::optional<MenuAction> quick_select(QuickItem item);

 private:
  void key(std::uint8_t key, std::vector<MenuAction>& out);
  void settings_key(std::uint8_t key);
  void section_reset();
  void close_settings();
  void close_confirmation(bool act, std::vector<MenuAction>& out);
  void keep_focus_visible();
};

// The pause page's items in display order.
std::vector<QuickItem> quick_item_ids(const MenuModel& model);

// The row top nearest to the offset (the earlier one on a tie); 0 with fewer than two boundaries.
float nearest_stop(const std::vector<float>& boundaries, float offset);

}  // namespace velk
