// UI texts: fallback to English, placeholders, the Japanese and Russian
// documents against the English keys, and the UI language of "auto".
#include "i18n/i18n.hpp"
#include "i18n/i18n_toml.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "i18n/i18n_en.hpp"
#include "settings/settings.hpp"
#include "settings/settings_store.hpp"
#include "settings/settings_texts.hpp"
#include "velk/base/panic.hpp"

namespace velk {
namespace {

using ::testing::ExitedWithCode;

// tr takes the key without its "ui." prefix, while the loaded tables hold the full dotted key:
// "play" is found under "ui.play".
TEST(Tr, EnglishIsTheBuiltInTableAndOtherLanguagesTheirDocument) {
  EXPECT_EQ(tr(UiLanguage::English, "play"), "Play");
  EXPECT_EQ(tr(UiLanguage::English, "replay_rate"), "{rate}×");
  for (const UiLanguage lang : {UiLanguage::Japanese, UiLanguage::Russian}) {
    const I18nTable table = load_i18n_table(lang);
    // Stops here on a missing key, because at() below would throw.
    ASSERT_TRUE(table.contains("ui.play"));
    EXPECT_EQ(tr(lang, "play"), table.at("ui.play"));
    // Without this, a document that merely repeats the English word would pass.
    EXPECT_NE(tr(lang, "play"), "Play");
  }
  // The same text comes back on every call, without a copy.
  EXPECT_EQ(tr(UiLanguage::Russian, "quit").data(), tr(UiLanguage::Russian, "quit").data());
}

// lookup_ui_text takes the full dotted key and returns the caller's fallback where tr would abort.
TEST(Tr, AKeyTheDocumentLacksGivesTheFallback) {
  for (const UiLanguage lang : {UiLanguage::Japanese, UiLanguage::English, UiLanguage::Russian}) {
    EXPECT_EQ(lookup_ui_text(lang, "ui.no_such_text", "fallback"), "fallback");
    EXPECT_EQ(lookup_ui_text(lang, "entry.no_such_setting.label", "Label"), "Label");
  }
  EXPECT_EQ(lookup_ui_text(UiLanguage::English, "entry.scale.label", "Window size"), "Window size");
  // Same key and fallback as the English lookup above, so the different result can only come from
  // the document.
  const std::string_view russian = lookup_ui_text(UiLanguage::Russian, "entry.scale.label", "Window size");
  EXPECT_EQ(russian, load_i18n_table(UiLanguage::Russian).at("entry.scale.label"));
  EXPECT_NE(russian, "Window size");
}

// The death checks run the call in a child process and match its stderr. The second case passes a
// full dotted key, which tr does not accept, and shows that Japanese lookups abort on an unknown
// key too.
TEST(TrDeathTest, AKeyOutsideTheEnglishTableAborts) {
  EXPECT_EXIT(tr(UiLanguage::English, "no_such_text"), ExitedWithCode(base::PANIC_EXIT_STATUS),
              "i18n: no UI string no_such_text");
  EXPECT_EXIT(tr(UiLanguage::Japanese, "ui.play"), ExitedWithCode(base::PANIC_EXIT_STATUS),
              "i18n: no UI string ui.play");
}

TEST(Flatten, NestedTablesBecomeDottedKeysAndTheEmptyValueKeepsItsDot) {
  const toml::table doc = toml::parse(R"(
[ui]
play = "A"
[entry.save_dir]
label = "B"
[entry.save_dir.words]
"" = "C"
"4a" = "D"
)");
  I18nTable out;
  // An empty prefix adds no leading dot: the table ui with the key play gives "ui.play", not
  // ".ui.play".
  flatten_i18n_table("", doc, out);
  const I18nTable expected{{"ui.play", "A"},
                           {"entry.save_dir.label", "B"},
                           {"entry.save_dir.words.", "C"},
                           {"entry.save_dir.words.4a", "D"}};
  EXPECT_EQ(out, expected);

  I18nTable prefixed;
  // A given prefix goes in front of every level, so c in table b becomes "x.b.c".
  flatten_i18n_table("x", toml::parse("a = \"1\"\n[b]\nc = \"2\"\n"), prefixed);
  EXPECT_EQ(prefixed, (I18nTable{{"x.a", "1"}, {"x.b.c", "2"}}));
}

TEST(FlattenDeathTest, AValueThatIsNotTextAborts) {
  const toml::table number = toml::parse("[entry.scale]\nlabel = 3\n");
  const toml::table list = toml::parse("[ui]\nplay = [\"a\"]\n");
  I18nTable out;
  EXPECT_EXIT(flatten_i18n_table("", number, out), ExitedWithCode(base::PANIC_EXIT_STATUS),
              "i18n: entry.scale.label is 3, expected text");
  // The expected text is a regular expression: the brackets are escaped, and the dots around a
  // accept either kind of quote.
  EXPECT_EXIT(flatten_i18n_table("", list, out), ExitedWithCode(base::PANIC_EXIT_STATUS),
              R"(i18n: ui.play is \[ .a. \], expected text)");
}

struct FillCase {
  std::string_view text;
  std::vector<UiArg> args;
  std::string_view expected;
};

// The pairs are applied one after another, each to the whole text left by the one before. With a =
// "{x}" and then x = "1", "{a} {x}" becomes "{x} {x}" and then "1 1". In the reverse order "{x}
// {a}" becomes "1 {a}" and then "1 {x}", since x has had its turn. A brace without its closing
// partner stays as it is.
TEST(TrArgs, FillsEveryNamedPlaceholderPairByPair) {
  const std::vector<FillCase> cases{
      {"ver {version}", {{"version", "0.1.6"}}, "ver 0.1.6"},
      {"{n} of {n}", {{"n", "3"}}, "3 of 3"},
      {"{file}: {err}", {{"file", "a.rpy"}}, "a.rpy: {err}"},
      {"no placeholder", {{"n", "1"}}, "no placeholder"},
      // A value holding {x} is filled by a later pair named x, not an earlier one.
      {"{a} {x}", {{"a", "{x}"}, {"x", "1"}}, "1 1"},
      {"{x} {a}", {{"x", "1"}, {"a", "{x}"}}, "1 {x}"},
      // An inserted value is not scanned again by its own pair.
      {"{a}", {{"a", "{a}{a}"}}, "{a}{a}"},
      {"[{err}]", {{"err", ""}}, "[]"},
      {"{{n}} {n", {{"n", "5"}}, "{5} {n"},
  };
  for (const FillCase& c : cases) {
    EXPECT_EQ(fill_placeholders(c.text, c.args), c.expected) << c.text;
  }
  EXPECT_EQ(tr_args(UiLanguage::English, "saves_imported_backup", {{"n", "4"}, {"backup", "old.zip"}}),
            "4 files imported; the previous files are in old.zip");
  for (const UiLanguage lang : {UiLanguage::Japanese, UiLanguage::Russian}) {
    const std::string text = tr_args(lang, "version", {{"version", "0.1.6"}});
    // The translated wording is free to change, so only the inserted value and the vanished
    // placeholder are checked.
    EXPECT_NE(text.find("0.1.6"), std::string::npos) << text;
    EXPECT_EQ(text.find("{version}"), std::string::npos) << text;
  }
}

// The {name} placeholders of a text, names made of a-z and '_'.
std::set<std::string> placeholders(std::string_view text) {
  // A set, so a translation may reorder or repeat placeholders and still compare equal.
  std::set<std::string> found;
  // The search resumes one character after the last brace, not after the name, so "{{n}}" still
  // yields "{n}" from its second brace.
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    std::size_t end = open + 1;
    while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '_')) {
      ++end;
    }
    // Rejects the empty "{}" and an unclosed name; the bounds test has to come before text[end] is
    // read.
    if (end > open + 1 && end < text.size() && text[end] == '}') {
      // The length covers both braces: for "{n}" at 0, end is 2 and three characters are taken.
      found.emplace(text.substr(open, end + 1 - open));
    }
  }
  return found;
}

