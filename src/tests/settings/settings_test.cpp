/*
 * Tests check how a text becomes a typed setting. A name finds its Entry in the table, and the
 * entry's setter validates the text and either stores a typed field in Settings or returns a
 * message; apply and set_by_key also record the text and its source. The tests go from the table
 * over the single parsers to the setters and, at the end, to the recording. Messages are compared
 * word for word, so changing one means changing its case here.
 */
#include "settings/settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "log_capture.hpp"

namespace velk {
namespace {

using ::testing::ElementsAre;

// Throws on an unknown key, so a misspelt one fails the test by name instead of through a null
// pointer.
const Entry& entry(std::string_view key) {
  const Entry* e = find_entry(key);
  if (!e) throw std::runtime_error("no entry " + std::string(key));
  return *e;
}

// What the user sees for a text: "" on success, else the message.
std::string outcome(Settings& s, std::string_view key, std::string_view text) {
  auto r = entry(key).set_from_text(s, trim(text));
  return r ? std::string() : r.error();
}

TEST(SettingsTable, EveryRowKeepsTheTableInvariants) {
  std::set<std::string_view> keys;
  int port_menu = 0;
  for (const Entry& e : ENTRIES) {
    SCOPED_TRACE(e.key);
    EXPECT_TRUE(keys.insert(e.key).second);
    EXPECT_NE(e.developer, e.user);
    EXPECT_FALSE(e.developer && e.port_menu);
    EXPECT_LE(e.kind.min, e.kind.max);
    EXPECT_LT(e.group, GROUP_COUNT);
    EXPECT_FALSE(e.summary.empty());
    EXPECT_FALSE(e.help.empty());
    EXPECT_FALSE(e.label.empty());
    port_menu += e.port_menu;
    if (!e.default_text.empty()) {
      // Each default has to pass its own setter, tried on a fresh Settings so that no earlier row
      // can influence it.
      Settings s;
      EXPECT_EQ(outcome(s, e.key, e.default_text), "");
    }
    if (e.kind.tag == EntryTag::Choice) {
      // These three have a word for the empty value that is not among the choices, so words is one
      // longer and choice i has its word at i + 1. The size is asserted first because the loop
      // below would otherwise read past the end.
      std::size_t skip = (e.key == "stage" || e.key == "player" || e.key == "rank") ? 1 : 0;
      ASSERT_EQ(e.words.size(), e.kind.choices.size() + skip);
      if (skip) {
        EXPECT_EQ(e.words[0].value, "");
      }
      for (std::size_t i = 0; i < e.kind.choices.size(); ++i) EXPECT_EQ(e.words[i + skip].value, e.kind.choices[i]);
    }
    if (e.kind.tag == EntryTag::Range) {
      for (const ValueWord& w : e.words) {
        if (w.value.empty()) continue;
        const auto n = parse_setting_int<std::int64_t>(w.value);
        ASSERT_TRUE(n);
        EXPECT_GE(*n, e.kind.min);
        EXPECT_LE(*n, e.kind.max);
      }
    }
  }
  EXPECT_EQ(port_menu, 16);
  // These rows are pinned by position, so a row inserted before one of them shifts it and makes
  // the check fail.
  EXPECT_EQ(ENTRIES[0].env, "VELK_DIR");
  EXPECT_EQ(ENTRIES[99].env, "SHT_DUMP");
  EXPECT_EQ(ENTRIES[57].env, "VELK_MARKUP_UI");
  EXPECT_EQ(ENTRIES[57].default_text, "false");
}

TEST(SettingsTable, FindEntryTreatsDashUnderscoreCaseAndEnvNamesAlike) {
  const struct {
    std::string_view name;
    std::string_view key;  // empty: not found
  } cases[] = {
      {"game-dir", "game_dir"}, {"game_dir", "game_dir"},       {"dir", "game_dir"},
      {"VELK_DIR", "game_dir"}, {"stage-frame", "stage_frame"}, {"STAGE_FRAME", "stage_frame"},
      {"VELK_STAGE_FRAME", "stage_frame"}, {"sht_dump", "sht_dump"}, {"Touch-Side", "touch_side"},
      {"VELK_", ""},            {"no_such_key", ""},
  };
  // Environment names match with or without VELK_, so dir finds game_dir through VELK_DIR. The
  // bare prefix finds no row.
  for (const auto& c : cases) {
    const Entry* e = find_entry(c.name);
    EXPECT_EQ(e ? e->key : std::string_view(), c.key) << c.name;
  }
}

TEST(SettingParsers, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("\u3000 on\u00a0\t"), "on");
  EXPECT_EQ(trim("\u2003x y\u2028"), "x y");
  EXPECT_EQ(trim("\u200bx"), "\u200bx");  // zero-width space is no White_Space
  // An invalid UTF-8 byte counts as text: trimming stops there and leaves it in place.
  EXPECT_EQ(trim("  \xff "), "\xff");
  EXPECT_EQ(trim(" \t "), "");
}

TEST(SettingParsers, IntegersAcceptPlusAndOnlyDigits) {
  EXPECT_EQ(parse_setting_int<std::uint16_t>("+12").value(), 12);
  EXPECT_EQ(parse_setting_int<std::int32_t>("-2147483648").value(), INT32_MIN);
  EXPECT_EQ(parse_setting_int<std::uint64_t>(" 18446744073709551615 ").value(), UINT64_MAX);
  // -0 is refused because an unsigned type takes no minus sign, and 65536 is one more than a u16
  // holds.
  for (std::string_view bad : {"", "+", "-", "-0", "1_000", "0x10", "1.0", "1 2", "65536"})
    EXPECT_EQ(parse_setting_int<std::uint16_t>(bad).error(), "expected a u16") << bad;
  EXPECT_EQ(parse_setting_int<std::int64_t>("9223372036854775808").error(), "expected a i64");
  EXPECT_EQ(parse_setting_usize("x").error(), "expected a usize");
  EXPECT_EQ(parse_setting_f32("+1.5e1").value(), 15.0f);
  EXPECT_EQ(parse_setting_f32(".5").value(), 0.5f);
  // Infinity and NaN are valid results here, so a caller that needs a finite value has to check
  // for it.
  EXPECT_TRUE(std::isinf(parse_setting_f32("-Infinity").value()));
  EXPECT_TRUE(std::isnan(parse_setting_f32("NaN").value()));
  // C's strtof would take nan(1) and 0x1p3 whole and stop early in 1e and 1,5; here such texts are
  // refused.
  for (std::string_view bad : {"", "1e", "nan(1)", "0x1p3", "1,5", "e5"})
    EXPECT_EQ(parse_setting_f32(bad).error(), "expected a f32") << bad;
}

TEST(SettingParsers, NamedValuesMapToTheirIndices) {
  // A stage is given by name, with stage and .std stripped and case ignored, or as idx: and a
  // number up to 8. Plain 4 is refused because that stage needs its letter: 4a is 3. A repeated
  // .std is stripped as well.
  EXPECT_EQ(parse_stage("stage4a.std"), 3);
  EXPECT_EQ(parse_stage("4A"), 3);
  EXPECT_EQ(parse_stage("idx:3"), 3);
  EXPECT_EQ(parse_stage("stage6b.std.std"), 7);
  EXPECT_EQ(parse_stage("EXTRA"), 8);
  EXPECT_EQ(parse_stage("idx:+8"), 8);
  for (std::string_view bad : {"4", "stage", "idx:", "idx:9", "9", ""}) EXPECT_FALSE(parse_stage(bad)) << bad;
  EXPECT_EQ(parse_shot_type("Arlen&Veska"), 0);
  EXPECT_EQ(parse_shot_type("+3"), 3);
  EXPECT_EQ(parse_shot_type("murrel"), 3);
  EXPECT_EQ(parse_shot_type("wenna"), 11);
  // 12 is one past the last number, and 256 would turn into 0 if it were cut to 8 bits before the
  // check.
  for (std::string_view bad : {"12", "256", "-1", "+", "x"}) EXPECT_FALSE(parse_shot_type(bad)) << bad;
  EXPECT_EQ(parse_difficulty("L"), Difficulty::Lunatic);
  EXPECT_EQ(parse_difficulty("0"), Difficulty::Easy);
  EXPECT_EQ(parse_difficulty("Extra"), Difficulty::Extra);
  EXPECT_FALSE(parse_difficulty("5"));
  EXPECT_EQ(parse_ending("0a").value(), (Ending{"", 0, 'a'}));
  EXPECT_EQ(parse_ending("+12z").value(), (Ending{"", 12, 'z'}));
  EXPECT_EQ(parse_ending("bad.end").value(), (Ending{"bad.end", 0, 0}));
  // The .end suffix is matched in lower case only, and the letter has to be a single byte, so é
  // with its two bytes is refused.
  for (std::string_view bad : {"+a", "a", "BAD.END", "256a", "1\xc3\xa9", ".en"})
    EXPECT_EQ(parse_ending(bad).error(), "expected <shot><a|b|c> or a .end file") << bad;
}

TEST(SettingSetters, EveryMessageWordForWord) {
  // Ranged numbers pass three checks in turn: is it a number, is it in the range, does it fit the
  // type. For scale, abc stops at the first, 9 at the second and 2.5 at the third, since 2.5 lies
  // within 1-4 but is no u32. That is why seed 70000 reports its range and -0 its type. Switches
  // ignore case, but words such as EN or Sharp must be lower case. replay_rate compares texts, not
  // values: 4/4 and 0.5 are refused although 1 and 1/2 are in the list.
  const struct {
    std::string_view key, text, message;
  } cases[] = {
      {"fullscreen", " ON ", ""},
      {"fullscreen", "Yes", ""},
      {"vsync", "2", "expected 1/0, true/false or on/off"},
      {"scale", "2.5", "expected a u32"},
      {"scale", "9", "expected 1-4"},
      {"scale", "abc", "expected a number"},
      {"seed", "70000", "expected 0-65535"},
      {"seed", "-0", "expected a u16"},
      {"session_rng", "-9223372036854775808", ""},
      {"language", "EN", "expected auto, ja, en or ru"},
      {"game_text", "pt-br", ""},
      {"game_text", "PT-BR", "expected follow, ja or a language code (en, pt-br…)"},
      {"game_text", "abcdefghijklmnopqrstuvwxyz0123456", "expected follow, ja or a language code (en, pt-br…)"},
      {"render_scale", "4", "expected 1, 2, 3 or auto"},
      {"scale_filter", "Sharp", "expected smooth, sharp or nearest"},
      {"color_filter", "red", "expected off, protan, deutan, tritan or high_contrast"},
      {"hitboxes", "some", "expected off, player or all"},
      {"screenshot_size", "big", "expected game or window"},
      {"input_display", "top", "expected off, top-left, top-right, bottom-left or bottom-right"},
      {"touch", "yes", "expected auto, on or off"},
      {"touch_move", "swipe", "expected drag, stick or fixed"},
      {"touch_side", "up", "expected right or left"},
      {"touch_focus", "tap", "expected hold or toggle"},
      {"bomb", "5", "expected 0-4"},
      {"stage", "4", "unknown stage"},
      {"stage", "idx:9", "unknown stage"},
      {"player", "12", "unknown shot type"},
      {"rank", "5", "unknown difficulty"},
      {"ending", "a", "expected <shot><a|b|c> or a .end file"},
      {"replay_rate", "0.5", "expected 1/4, 1/2, 3/4, 1, 2, 4 or 8"},
      {"replay_rate", "4/4", "expected 1/4, 1/2, 3/4, 1, 2, 4 or 8"},
      {"clrd", "1", "expected <shot>,<any>[,<nc>]"},
      {"clrd", "1,0xFF,0x1g", "0x1g: expected a decimal or 0x hex mask"},
      {"clrd", "1,65536", "65536: expected a decimal or 0x hex mask"},
      {"screen_fx", "60:3,0,0,0", "expected 6 numbers"},
      {"screen_fx", "60:3,0,0,0,0,0", "expected 6 numbers"},
      {"shot_size", "1280*960", "expected <a>x<b>"},
      {"shot_size", "1280x", "expected a u32"},
      {"session_dump", "5", "expected <a>-<b>"},
      {"anm_int", "10:3,20", "expected <a>:<b>"},
      {"anm_int", "10:70000", "expected a u16"},
      {"anm_pos", "1,x", "expected a f32"},
      {"result_shots", "100,200,", "expected a u32"},
      {"power", "lots", "expected a number"},
      {"key_shot", "KeyZ,KeyZ", "KeyZ is listed twice"},
      {"pad_shot", "Select", "Select: not a bindable pad button (South, East, LeftTrigger2, RightZ…)"},
      {"touch_layout", "X:", "X: expected L or P"},
  };
  for (const auto& c : cases) {
    Settings s;
    EXPECT_EQ(outcome(s, c.key, c.text), c.message) << c.key << "=" << c.text;
  }
}

TEST(SettingSetters, StoreTheTypedValues) {
  Settings s;
  // The texts go into one Settings, so a setter that disturbed another field checked below would
  // show up.
  for (auto [key, text] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"seed", "+12"}, {"render_scale", "+2"}, {"stage", "stage6b.std"}, {"player", "av"},
           {"rank", "L"}, {"ending", "12z"}, {"clrd", "2, 0x3, 0x10"}, {"screen_fx", "60:3,0,0,0,1"},
           {"shot_size", "1280x960"}, {"session_dump", "3-7"}, {"replay_rate", "3/4"}, {"touch_sens", "30"},
           {"audio_buffer", "0"}, {"language", "ru"}, {"input_display", "bottom-right"}, {"anm_int", "10:3, 20:4"},
           {"pack", "mypack"}, {"game_text", "follow"}, {"slot_test", "7"}}) {
    ASSERT_EQ(outcome(s, key, text), "") << key;
  }
  EXPECT_EQ(s.seed, 12);
  EXPECT_EQ(s.render_scale, (RenderScale{false, 2}));
  EXPECT_EQ(s.stage, 7);
  EXPECT_EQ(s.player, 0);
  EXPECT_EQ(s.rank, 3u);
  EXPECT_EQ(s.ending, (Ending{"", 12, 'z'}));
  EXPECT_EQ(s.clrd, (std::vector<std::uint16_t>{2, 3, 16}));
  ASSERT_TRUE(s.screen_fx);
  EXPECT_EQ(s.screen_fx->frame, 60);
  EXPECT_EQ(s.screen_fx->type, 3);
  EXPECT_EQ(s.screen_fx->params[3], 1);
  EXPECT_EQ(s.shot_size, (std::pair<std::uint32_t, std::uint32_t>{1280, 960}));
  EXPECT_EQ(s.session_dump, (std::pair<std::int64_t, std::int64_t>{3, 7}));
  // Stored as a position in the list of rates: 3/4 is the third, so 2.
  EXPECT_EQ(s.replay_rate, 2);
  // The text is a percentage, the field a fraction: 30 becomes 0.3.
  EXPECT_EQ(s.touch_sens, 0.3f);
  EXPECT_FALSE(s.audio_buffer);
  // ru is 2 and bottom-right is 3 because auto and off, which come first in the messages, are not
  // counted.
  EXPECT_EQ(s.language, 2);
  EXPECT_EQ(s.input_display, 3);
  EXPECT_THAT(s.anm_int, ElementsAre(std::pair<std::uint64_t, std::uint16_t>{10, 3}, std::pair<std::uint64_t, std::uint16_t>{20, 4}));
  EXPECT_EQ(s.pack, "mypack");
  EXPECT_FALSE(s.game_text);
  EXPECT_EQ(s.slot_test, 7u);
}

