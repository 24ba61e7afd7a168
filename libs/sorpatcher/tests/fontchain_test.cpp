#include "velk/sorpatcher/fontchain.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include "velk/base/file.hpp"
#include "velk/testing/font_writer.hpp"

namespace velk::sorpatcher {
namespace {

namespace fs = std::filesystem;
using testing::TestFont;

TestFont font_of(std::vector<char32_t> chars, std::vector<TestFont::Name> names) {
  std::vector<std::pair<char32_t, std::uint16_t>> advances;
  for (char32_t c : chars) advances.push_back({c, 500});
  TestFont f = TestFont::boxes(1000, advances);
  f.names = std::move(names);
  return f;
}

class FontDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("velk-fontchain-{}-{}", getpid(), counter_++);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  DeclaredFont put(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / file;
    EXPECT_TRUE(base::write_file_synced(p, bytes));
    return DeclaredFont{"sorhub/lang_x", file, "downloaded", p};
  }
  fs::path dir_;
  static inline int counter_ = 0;
};

const std::vector<char32_t> CYRILLIC = {U'д', U'ж', U'я'};

TEST_F(FontDir, LoadsNamesAndLicencesAndReportsBadFiles) {
  std::vector<DeclaredFont> declared = {
      put("ofl.ttf", testing::write_truetype(font_of(
                         CYRILLIC, {{1, u"Foo"}, {16, u"Foo"}, {4, u"Foo Regular"}, {0, u"(c)  2020\nSomeone"},
                                    {13, u"This Font Software is licensed under the SIL Open Font License"},
                                    {14, u"https://example.invalid/ofl"}}))),
      put("closed.ttf", testing::write_truetype(font_of(CYRILLIC, {{0, u"All rights reserved."}}))),
      put("gpl.ttf", testing::write_truetype(font_of(CYRILLIC, {{13, u"GPL with Font Exception"}}))),
      put("bare.ttf", testing::write_truetype(font_of(CYRILLIC, {}))),
      put("junk.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}),
      DeclaredFont{"sorhub/lang_x", "gone.ttf", "downloaded", dir_ / "gone.ttf"},
      DeclaredFont{"sorhub/lang_x", "remote.ttf", "declared, not on the server", std::nullopt},
      put("pair.ttc", testing::write_truetype_collection(
                          {font_of({U'a'}, {{1, u"First"}}), font_of({U'b'}, {{1, u"Second"}})})),
  };
  LoadedFonts loaded = load_declared_fonts(declared);
  EXPECT_EQ(loaded.problems, (std::vector<std::string>{"junk.ttf: not a parsable font", "gone.ttf: unreadable"}));
  ASSERT_EQ(loaded.fonts.size(), 5u);
  const FontInfo& ofl = loaded.fonts[0];
  EXPECT_EQ(ofl.names, (std::vector<std::string>{"Foo", "Foo Regular"}));  // the repeat is dropped
  EXPECT_EQ(ofl.copyright, "(c) 2020 Someone");
  EXPECT_EQ(ofl.licence,
            "This Font Software is licensed under the SIL Open Font License https://example.invalid/ofl");
  EXPECT_TRUE(ofl.open);
  EXPECT_FALSE(loaded.fonts[1].open);
  EXPECT_TRUE(loaded.fonts[2].open);
  EXPECT_EQ(loaded.fonts[3].copyright, "");
  EXPECT_EQ(loaded.fonts[3].licence, "");
  EXPECT_FALSE(loaded.fonts[3].open);
  const FontInfo& pair = loaded.fonts[4];
  EXPECT_EQ(pair.names, std::vector<std::string>{"First"});
  EXPECT_NE(pair.face->glyph_index(U'a'), 0u);
  EXPECT_EQ(pair.face->glyph_index(U'b'), 0u);
}

TEST_F(FontDir, ChainTakesEachCharacterFromTheFirstFontWithTheFaceFirst) {
  std::vector<DeclaredFont> declared = {
      put("a.ttf", testing::write_truetype(font_of(CYRILLIC, {{1, u"Alpha"}}))),
      put("b.ttf", testing::write_truetype(font_of(CYRILLIC, {{1, u"Beta"}}))),
      put("c.ttf", testing::write_truetype(font_of({U'x', U'й'}, {{1, u"Other"}, {16, u"FOO-Sans"}}))),
      put("d.ttf", testing::write_truetype(font_of({U'q'}, {{1, u"Quiet"}}))),
  };
  const LoadedFonts loaded = load_declared_fonts(declared);
  ASSERT_EQ(loaded.fonts.size(), 4u);
  const std::set<char32_t> needed = {U'x', U'д', U'ж', U'я', U'й', U'中'};

  const PackFontChain plain = build_pack_chain(loaded.fonts, std::nullopt, needed);
  EXPECT_EQ(plain.entries, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(plain.labels, (std::vector<std::string>{"adds 3 glyphs", "adds 2 glyphs"}));
  EXPECT_EQ(unused_fonts(plain.entries, loaded.fonts), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(plain.owner.at(U'д'), 0u);
  EXPECT_EQ(plain.owner.at(U'x'), 1u);
  EXPECT_FALSE(plain.owner.at(U'中'));

  const PackFontChain faced = build_pack_chain(loaded.fonts, DeclaredFace{"sorhub/lang_x", "Foo Sans"}, needed);
  EXPECT_EQ(faced.entries, (std::vector<std::size_t>{2, 0}));
  EXPECT_EQ(faced.labels, (std::vector<std::string>{"velk.js face, 2 glyphs", "adds 3 glyphs"}));

  const PackFontChain empty_face = build_pack_chain(loaded.fonts, DeclaredFace{"p", "quiet"}, needed);
  EXPECT_EQ(empty_face.entries, (std::vector<std::size_t>{3, 0, 2}));
  EXPECT_EQ(empty_face.labels[0], "velk.js face, 0 glyphs");

  const PackFontChain no_match = build_pack_chain(loaded.fonts, DeclaredFace{"p", "Nothing"}, needed);
  EXPECT_EQ(no_match.labels, plain.labels);

  const ScriptCoverage cov = script_coverage(needed, plain, [](char32_t c) { return c == U'中'; });
  EXPECT_EQ(cov.scripts.at("Cyrillic"), (ScriptCount{4, 0, 0}));
  EXPECT_EQ(cov.scripts.at("Han"), (ScriptCount{0, 1, 0}));
  const ScriptCoverage bare = script_coverage(needed, plain, {});
  EXPECT_EQ(bare.no_font, std::vector<char32_t>{U'中'});
}

TEST(FontText, NeededCharsOneLineNamesAndScripts) {
  PackTables tables;
  tables["a"] = {{"k", "a b\tc\u00A0d\u3000e\u3001"}};
  tables["b"] = {{"ignored key", "a\x7F"}};
  EXPECT_EQ(needed_chars(tables), (std::set<char32_t>{U'a', U'b', U'c', U'd', U'e', U'\u3001'}));

  EXPECT_EQ(one_line("  two\n\nlines  and  spaces "), "two lines and spaces");
  EXPECT_EQ(one_line(std::string(200, 'x')), std::string(160, 'x') + "…");
  EXPECT_EQ(one_line(std::string(160, 'x')), std::string(160, 'x'));

  EXPECT_EQ(normalize_name("FOO-Sans"), "foosans");
  EXPECT_EQ(normalize_name("Über 2"), "über2");
  EXPECT_EQ(normalize_name("İ"), "i\u0307");  // full lower case: two characters

  const std::vector<std::pair<char32_t, std::string_view>> scripts = {
      {U'A', "Latin"},    {U'7', "Latin"},       {U'\u0250', "Other"}, {U'\u0600', "Arabic"}, {U'д', "Cyrillic"},
      {U'\u3001', "Common"}, {U'か', "Kana"},    {U'中', "Han"},       {U'한', "Hangul"},      {U'\U0001F600', "Other"},
  };
  for (auto [c, name] : scripts) EXPECT_EQ(script_of(c), name) << static_cast<std::uint32_t>(c);
}

TEST(NameStrings, WalksTheTableWithItsStopRule) {
  // Header, four records, then the string storage.
  std::vector<std::uint8_t> t = {0, 0, 0, 5, 0, 6 + 5 * 12};
  auto record = [&](std::uint16_t platform, std::uint16_t encoding, std::uint16_t id, std::uint16_t len,
                    std::uint16_t off) {
    for (std::uint16_t v : {platform, encoding, std::uint16_t(0), id, len, off}) {
      t.push_back(static_cast<std::uint8_t>(v >> 8));
      t.push_back(static_cast<std::uint8_t>(v));
    }
  };
  record(3, 1, 1, 4, 0);   // "Hi"
  record(1, 0, 1, 2, 4);   // Macintosh: not Unicode
  record(0, 3, 1, 4, 8);   // "\U0001F600" as a surrogate pair
  record(3, 1, 1, 40, 0);  // past the storage: the walk stops here
  record(3, 1, 1, 4, 0);
  for (int b : {0, 0x48, 0, 0x69, 0x4D, 0x61, 0, 0, 0xD8, 0x3D, 0xDE, 0x00}) t.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(name_strings(t, 1), (std::vector<std::string>{"Hi", "\U0001F600"}));
  t[6 + 12] = 0;
  t[6 + 12 + 1] = 5;  // platform 5 stops the walk at the second record
  EXPECT_EQ(name_strings(t, 1), std::vector<std::string>{"Hi"});
  EXPECT_TRUE(name_strings(std::vector<std::uint8_t>{0, 0, 0, 9}, 1).empty());
}

}  // namespace
}  // namespace velk::sorpatcher