// Every dotted key of a language document with its English text: the UI
// table and the settings table's texts.
std::map<std::string, std::string> english_texts() {
  std::map<std::string, std::string> texts;
  for (const UiText& t : UI_TEXTS) {
    // UI keys are stored short and need the prefix here; the setting keys below already are full
    // dotted keys.
    texts.emplace("ui." + std::string(t.key), std::string(t.text));
  }
  for (const SettingText& t : english_setting_texts()) {
    texts.emplace(t.key, std::string(t.text));
  }
  return texts;
}

// Compares in both directions: keys that only the document has are collected in extra, and keys
// that only English has are reported as missing. A lost placeholder would hide its value from the
// user, and a misspelled one would show up with its braces.
TEST(Documents, CarryExactlyTheEnglishKeysWithTheSamePlaceholders) {
  const std::map<std::string, std::string> english = english_texts();
  // Every setting with a unit has it in both documents.
  for (const Entry& entry : ENTRIES) {
    if (!entry.unit.empty()) {
      ASSERT_TRUE(english.contains("entry." + std::string(entry.key) + ".unit")) << entry.key;
    }
  }
  // The text for the empty value has a key ending in a dot, the same form flatten_i18n_table gives
  // it; otherwise the two sides could not match.
  ASSERT_TRUE(english.contains("entry.save_dir.words."));
  for (const UiLanguage lang : {UiLanguage::Japanese, UiLanguage::Russian}) {
    SCOPED_TRACE(static_cast<int>(lang));
    const I18nTable table = load_i18n_table(lang);
    // Collected first, so that one failure lists all the surplus keys.
    std::set<std::string> extra;
    for (const auto& [key, text] : table) {
      if (!english.contains(key)) {
        extra.insert(key);
      }
      EXPECT_FALSE(text.empty()) << key;
    }
    EXPECT_THAT(extra, ::testing::IsEmpty());
    for (const auto& [key, text] : english) {
      const auto found = table.find(key);
      if (found == table.end()) {
        ADD_FAILURE() << "missing " << key;
        // found is the end iterator here and must not be dereferenced; the remaining keys are
        // still checked.
        continue;
      }
      EXPECT_EQ(placeholders(found->second), placeholders(text)) << key << ": " << found->second;
    }
  }
}

