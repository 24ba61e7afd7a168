/*
 * Pins the conversion of a translation patch into keyed text tables, working up from single
 * strings to whole patches. The first tests feed the string functions that flatten markup,
 * unescape percent pairs and compare printf specifiers. The later ones build a PatchTables from
 * inline JSON and a TextSources from small scripts, run convert_patch_tables and compare two
 * results: the table entries, keyed by source and position, and the ImportNotes, where refused or
 * adjusted input is listed by kind. The sources decide which slots exist, so each test fills just
 * the source it needs.
 */
#include "velk/sorpatcher/tables.hpp"

#include <gtest/gtest.h>

#include "velk/base/sjis.hpp"
#include "velk/output/text_ref.hpp"
#include "velk/testing/msg_writer.hpp"

namespace velk::sorpatcher::tables_tests {
namespace {

using nlohmann::json;

formats::MsgFile msg_file(const testing::MsgAssembler& a) {
  auto parsed = formats::parse_msg_file(a.bytes());
  EXPECT_TRUE(parsed);
  return *parsed;
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The counter carries the width of the last name tag on to the next line: its characters plus one
// for the separating space. "Alice" sets it to 5 + 1 = 6, and the empty tag that follows indents
// by six spaces. Text without a usable tag leaves it as it was.
TEST(PadDialogueLines, FlattensMarkupAndTrims) {
  struct Case {
    std::string in, out;
    std::uint64_t counter_before, counter_after;
  };
  const std::vector<Case> cases = {
      {"<name$Alice>  Hello", "Alice Hello", 0, 6},
      {"<name$>world", "      world", 6, 6},         // an empty tag indents under the name
      {"<ruby$Kanji$reading>x", "Kanji x", 0, 6},  // a second "$" ends the value
      {"a <b> c", "a <b> c", 0, 0},                // no "$": copied
      {"<$x> y", "<$x> y", 0, 0},                  // no letters: copied
      {"<ab>c$d>", "<ab>c$d>", 0, 0},              // the first ">" comes before the "$"
      {"  lead\tin \t ", "  lead in", 0, 0},
      {"wide\xE3\x80\x80", "wide", 0, 0},          // U+3000 is white space
      {"", "", 3, 3},
      {"<n$\xC3\xA9>", "\xC3\xA9", 0, 2},          // characters, not bytes
  };
  for (const Case& c : cases) {
    std::uint64_t counter = c.counter_before;
    EXPECT_EQ(pad_dialogue_lines(c.in, counter), c.out) << c.in;
    EXPECT_EQ(counter, c.counter_after) << c.in;
  }
  // Many empty tags after a long name stay bounded.
  std::string hostile = "<n$" + std::string(100'000, 'x') + ">";
  // Without a limit the counter would stand at 100,001 and each of the 50 empty tags would add
  // that many spaces, some five million characters in all.
  for (int i = 0; i < 50; ++i) hostile += "<n$>y";
  std::uint64_t counter = 0;
  EXPECT_LE(pad_dialogue_lines(hostile, counter).size(), MAX_PREPARED_LINE + 200);
}

TEST(ConvertPrintf, UnescapesPercentPairs) {
  EXPECT_EQ(convert_printf("50%% and 5%"), "50% and 5%");
  // Pairs are taken from the left: the first two signs become one, and the odd third is copied.
  EXPECT_EQ(convert_printf("%%%"), "%%");
}

TEST(ParsePrintfSpecs, ListsSpecifiersOrTheBadOne) {
  auto ok = parse_printf_specs("%d of %-05.2s, 100%%");
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0].text, "%d");
  EXPECT_EQ((*ok)[1].text, "%-05.2s");
  EXPECT_EQ((*ok)[1].width, 5u);
  EXPECT_EQ((*ok)[1].precision, 2u);
  // The error is the text from the percent sign up to and including the character that cannot be
  // accepted: "%5%d" stops at its second percent sign, while "100%" and "x %5" stop at the end of
  // the text.
  EXPECT_EQ(parse_printf_specs("100%").error(), "%");
  EXPECT_EQ(parse_printf_specs("x %5").error(), "%5");
  EXPECT_EQ(parse_printf_specs("%5x!").error(), "%5x");
  EXPECT_EQ(parse_printf_specs("%5%d").error(), "%5%");
}

// The types must agree but the width may differ: %5d can replace %d, %s cannot. Where the vanilla
// text holds literal digits, they are filled in: "1 2" put into "%d-%d" gives "1-2". A single %d
// against two numbers is refused, and so is "%02d" for "7", which it would print as "07".
TEST(BuiltinTranslation, ChecksSpecifiersAndSubstitutesVanillaNumbers) {
  struct Case {
    std::string vanilla, translation;
    // With this set, the six %6d and the spaces before them are cut off, leaving "Cleared",
    // instead of being compared with the vanilla specifiers.
    bool stats;
    std::string text;     // written, or
    std::string problem;  // refused
  };
  // A doubled percent sign becomes one when the result holds no specifier, as in "50%%" → "50%",
  // but stays doubled in "%d 50%%", which is still a format string.
  const std::vector<Case> cases = {
      {"Lv 3", "Level %d", false, "Level 3", ""},
      {"07", "%02d", false, "07", ""},
      {"7", "%02d", false, "", "specifiers [\"%02d\"] ≠ vanilla []"},
      {"%d hits", "%5d hits", false, "%5d hits", ""},
      {"%d hits", "%s hits", false, "", "specifiers [\"%s\"] ≠ vanilla [\"%d\"]"},
      {"100%", "anything", false, "", "vanilla bad spec %"},
      {"plain", "50%%", false, "50%", ""},
      {"%d", "%d 50%%", false, "%d 50%%", ""},
      {"plain", "100%", false, "", "unsupported spec %"},
      {"1 2", "%d-%d", false, "1-2", ""},
      {"1 2", "%d", false, "", "specifiers [\"%d\"] ≠ vanilla []"},
      {"label", "Cleared %6d %6d %6d %6d %6d %6d", true, "Cleared", ""},
      {"label", "Cleared %6d %6d %6d %6d %6d %6d", false, "",
       "specifiers [\"%6d\", \"%6d\", \"%6d\", \"%6d\", \"%6d\", \"%6d\"] ≠ vanilla []"},
      {"%d", "%70000d", false, "", "unsupported spec %70000d"},
      {"<n$x>", "<n$Name>  text%%", false, "Name text%", ""},
  };
  for (const Case& c : cases) {
    auto got = builtin_translation(c.vanilla, c.translation, c.stats);
    if (c.problem.empty()) {
      // The streamed operands are evaluated only when the assertion fails, so error() is read just
      // when there is an error, and *got in the other branch just when there is a value.
      ASSERT_TRUE(got) << c.translation << ": " << got.error();
      EXPECT_EQ(*got, c.text);
    } else {
      ASSERT_FALSE(got) << c.translation << " → " << *got;
      EXPECT_EQ(got.error(), c.problem);
    }
  }
}

TEST(ConvertPatchTables, DialogueBoxesFollowTheScript) {
  testing::MsgAssembler a;
  a.entry()
      .ins(10, "speaker_line", {}, "a")  // box 10_0: lines 0, 1
      .ins(10, "speaker_line", {}, "b")
      .ins(10, "wait", {5})
      .ins(10, "speaker_line", {}, "c")  // box 10_1: line 2
      .ins(20, "text_line", {0, 0}, "d")  // box 20_0: lines 3, 4
      .ins(20, "text_line", {0, 1}, "e")
      .ins(30, "text_box")
      .ins(50, "speaker_line", {}, "f")  // box 50_0: line 5
      .ins(60, "end")
      .ins(40, "speaker_line", {}, "never");
  // Entry 1 shares the script of entry 0, so its texts land under entry 0's keys: "from one" ends
  // up at 0/2, the slot for which entry 0 itself gives only blanks.
  a.entry_alias(0);
  formats::TextSources sources;
  sources.dialogues[0] = msg_file(a);

  PatchTables patch;
  // Surplus lines are folded into the last slot ("two" and "  three" become "two three"), and an
  // empty list fills both slots of 20_0 with a single space.
  patch.msg["msg1a"] = json::parse(R"({
    "0": {"10_0": {"lines": ["one", "two", "  three"]}, "10_1": {"lines": "  "}, "20_0": {"lines": []},
          "30_h1_0": {"lines": "x"}, "30_h1_1": {}, "99_0": {"lines": "x"}, "50_0": 5},
    "1": {"10_1": {"lines": "from one"}},
    "2": {}, "x": {}
  })");
  patch.msg["msg1b"] = json::object();
  patch.msg["nope"] = json::object();
  ImportNotes notes;
  PackTables tables = convert_patch_tables(patch, sources, notes);
  // The size is checked before the first lookup by name, since [] would add a missing table. All
  // five tables exist although this patch holds nothing but dialogue.
  ASSERT_EQ(tables.size(), 5u);
  const TextTable want = {
      {"msg/msg1a.dat/0/0", "one"}, {"msg/msg1a.dat/0/1", "two three"}, {"msg/msg1a.dat/0/2", "from one"},
      {"msg/msg1a.dat/0/3", " "},   {"msg/msg1a.dat/0/4", " "},
  };
  EXPECT_EQ(tables["msg.json"], want);
  // JSON objects are walked in key order, so 50_0 is reported before 99_0 although the patch text
  // has them the other way round.
  const std::map<std::string, std::vector<std::string>> msg_notes = {
      {"h1-dropped", {"msg1a/0/30_h1_0", "msg1a/0/30_h1_1 (no op 8 there)"}},
      {"joined", {"msg1a/0/10_0: 3 lines into 2 slots"}},
      {"padded", {"msg1a/0/20_0: 0 lines for 2 slots"}},
      {"shared-entry", {"msg1a entry 1 → keyed as entry 0"}},
      {"unmapped",
       {"msg1a/0/50_0: no lines", "msg1a/0/99_0: no such box", "msg1a entry 2: no such entry",
        "msg1a entry x: no such entry", "msg1b: not in velk.dat", "nope: not in velk.dat"}},
  };
  for (const auto& [kind, messages] : msg_notes) EXPECT_EQ(notes.kinds[kind], messages) << kind;
}

// Ending keys are script line numbers counted from 0, command lines included: 0 is @c, 1 and 2 are
// AA and BB, 4 is CC and 6 is DD. A block is addressed by its first line, so the patch key 2 is
// refused, while the table still gets an entry 2 from the second line of block 1.
TEST(ConvertPatchTables, EndingsByTextBlock) {
  formats::TextSources sources;
  sources.endings[0] = bytes("@c\r\nAA\r\nBB\r\n\r\nCC\r\n@w\r\nDD\r\0\0");
  PatchTables patch;
  // The name width carries over inside a block: "Sam" gives 3 + 1 = 4, the indent of "there". The
  // key "+6" is read as the number 6.
  patch.end["end00a.end"] = json::parse(R"({
    "1": {"lines": ["<n$Sam>Hi", "<n$>there"]}, "2": {"lines": "x"}, "4": "no", "+6": {"lines": ["d", "e"]}
  })");
  patch.end["end00b.end"] = json::object();
  patch.end["readme.txt"] = json::object();  // no ending script: left out silently
  ImportNotes notes;
  PackTables tables = convert_patch_tables(patch, sources, notes);
  const TextTable want = {{"end/end00a.end/1", "Sam Hi"}, {"end/end00a.end/2", "    there"},
                          {"end/end00a.end/6", "d e"}};
  EXPECT_EQ(tables["end.json"], want);
  EXPECT_EQ(notes.kinds["unmapped"],
            (std::vector<std::string>{"end00a.end/2: not the first line of a text block", "end00a.end/4: no lines",
                                      "end00b.end: not in velk.dat"}));
  EXPECT_EQ(notes.kinds["joined"], std::vector<std::string>{"end00a.end/+6: 2 lines into 1 slots"});
}

