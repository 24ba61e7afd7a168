// The pack's description, attribution and import report.
#include "velk/sorpatcher/documents.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velk/base/text.hpp"
#include "velk/sorpatcher/site.hpp"

namespace velk::sorpatcher {

// Builds the texts that accompany a pack: its TOML description, the attribution, the font report,
// the import notes and the readme. The functions keep no state and write no files; they turn
// finished findings into strings. Two results feed later calls: personal_font_files supplies a
// list of the kind pack_toml_text prints, and the section from attribution_fonts_section goes into
// attribution_text. Font data is linked by index, since chain entries are positions in the loaded
// font list. toml_line_text itself keeps a value inside one quoted TOML string by turning quotes,
// backslashes and control bytes into spaces.
std::string toml_line_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

// An empty list gives an empty string, so array_line then writes a valid empty array, key = [].
std::string quoted_list(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("\"{}\"", items[i]);
  }
  return out;
}

// Pairs path n with chain entry n, so font_paths must be in chain order. With entries {2, 0}, the
// first path belongs to loaded font 2 and the second to loaded font 0. The loop ends at the
// shorter list, and the paths of fonts not marked open are returned.
std::vector<std::string> personal_font_files(const std::vector<std::string>& font_paths, const FontFindings& fonts) {
  std::vector<std::string> out;
  for (std::size_t n = 0; n < font_paths.size() && n < fonts.chain.entries.size(); ++n) {
    if (!fonts.loaded.fonts[fonts.chain.entries[n]].open) out.push_back(font_paths[n]);
  }
  return out;
}

namespace {

std::string key_line(std::string_view key, std::string_view value) {
  return fmt::format("{} = \"{}\"\n", key, toml_line_text(value));
}
std::string array_line(std::string_view key, const std::vector<std::string>& items) {
  return fmt::format("{} = [{}]\n", key, quoted_list(items));
}
std::string or_text(const std::string& s, std::string_view fallback) { return s.empty() ? std::string(fallback) : s; }

}  // namespace

std::string pack_toml_text(const PackDescription& p) {
  std::string out = "# Presentation pack, built by velk sorpatcher-import for personal use. See ATTRIBUTION.md.\n";
  out += key_line("id", "lang_" + p.code);
  out += key_line("class", "presentation");
  out += key_line("language", p.code);
  out += key_line("title", p.title);
  out += key_line("source", fmt::format("sorhub {} {} {}", p.stamp.patch, p.stamp.date, p.stamp.revision));
  out += key_line("revision", p.stamp.revision);
  out += fmt::format("coverage = {:.1f}\n", p.coverage);
  // In TOML, keys after a table header belong to that table, so the top-level keys have to be
  // written before this line.
  out += "\n[targets]\n";
  for (std::string_view t : {"dialogue", "spell", "ending", "music_room", "menu_list"}) out += key_line(t, "squeeze");
  out += key_line("menu_desc", "shrink");
  // Without fonts the whole table is left out, which also keeps front() and begin() + 1 valid
  // below. The first path becomes the text font and the rest, possibly none, the fallback list in
  // the same order.
  if (!p.font_paths.empty()) {
    out += "\n[fonts]\n";
    out += key_line("text", p.font_paths.front());
    out += array_line("fallback", std::vector<std::string>(p.font_paths.begin() + 1, p.font_paths.end()));
    out += "# No open licence named in the font: personal use only, never in a public build.\n";
    out += array_line("personal", p.personal);
  }
  return out;
}

std::string attribution_fonts_section(const FontFindings& f) {
  std::string out =
      "## Fonts\n\nThe pack's fonts are the translation's own, as declared by the patch (`patch.js` `fonts`, "
      "`velk.js` `font`);\nthey were downloaded by you from the patch server and are not distributed by the velk "
      "port.\n\n";
  // The number in each bullet is the position in the chain, the same one font_report_text prints
  // after "chain #", not the index in the loaded list.
  for (std::size_t n = 0; n < f.chain.entries.size(); ++n) {
    const FontInfo& font = f.loaded.fonts[f.chain.entries[n]];
    out += fmt::format("- {} — {} (`{}`): {}; {}.{}\n", n, font.file, font.patch,
                       or_text(font.copyright, "no copyright field"), or_text(font.licence, "no licence field"),
                       font.open ? ""
                                 : " **No open licence named in the font**: usable from your own download only, "
                                   "never bundled into a public build.");
  }
  if (f.chain.entries.empty()) out += "- none: the system font is used.\n";
  // Fonts that loaded but won no place in the chain are listed apart, so their terms are still on
  // record although the pack does not use them.
  const auto unused = unused_fonts(f.chain.entries, f.loaded.fonts);
  if (!unused.empty()) {
    out += "\nAlso declared by the patch and downloaded into your cache, not used by this pack (no glyph the chain "
           "lacks):\n\n";
    for (std::size_t i : unused) {
      const FontInfo& font = f.loaded.fonts[i];
      out += fmt::format("- {} (`{}`): {}; {}.{}\n", font.file, font.patch,
                         or_text(font.copyright, "no copyright field"), or_text(font.licence, "no licence field"),
                         font.open ? ""
                                   : " No open licence named in the font (MyriadPro-Cond, for one, is a commercial "
                                     "Adobe font): personal use from your own download, never bundled into a public "
                                     "build.");
    }
  }
  return out;
}

