// Reading a presentation pack's tree: what each kind of file becomes, the
// warnings for what is left out, and the refusals.
#include <gtest/gtest.h>

#include <map>

#include "packs/packs.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Sorting makes the results follow path order and not the order written in a case. text/b.json is
// listed before text/a.json, for example, yet it is read after it, so its "k" wins. The sort
// compares bytes, which puts upper-case names before lower-case ones.
std::vector<PackFileEntry> entries_of(const Files& files) {
  std::vector<PackFileEntry> out;
  for (const auto& [p, text] : files) out.push_back({p, std::vector<std::uint8_t>(text.begin(), text.end())});
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return out;
}

std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Copies into an ordered map of plain strings that can be compared with the expected one. Each
// value is dereferenced, so none may be null.
std::map<std::string, std::string> keys_of(const std::unordered_map<std::string, formats::SharedBytes>& m) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : m) out[k] = text_of(*v);
  return out;
}

// A part that a case does not name stays empty and is still compared, so an unexpected text,
// image, font or warning fails the case. The designated initializers must follow the order of
// these fields.
struct Expect {
  std::map<std::string, std::string> texts = {};
  std::map<std::string, std::string> by_path = {};
  std::map<std::string, std::string> by_name = {};
  std::vector<std::string> fonts = {};  // file contents
  // Compared as a list, so the order counts as well as the wording.
  std::vector<std::string> warnings = {};
};

