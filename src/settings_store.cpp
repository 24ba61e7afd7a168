// Conversions between Settings and the settings pages' rows.
#include "settings_store.hpp"

#include <algorithm>

#include "velk/base/text.hpp"

namespace velk {

ValueTag SettingsRow::set_value(Value v) {
  const ValueTag replaced = value.tag;
  // Compared with the loaded value, not the one being replaced, so going back to the loaded value
  // clears the flag. This has to come before v is moved from.
  edited = !v.same_as(loaded);
  value = std::move(v);
  return replaced;
}

// The pointer goes into the rows vector, so it is valid only until rows is resized or reassigned.
// An unknown key gives null.
SettingsRow* SettingsStore::row(std::string_view key) {
  for (SettingsRow& r : rows)
    if (r.entry->key == key) return &r;
  return nullptr;
}

SettingsRow entry_value(const Entry& entry, std::string_view text, SettingSource source) {
  Value v = Value::parse(entry.kind, text);
  // Value and loaded start out equal, which is why edited can start as false.
  return SettingsRow{v, v, &entry, source, false};
}

SettingsStore collect_entry_values(const Settings& settings) {
  SettingsStore store;
  store.rows.reserve(ENTRY_COUNT);
  for (const Entry& e : ENTRIES) {
    // An entry with no recorded source takes the table's default text, so each entry gets a row
    // and rows follow the order of ENTRIES.
    auto it = settings.sources.find(e.key);
    if (it != settings.sources.end()) {
      store.rows.push_back(entry_value(e, it->second.text, it->second.source));
    } else {
      store.rows.push_back(entry_value(e, e.default_text, SettingSource::Default));
    }
    const SettingsRow& r = store.rows.back();
    // Relies on the order of SettingSource: whatever ranks above PortCfg counts as an active
    // developer setting.
    if (e.developer && r.source > SettingSource::PortCfg) store.dev_active = true;
  }
  store.paths = settings.paths;
  auto gd = settings.sources.find("game_dir");
  store.game_dir_bundled = gd != settings.sources.end() && gd->second.source == SettingSource::Bundled;
  store.state = 2;
  return store;
}

// Defaults with sources, the store's paths, then every row holding a value in
// row order, so a cleared row falls back to its default.
Settings Settings::rebuild(const SettingsStore& store) {
  struct Pending {
    std::string text;
    const Entry* entry;
    SettingSource source;
  };
  std::vector<Pending> pending;
  for (const SettingsRow& r : store.rows) {
    const Value& v = r.value;
    // A bool always counts as set, a number only when it has a value, and the other kinds only
    // when their text is not empty. Rows that are not set are never applied.
    const bool set = v.tag == ValueTag::Bool || (v.tag == ValueTag::Int ? v.number.has_value() : !v.text.empty());
    if (!set) continue;
    // An edited row is credited to the settings screen, while an untouched one keeps the source it
    // was loaded with.
    pending.push_back({v.to_text(), r.entry, r.edited ? SettingSource::SettingsScreen : r.source});
  }
  Settings s = Settings::defaults_with_sources();
  s.paths = store.paths;
  for (const Pending& p : pending) s.apply(p.source, p.entry->key, *p.entry, p.text);
  return s;
}

std::optional<std::string> pick_entry_path(const Entry& entry, std::string_view title, PathDialog& dialog) {
  static constexpr std::string_view SOUNDFONT[] = {"sf2"};
  static constexpr std::string_view FONTS[] = {"ttf", "otf", "ttc"};
  std::optional<std::filesystem::path> chosen;
  // Only File entries open a file dialog, with the filter chosen by key; any other kind gets the
  // folder dialog.
  if (entry.kind.tag == EntryTag::File) {
    chosen = entry.key == "soundfont" ? dialog.pick_file(title, "SoundFont", SOUNDFONT)
                                      : dialog.pick_file(title, "fonts", FONTS);
  } else {
    chosen = dialog.pick_folder(title);
  }
  if (!chosen) return std::nullopt;
  return base::utf8_lossy(chosen->native());
}

void SettingsStore::pick_path(std::string_view key, PathDialog& dialog, const TextLookup& lookup) {
  SettingsRow* r = row(key);
  if (!r) return;
  const std::string dotted = "entry." + std::string(r->entry->key) + ".help";
  // An empty std::function throws when called, so without a lookup the title is the table's own
  // help text.
  const std::string title = lookup ? lookup(dotted, r->entry->help) : std::string(r->entry->help);
  if (auto path = pick_entry_path(*r->entry, title, dialog)) {
    Value v;
    v.tag = ValueTag::Path;
    v.text = std::move(*path);
    // Goes through set_value so that edited is worked out against the loaded path.
    r->set_value(std::move(v));
  }
}

// Least form of the step edit, written by the launcher for its keys; the port
// menu session owns it and may extend it.
bool SettingsStore::set(SettingsRow& row, std::int32_t d, bool wrap) {
  // The edit is made on a copy, and the row is written only at the end, so a return of false
  // leaves it untouched.
  const EntryKind& kind = row.entry->kind;
  Value next = row.value;
  switch (row.value.tag) {
    case ValueTag::Bool:
      next.flag = wrap ? !row.value.flag : d > 0;
      if (next.flag == row.value.flag) return false;
      break;
    case ValueTag::Int: {
      // A number that is not set stays that way, since there is no value to step from.
      if (wrap || !row.value.number || kind.tag != EntryTag::Range || kind.max < kind.min) return false;
      // The span and the step are taken in unsigned arithmetic so that no table range can overflow.
      const std::uint64_t span = static_cast<std::uint64_t>(kind.max) - static_cast<std::uint64_t>(kind.min);
      // A range of 0 to 16 moves by 1, and 0 to 17 already moves by 5.
      const std::int64_t step = span >= 17 ? 5 : 1;
      // A value outside the range is pulled in first: with 0 to 100, 120 becomes 100 on a step up
      // and 95 on a step down.
      const std::int64_t v = std::clamp(*row.value.number, kind.min, kind.max);
      std::int64_t n;
      // A step that would pass an end stops on it, so 98 goes to 100 and from there down to 95.
      if (d > 0) n = (kind.max - v) < step ? kind.max : v + step;
      else if (d < 0) n = (v - kind.min) < step ? kind.min : v - step;
      else n = v;
      if (n == *row.value.number) return false;
      next.number = n;
      break;
    }
    case ValueTag::Choice: {
      if (kind.tag != EntryTag::Choice) return false;
      std::vector<std::string_view> options;
      // With an empty default, "not set" is a choice too and comes first, so stepping can return
      // to it.
      if (row.entry->default_text.empty()) options.emplace_back();
      for (std::string_view c : kind.choices) options.push_back(c);
      if (options.empty()) return false;
      const std::size_t n = options.size();
      // A text that matches no option is treated as being at the first place.
      std::size_t p = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (options[i] == row.value.text) { p = i; break; }
      std::size_t q;
      // Zero steps backwards like a negative d. With three options, wrap leads from 0 to 2 and
      // from 2 to 0; without it both ends hold.
      if (d <= 0) q = p == 0 ? (wrap ? n - 1 : 0) : p - 1;
      else q = p + 1 == n ? (wrap ? 0 : n - 1) : p + 1;
      // Reached at an end without wrap, or when there is only one option and it is already chosen.
      if (options[q] == row.value.text) return false;
      next.text = std::string(options[q]);
      break;
    }
    default:
      return false;
  }
  row.set_value(std::move(next));
  return true;
}

}  // namespace velk
