#include "velk/sorpatcher/documents.hpp"

#include <gtest/gtest.h>

#include "velk/sorpatcher/site.hpp"

namespace velk::sorpatcher {
namespace {

FontInfo info(std::string file, std::string copyright, std::string licence, bool open) {
  FontInfo f;
  f.patch = "sorhub/lang_de";
  f.file = std::move(file);
  f.status = "downloaded";
  f.copyright = std::move(copyright);
  f.licence = std::move(licence);
  f.open = open;
  return f;
}

FontFindings three_fonts() {
  FontFindings f;
  for (const char* file : {"fonts/A.ttf", "B.otf", "C.ttf", "Unused.ttf", "Broken.ttf", "Remote.ttf"}) {
    f.declared.push_back(DeclaredFont{"sorhub/lang_de", file, "downloaded", std::nullopt});
  }
  f.declared.back().status = "declared, not on the server";
  f.face = DeclaredFace{"sorhub/lang_de", "A Sans"};
  f.loaded.fonts = {info("fonts/A.ttf", "(c) A", "OFL", true), info("B.otf", "", "", false),
                    info("C.ttf", "(c) C", "Apache License", true), info("Unused.ttf", "", "", false)};
  f.loaded.problems = {"Broken.ttf: not a parsable font"};
  f.chain.entries = {0, 1, 2};
  f.chain.labels = {"velk.js face, 5 glyphs", "adds 2 glyphs", "adds 1 glyphs"};
  f.scripts.scripts = {{"Arabic", {0, 0, 1}}, {"Cyrillic", {3, 0, 2}}, {"Latin", {5, 20, 0}}};
  f.scripts.no_font = {U'ا', U'ж', U'я'};
  return f;
}

TEST(PackDocuments, PackTomlWithAndWithoutFonts) {
  PackDescription p;
  p.code = "de";
  p.title = "Deutsch \"neu\"\\\nx\r";
  p.stamp = {"lang_de", "https://u/", "retrieved 2026-01-02 03:04 UTC", "0123456789abcdef"};
  p.coverage = 200.0 / 3.0;
  EXPECT_EQ(pack_toml_text(p),
            "# Presentation pack, built by velk sorpatcher-import for personal use. See ATTRIBUTION.md.\n"
            "id = \"lang_de\"\n"
            "class = \"presentation\"\n"
            "language = \"de\"\n"
            "title = \"Deutsch  neu   x \"\n"
            "source = \"sorhub lang_de retrieved 2026-01-02 03:04 UTC 0123456789abcdef\"\n"
            "revision = \"0123456789abcdef\"\n"
            "coverage = 66.7\n"
            "\n[targets]\n"
            "dialogue = \"squeeze\"\nspell = \"squeeze\"\nending = \"squeeze\"\nmusic_room = \"squeeze\"\n"
            "menu_list = \"squeeze\"\nmenu_desc = \"shrink\"\n");

  const FontFindings fonts = three_fonts();
  p.coverage = 100.0;
  p.font_paths = {"fonts/0-A.ttf", "fonts/1-B.otf", "fonts/2-C.ttf"};
  p.personal = personal_font_files(p.font_paths, fonts);
  const std::string toml = pack_toml_text(p);
  EXPECT_NE(toml.find("coverage = 100.0\n"), std::string::npos);
  EXPECT_TRUE(toml.ends_with(
      "menu_desc = \"shrink\"\n\n[fonts]\ntext = \"fonts/0-A.ttf\"\nfallback = [\"fonts/1-B.otf\", \"fonts/2-C.ttf\"]\n"
      "# No open licence named in the font: personal use only, never in a public build.\n"
      "personal = [\"fonts/1-B.otf\"]\n"))
      << toml;
}

TEST(PackDocuments, AttributionAndFontReport) {
  const FontFindings fonts = three_fonts();
  const std::string section = attribution_fonts_section(fonts);
  EXPECT_EQ(section,
            "## Fonts\n\n"
            "The pack's fonts are the translation's own, as declared by the patch (`patch.js` `fonts`, `velk.js` "
            "`font`);\n"
            "they were downloaded by you from the patch server and are not distributed by the velk port.\n\n"
            "- 0 — fonts/A.ttf (`sorhub/lang_de`): (c) A; OFL.\n"
            "- 1 — B.otf (`sorhub/lang_de`): no copyright field; no licence field. **No open licence named in the "
            "font**: usable from your own download only, never bundled into a public build.\n"
            "- 2 — C.ttf (`sorhub/lang_de`): (c) C; Apache License.\n"
            "\nAlso declared by the patch and downloaded into your cache, not used by this pack (no glyph the chain "
            "lacks):\n\n"
            "- Unused.ttf (`sorhub/lang_de`): no copyright field; no licence field. No open licence named in the "
            "font (MyriadPro-Cond, for one, is a commercial Adobe font): personal use from your own download, "
            "never bundled into a public build.\n");
  const std::string attribution = attribution_text({"lang_de", "U", "retrieved D", "unknown"}, "2026-12-16", section);
  EXPECT_TRUE(attribution.starts_with("# Attribution\n\nThe texts and edited images in this pack are translations "
                                      "by **Sorano Patch Center**\n(<" +
                                      std::string(SITE_HOME) + ">) and its contributors."));
  EXPECT_NE(attribution.find("\n- Patch: `lang_de`, U\n- Source date: retrieved D\n- Source revision: `unknown` "
                             "(SHA-256 prefix of the patch's `files.js`, sorpatcher's per-file CRC32 list)\n- Pack "
                             "built: 2026-12-16, by the velk port's sorpatcher importer, for personal use\n"),
            std::string::npos);
  EXPECT_NE(attribution.find("images are by the maker of the original game\n(its author); this is a fan "
                             "translation.\n\n## Fonts\n"),
            std::string::npos);

  EXPECT_EQ(font_report_text(fonts),
            "velk face: A Sans (velk.js of sorhub/lang_de)\n"
            "declared fonts: 6\n"
            "  sorhub/lang_de fonts/A.ttf : downloaded | chain #0: velk.js face, 5 glyphs | (c) A | OFL\n"
            "  sorhub/lang_de B.otf : downloaded | chain #1: adds 2 glyphs |  | no licence field | no open licence "
            "named in the font\n"
            "  sorhub/lang_de C.ttf : downloaded | chain #2: adds 1 glyphs | (c) C | Apache License\n"
            "  sorhub/lang_de Unused.ttf : downloaded |  | no licence field | no open licence named in the font\n"
            "  sorhub/lang_de Broken.ttf : downloaded\n"
            "  sorhub/lang_de Remote.ttf : declared, not on the server\n"
            "  Broken.ttf: not a parsable font\n"
            "scripts (characters: pack fonts / system font only / no font):\n"
            "  Arabic        0 /    0 /    1  (right-to-left: not laid out, out of scope)\n"
            "  Cyrillic      3 /    0 /    2  (lacks a font)\n"
            "  Latin         5 /   20 /    0\n"
            "  no font: \xD8\xA7жя\n");

  FontFindings none;
  EXPECT_TRUE(font_report_text(none).starts_with("velk face: none declared (velk.js)\ndeclared fonts: 0\n"));
  EXPECT_NE(attribution_fonts_section(none).find("- none: the system font is used.\n"), std::string::npos);
}

TEST(PackDocuments, NotesAndReadme) {
  ImportNotes notes;
  add_note(notes, "padded", "b");
  add_note(notes, "image", "a");
  add_note(notes, "padded", "c");
  EXPECT_EQ(render_notes(notes), "image: 1\n  a\npadded: 2\n  b\n  c\n");
  EXPECT_EQ(render_notes(ImportNotes{}), "");
  EXPECT_EQ(readme_text("  all …\n", "velk face: x\n", "image: 1\n  a\n"),
            "coverage of the vanilla slots:\n  all …\n\nvelk face: x\n\nimage: 1\n  a\n");
}

}  // namespace
}  // namespace velk::sorpatcher
