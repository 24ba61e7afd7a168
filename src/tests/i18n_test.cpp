// UI texts: fallback to English, placeholders, the Japanese and Russian
// documents against the English keys, and the UI language of "auto".
#include "i18n.hpp"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "i18n_en.hpp"
#include "velk/base/panic.hpp"

namespace velk {
namespace {

using ::testing::ExitedWithCode;

// The expected texts come from the loaded documents, so a reworded translation does not break the
// test. tr takes the key without its section: "play" is found in the document as "ui.play".
TEST(Tr, EnglishIsTheBuiltInTableAndOtherLanguagesTheirDocument) {
  EXPECT_EQ(tr(UiLanguage::English, "play"), "Play");
  EXPECT_EQ(tr(UiLanguage::English, "replay_rate"), "{rate}×");
  for (const UiLanguage lang : {UiLanguage::Japanese, UiLanguage::Russian}) {
    const I18nTable table = load_i18n_table(lang);
    // ASSERT, because table.at below throws when the key is absent.
    ASSERT_TRUE(table.contains("ui.play"));
    EXPECT_EQ(tr(lang, "play"), table.at("ui.play"));
    // Without this, a document that still held the English word would pass the comparison above.
    EXPECT_NE(tr(lang, "play"), "Play");
  }
  // The same text comes back on every call, without a copy.
  EXPECT_EQ(tr(UiLanguage::Russian, "quit").data(), tr(UiLanguage::Russian, "quit").data());
}

// lookup_ui_text takes the full dotted key, unlike tr, and hands back the caller's fallback where
// tr would abort.
TEST(Tr, AKeyTheDocumentLacksGivesTheFallback) {
  for (const UiLanguage lang : {UiLanguage::Japanese, UiLanguage::English, UiLanguage::Russian}) {
    EXPECT_EQ(lookup_ui_text(lang, "ui.no_such_text", "fallback"), "fallback");
    EXPECT_EQ(lookup_ui_text(lang, "entry.no_such_setting.label", "Label"), "Label");
  }
  // The English label of a setting is not in the built-in UI table, so for English the caller's
  // own text comes back.
  EXPECT_EQ(lookup_ui_text(UiLanguage::English, "entry.scale.label", "Window size"), "Window size");
  const std::string_view russian = lookup_ui_text(UiLanguage::Russian, "entry.scale.label", "Window size");
  EXPECT_EQ(russian, load_i18n_table(UiLanguage::Russian).at("entry.scale.label"));
  // Shows that the Russian text was found and that the result is not just the fallback passed in.
  EXPECT_NE(russian, "Window size");
}

// EXPECT_EXIT runs each statement in a child process and matches its exit status and its stderr,
// so an abort does not end the test run.
TEST(TrDeathTest, AKeyOutsideTheEnglishTableAborts) {
  EXPECT_EXIT(tr(UiLanguage::English, "no_such_text"), ExitedWithCode(base::PANIC_EXIT_STATUS),
              "i18n: no UI string no_such_text");
  // The Japanese document does hold "ui.play", but tr expects the part after "ui.", so the
  // prefixed form counts as an unknown key.
  EXPECT_EXIT(tr(UiLanguage::Japanese, "ui.play"), ExitedWithCode(base::PANIC_EXIT_STATUS),
              "i18n: no UI string ui.play");
}

// Each nesting level adds its name and a dot. The key "" under words therefore gives
// "entry.save_dir.words.", whose last dot keeps it apart from the path of the table itself.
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
  // An empty prefix adds no leading dot: the result is "ui.play", not ".ui.play".
  flatten_i18n_table("", doc, out);
  const I18nTable expected{{"ui.play", "A"},
                           {"entry.save_dir.label", "B"},
                           {"entry.save_dir.words.", "C"},
                           {"entry.save_dir.words.4a", "D"}};
  EXPECT_EQ(out, expected);