struct LocaleCase {
  std::string_view locale;
  UiLanguage expected;
};

// The language part ends at the first '_', '-' or '.', and must match as a whole: "ja_JP.UTF-8"
// gives "ja", while "jap" matches nothing. An empty part, as in "_JP", and languages without a
// document give English.
TEST(UiLanguage, FromLocaleTakesTheLanguagePartWithoutCase) {
  const std::vector<LocaleCase> cases{
      {"ja_JP.UTF-8", UiLanguage::Japanese}, {"JA", UiLanguage::Japanese},     {"ja", UiLanguage::Japanese},
      {"ru-RU", UiLanguage::Russian},        {"ru_RU@latin", UiLanguage::Russian}, {"RU.KOI8-R", UiLanguage::Russian},
      {"C", UiLanguage::English},            {"C.UTF-8", UiLanguage::English},  {"en_GB", UiLanguage::English},
      {"de", UiLanguage::English},           {"", UiLanguage::English},         {"_JP", UiLanguage::English},
      {"jap", UiLanguage::English},          {"POSIX", UiLanguage::English},
  };
  for (const LocaleCase& c : cases) {
    EXPECT_EQ(ui_language_from_locale(c.locale), c.expected) << c.locale;
  }
}

struct EnvCase {
  std::map<std::string, std::string> env;
  // Empty when no variable names a locale.
  std::optional<std::string> locale;
};

EnvLookup fake_env(const std::map<std::string, std::string>& vars) {
  // The map is captured by copy, so the lookup stays valid after a temporary map passed in is
  // gone. An unset variable gives nullopt and an empty one an empty string, which lets the cases
  // tell the two apart.
  return [vars](std::string_view name) -> std::optional<std::string> {
    const auto found = vars.find(std::string(name));
    return found == vars.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG. An empty variable counts as unset: with
// LC_ALL and LC_MESSAGES both "", LANG still decides. LC_CTYPE and LANGUAGE are not consulted.
TEST(UiLanguage, TheEnvironmentNamesTheLocaleInPosixOrder) {
  const std::vector<EnvCase> cases{
      {{}, std::nullopt},
      {{{"LANG", "ru_RU.UTF-8"}}, "ru_RU.UTF-8"},
      {{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "ja_JP.UTF-8"},
      {{{"LANG", "ru_RU"}, {"LC_MESSAGES", "ja_JP"}, {"LC_ALL", "de_DE"}}, "de_DE"},
      {{{"LANG", "ru_RU"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}}, "ru_RU"},
      {{{"LANG", ""}}, std::nullopt},
      {{{"LC_CTYPE", "ja_JP"}, {"LANGUAGE", "ja"}}, std::nullopt},
  };
  for (const EnvCase& c : cases) {
    EXPECT_EQ(locale_from_environment(fake_env(c.env)), c.locale);
  }
}

struct SettingCase {
  std::string_view value;
  std::map<std::string, std::string> env;
  UiLanguage expected;
};

// A named language wins over the environment, while "auto" and the empty value follow it. English
// is the end of the chain when the system names no locale or one without a document.
TEST(UiLanguage, TheSettingNamesALanguageOrFollowsTheSystem) {
  const std::vector<SettingCase> cases{
      {"auto", {{"LANG", "ja_JP.UTF-8"}}, UiLanguage::Japanese},
      {"auto", {{"LC_ALL", "ru_RU.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, UiLanguage::Russian},
      {"auto", {}, UiLanguage::English},
      {"auto", {{"LANG", "C"}}, UiLanguage::English},
      {"ja", {{"LANG", "ru_RU"}}, UiLanguage::Japanese},
      {"en", {{"LANG", "ja_JP"}}, UiLanguage::English},
      {"ru", {}, UiLanguage::Russian},
      {"", {{"LANG", "ru"}}, UiLanguage::Russian},
  };
  for (const SettingCase& c : cases) {
    EXPECT_EQ(current_ui_language(c.value, environment_locale(fake_env(c.env))), c.expected) << c.value;
  }
  EXPECT_EQ(current_ui_language("auto", SystemLocale{}), UiLanguage::English);
}

TEST(UiLanguage, TheSettingsRowsGiveTheLanguage) {
  // Default settings leave the language to the system, which is why the first check expects
  // Japanese.
  SettingsStore store = collect_entry_values(Settings{});
  const SystemLocale japanese_system = environment_locale(fake_env({{"LANG", "ja_JP.UTF-8"}}));
  EXPECT_EQ(current_ui_language(store, japanese_system), UiLanguage::Japanese);
  SettingsRow* language = store.row("language");
  ASSERT_NE(language, nullptr);
  // Only the row changes while the system locale stays Japanese, so the Russian result shows that
  // the row is read anew on each call.
  language->set_value(Value::parse(language->entry->kind, "ru"));
  EXPECT_EQ(current_ui_language(store, japanese_system), UiLanguage::Russian);
}

}  // namespace
}  // namespace velk
