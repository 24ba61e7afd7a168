/*
 * Draws the rows that bind keys to actions and writes the presets into them. Each frame
 * keyboard_section parses the rows' setting texts into key lists, works out the shared keys from
 * those lists, and then draws row by row from the same lists. Removing a chip stores a new text at
 * once, while "+" only marks the row as waiting in `key_capture`; the key itself is added later by
 * capture_key_binding.
 */
#include "launcher/key_bindings.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>

#include "imui/context.hpp"
#include "launcher/binding_grid.hpp"
#include "launcher/frame.hpp"
#include "launcher/key_capture.hpp"
#include "launcher/launcher.hpp"
#include "launcher/strip_widgets.hpp"
#include "launcher/text_helpers.hpp"

namespace velk {

namespace {

constexpr float GRID_GAP_X = 12, GRID_GAP_Y = 6;

const KeyName* name_of(std::uint8_t code) {
  for (const KeyName& k : KEY_NAMES)
    if (k.code == code) return &k;
  return nullptr;
}

}  // namespace

// Tests run from the short forms to the long ones: "KeyA" loses its prefix first, "Tab" leaves by
// length, "Digit5" and "ArrowUp" lose five characters, and "Space" or "Enter" leave as they are. A
// name that no test matches comes back whole.
std::string key_short_name(std::string_view n) {
  if (n.size() > 2 && n.substr(0, 3) == "Key") return std::string(n.substr(3));
  if (n.size() < 5) return std::string(n);
  if (n.substr(0, 5) == "Digit" || n.substr(0, 5) == "Arrow") return std::string(n.substr(5));
  if (n.size() == 5) return std::string(n);
  if (n.substr(0, 6) == "Numpad") return "Num" + std::string(n.substr(6));
  if (n == "Escape") return "Esc";
  if (n == "ShiftLeft") return "LShift";
  if (n == "ShiftRight") return "RShift";
  if (n == "ControlLeft") return "LCtrl";
  if (n == "ControlRight") return "RCtrl";
  return std::string(n);
}

// Compares each list with each other one in both directions, so a shared key is noted on both
// rows: if rows 0 and 3 both hold KeyZ, row 0 gets label 3 and row 3 gets label 0. `labels` must
// be at least as long as `lists`, as it is indexed by the same number.
std::vector<std::string> binding_conflicts(std::span<const std::vector<std::uint8_t>> lists,
                                           std::span<const std::string> labels) {
  std::vector<std::string> out(lists.size());
  for (std::size_t a = 0; a < lists.size(); ++a) {
    for (std::size_t b = 0; b < lists.size(); ++b) {
      if (a == b) continue;
      const bool shares = std::any_of(lists[a].begin(), lists[a].end(), [&](std::uint8_t c) {
        return std::find(lists[b].begin(), lists[b].end(), c) != lists[b].end();
      });
      if (!shares) continue;
      if (!out[a].empty()) out[a] += ", ";
      out[a] += labels[b];
    }
  }
  return out;
}

// A preset whose key has no row is skipped. Column 0 picks the original texts and every other
// number the WASD ones.
void apply_key_preset(Launcher& l, int column) {
  l.key_capture.reset();
  for (const KeyPreset& p : KEY_PRESETS)
    if (SettingsRow* row = l.rows.row(p.key)) store_binding_text(*row, std::string(column == 0 ? p.original : p.wasd));
}

void keyboard_section(Launcher& l, LauncherFrame& f, std::span<const std::size_t> rows, UiLanguage lang) {
  Painter& p = f.painter;
  const float right = ImGui::GetCursorScreenPos().x + std::max(ImGui::GetContentRegionAvail().x, 10.0f);
  std::vector<std::vector<std::uint8_t>> lists;
  std::vector<std::string> labels;
  for (std::size_t i : rows) {
    const SettingsRow& row = l.rows.rows[i];
    // A text that does not parse counts as no keys, so the row shows no chips and takes part in no
    // conflict; the stored text stays until something new is written.
    lists.push_back(parse_key_list(row.value.to_text()).value_or(KeyList{}));
    labels.push_back(entry_text(lang, *row.entry, "label", row.entry->label));
  }
  const std::vector<std::string> conflicts = binding_conflicts(lists, labels);
  // The clicks in the loop change this copy, which is written back once after the last row.
  std::optional<std::string> capture = l.key_capture;

  const float column = label_column_width(p, labels);
  const float x0 = ImGui::GetCursorScreenPos().x;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SettingsRow& row = l.rows.rows[rows[k]];
    const std::string key(row.entry->key);
    const float label_bottom = begin_binding_row(p, labels[k], lang, *row.entry, x0, column + GRID_GAP_X);
    FlowLine line(right);
    std::vector<BindingChip> chips;
    for (std::uint8_t code : lists[k]) {
      // A code without a name still gets a chip, so that chip numbers and positions in lists[k]
      // stay the same; the removal below relies on that.
      const KeyName* kn = name_of(code);
      chips.push_back({(kn ? key_short_name(kn->name) : "?") + "  \u00D7", kn ? kn->name : "?"});
    }
    if (auto removed = binding_chips(p, line, chips, "key chip", key, lang, *row.entry)) {
      // Works on a copy, leaving the lists of this frame unchanged. Removing the last key stores
      // "none", the text key_list_text gives for an empty list.
      std::vector<std::uint8_t> rest = lists[k];
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*removed));
      store_binding_text(row, key_list_text(rest));
    }
    if (capture && *capture == key) {
      const std::string prompt(tr(lang, "keys_press"));
      line.next(p.layout(prompt, STRIP_TEXT, {})->width);
      rich_text(p, STRIP_PROMPT, prompt);
      const std::string cancel(tr(lang, "cancel"));
      line.next(strip_button_width(p, cancel));
      if (strip_button(p, binding_id("key cancel", key, 0), cancel).clicked) capture.reset();
    } else if (lists[k].size() < MAX_BOUND) {
      line.next(strip_button_width(p, "+"));
      if (strip_button(p, binding_id("key add", key, 0), "+", tr(lang, "keys_add")).clicked) capture = key;
    }
    binding_row_notes(p, conflicts[k], row, lang);
    end_binding_row(x0, label_bottom, GRID_GAP_Y);
  }
  // A row waiting for a key ends any wait for a pad button, so the two captures do not run
  // together.
  if (capture) l.pad_capture.reset();
  // Must come before the preset buttons: apply_key_preset clears `key_capture`, and a later write
  // of the copy would bring the capture back.
  l.key_capture = capture;

  ImGui::Dummy(ImVec2(0, 6));
  FlowLine presets(right);
  const std::string original(tr(lang, "keys_original")), wasd(tr(lang, "keys_wasd"));
  presets.next(strip_button_width(p, original));
  if (strip_button(p, binding_id("key preset", "original", 0), original).clicked) apply_key_preset(l, 0);
  presets.next(strip_button_width(p, wasd));
  if (strip_button(p, binding_id("key preset", "wasd", 0), wasd).clicked) apply_key_preset(l, 1);
  binding_hint(p, std::string(tr(lang, "keys_hint")), x0, right);
}

}  // namespace velk