  I18nTable prefixed;
  // A prefix that is not empty is joined with a dot at the top level and carried down into nested
  // tables: "x", "b" and "c" give "x.b.c".
  flatten_i18n_table("x", toml::parse("a = \"1\"\n[b]\nc = \"2\"\n"), prefixed);
  EXPECT_EQ(prefixed, (I18nTable{{"x.a", "1"}, {"x.b.c", "2"}}));
}

// Numbers and arrays are refused, not converted to text. The message gives the full dotted path
// and the value, so the bad entry can be found in the document.
TEST(FlattenDeathTest, AValueThatIsNotTextAborts) {
  const toml::table number = toml::parse("[entry.scale]\nlabel = 3\n");
  const toml::table list = toml::parse("[ui]\nplay = [\"a\"]\n");
  // Both calls can share this table, since each one runs in its own child process and leaves the
  // parent's copy empty.
  I18nTable out;
  EXPECT_EXIT(flatten_i18n_table("", number, out), ExitedWithCode(base::PANIC_EXIT_STATUS),
              "i18n: entry.scale.label is 3, expected text");
  // The pattern is a regular expression: the brackets are escaped, and the dots around the a match
  // whichever quote character is printed there.
  EXPECT_EXIT(flatten_i18n_table("", list, out), ExitedWithCode(base::PANIC_EXIT_STATUS),
              R"(i18n: ui.play is \[ .a. \], expected text)");
}

// One call of fill_placeholders. The order of args matters, because the pairs are applied one
// after the other.
struct FillCase {
  std::string_view text;
  std::vector<UiArg> args;
  std::string_view expected;
};

// Each pair works on the text the earlier pairs left. With a = "{x}" and then x = "1", "{a} {x}"
// becomes "{x} {x}" and then "1 1". In the other order "{x} {a}" becomes "1 {a}" and then "1 {x}",
// and that last {x} stays.
TEST(TrArgs, FillsEveryNamedPlaceholderPairByPair) {
  // Placeholders without a pair stay as they are, and pairs without a placeholder are ignored.
  // Doubled braces are no escape: in "{{n}} {n" the inner {n} is filled, which gives "{5}", while
  // the unclosed "{n" is left alone.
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
  // tr_args joins the two steps: it finds the text by its short key and then fills in the pairs.
  EXPECT_EQ(tr_args(UiLanguage::English, "saves_imported_backup", {{"n", "4"}, {"backup", "old.zip"}}),
            "4 files imported; the previous files are in old.zip");
  // The translated wording is not fixed here, only that the value got in and that no raw
  // placeholder is left.
  for (const UiLanguage lang : {UiLanguage::Japanese, UiLanguage::Russian}) {
    const std::string text = tr_args(lang, "version", {{"version", "0.1.6"}});
    EXPECT_NE(text.find("0.1.6"), std::string::npos) << text;
    EXPECT_EQ(text.find("{version}"), std::string::npos) << text;
  }
}

// The {name} placeholders of a text, names made of a-z and '_'.
std::set<std::string> placeholders(std::string_view text) {
  // A set drops order and repeats, so a translation may move a placeholder or use it twice and
  // still compare equal to the English text.
  std::set<std::string> found;
  // The search goes on one character after the last brace, not after the name, so in "{{n}" the
  // brace at 0 fails and the one at 1 still gives "{n}".
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    std::size_t end = open + 1;
    // The size is tested first, so a text that ends inside a name is not read past its end.
    while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '_')) {
      ++end;
    }
    // At least one name character and a closing brace are needed: "{}", "{n" and "{N}" are not
    // collected. The stored string keeps its braces.
    if (end > open + 1 && end < text.size() && text[end] == '}') {
      found.emplace(text.substr(open, end + 1 - open));
    }
  }
  return found;
}

// The keys of the setting texts: per setting its label, summary and help, its
// unit where it shows one, and the word of each value that has one ("" is the
// unset value).
struct SettingTextKeys {
  // The middle part of the dotted keys, as in "entry.scale.label".
  std::string_view key;
  bool unit;
  // The last part of "entry.<key>.words.<value>". An empty list means that the documents must have
  // no words for this setting.
  std::vector<std::string_view> words;
};

