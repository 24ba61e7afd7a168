// The pack's font chain: which of the patch's declared fonts the pack carries
// and in which order, which font draws which character, how well each
// writing system is covered, and what each font says of its licence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/sorpatcher/records.hpp"
#include "velk/sorpatcher/tables.hpp"

namespace velk::sorpatcher {

// A font file is read only up to this size.
inline constexpr std::uint64_t FONT_SIZE_LIMIT = std::uint64_t(64) << 20;
// A one-line text keeps this many characters before its ellipsis.
inline constexpr std::size_t ONE_LINE_LIMIT = 160;

// The first face of a font file, parsed; tells which glyph a character maps to.
class ParsedFont {
 public:
  virtual ~ParsedFont() = default;
  virtual std::uint32_t glyph_index(char32_t c) const = 0;
};

struct FontInfo {
  std::string patch;
  std::string file;
  std::filesystem::path path;
  std::string status;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::vector<std::string> names;  // families, typographic families, full names
  std::string copyright;
  std::string licence;
  bool open = false;
  std::shared_ptr<const ParsedFont> face;
};

struct LoadedFonts {
  std::vector<FontInfo> fonts;
  std::vector<std::string> problems;  // "{file}: unreadable", "{file}: not a parsable font"
};

// Reads and parses the declared fonts that were downloaded, in their order.
LoadedFonts load_declared_fonts(std::span<const DeclaredFont> fonts);

// The Unicode texts of a naming table ('name') with the ID, in table order.
// The walk stops at a platform above 4 or a text outside the table.
std::vector<std::string> name_strings(std::span<const std::uint8_t> name_table, std::uint16_t name_id);

// Split at white space, rejoined with single spaces, at most ONE_LINE_LIMIT
// characters and then "…".
std::string one_line(std::string_view text);
// The letters and digits only, in full Unicode lower case.
std::string normalize_name(std::string_view text);

// The distinct characters of every text of the tables, ascending, without
// control characters, spaces and the other white space.
std::set<char32_t> needed_chars(const PackTables& tables);

struct PackFontChain {
  std::vector<std::size_t> entries;  // positions in the FontInfo list, chain order
  std::vector<std::string> labels;   // one per entry
  std::map<char32_t, std::optional<std::size_t>> owner;  // needed character → chain position
};

PackFontChain build_pack_chain(const std::vector<FontInfo>& fonts, const std::optional<DeclaredFace>& face,
                               const std::set<char32_t>& needed);
// The characters without an owner yet that the font has a glyph for.
std::vector<char32_t> covered_chars(const std::map<char32_t, std::optional<std::size_t>>& owner,
                                    const ParsedFont& font);
// The fonts not in the chain, in list order.
std::vector<std::size_t> unused_fonts(const std::vector<std::size_t>& entries, const std::vector<FontInfo>& fonts);

std::string_view script_of(char32_t c);

struct ScriptCount {
  std::uint64_t pack = 0;    // drawn by a chain font
  std::uint64_t system = 0;  // only the system dialogue font has it
  std::uint64_t none = 0;
  bool operator==(const ScriptCount&) const = default;
};
struct ScriptCoverage {
  std::map<std::string, ScriptCount> scripts;
  std::vector<char32_t> no_font;  // ascending
};

// `system_has`: whether the system dialogue font has a glyph; empty when the
// system has no dialogue font.
ScriptCoverage script_coverage(const std::set<char32_t>& needed, const PackFontChain& chain,
                               const std::function<bool(char32_t)>& system_has);

}  // namespace velk::sorpatcher
