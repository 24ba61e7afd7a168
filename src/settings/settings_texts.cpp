// Dotted-key view of the settings table's English texts.
#include "settings_texts.hpp"

#include <algorithm>

#include "settings.hpp"

namespace velk {

// Built once, on the first call, and kept for the life of the program, so the returned reference
// stays valid. Keys are strings built here, while the texts are views and nothing is copied for
// them.
const std::vector<SettingText>& english_setting_texts() {
  static const std::vector<SettingText> texts = [] {
    std::vector<SettingText> out;
    for (std::size_t g = 0; g < GROUP_COUNT; ++g)
      out.push_back({"group." + std::string(GROUP_IDS[g]), GROUP_TITLES[g]});
    for (const Entry& e : ENTRIES) {
      const std::string base = "entry." + std::string(e.key) + ".";
      out.push_back({base + "label", e.label});
      out.push_back({base + "summary", e.summary});
      out.push_back({base + "help", e.help});
      if (!e.unit.empty()) out.push_back({base + "unit", e.unit});
      for (const ValueWord& w : e.words) out.push_back({base + "words." + std::string(w.value), w.label});
    }
    return out;
  }();
  return texts;
}

// Scans the list for an exact match of the whole key, so a prefix such as "entry.save_dir" finds
// nothing.
std::optional<std::string_view> english_setting_text(std::string_view dotted_key) {
  const auto& texts = english_setting_texts();
  auto it = std::find_if(texts.begin(), texts.end(), [&](const SettingText& t) { return t.key == dotted_key; });
  if (it == texts.end()) return std::nullopt;
  return it->text;
}

std::optional<std::string> cheats_notice_text(UiLanguage language, std::span<const std::string_view> keys) {
  if (keys.empty()) return std::nullopt;
  std::string list;
  for (std::string_view key : keys) {
    const Entry* e = find_entry(key);
    // A key without a table entry is left out of the list; the others keep the order of the span,
    // joined with ", ".
    if (!e) continue;
    if (!list.empty()) list += ", ";
    // The English label goes along as the fallback.
    list += lookup_ui_text(language, "entry." + std::string(e->key) + ".label", e->label);
  }
  return tr_args(language, "cheats_nosave", {UiArg{"list", list}});
}

}  // namespace velk