TEST(ConvertPatchTables, SpellsAndMusic) {
  formats::TextSources sources;
  sources.music_comments.resize(12);
  sources.music_comments[2].lines = {bytes(base::sjis_encode("ゲーム")), bytes("b"), bytes("c")};
  sources.music_comments[6].lines = {bytes("x"), bytes("y")};
  sources.music_comments[11].lines = {bytes("z")};
  PatchTables patch;
  // Keys are read as numbers before the range check: "07" is 7 and "+6" is 6, while -5, 222 and
  // 65536 are reported, not wrapped round. An empty translation is valid and gives spell 6 an
  // empty name.
  patch.spells = json::parse(R"({"5": "Five %%", "+6": "", "07": "Seven", "222": "x", "-5": "x", "65536": "x",
                                 "8": 3})");
  // A spell comment has two slots: a missing line becomes a space, and surplus lines join the
  // second. The bare string for 8 and the numeric owner of 9 produce no entry and are not listed
  // as unmapped.
  patch.spell_comments = json::parse(R"({"7": {"owner": "O", "comment_1": ["one"]}, "8": "plain",
                                         "9": {"owner": 1, "comment_1": ["a", "b", "  c"]}, "300": {}})");
  // Theme numbers start at 1 and table keys at 0: velk_07 becomes music/6, and velk_12 is the last
  // of the 12 tracks, so velk_13 is reported.
  patch.themes = json::parse(R"({"velk_07": "Night Song", "velk_12": "T", "velk_01/b": "v", "velk_0": "x",
                                 "velk_13": "x", "velk_1": 5, "other": "x"})");
  // The first "@" stands for the title line; later ones are dropped without taking a slot. With a
  // translated theme the line is built from the number, padded to two places, and the title. Track
  // 3 has no translated theme and keeps its own first line, decoded from Shift-JIS.
  patch.music_comments = json::parse(R"({"7": ["@", "second", "@"], "12": ["@"], "3": ["@", "a", "@", "b"],
                                         "1": ["x"], "99": "x", "5": 5})");
  ImportNotes notes;
  PackTables tables = convert_patch_tables(patch, sources, notes);
  const TextTable spells = {
      {"spell/5/name", "Five %"}, {"spell/6/name", ""},         {"spell/7/name", "Seven"},
      {"spell/7/owner", "O"},     {"spell/7/comment0", "one"},  {"spell/7/comment1", " "},
      {"spell/9/comment0", "a"},  {"spell/9/comment1", "b c"},
  };
  EXPECT_EQ(tables["spell.json"], spells);
  const TextTable music = {
      {"music/6/title", "Night Song"},  {"music/11/title", "T"},      {"musiccmt/2/0", "ゲーム"},
      {"musiccmt/2/1", "a"},            {"musiccmt/2/2", "b"},        {"musiccmt/6/0", "No. 7  Night Song"},
      {"musiccmt/6/1", "second"},       {"musiccmt/11/0", "No.12  T"},
  };
  EXPECT_EQ(tables["music.json"], music);
  EXPECT_EQ(notes.kinds["unmapped"],
            (std::vector<std::string>{"spells.js -5", "spells.js 222", "spells.js 65536", "spells.js 8",
                                      "spellcomments.js 300", "themes.js velk_0", "themes.js velk_1",
                                      "themes.js velk_13", "musiccmt.js 5: no lines", "musiccmt.js 99"}));
  EXPECT_EQ(notes.kinds["theme-variant"], std::vector<std::string>{"themes.js velk_01/b: skipped"});
  EXPECT_EQ(notes.kinds["padded"], std::vector<std::string>{"spellcomments 7: 1 lines for 2 slots"});
  EXPECT_EQ(notes.kinds["joined"], std::vector<std::string>{"spellcomments 9: 3 lines into 2 slots"});
}