// A new setting, unit or value word needs its entry here as well as in both documents. The
// Documents test reports a document key without an entry here as extra, and an entry here without
// its document key as missing.
const std::vector<SettingTextKeys>& setting_text_keys() {
  static const std::vector<SettingTextKeys> rows{
      {"game_dir", false, {}},
      {"language", false, {"auto", "ja", "en", "ru"}},
      {"game_text", false, {"follow", "ja"}},
      {"scale", true, {}},
      {"fullscreen", false, {}},
      {"vsync", false, {}},
      {"screen_margin", true, {"0"}},
      {"launcher", false, {}},
      {"update_check", false, {}},
      {"discord", false, {}},
      {"pause_unfocused", false, {}},
      {"scale_filter", false, {"smooth", "sharp", "nearest"}},
      {"integer_scale", false, {}},
      {"render_scale", false, {"1", "2", "3", "auto"}},
      {"volume_master", true, {"0"}},
      {"volume_bgm", true, {"0"}},
      {"volume_se", true, {"0"}},
      {"mute_unfocused", false, {}},
      {"now_playing", false, {}},
      {"audio_buffer", true, {"0"}},
      {"color_filter", false, {"off", "protan", "deutan", "tritan", "high_contrast"}},
      {"brightness", true, {"100"}},
      {"hitboxes", false, {"off", "player", "all"}},
      {"key_up", false, {"none"}},
      {"key_down", false, {"none"}},
      {"key_left", false, {"none"}},
      {"key_right", false, {"none"}},
      {"key_shot", false, {"none"}},
      {"key_bomb", false, {"none"}},
      {"key_focus", false, {"none"}},
      {"key_pause", false, {"none"}},
      {"key_skip", false, {"none"}},
      {"key_enter", false, {"none"}},
      {"key_quit", false, {"none"}},
      {"key_retry", false, {"none"}},
      {"pad_shot", false, {"none"}},
      {"pad_bomb", false, {"none"}},
      {"pad_focus", false, {"none"}},
      {"pad_pause", false, {"none"}},
      {"pad_skip", false, {"none"}},
      {"pad_enter", false, {"none"}},
      {"pad_quit", false, {"none"}},
      {"pad_retry", false, {"none"}},
      {"screenshot_size", false, {"game", "window"}},
      {"input_display", false, {"off", "top-left", "top-right", "bottom-left", "bottom-right"}},
      {"input_display_opacity", true, {}},
      {"touch", false, {"auto", "on", "off"}},
      {"touch_move", false, {"drag", "stick", "fixed"}},
      {"touch_side", false, {"right", "left"}},
      {"touch_sens", true, {}},
      {"touch_focus", false, {"hold", "toggle"}},
      {"touch_autofire", false, {}},
      {"touch_opacity", true, {}},
      {"touch_layout", false, {""}},
      {"save_dir", false, {""}},
      {"stats", false, {}},
      {"font", false, {""}},
      {"markup_ui", false, {}},
      {"pack", false, {""}},
      {"soundfont", false, {""}},
      {"seed", false, {""}},
      {"stage", false, {"", "1", "2", "3", "4a", "4b", "5", "6a", "6b", "ex"}},
      {"stage_frame", true, {"0"}},
      {"player", false, {"", "arlen&veska", "corra&linnet", "tamsin&oriel", "hazel&wenna", "arlen", "veska", "corra", "linnet", "tamsin", "oriel", "hazel", "wenna"}},
      {"rank", false, {"", "easy", "normal", "hard", "lunatic", "extra"}},
      {"power", false, {""}},
      {"continues", false, {"0"}},
      {"ending", false, {""}},
      {"replay", false, {""}},
      {"replay_speed", false, {"0", "1", "2"}},
      {"replay_rate", true, {"1/4", "1/2", "3/4", "1", "2", "4", "8"}},
      {"replay_save", false, {""}},
      {"input", false, {""}},
      {"invuln", false, {}},
      {"unlock", false, {}},
      {"enemy_dmg", false, {"0"}},
      {"bomb", false, {"", "4"}},
      {"clrd", false, {""}},
      {"screen_fx", false, {""}},
      {"shot", false, {""}},
      {"shot_size", false, {""}},
      {"touch_mouse", false, {}},
      {"turbo", false, {"0"}},
      {"present_hz", true, {""}},
      {"slot_test", false, {""}},
      {"anm", false, {""}},
      {"anm_int", false, {""}},
      {"anm_pos", false, {""}},
      {"anm_mode", false, {""}},
      {"se_log", false, {}},
      {"drawlog", false, {""}},
      {"result_shots", false, {""}},
      {"test_frames", true, {}},
      {"session_rng", false, {""}},
      {"session_dump", false, {""}},
      {"session_pb", false, {}},
      {"bdump", false, {}},
      {"idump", false, {}},
      {"edump", false, {""}},
      {"sht_dump", false, {}},
  };
  return rows;
}

