// UI texts in the UI language: the built-in English table, the Japanese and
// Russian documents (parsed once, on first use, and kept until the end), and
// the choice of the UI language from the `language` setting or the locale.
#include "i18n.hpp"
#include "i18n_toml.hpp"

#include <cstdlib>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "i18n_en.hpp"
#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"

// The documents are compiled in from src/i18n/*.toml (see i18n/documents.cmake);
// each array ends with one extra zero byte that is not part of the text.
namespace velk::i18n_documents {
extern const unsigned char ja_bytes[];
extern const std::size_t ja_size;
extern const unsigned char ru_bytes[];
extern const std::size_t ru_size;
}  // namespace velk::i18n_documents

namespace velk {

namespace {

const I18nTable& language_table(UiLanguage lang) {
  // Function-local statics: concurrent first calls build the table once and
  // all see the same one; a language never asked for is never parsed.
  if (lang == UiLanguage::Japanese) {
    static const I18nTable japanese = load_i18n_table(UiLanguage::Japanese);
    return japanese;
  }
  static const I18nTable russian = load_i18n_table(UiLanguage::Russian);
  return russian;
}

std::string debug_form(const toml::node& node) {
  std::ostringstream out;
  node.visit([&](const auto& value) { out << value; });
  return out.str();
}

}  // namespace

std::string_view tr(UiLanguage lang, std::string_view key) {
  for (const UiText& entry : UI_TEXTS) {
    if (entry.key == key) {
      if (lang == UiLanguage::English) {
        return entry.text;
      }
      std::string dotted;
      dotted.reserve(3 + key.size());
      dotted.append("ui.").append(key);
      return lookup_ui_text(lang, dotted, entry.text);
    }
  }
  base::panic(fmt::format("i18n: no UI string {}", key));
}

std::string_view lookup_ui_text(UiLanguage lang, std::string_view dotted_key, std::string_view fallback) {
  if (lang == UiLanguage::English) {
    return fallback;
  }
  const I18nTable& table = language_table(lang);
  const auto found = table.find(dotted_key);
  return found == table.end() ? fallback : std::string_view(found->second);
}

std::string fill_placeholders(std::string_view text, std::span<const UiArg> args) {
  std::string current(text);
  std::string pattern;
  for (const UiArg& arg : args) {
    pattern.assign("{").append(arg.name).append("}");
    std::string next;
    next.reserve(current.size());
    std::size_t from = 0;
    for (std::size_t at = current.find(pattern); at != std::string::npos; at = current.find(pattern, from)) {
      next.append(current, from, at - from).append(arg.value);
      from = at + pattern.size();
    }
    next.append(current, from, std::string::npos);
    current = std::move(next);
  }
  return current;
}

std::string tr_args(UiLanguage lang, std::string_view key, std::span<const UiArg> args) {
  return fill_placeholders(tr(lang, key), args);
}

UiLanguage ui_language_from_locale(std::string_view locale) {
  const std::string_view language = locale.substr(0, locale.find_first_of("-.@_"));
  const std::string lower = base::ascii_lower(language);
  if (lower == "ja") {
    return UiLanguage::Japanese;
  }
  if (lower == "ru") {
    return UiLanguage::Russian;
  }
  return UiLanguage::English;
}

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) {
      return std::nullopt;
    }
    return std::string(value);
  };
}

std::optional<std::string> locale_from_environment(const EnvLookup& env) {
  // The POSIX order for message texts: LC_ALL overrides every category,
  // LC_MESSAGES names this one, LANG is the default of all. An empty
  // variable counts as unset.
  for (const std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (std::optional<std::string> value = env(name); value && !value->empty()) {
      return value;
    }
  }
  return std::nullopt;
}

SystemLocale environment_locale(EnvLookup env) {
  return [env = std::move(env)] { return locale_from_environment(env); };
}

UiLanguage current_ui_language(std::string_view language_value, const SystemLocale& system_locale) {
  if (language_value == "ja") {
    return UiLanguage::Japanese;
  }
  if (language_value == "en") {
    return UiLanguage::English;
  }
  if (language_value == "ru") {
    return UiLanguage::Russian;
  }
  const std::optional<std::string> locale = system_locale ? system_locale() : std::nullopt;
  return locale ? ui_language_from_locale(*locale) : UiLanguage::English;
}

std::string_view i18n_document(UiLanguage lang) {
  using namespace i18n_documents;
  switch (lang) {
    case UiLanguage::Japanese:
      return {reinterpret_cast<const char*>(ja_bytes), ja_size};
    case UiLanguage::Russian:
      return {reinterpret_cast<const char*>(ru_bytes), ru_size};
    case UiLanguage::English:
      break;
  }
  return {};
}

I18nTable load_i18n_table(UiLanguage lang) {
  I18nTable out;
  if (lang == UiLanguage::English) {
    return out;
  }
  // toml++ reports a syntax error by throwing; it is caught right here.
  toml::table document;
  try {
    document = toml::parse(i18n_document(lang));
  } catch (const toml::parse_error& err) {
    std::ostringstream what;
    what << err;
    base::panic(fmt::format("i18n table: {}", what.str()));
  }
  flatten_i18n_table("", document, out);
  return out;
}

void flatten_i18n_table(std::string_view prefix, const toml::table& table, I18nTable& out) {
  // toml::table keeps its keys ordered, so a later duplicate of a full key
  // (a quoted "a.b" beside a table a with b) replaces the earlier one the same
  // way on every run.
  for (const auto& [key, node] : table) {
    std::string full = prefix.empty() ? std::string(key.str()) : fmt::format("{}.{}", prefix, key.str());
    if (const auto* text = node.as_string()) {
      out.insert_or_assign(std::move(full), text->get());
    } else if (const auto* inner = node.as_table()) {
      flatten_i18n_table(full, *inner, out);
    } else {
      base::panic(fmt::format("i18n: {} is {}, expected text", full, debug_form(node)));
    }
  }
}

}  // namespace velk