// The fonts section is appended unchanged at the end, so it must bring its own heading and final
// newline, as attribution_fonts_section does.
std::string attribution_text(const SourceStamp& stamp, std::string_view build_date, std::string_view fonts_section) {
  std::string out = "# Attribution\n\n";
  out += "The texts and edited images in this pack are translations by **Sorano Patch Center**\n";
  out += fmt::format(
      "(<{}>) and its contributors. The contributors of each text are listed in the history of\n", SITE_HOME);
  out += fmt::format("its wiki page under <{}/wiki/Velk> and of the wiki's shared string definition pages.\n\n",
                     SITE_HOME);
  out += fmt::format("- Patch: `{}`, {}\n", stamp.patch, stamp.url);
  out += fmt::format("- Source date: {}\n", stamp.date);
  out += fmt::format(
      "- Source revision: `{}` (SHA-256 prefix of the patch's `files.js`, sorpatcher's per-file CRC32 list)\n",
      stamp.revision);
  out += fmt::format("- Pack built: {}, by the velk port's sorpatcher importer, for personal use\n", build_date);
  out += fmt::format("- Licence: {}, <{}>\n\n", TRANSLATION_LICENCE, TRANSLATION_LICENCE_URL);
  // This account of the changes is fixed text, not derived from the tables, so it has to be edited
  // by hand whenever the conversion rules change.
  out += "Changes made: converted from sorpatcher patch files into flat JSON tables keyed by the port's text keys; "
         "sorpatcher\n";
  out += "layout markup flattened; lines refitted to the original line slots (extra lines joined into the last "
         "slot,\n";
  out += "missing lines blanked); `%%` unescaped outside printf formats; printf formats whose conversions differ "
         "from\n";
  out += "the original left out (the original is shown there). Untranslated slots show the original Japanese "
         "text.\n";
  out += fmt::format("This adaptation is under the same licence. The underlying game text and images are by {}\n",
                     GAME_MAKER);
  out += fmt::format("({}); this is a fan translation.\n\n", GAME_AUTHOR);
  out += fonts_section;
  return out;
}

// Reports on the declared fonts rather than the loaded ones, so a font that was never loaded still
// gets a line with its status.
std::string font_report_text(const FontFindings& f) {
  std::string out;
  if (f.face) {
    out += fmt::format("velk face: {} (velk.js of {})\n", f.face->face, f.face->patch);
  } else {
    out += "velk face: none declared (velk.js)\n";
  }
  out += fmt::format("declared fonts: {}\n", f.declared.size());
  for (const DeclaredFont& d : f.declared) {
    std::string chain_part, font_part;
    // Loading skips some fonts, so positions in the declared and loaded lists can differ. Patch
    // and file name together identify a font, as two patches may use the same file name.
    auto rec = std::find_if(f.loaded.fonts.begin(), f.loaded.fonts.end(),
                            [&](const FontInfo& i) { return i.patch == d.patch && i.file == d.file; });
    if (rec != f.loaded.fonts.end()) {
      const auto pos = static_cast<std::size_t>(rec - f.loaded.fonts.begin());
      // Chain entries hold loaded-list indices, so the record is first turned into its index. The
      // place where that index is found is the chain position, which also selects the label: with
      // entries {2, 0}, loaded font 0 is chain #1.
      auto at = std::find(f.chain.entries.begin(), f.chain.entries.end(), pos);
      if (at != f.chain.entries.end()) {
        const auto n = static_cast<std::size_t>(at - f.chain.entries.begin());
        chain_part = fmt::format(" | chain #{}: {}", n, f.chain.labels[n]);
      }
      font_part = fmt::format(" | {} | {}{}", rec->copyright, or_text(rec->licence, "no licence field"),
                              rec->open ? "" : " | no open licence named in the font");
    }
    out += fmt::format("  {} {} : {}{}{}\n", d.patch, d.file, d.status, chain_part, font_part);
  }
  for (const std::string& p : f.loaded.problems) out += fmt::format("  {}\n", p);
  out += "scripts (characters: pack fonts / system font only / no font):\n";
  for (const auto& [name, c] : f.scripts.scripts) {
    std::string note;
    // The right-to-left note takes precedence, so these two scripts never get the "lacks a font"
    // note even when characters are without a font.
    if (name == "Arabic" || name == "Hebrew") {
      note = "  (right-to-left: not laid out, out of scope)";
    } else if (c.none != 0) {
      note = "  (lacks a font)";
    }
    out += fmt::format("  {:<10} {:>4} / {:>4} / {:>4}{}\n", name, c.pack, c.system, c.none, note);
  }
  if (!f.scripts.no_font.empty()) {
    std::string chars;
    for (char32_t c : f.scripts.no_font) base::utf8_append(chars, c);
    out += fmt::format("  no font: {}\n", chars);
  }
  return out;
}

// Each kind starts with its message count, followed by its messages indented beneath it.
std::string render_notes(const ImportNotes& notes) {
  std::string out;
  for (const auto& [kind, messages] : notes.kinds) {
    out += fmt::format("{}: {}\n", kind, messages.size());
    for (const std::string& m : messages) out += fmt::format("  {}\n", m);
  }
  return out;
}

// The parts are expected to end in a newline of their own, as the texts of slot_coverage and
// font_report_text do; the newline added after each of the first two then makes a blank line.
std::string readme_text(std::string_view coverage_text, std::string_view font_report, std::string_view notes) {
  return fmt::format("coverage of the vanilla slots:\n{}\n{}\n{}", coverage_text, font_report, notes);
}

}  // namespace velk::sorpatcher