TEST(ConvertPatchTables, BuiltinsByStringDefinition) {
  ImportNotes none;
  // With nothing to convert, each string reference yields one note, so the two counts must agree.
  PackTables empty = convert_patch_tables(PatchTables{}, formats::TextSources{}, none);
  EXPECT_EQ(none.kinds["builtin-missing"].size(), output::text_ref_triples().size());
  EXPECT_TRUE(empty["builtin.json"].empty());

  PatchTables patch;
  // The numbers after the line number list what a hint text serves. For hint 204 the wanted number
  // is 205: "1 204 206" does not list it, "1 205 3" does, and "10 205" belongs to another line.
  patch.string_defs = json::parse(R"({
    "pallen Key Shot": "Shoot",
    "velk Stats Clear Count": "Cleared %6d %6d %6d %6d %6d %6d",
    "velk Spell Practice Highscore Title": "%d high scores",
    "pallen Key Bomb": 7,
    "velk Spell Condition Line 1 204 206": "wrong", "velk Spell Condition Line 1 205 3": "right",
    "velk Spell Condition Line 10 205": "never"
  })");
  ImportNotes notes;
  PackTables tables = convert_patch_tables(patch, formats::TextSources{}, notes);
  TextTable& builtin = tables["builtin.json"];
  EXPECT_EQ(builtin["builtin/" + output::text_key(output::TextRef::make(2, 0))], "Shoot");
  EXPECT_EQ(builtin["builtin/stats.clear"], "Cleared");
  EXPECT_EQ(builtin["builtin/spell.hint.204.0"], "right");  // N = a + 1 = 205
  // A definition that is no string, here the number 7, makes no entry.
  EXPECT_FALSE(builtin.contains("builtin/" + output::text_key(output::TextRef::make(2, 1))));
  const std::string title_key = output::text_key(output::TextRef::make(18));
  // A failed specifier check costs that one string; the other definitions are still converted.
  EXPECT_EQ(notes.kinds["printf"],
            std::vector<std::string>{title_key +
                                     " (velk Spell Practice Highscore Title): specifiers [\"%d\"] ≠ vanilla "
                                     "[\"%s\"]; kept vanilla"});
  const auto& missing = notes.kinds["builtin-missing"];
  EXPECT_EQ(builtin["builtin/spell.hint.205.0"], "wrong");  // the first qualifying key in byte order
  // No definition covers the second line of hint 204, so it must be listed as missing, and the
  // first line, found above, must not.
  EXPECT_NE(std::find(missing.begin(), missing.end(), "spell.hint.204.1 ()"), missing.end());
  EXPECT_EQ(std::find(missing.begin(), missing.end(), "spell.hint.204.0 ()"), missing.end());
}

}  // namespace
}  // namespace velk::sorpatcher::tables_tests