TEST(SettingSetters, TouchSideMovesOnlyAnUneditedLayout) {
  Settings s;
  // The layout is still the default one, so it is swapped for the default of the other side.
  ASSERT_EQ(outcome(s, "touch_side", "left"), "");
  EXPECT_TRUE(s.touch_side);
  EXPECT_TRUE(touch_layout_eq(s.touch_layout, default_touch_layout(true)));
  ASSERT_EQ(outcome(s, "touch_layout", "L:shot,0.5,0.5,10,10,1,true"), "");
  const TouchLayout edited = s.touch_layout;
  // After an edit the side still changes but the layout is kept, or the user's own placement would
  // be lost.
  ASSERT_EQ(outcome(s, "touch_side", "right"), "");
  EXPECT_FALSE(s.touch_side);
  EXPECT_TRUE(touch_layout_eq(s.touch_layout, edited));
}

TEST(SettingValue, ParseFollowsTheKindAndNeverFails) {
  const EntryKind range{EntryTag::Range, 1, 4};
  // Unlike the setters, this does not enforce the range: 7 stays 7 for 1-4. Halves round away from
  // zero, so 2.5 gives 3 and -2.5 gives -3; a number too large stops at INT64_MAX and NaN becomes
  // 0. Text that is no number leaves the value unset, which prints as an empty text.
  EXPECT_EQ(Value::parse(range, "2.5").number, 3);
  EXPECT_EQ(Value::parse(range, "-2.5").number, -3);
  EXPECT_EQ(Value::parse(range, "+7").number, 7);
  EXPECT_EQ(Value::parse(range, "1e30").number, INT64_MAX);
  EXPECT_EQ(Value::parse(range, "nan").number, 0);
  EXPECT_FALSE(Value::parse(range, "x").number);
  EXPECT_EQ(Value::parse(range, "x").to_text(), "");
  EXPECT_EQ(Value::parse(range, " -12 ").to_text(), "-12");
  const EntryKind sw{EntryTag::Bool};
  EXPECT_EQ(Value::parse(sw, "Yes").to_text(), "on");
  EXPECT_EQ(Value::parse(sw, "maybe").to_text(), "off");
  const Value path = Value::parse(EntryKind{EntryTag::Dir}, " /a b ");
  EXPECT_EQ(path.tag, ValueTag::Path);
  EXPECT_EQ(path.text, "/a b");
}

