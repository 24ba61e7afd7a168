// The three texts every imported pack carries besides its tables: its
// description "pack.toml", the credit "ATTRIBUTION.md" and the import report
// "README.import.txt".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velk/sorpatcher/fontchain.hpp"
#include "velk/sorpatcher/records.hpp"

namespace velk::sorpatcher {

// Where an import's texts came from.
struct SourceStamp {
  std::string patch;
  std::string url;
  std::string date;  // "retrieved …" or "files dated up to …"
  std::string revision;
};

// What the font steps found, as the documents report it.
struct FontFindings {
  std::vector<DeclaredFont> declared;
  std::optional<DeclaredFace> face;
  LoadedFonts loaded;
  PackFontChain chain;
  ScriptCoverage scripts;
};

// Quotation marks, backslashes and every control character become spaces.
std::string toml_line_text(std::string_view text);
// Each item in double quotes, joined with ", ".
std::string quoted_list(const std::vector<std::string>& items);
// The written font paths whose font names no open licence, chain order.
std::vector<std::string> personal_font_files(const std::vector<std::string>& font_paths, const FontFindings& fonts);

struct PackDescription {
  std::string code;   // language code
  std::string title;  // the patch's title
  SourceStamp stamp;
  double coverage = 0.0;
  std::vector<std::string> font_paths;  // "fonts/{n}-{name}", chain order
  std::vector<std::string> personal;    // personal_font_files
};
std::string pack_toml_text(const PackDescription& pack);

std::string attribution_fonts_section(const FontFindings& fonts);
// `build_date`: "%Y-%m-%d" in UTC.
std::string attribution_text(const SourceStamp& stamp, std::string_view build_date, std::string_view fonts_section);
std::string font_report_text(const FontFindings& fonts);
std::string render_notes(const ImportNotes& notes);
std::string readme_text(std::string_view coverage_text, std::string_view font_report, std::string_view notes);

}  // namespace velk::sorpatcher
