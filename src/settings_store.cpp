// Conversions between Settings and the settings pages' rows.
#include "settings_store.hpp"

#include "velk/base/text.hpp"

namespace velk {

ValueTag SettingsRow::set_value(Value v) {
  const ValueTag replaced = value.tag;
  edited = !v.same_as(loaded);
  value = std::move(v);
  return replaced;
}

SettingsRow* SettingsStore::row(std::string_view key) {
  for (SettingsRow& r : rows)
    if (r.entry->key == key) return &r;
  return nullptr;
}

SettingsRow entry_value(const Entry& entry, std::string_view text, SettingSource source) {
  Value v = Value::parse(entry.kind, text);
  return SettingsRow{v, v, &entry, source, false};
}

SettingsStore collect_entry_values(const Settings& settings) {
  SettingsStore store;
  store.rows.reserve(ENTRY_COUNT);
  for (const Entry& e : ENTRIES) {
    auto it = settings.sources.find(e.key);
    if (it != settings.sources.end()) {
      store.rows.push_back(entry_value(e, it->second.text, it->second.source));
    } else {
      store.rows.push_back(entry_value(e, e.default_text, SettingSource::Default));
    }
    const SettingsRow& r = store.rows.back();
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
    const bool set = v.tag == ValueTag::Bool || (v.tag == ValueTag::Int ? v.number.has_value() : !v.text.empty());
    if (!set) continue;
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
  const std::string title = lookup ? lookup(dotted, r->entry->help) : std::string(r->entry->help);
  if (auto path = pick_entry_path(*r->entry, title, dialog)) {
    Value v;
    v.tag = ValueTag::Path;
    v.text = std::move(*path);
    r->set_value(std::move(v));
  }
}

}  // namespace velk
