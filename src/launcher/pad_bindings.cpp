/*
 * Draws the gamepad rows and turns presses on the pad into stored binding text. On each pass
 * gamepad_section first expires an old capture, then polls the pad and gives a fresh press to the
 * waiting row, and only then reads the rows and draws their chips and buttons. Clicks change a
 * local copy of the capture, which is written back to the launcher after the rows. Poll bits,
 * codes and setting names are translated through PAD_BUTTONS. The buttons of the last poll are
 * kept in the launcher, so a held button counts as one press.
 */
#include "launcher/pad_bindings.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "imui/context.hpp"
#include "launcher/binding_grid.hpp"
#include "launcher/frame.hpp"
#include "launcher/key_bindings.hpp"
#include "launcher/launcher.hpp"
#include "launcher/strip_widgets.hpp"
#include "launcher/text_helpers.hpp"
#include "platform/joystick.hpp"
#include "settings/bindings.hpp"
#include "velk/base/panic.hpp"

namespace velk {

namespace {

constexpr float PAD_GRID_GAP_X = 12, PAD_GRID_GAP_Y = 4;

// A search, because the codes have gaps (8 and 12 to 15 are not in the table) and cannot serve as
// indexes. Gives null for a code outside the table.
const PadButtonInfo* button_of(std::uint8_t code) {
  for (const PadButtonInfo& b : PAD_BUTTONS)
    if (b.code == code) return &b;
  return nullptr;
}

std::chrono::steady_clock::time_point now_of(const Launcher& l) {
  // A clock set in the launcher takes precedence, so the capture's time-out and countdown follow
  // it.
  return l.clock ? l.clock() : std::chrono::steady_clock::now();
}

// Takes the first newly pressed bindable button into the waiting row.
void assign_pressed(Launcher& l, std::uint8_t code) {
  // The caller must have checked that a capture is waiting. The key is moved out first because the
  // reset destroys the capture that holds it.
  const std::string key = std::move(l.pad_capture->key);
  l.pad_capture.reset();
  SettingsRow* row = l.rows.row(key);
  if (!row) base::panic("pad capture for a setting without a row: " + key);
  std::vector<std::uint8_t> list = pad_codes(row->value.to_text());
  // A button the row already has, or a full row, leaves the setting unchanged, yet the capture has
  // ended all the same.
  if (std::find(list.begin(), list.end(), code) != list.end() || list.size() >= MAX_BOUND) return;
  list.push_back(code);
  store_binding_text(*row, pad_buttons_text(list));
}

}  // namespace

std::optional<std::string> connected_pad_name(const JoystickWorker& worker) { return worker.connected_pad_name(); }

std::uint32_t JoystickPad::poll_buttons() { return worker_.poll_gamepads().buttons; }
std::optional<std::string> JoystickPad::pad_name() { return velk::connected_pad_name(worker_); }

std::vector<std::uint8_t> pad_codes(std::string_view text) {
  std::vector<std::uint8_t> out;
  auto parsed = parse_pad_buttons(text);
  if (!parsed) return out;
  // The parsed value is an index into the table, kept in range by the modulo, while the result is
  // a code: index 8 gives code 9, "Start".
  for (PadButton b : *parsed) out.push_back(PAD_BUTTONS[static_cast<std::size_t>(b) % PAD_BUTTONS.size()].code);
  return out;
}

// Codes outside the table are dropped: {0, 8, 9} gives "South,Start", and {8} alone gives "none".
std::string pad_buttons_text(std::span<const std::uint8_t> codes) {
  std::string out;
  for (std::uint8_t c : codes) {
    const PadButtonInfo* b = button_of(c);
    if (!b) continue;
    if (!out.empty()) out += ',';
    out += b->name;
  }
  return out.empty() ? "none" : out;
}

// Bits without a table entry are passed over: with bits 8 and 9 set the result is 9.
std::optional<std::uint8_t> lowest_bindable(std::uint32_t bits) {
  for (std::uint8_t code = 0; code < 32; ++code)
    if ((bits >> code) & 1u && button_of(code)) return code;
  return std::nullopt;
}

std::uint32_t pad_countdown(std::chrono::steady_clock::duration elapsed) {
  if (elapsed >= PAD_CAPTURE_WAIT) return 1;
  // A clock that reads earlier than the start of the capture shows the full count.
  if (elapsed < std::chrono::steady_clock::duration::zero()) return 10;
  // The cast cuts off the fraction, hence the +1 below: 1.2 s elapsed leaves 8.8 s, cut to 8,
  // shown as 9. At zero elapsed the sum would be 11, which the minimum holds at 10.
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(PAD_CAPTURE_WAIT - elapsed);
  // 10 s left is the fresh capture: it shows 10, then 9 ... 1.
  return std::min<std::uint32_t>(static_cast<std::uint32_t>(left.count()) + 1, 10);
}

std::string pad_row_label(UiLanguage lang, const Entry& e) {
  std::string key(e.key);
  // "pad_shot" becomes "key_shot", so both groups show the same label for an action. The prefix
  // test on the found entry rejects a key that was not turned into a "key_" one; then the pad
  // entry's own label is used.
  if (const std::size_t at = key.find("pad_"); at != std::string::npos) key.replace(at, 4, "key_");
  if (const Entry* k = find_entry(key); k && k->key.substr(0, 4) == "key_") return entry_text(lang, *k, "label", k->label);
  return entry_text(lang, e, "label", e.label);
}

void cancel_pad_capture(Launcher& l) { l.pad_capture.reset(); }

bool pad_rows_at_defaults(const Launcher& l) {
  for (const PadDefault& d : PAD_DEFAULTS) {
    const SettingsRow* row = l.rows.row(d.key);
    if (!row) continue;
    // Codes are compared, not texts, so two spellings that parse alike are equal. The order
    // counts: South,East differs from East,South. A default without a row is skipped above.
    if (pad_codes(row->value.to_text()) != pad_codes(d.text)) return false;
  }
  return true;
}

void gamepad_section(Launcher& l, LauncherFrame& f, std::span<const std::size_t> rows, UiLanguage lang) {
  Painter& p = f.painter;
  const float right = ImGui::GetCursorScreenPos().x + std::max(ImGui::GetContentRegionAvail().x, 10.0f);
  const auto now = now_of(l);
  // Time-out, then the next frame: soon while a capture waits for its countdown and the poll.
  if (l.pad_capture && now - l.pad_capture->since >= PAD_CAPTURE_WAIT) l.pad_capture.reset();
  const float wait = l.pad_capture ? 0.03f : 0.5f;
  // An earlier request for a sooner repaint is kept; this one can only shorten the delay.
  l.frame.repaint_after = l.frame.repaint_after ? std::min(*l.frame.repaint_after, wait) : wait;

  std::optional<std::string> name;
  if (l.gamepad) {
    const std::uint32_t bits = l.gamepad->poll_buttons();
    name = l.gamepad->pad_name();
    // Only bits that went from 0 to 1 remain: 0011 before and 0110 now leaves 0100.
    const std::uint32_t fresh = bits & ~l.pad_prev_buttons;
    // Stored whether or not a capture waits, or a button held since long before would look new.
    l.pad_prev_buttons = bits;
    const std::optional<std::uint8_t> pressed = lowest_bindable(fresh);
    if (l.pad_capture && pressed) assign_pressed(l, *pressed);
  }
  if (name) rich_text(p, imui::colour::TEXT, tr_args(lang, "pad_connected", {UiArg{"name", *name}}));
  else rich_text(p, STRIP_WEAK, std::string(tr(lang, "pad_none")));

  // Read after the assignment above, so a button just taken shows in this frame. The lists, labels
  // and conflicts share the index k of the rows.
  std::vector<std::vector<std::uint8_t>> lists;
  std::vector<std::string> labels;
  for (std::size_t i : rows) {
    const SettingsRow& row = l.rows.rows[i];
    lists.push_back(pad_codes(row.value.to_text()));
    labels.push_back(pad_row_label(lang, *row.entry));
  }
  rich_text(p, imui::colour::TEXT, std::string(tr(lang, pad_rows_at_defaults(l) ? "pad_mode_cfg" : "pad_mode_port")));
  ImGui::Dummy(ImVec2(0, 4));

  const std::vector<std::string> conflicts = binding_conflicts(lists, labels);
  // The rows work on this copy; the launcher's capture changes once, after the loop.
  std::optional<std::string> capture = l.pad_capture ? std::optional<std::string>(l.pad_capture->key) : std::nullopt;
  float column = label_column_width(p, labels);
  // The fixed direction rows below share the label column, so their labels are measured too.
  const Entry* dirs[4] = {find_entry("key_up"), find_entry("key_down"), find_entry("key_left"), find_entry("key_right")};
  for (const Entry* d : dirs) {
    if (!d) base::panic("the settings table lacks a direction key entry");
    column = std::max(column, p.layout(entry_text(lang, *d, "label", d->label), STRIP_TEXT, {})->width);
  }
  const float x0 = ImGui::GetCursorScreenPos().x;
  bool restarted = false;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SettingsRow& row = l.rows.rows[rows[k]];
    const std::string key(row.entry->key);
    const float label_bottom = begin_binding_row(p, labels[k], lang, *row.entry, x0, column + PAD_GRID_GAP_X);
    FlowLine line(right);
    std::vector<BindingChip> chips;
    for (std::uint8_t code : lists[k]) {
      const PadButtonInfo* b = button_of(code);
      chips.push_back({std::string(b ? b->label : "?") + "  \u00D7", b ? b->name : "?"});
    }
    if (auto removed = binding_chips(p, line, chips, "pad chip", key, lang, *row.entry)) {
      std::vector<std::uint8_t> rest = lists[k];
      // Chips were added one per code in list order, so the removed chip's index is also the
      // code's. The text is stored at once, while this frame still draws from the old list.
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*removed));
      store_binding_text(row, pad_buttons_text(rest));
    }
    if (capture && *capture == key) {
      const auto since = l.pad_capture && l.pad_capture->key == key ? l.pad_capture->since : now;
      const std::string prompt =
          tr_args(lang, "pad_press", {UiArg{"s", std::to_string(pad_countdown(now - since))}});
      line.next(p.layout(prompt, STRIP_TEXT, {})->width);
      rich_text(p, STRIP_PROMPT, prompt);
      const std::string cancel(tr(lang, "cancel"));
      line.next(strip_button_width(p, cancel));
      if (strip_button(p, binding_id("pad cancel", key, 0), cancel).clicked) capture.reset();
    } else if (lists[k].size() < MAX_BOUND) {
      line.next(strip_button_width(p, "+"));
      if (strip_button(p, binding_id("pad add", key, 0), "+", tr(lang, "pad_add")).clicked) {
        // Replaces a capture waiting on another row, so at most one row waits.
        capture = key;
        restarted = true;
      }
    }
    binding_row_notes(p, conflicts[k], row, lang);
    end_binding_row(x0, label_bottom, PAD_GRID_GAP_Y);
  }
  // Commit: a "+" starts a capture that takes the buttons held now as seen.
  if (!capture) {
    l.pad_capture.reset();
  } else if (restarted || !l.pad_capture || l.pad_capture->key != *capture) {
    // A key capture is ended here, so that the keyboard and the pad do not wait for a press
    // together.
    l.key_capture.reset();
    l.pad_prev_buttons = l.gamepad ? l.gamepad->poll_buttons() : 0;
    l.pad_capture = Launcher::PadCapture{*capture, now};
  }
  static constexpr std::string_view ARROWS[4] = {"\u2191", "\u2193", "\u2190", "\u2192"};
  for (int d = 0; d < 4; ++d) {
    const float y0 = ImGui::GetCursorScreenPos().y;
    rich_text(p, STRIP_WEAK, entry_text(lang, *dirs[d], "label", dirs[d]->label));
    const float label_bottom = ImGui::GetItemRectMax().y;
    ImGui::SetCursorScreenPos(ImVec2(x0 + column + PAD_GRID_GAP_X, y0));
    const std::string text = std::string(tr(lang, "pad_stick")) + " " + std::string(ARROWS[d]) + "   " +
                             std::string(tr(lang, "pad_dpad")) + " " + std::string(ARROWS[d]);
    rich_text(p, STRIP_WEAK, text);
    // The next row starts below the taller of the two texts.
    const float bottom = std::max(label_bottom, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(ImVec2(x0, bottom + PAD_GRID_GAP_Y));
  }
  ImGui::Dummy(ImVec2(0, 6));
  const std::string defaults(tr(lang, "pad_defaults"));
  if (strip_button(p, binding_id("pad defaults", "defaults", 0), defaults).clicked) {
    // Ended first, or the next press would be added to a row that was just reset.
    cancel_pad_capture(l);
    for (const PadDefault& d : PAD_DEFAULTS)
      if (SettingsRow* row = l.rows.row(d.key)) store_binding_text(*row, std::string(d.text));
  }
  binding_hint(p, std::string(tr(lang, "pad_hint")), x0, right);
}

}  // namespace velk
