// The receiving end of a key binding capture, the text form of a key list,
// and the cheat settings that differ from their defaults.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher.hpp"
#include "settings/bindings.hpp"

namespace velk {

// Adds a pressed key to the row waiting in `key_capture`. A key without a
// name in KEY_NAMES (a function key, Alt) is not taken and the capture goes
// on; any other key ends the capture, and is appended unless the row holds
// it already or holds four keys. Escape is bound like any other key.
void capture_key_binding(Launcher& launcher, KeyCode code);

// The setting text of a key list: the names joined with ",", codes without a
// name left out; "none" for an empty list.
std::string key_list_text(std::span<const KeyCode> codes);

// The key of the next row of the cheats group, from index `from` on, whose
// value differs from its entry's default; `next` is where to go on. None at
// the end.
struct ChangedCheat {
  std::string_view key;
  std::size_t next = 0;
};
std::optional<ChangedCheat> changed_cheat_keys(const SettingsStore& rows, std::size_t from);

// Every cheat setting whose value differs from its default, in row order.
std::vector<std::string_view> active_cheat_keys(const Launcher& launcher);

}  // namespace velk