TEST(SettingsApply, RecordsTheSourceOrLogsTheRejection) {
  testing::LogCapture log;
  Settings s = Settings::defaults_with_sources();
  EXPECT_EQ(s.sources.at("scale"), (SourcedText{"1", SettingSource::Default}));
  EXPECT_FALSE(s.sources.contains("game_dir"));
  // A blank text turns the switch off and Env is recorded as its source; for scale, a blank leaves
  // the 3 in place without a log line.
  s.apply(SettingSource::Env, "VELK_FULLSCREEN", entry("fullscreen"), "  ");
  EXPECT_EQ(s.sources.at("fullscreen"), (SourcedText{"off", SettingSource::Env}));
  s.apply(SettingSource::Env, "VELK_SCALE", entry("scale"), "3");
  s.apply(SettingSource::Env, "VELK_SCALE", entry("scale"), "");
  // A rejected text changes neither the value nor its source. The log shows the trimmed text and
  // the name as it was passed in, such as Scale.
  s.apply(SettingSource::CommandLine, "scale", entry("scale"), " 9 ");
  s.apply(SettingSource::PortCfg, "Scale", entry("scale"), "x");
  EXPECT_EQ(s.scale, 3u);
  EXPECT_EQ(s.sources.at("scale"), (SourcedText{"3", SettingSource::Env}));
  EXPECT_THAT(log.lines, ElementsAre("warn velk::settings: command line: scale=9: expected 1-4; ignored",
                                     "warn velk::settings: port.cfg: Scale=x: expected a number; ignored"));
}

TEST(SettingsApply, SetByKeyAndActiveCheats) {
  Settings s;
  // set_by_key hands the message back to the caller, where apply logs it.
  EXPECT_EQ(s.set_by_key(SettingSource::Bundled, "nope", "1").error(), "unknown setting nope");
  EXPECT_EQ(s.set_by_key(SettingSource::Bundled, "scale", "9").error(), "expected 1-4");
  ASSERT_TRUE(s.set_by_key(SettingSource::Bundled, "game-dir", " /games/x "));
  EXPECT_EQ(s.sources.at("game_dir"), (SourcedText{"/games/x", SettingSource::Bundled}));
  EXPECT_TRUE(active_cheats(s).empty());
  ASSERT_TRUE(s.set_by_key(SettingSource::Env, "enemy_dmg", "5"));
  ASSERT_TRUE(s.set_by_key(SettingSource::Env, "invuln", "on"));
  // The order is not that of setting: enemy_dmg was set first but comes second.
  EXPECT_THAT(active_cheats(s), ElementsAre("invuln", "enemy_dmg"));
}

}  // namespace
}  // namespace velk
