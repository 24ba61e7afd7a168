// UI texts in the UI language: the launcher, the port menu, the touch controls
// and the notices speak Japanese, English or Russian. English is built in
// (i18n_en.hpp and the settings table); Japanese and Russian come from two
// TOML documents compiled into the program and parsed on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velk {

struct SettingsStore;

enum class UiLanguage : std::uint8_t { Japanese = 0, English = 1, Russian = 2 };

// Dotted key (ui.play, group.sound, entry.scale.label, entry.save_dir.words.)
// to text; lookups take a string_view without building a std::string.
struct I18nKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using I18nTable = std::unordered_map<std::string, std::string, I18nKeyHash, std::equal_to<>>;

// The text of a UI key in the language. A key that is not one of the English
// UI texts is a programming error and aborts. The text lives as long as the
// program. Safe from any thread.
std::string_view tr(UiLanguage lang, std::string_view key);

// The text stored under a dotted key in the language's document, or the
// fallback (the English text) for English and for a key the document lacks.
// The returned view lives as long as the fallback does, or the program.
std::string_view lookup_ui_text(UiLanguage lang, std::string_view dotted_key, std::string_view fallback);
inline std::string_view tr_key(UiLanguage lang, std::string_view dotted_key, std::string_view fallback) {
  return lookup_ui_text(lang, dotted_key, fallback);
}

struct UiArg {
  std::string_view name;
  std::string_view value;
};

// Replaces every {name} of the text by its value, pair by pair in the given
// order; each pass scans the result of the one before but never re-scans a
// value it has just inserted. No escaping: other braces stay as they are.
std::string fill_placeholders(std::string_view text, std::span<const UiArg> args);

// tr, then fill_placeholders. Translators may move or repeat a placeholder.
std::string tr_args(UiLanguage lang, std::string_view key, std::span<const UiArg> args);
inline std::string tr_args(UiLanguage lang, std::string_view key, std::initializer_list<UiArg> args) {
  return tr_args(lang, key, std::span<const UiArg>(args.begin(), args.size()));
}

// The language of a locale text such as ja_JP.UTF-8, ru-RU or en_GB: its part
// before the first '-', '.', '@' or '_', compared without ASCII case.
UiLanguage ui_language_from_locale(std::string_view locale);

// Reads one environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_environment();

// The message locale the environment names: LC_ALL, else LC_MESSAGES, else
// LANG, the first that is set and not empty; none when all are unset or empty.
std::optional<std::string> locale_from_environment(const EnvLookup& env);

// Asks the platform for the user's preferred locale; none when it has none.
using SystemLocale = std::function<std::optional<std::string>()>;
SystemLocale environment_locale(EnvLookup env = process_environment());

// The UI language for the value of the `language` setting: "ja", "en" and
// "ru" name a language; anything else ("auto") follows the system locale,
// English when there is none.
UiLanguage current_ui_language(std::string_view language_value, const SystemLocale& system_locale);

// The embedded document of Japanese or Russian (empty for English).
std::string_view i18n_document(UiLanguage lang);

// Parses the language's document and flattens it into dotted keys. A document
// that does not parse, or holds a value that is not text, is a broken
// invariant. English has no document and gives an empty table.
I18nTable load_i18n_table(UiLanguage lang);

}  // namespace velk
