/*
 * Builds binding rows on ImGui's layout cursor. begin_binding_row paints the label and opens a
 * group, the chips and other controls fill that group, and end_binding_row closes it and moves the
 * cursor below the row. The two must be called in pairs, with the caller carrying the label's
 * bottom from one to the other. A clicked chip is reported by index and nothing is removed here;
 * the caller changes the text and can store it with store_binding_text.
 */
#include "launcher/binding_grid.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "imui/context.hpp"
#include "launcher/launcher.hpp"
#include "launcher/text_helpers.hpp"
#include "settings/settings_store.hpp"

namespace velk {

std::uint32_t binding_id(std::string_view seed, std::string_view key, int n) {
  // The seed's hash starts the key's hash, so one setting gets different ids under different
  // seeds. Both texts must be non-empty, because ImHashStr takes a size of 0 to mean a
  // zero-terminated string.
  const ImGuiID base = ImHashStr(key.data(), key.size(), ImHashStr(seed.data(), seed.size()));
  return ImHashData(&n, sizeof n, base);
}

std::string entry_text(UiLanguage lang, const Entry& e, std::string_view field, std::string_view fallback) {
  // For key "volume" and field "summary" the lookup is "entry.volume.summary".
  return std::string(lookup_ui_text(lang, "entry." + std::string(e.key) + "." + std::string(field), fallback));
}

void store_binding_text(SettingsRow& row, std::string text) {
  Value v = row.value;
  v.text = std::move(text);
  SettingsStore::assign(row, std::move(v));
}

float label_column_width(const Painter& p, std::span<const std::string> labels) {
  float column = 0;
  for (const std::string& label : labels) column = std::max(column, p.layout(label, STRIP_TEXT, {})->width);
  return column;
}

float begin_binding_row(Painter& p, const std::string& label, UiLanguage lang, const Entry& entry, float x0,
                        float column_x) {
  // Taken before the label is painted, so that the controls start level with its top.
  const float y0 = ImGui::GetCursorScreenPos().y;
  if (rich_text(p, imui::colour::TEXT, label).hovered) set_hover_text(entry_text(lang, entry, "summary", entry.summary));
  const float label_bottom = ImGui::GetItemRectMax().y;
  ImGui::SetCursorScreenPos(ImVec2(x0 + column_x, y0));
  // The group turns the controls into one item, whose rectangle end_binding_row measures.
  ImGui::BeginGroup();
  return label_bottom;
}

void end_binding_row(float x0, float label_bottom, float gap_y) {
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group. With a label bottom of 40, a group bottom of
  // 72 and a gap of 6, the next row starts at 78.
  const float bottom = std::max(label_bottom, ImGui::GetItemRectMax().y);
  ImGui::SetCursorScreenPos(ImVec2(x0, bottom + gap_y));
}

std::optional<std::size_t> binding_chips(Painter& p, FlowLine& line, std::span<const BindingChip> chips,
                                         std::string_view seed, std::string_view key, UiLanguage lang,
                                         const Entry& entry) {
  std::optional<std::size_t> removed;
  for (std::size_t c = 0; c < chips.size(); ++c) {
    line.next(strip_button_width(p, chips[c].text));
    // The id depends on the chip's position, so after a removal the following chip takes over the
    // removed one's id.
    if (strip_button(p, binding_id(seed, key, static_cast<int>(c)), chips[c].text, chips[c].hover).clicked)
      removed = c;
  }
  if (chips.empty()) {
    const std::string none = choice_label(lang, entry, "none").value_or("none");
    line.next(p.layout(none, STRIP_TEXT, {})->width);
    rich_text(p, STRIP_WEAK, none);
  }
  return removed;
}

void binding_row_notes(Painter& p, const std::string& conflicts, const SettingsRow& row, UiLanguage lang) {
  if (!conflicts.empty()) rich_text(p, STRIP_WARNING, tr_args(lang, "keys_conflict", {UiArg{"list", conflicts}}));
  if (auto err = row_value_error(row)) rich_text(p, STRIP_ERROR, std::move(*err));
}

void binding_hint(Painter& p, const std::string& text, float x0, float right) {
  // The wrap width stays at 10 points or more, even when `right` lies left of `x0`.
  const GalleyRef hint = p.layout(text, STRIP_SMALL, STRIP_WEAK, std::max(right - x0, 10.0f));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // Reserves the hint's space in the layout and moves the cursor, which is why the position was
  // saved first.
  ImGui::ItemSize(ImRect(pos, ImVec2(pos.x + hint->width, pos.y + hint->height)));
  p.text(pos.x, pos.y, hint, STRIP_WEAK);
}

}  // namespace velk
