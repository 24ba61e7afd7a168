#include "launcher/key_bindings.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>

#include "imui/context.hpp"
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

std::uint32_t id_of(std::string_view seed, std::string_view key, int n) {
  const ImGuiID base = ImHashStr(key.data(), key.size(), ImHashStr(seed.data(), seed.size()));
  return ImHashData(&n, sizeof n, base);
}

std::string translated(UiLanguage lang, const Entry& e, std::string_view field, std::string_view fallback) {
  return std::string(lookup_ui_text(lang, "entry." + std::string(e.key) + "." + std::string(field), fallback));
}

void store_text(SettingsRow& row, std::string text) {
  Value v = row.value;
  v.text = std::move(text);
  SettingsStore::assign(row, std::move(v));
}

}  // namespace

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

void apply_key_preset(Launcher& l, int column) {
  l.key_capture.reset();
  for (const KeyPreset& p : KEY_PRESETS)
    if (SettingsRow* row = l.rows.row(p.key)) store_text(*row, std::string(column == 0 ? p.original : p.wasd));
}

void keyboard_section(Launcher& l, LauncherFrame& f, std::span<const std::size_t> rows, UiLanguage lang) {
  Painter& p = f.painter;
  const float right = ImGui::GetCursorScreenPos().x + std::max(ImGui::GetContentRegionAvail().x, 10.0f);
  std::vector<std::vector<std::uint8_t>> lists;
  std::vector<std::string> labels;
  for (std::size_t i : rows) {
    const SettingsRow& row = l.rows.rows[i];
    lists.push_back(parse_key_list(row.value.to_text()).value_or(KeyList{}));
    labels.push_back(translated(lang, *row.entry, "label", row.entry->label));
  }
  const std::vector<std::string> conflicts = binding_conflicts(lists, labels);
  std::optional<std::string> capture = l.key_capture;

  float column = 0;
  for (const std::string& label : labels) column = std::max(column, p.layout(label, STRIP_TEXT, {})->width);
  const float x0 = ImGui::GetCursorScreenPos().x;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SettingsRow& row = l.rows.rows[rows[k]];
    const std::string key(row.entry->key);
    const float y0 = ImGui::GetCursorScreenPos().y;
    if (rich_text(p, imui::colour::TEXT, labels[k]).hovered)
      set_hover_text(translated(lang, *row.entry, "summary", row.entry->summary));
    const float label_bottom = ImGui::GetItemRectMax().y;
    ImGui::SetCursorScreenPos(ImVec2(x0 + column + GRID_GAP_X, y0));
    ImGui::BeginGroup();
    FlowLine line(right);
    std::optional<std::size_t> removed;
    for (std::size_t c = 0; c < lists[k].size(); ++c) {
      const KeyName* kn = name_of(lists[k][c]);
      const std::string chip = (kn ? key_short_name(kn->name) : "?") + "  \u00D7";
      line.next(strip_button_width(p, chip));
      if (strip_button(p, id_of("key chip", key, static_cast<int>(c)), chip, kn ? kn->name : "?").clicked) removed = c;
    }
    if (removed) {
      std::vector<std::uint8_t> rest = lists[k];
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*removed));
      store_text(row, key_list_text(rest));
    }
    if (lists[k].empty()) {
      const std::string none = choice_label(lang, *row.entry, "none").value_or("none");
      line.next(p.layout(none, STRIP_TEXT, {})->width);
      rich_text(p, STRIP_WEAK, none);
    }
    if (capture && *capture == key) {
      const std::string prompt(tr(lang, "keys_press"));
      line.next(p.layout(prompt, STRIP_TEXT, {})->width);
      rich_text(p, STRIP_PROMPT, prompt);
      const std::string cancel(tr(lang, "cancel"));
      line.next(strip_button_width(p, cancel));
      if (strip_button(p, id_of("key cancel", key, 0), cancel).clicked) capture.reset();
    } else if (lists[k].size() < MAX_BOUND) {
      line.next(strip_button_width(p, "+"));
      if (strip_button(p, id_of("key add", key, 0), "+", tr(lang, "keys_add")).clicked) capture = key;
    }
    if (!conflicts[k].empty())
      rich_text(p, STRIP_WARNING, tr_args(lang, "keys_conflict", {UiArg{"list", conflicts[k]}}));
    if (auto err = row_value_error(row)) rich_text(p, STRIP_ERROR, std::move(*err));
    ImGui::EndGroup();
    const float bottom = std::max(label_bottom, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(ImVec2(x0, bottom + GRID_GAP_Y));
  }
  if (capture) l.pad_capture.reset();
  l.key_capture = capture;

  ImGui::Dummy(ImVec2(0, 6));
  FlowLine presets(right);
  const std::string original(tr(lang, "keys_original")), wasd(tr(lang, "keys_wasd"));
  presets.next(strip_button_width(p, original));
  if (strip_button(p, id_of("key preset", "original", 0), original).clicked) apply_key_preset(l, 0);
  presets.next(strip_button_width(p, wasd));
  if (strip_button(p, id_of("key preset", "wasd", 0), wasd).clicked) apply_key_preset(l, 1);
  const GalleyRef hint = p.layout(std::string(tr(lang, "keys_hint")), STRIP_SMALL, STRIP_WEAK,
                                  std::max(right - x0, 10.0f));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(ImRect(pos, ImVec2(pos.x + hint->width, pos.y + hint->height)));
  p.text(pos.x, pos.y, hint, STRIP_WEAK);
}

}  // namespace velk
