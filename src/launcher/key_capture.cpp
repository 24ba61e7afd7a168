/*
 * Completes a key capture by changing the waiting row's list, turns key lists into setting text,
 * and finds changed cheat settings by comparing each value with its parsed default.
 */
#include "launcher/key_capture.hpp"

#include "velk/base/panic.hpp"

namespace velk {

namespace {

const KeyName* key_name(KeyCode code) {
  for (const KeyName& k : KEY_NAMES)
    if (k.code == code) return &k;
  return nullptr;
}

}  // namespace

void capture_key_binding(Launcher& l, KeyCode code) {
  if (!l.key_capture) return;
  // Tested before the capture is taken, so a key without a name leaves the row waiting.
  if (!key_name(code)) return;
  const std::string key = std::move(*l.key_capture);
  l.key_capture.reset();
  SettingsRow* row = l.rows.row(key);
  if (!row) base::panic("key capture for a setting without a row: " + key);
  KeyList list = parse_key_list(row->value.to_text()).value_or(KeyList{});
  for (KeyCode k : list)
    if (k == code) return;
  // The capture has already ended here, so a key that is a duplicate or finds the list full
  // changes nothing.
  if (list.size() >= MAX_BOUND) return;
  list.push_back(code);
  // Starts from a copy of the row's value so that only its text is replaced.
  Value v = row->value;
  v.text = key_list_text(list);
  SettingsStore::assign(*row, std::move(v));
}

std::string key_list_text(std::span<const KeyCode> codes) {
  if (codes.empty()) return "none";
  std::string out;
  for (KeyCode c : codes) {
    const KeyName* k = key_name(c);
    if (!k) continue;
    if (!out.empty()) out += ',';
    out += k->name;
  }
  return out;
}

std::optional<ChangedCheat> changed_cheat_keys(const SettingsStore& store, std::size_t from) {
  for (std::size_t i = from; i < store.rows.size(); ++i) {
    const SettingsRow& row = store.rows[i];
    if (!row.entry || row.entry->group != static_cast<std::uint8_t>(Group::Cheats)) continue;
    const Value def = Value::parse(row.entry->kind, row.entry->default_text);
    // `next` is one past the row found, which lets active_cheat_keys go on without meeting the
    // same row again.
    if (!def.same_as(row.value)) return ChangedCheat{row.entry->key, i + 1};
  }
  return std::nullopt;
}

std::vector<std::string_view> active_cheat_keys(const Launcher& l) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (auto c = changed_cheat_keys(l.rows, at)) {
    out.push_back(c->key);
    at = c->next;
  }
  return out;
}

}  // namespace velk