// The array size has to follow the list: a larger size would leave empty ids at the end, and these
// would ask for a key "group." in the documents.
constexpr std::array<std::string_view, 11> GROUP_IDS{"game_data", "language",   "display",  "sound",
                                                     "accessibility", "keyboard", "gamepad", "touch",
                                                     "start_game",    "cheats",   "tools"};

// Every dotted key of a language document with its English text (empty where
// the English text lives in the settings table).
std::map<std::string, std::string> english_texts() {
  std::map<std::string, std::string> texts;
  // These are the entries that carry their real English text, so they are the ones whose
  // placeholders can be compared with a translation.
  for (const UiText& t : UI_TEXTS) {
    texts.emplace("ui." + std::string(t.key), std::string(t.text));
  }
  for (const std::string_view id : GROUP_IDS) {
    // An empty text has no placeholders, so the comparison also requires that the translated group
    // and setting texts contain none.
    texts.emplace("group." + std::string(id), "");
  }
  // For example, "scale" gives entry.scale.label, .summary, .help and .unit, while "touch_side"
  // gives the first three plus entry.touch_side.words.right and .left.
  for (const SettingTextKeys& row : setting_text_keys()) {
    const std::string prefix = "entry." + std::string(row.key) + ".";
    for (const char* field : {"label", "summary", "help"}) {
      texts.emplace(prefix + field, "");
    }
    if (row.unit) {
      texts.emplace(prefix + "unit", "");
    }
    for (const std::string_view value : row.words) {
      // The value "" leaves the key ending in a dot, the same form that flatten_i18n_table
      // produces, so the two sides match.
      texts.emplace(prefix + "words." + std::string(value), "");
    }
  }
  return texts;
}

// Checks both directions: first for document keys that English lacks, then for English keys that
// the document lacks. One direction alone would miss either stale or untranslated entries.
TEST(Documents, CarryExactlyTheEnglishKeysWithTheSamePlaceholders) {
  const std::map<std::string, std::string> english = english_texts();
  // Makes sure the list really contains a key for an unset value before the documents are held
  // against it.
  ASSERT_TRUE(english.contains("entry.save_dir.words."));
  for (const UiLanguage lang : {UiLanguage::Japanese, UiLanguage::Russian}) {
    // Adds the number of the language to failures in this round, since the keys are the same for
    // both documents.
    SCOPED_TRACE(static_cast<int>(lang));
    const I18nTable table = load_i18n_table(lang);
    // Collected first, so that a single failure shows all the extra keys of a document together.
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
      // A missing key is recorded and skipped, because found must not be dereferenced here. The
      // loop goes on, so one run lists every missing key.
      if (found == table.end()) {
        ADD_FAILURE() << "missing " << key;
        continue;
      }
      // For example, the English "ui.replay_rate" is "{rate}×", so each translation must contain
      // {rate} and no other placeholder.
      EXPECT_EQ(placeholders(found->second), placeholders(text)) << key << ": " << found->second;
    }
  }
}

struct LocaleCase {
  std::string_view locale;
  UiLanguage expected;
};

// The part before '_', '-' or '.' must match as a whole: "RU.KOI8-R" gives "RU" and so Russian,
// while "jap" is not Japanese. Unknown, empty and "C" locales end up as English.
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
  std::optional<std::string> locale;
};

// The lambda holds its own copy of the map, so the lookup stays valid after vars is gone. A
// variable set to "" comes back as an empty string, not as nullopt, which lets the cases tell the
// two apart.
EnvLookup fake_env(const std::map<std::string, std::string>& vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    const auto found = vars.find(std::string(name));
    return found == vars.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

// LC_ALL comes before LC_MESSAGES, and that before LANG. A variable that is set but empty counts
// as unset, so with both LC_ variables empty LANG decides. LC_CTYPE and LANGUAGE have no say.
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

// A named language wins over the environment: "en" stays English under LANG=ja_JP. Both "auto" and
// the empty value follow the locale, and end at English when there is none.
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
  // A default-constructed SystemLocale is accepted too and leads to English.
  EXPECT_EQ(current_ui_language("auto", SystemLocale{}), UiLanguage::English);
}

}  // namespace
}  // namespace velk