TEST(ReadPackDir, EachFileByItsKind) {
  // Each case is a small tree and the whole result expected from it. Warnings do not all spell a
  // path alike: bgm/Th.MID is reported in lower case, while text/Notes.txt keeps its stored
  // spelling.
  const struct Case {
    const char* name;
    Files files;
    Expect expect;
  } cases[] = {
      {"a description alone", {{"pack.toml", "title = \"x\"\n"}}, {}},
      {"an upper-case description; a deeper one is a logic key",
       {{"Pack.TOML", ""}, {"sub/pack.toml", ""}},
       {.warnings = {"sub/pack.toml: logic key, rejected (presentation packs never change logic)"}}},
      {"documents are skipped, other spellings are not",
       {{"pack.toml", ""}, {"LICENSE.txt", ""}, {"readme.md", ""}, {"Attribution.md", ""}, {"fonts/COPYING", ""},
        {"licence.txt", ""}},
       {.warnings = {"licence.txt: logic key, rejected (presentation packs never change logic)"}}},
      {"string members become texts, a later table wins",
       {{"pack.toml", ""},
        {"text/en.json", R"({"a": "x", "b": 1, "c": {"d": "e"}, "a2": "y", "a2": "z"})"},
        {"text/b.json", R"( {"k": "from b"} )"},
        {"text/a.json", "\t{\"k\": \"from a\", \"only\": \"a\"}\r\n"}},
       {.texts = {{"a", "x"}, {"a2", "z"}, {"k", "from b"}, {"only", "a"}},
        .warnings = {"text/en.json: b: not a string", "text/en.json: c: not a string"}}},
      {"a repeated member keeps its last value whatever the earlier one was",
       {{"pack.toml", ""},
        {"text/en.json", R"({"n": 1, "n": "one", "s": "two", "s": [2], "o": {"x": "y"}, "o": "three"})"}},
       {.texts = {{"n", "one"}, {"o", "three"}}, .warnings = {"text/en.json: s: not a string"}}},
      {"other text files are ignored, named as stored",
       {{"pack.toml", ""}, {"text/Notes.txt", "x"}},
       {.warnings = {"text/Notes.txt: not a .json text table, ignored"}}},
      {"images by path and by name; other kinds refused",
       {{"pack.toml", ""},
        {"images/data/Front/Logo.PNG", "1"},
        {"images/front/logo.png", "0"},
        {"Logo.png", "2"},
        {"title/back.jpg", "3"},
        {"logo.jpeg", "4"},
        {"se/hit.wav", "5"},
        {"bgm/Th.MID", "6"},
        {"data.json", "{}"},
        {"script", "x"}},
       {.by_path = {{"front/logo.png", "0"}},
        .by_name = {{"logo.png", "2"}, {"back.jpg", "3"}},
        .warnings = {"bgm/th.mid: not a texture, ignored",
                     "data.json: logic key, rejected (presentation packs never change logic)",
                     "logo.jpeg: logic key, rejected (presentation packs never change logic)",
                     "script: logic key, rejected (presentation packs never change logic)",
                     "se/hit.wav: not a texture, ignored"}}},
      {"backslashes count as slashes",
       {{"pack.toml", ""}, {"images\\ui\\a.png", "1"}, {"text\\t.json", R"({"k": "v"})"}},
       {.texts = {{"k", "v"}}, .by_path = {{"ui/a.png", "1"}}}},
      {"fit modes: unknown sites and modes are left out",
       {{"pack.toml", "[targets]\nmenu_desc = \"shrink\"\ndialog = \"wrap\"\nspell = 3\nending = \"Wrap\"\n"}},
       {.warnings = {"[targets] dialog = \"wrap\": unknown site or mode", "[targets] ending = \"Wrap\": unknown site or mode",
                     "[targets] spell = 3: unknown site or mode"}}},
      {"a named font is found in any case, then the fallbacks",
       {{"pack.toml", "[fonts]\ntext = \"fonts/A.ttf\"\nfallback = [\"fonts/c.ttc\", 5, \"fonts/none.otf\"]\n"},
        {"fonts/a.ttf", "A"}, {"fonts/b.otf", "B"}, {"fonts/c.ttc", "C"}, {"fonts/x.txt", ""}},
       {.fonts = {"A", "C"},
        .warnings = {"fonts/x.txt: not a font file, ignored", "[fonts] fonts/none.otf: no such file"}}},
      {"a missing named font: no fall-back to the first file",
       {{"pack.toml", "[fonts]\ntext = \"fonts/gone.ttf\"\n"}, {"fonts/a.ttf", "A"}, {"fonts/b.ttf", "B"}},
       {.warnings = {"[fonts] fonts/gone.ttf: no such file"}}},
      {"no names: the first font file in path order",
       {{"pack.toml", ""}, {"fonts/b.otf", "B"}, {"fonts/a.ttf", "A"}},
       {.fonts = {"A"}}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to the failures inside the loop, which would otherwise all point at the
    // same lines.
    SCOPED_TRACE(c.name);
    // No case sets an id, so the name passed here must come back as the id of each pack.
    auto pack = read_pack_dir(entries_of(c.files), "the_stem");
    ASSERT_TRUE(pack) << pack.error().chain();
    std::map<std::string, std::string> texts(pack->texts.begin(), pack->texts.end());
    // For a repeated member only the last value counts. "n" is 1 and then "one", which gives a
    // text and no warning; "s" is "two" and then a list, which gives a warning and no text.
    EXPECT_EQ(texts, c.expect.texts);
    // Stops here if there is no image set, because the next lines dereference it.
    ASSERT_TRUE(pack->images);
    // Files under images/ are keyed by path, in lower case and without "images/" or a "data/"
    // after it. images/data/Front/Logo.PNG and images/front/logo.png thus share the key
    // front/logo.png, and the one later in path order supplies the contents, "0".
    EXPECT_EQ(keys_of(pack->images->by_path), c.expect.by_path);
    // Pictures outside images/ are keyed by file name alone, so title/back.jpg is found as
    // back.jpg.
    EXPECT_EQ(keys_of(pack->images->by_name), c.expect.by_name);
    std::vector<std::string> fonts;
    for (const auto& f : pack->fonts) fonts.push_back(text_of(f));
    // The named font comes first and the fallbacks follow in their listed order. The entry 5 is
    // skipped without a warning, and fonts/b.otf is left out because a description that names
    // fonts turns off the choice of the first file.
    EXPECT_EQ(fonts, c.expect.fonts);
    // The [targets] warnings come in key order, not in the order of the file: dialog, ending,
    // spell.
    EXPECT_EQ(pack->warnings, c.expect.warnings);
    EXPECT_EQ(pack->id, "the_stem");
  }
}

TEST(ReadPackDir, FitModesIdAndLanguage) {
  // A class that is not a string does not refuse the pack, unlike the text "logic" in
  // RefusedPacks.
  auto pack = read_pack_dir(entries_of({{"pack.toml", "id = \"lang_en\"\nlanguage = \"en\"\nclass = 5\n"
                                                      "[targets]\nmenu_desc = \"shrink\"\ndialogue = \"wrap\"\n"}}),
                            "stem");
  ASSERT_TRUE(pack) << pack.error().chain();
  EXPECT_EQ(pack->id, "lang_en");
  EXPECT_EQ(pack->language, "en");
  const std::map<formats::PackTarget, formats::FitMode> want = {{formats::PackTarget::Dialogue, formats::FitMode::Wrap},
                                                                 {formats::PackTarget::MenuDesc, formats::FitMode::Shrink}};
  EXPECT_EQ(pack->targets, want);

  // Values of another type count as missing.
  pack = read_pack_dir(entries_of({{"pack.toml", "id = 3\nlanguage = [\"en\"]\n"}}), "stem");
  ASSERT_TRUE(pack);
  // The number is not converted to text; the name passed in is used as if the description had no
  // id.
  EXPECT_EQ(pack->id, "stem");
  EXPECT_EQ(pack->language, "");
}

TEST(ReadPackDir, BrokenTablesAreLeftOutWithTheReadersPosition) {
  auto pack = read_pack_dir(entries_of({{"pack.toml", ""},
                                        {"text/1.json", "{\"a\": \"x\",\n \"b\": }"},
                                        {"text/2.json", "{\"c\": \"y\"} x"},
                                        {"text/3.json", "[\"a\"]"},
                                        {"text/4.json", "\xEF\xBB\xBF{\"d\": \"z\"}"},
                                        {"text/5.json", "{\"e\": \"ok\"}"}}),
                            "p");
  ASSERT_TRUE(pack);
  // A table is taken whole or not at all: "a" in text/1.json stands before the error and is still
  // left out. A broken table does not stop the ones after it.
  EXPECT_EQ(pack->texts.size(), 1u);
  EXPECT_EQ(pack->texts.at("e"), "ok");
  // The entries are sorted by path, so warnings 0 to 3 belong to tables 1 to 4.
  ASSERT_EQ(pack->warnings.size(), 4u);
  EXPECT_TRUE(pack->warnings[0].starts_with("text/1.json: ")) << pack->warnings[0];
  // Columns count from 1. In the second line, a space, "b", a colon and a space fill columns 1 to
  // 6, so the brace found in place of a value is at 7.
  EXPECT_NE(pack->warnings[0].find("line 2, column 7"), std::string::npos) << pack->warnings[0];
  // The object itself is complete and ends at column 10; the error is the x after it, at column
  // 12.
  EXPECT_NE(pack->warnings[1].find("line 1, column 12"), std::string::npos) << pack->warnings[1];
  EXPECT_EQ(pack->warnings[2], "text/3.json: the top level is not an object");
  // The three bytes before the brace are a UTF-8 byte order mark, which the reader does not skip.
  EXPECT_TRUE(pack->warnings[3].starts_with("text/4.json: ")) << pack->warnings[3];
}

TEST(ReadPackDir, RefusedPacks) {
  // The refusals are, in order: no description at all, a class other than presentation, a byte
  // that cannot occur in UTF-8, and a key without a value.
  const struct {
    Files files;
    const char* error_start;
  } cases[] = {
      {{{"text/a.json", "{}"}}, "no pack.toml"},
      {{{"pack.toml", "class = \"logic\"\n"}}, "class = \"logic\": only presentation packs are mounted"},
      {{{"pack.toml", "id = \"\xFF\"\n"}}, "pack.toml: not valid UTF-8"},
      {{{"pack.toml", "id = \n"}}, "pack.toml: "},
  };
  for (const auto& c : cases) {
    auto pack = read_pack_dir(entries_of(c.files), "p");
    ASSERT_FALSE(pack) << c.error_start;
    // Only the start is compared, so the parser's own words after "pack.toml: " may vary.
    EXPECT_TRUE(pack.error().chain().starts_with(c.error_start)) << pack.error().chain();
  }
}

}  // namespace
}  // namespace velk
