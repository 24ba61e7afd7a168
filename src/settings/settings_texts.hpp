// The English texts of the settings pages under their dotted UI-text keys, so
// that the Japanese and Russian documents can be checked against exactly this
// key set and fall back to these texts:
//   group.<id>                 the group's name ("group.display" -> "Display")
//   entry.<key>.label          the setting's label
//   entry.<key>.summary        its one-line summary
//   entry.<key>.help           its help text
//   entry.<key>.unit           its unit suffix, only for rows that have one
//   entry.<key>.words.<value>  the word for one value; <value> may be empty
//                              ("entry.save_dir.words." is the unset value's word)
// The texts live in the settings table (ENTRIES, GROUP_TITLES); this is a view.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/i18n.hpp"

namespace velk {

struct SettingText {
  std::string key;        // the dotted key
  std::string_view text;  // the English text
};

// Every dotted key in a fixed order: the groups, then per entry in table order
// label, summary, help, unit (if any) and the words in the entry's order.
const std::vector<SettingText>& english_setting_texts();

// The English text of one dotted key, or nothing when the key is not one of the above.
std::optional<std::string_view> english_setting_text(std::string_view dotted_key);


// "Cheats on: {labels}. ..." for the settings' keys; none for no keys.
std::optional<std::string> cheats_notice_text(UiLanguage language, std::span<const std::string_view> keys);

}  // namespace velk
