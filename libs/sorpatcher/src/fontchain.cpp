// Font loading (FreeType), the naming table walk, the chain and the script counts.
#include "velk/sorpatcher/fontchain.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "velk/base/file.hpp"
#include "velk/base/text.hpp"
#include "velk/sorpatcher/site.hpp"

namespace velk::sorpatcher {

namespace {

// Loads the declared fonts through FreeType, reads their naming tables and decides which of them a
// pack needs. load_declared_fonts yields the font records, needed_chars collects the characters of
// the tables, and build_pack_chain gives each character to the first font that has a glyph for it.
// script_coverage then counts per script what the chain, the system font or nothing covers. Chain
// entries are indices into the loaded font list, so that list must not be reordered once a chain
// exists. This class owns one FreeType library and face together with the bytes they read.
class FreeTypeFont final : public ParsedFont {
 public:
  // The face must go before the library, because FT_Done_FreeType also destroys the faces that are
  // left. The checks let a half-opened font be destroyed after an early return from open.
  ~FreeTypeFont() override {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  static std::shared_ptr<FreeTypeFont> open(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    auto font = std::shared_ptr<FreeTypeFont>(new FreeTypeFont());
    // FT_New_Memory_Face does not copy the buffer, so the font holds a share of the bytes for as
    // long as the face exists. Members are released after the destructor body, hence after
    // FT_Done_Face.
    font->bytes_ = std::move(bytes);
    if (FT_Init_FreeType(&font->library_) != 0) return nullptr;
    if (font->bytes_->size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) return nullptr;
    if (FT_New_Memory_Face(font->library_, font->bytes_->data(), static_cast<FT_Long>(font->bytes_->size()), 0,
                           &font->face_) != 0) {
      font->face_ = nullptr;
      return nullptr;
    }
    // The result may be ignored because glyph_index checks the active charmap itself and reports
    // 0, the missing glyph, when it is not Unicode.
    FT_Select_Charmap(font->face_, FT_ENCODING_UNICODE);
    return font;
  }
  std::uint32_t glyph_index(char32_t c) const override {
    if (face_->charmap == nullptr || face_->charmap->encoding != FT_ENCODING_UNICODE) return 0;
    return FT_Get_Char_Index(face_, c);
  }
  std::vector<std::uint8_t> name_table() const {
    FT_ULong length = 0;
    // A first call with no buffer and length 0 asks for the table size, and the second call reads
    // the data. A font without the table gives an empty vector, from which name_strings returns
    // nothing.
    if (FT_Load_Sfnt_Table(face_, TTAG_name, 0, nullptr, &length) != 0 || length == 0) return {};
    std::vector<std::uint8_t> table(length);
    if (FT_Load_Sfnt_Table(face_, TTAG_name, 0, table.data(), &length) != 0) return {};
    return table;
  }

 private:
  FreeTypeFont() = default;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Does no bounds check: the caller must make sure that at + 1 is inside the span. The bytes 01 02
// give 0x0102.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

std::string utf16be(std::span<const std::uint8_t> b) {
  std::string out;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t c = be16(b, i);
    // A high surrogate is joined with the next unit only if that unit is present and a low
    // surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, and the extra step skips the
    // low half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < b.size()) {
      const char32_t lo = be16(b, i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    base::utf8_append(out, c);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

std::string first_or_empty(const std::vector<std::string>& v) { return v.empty() ? std::string() : v.front(); }
std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += v[i];
  }
  return out;
}

// The text is lowered before the search, so each keyword must be in lower case to match. The
// phrase may stand anywhere in the text.
bool names_open_licence(const std::string& text) {
  const std::string lower = base::ascii_lower(text);
  const std::array<std::string_view, 7> keywords = {"open font license", OPEN_FONT_LICENSE_PAGE,
                                                    "openfontlicense",   "apache license",
                                                    "ubuntu font",       "public domain",
                                                    "font exception"};
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](std::string_view k) { return lower.find(k) != std::string::npos; });
}

// Control characters and white space are left out of the needed set, so no font joins the chain
// merely to supply them.
bool excluded_char(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || base::is_white_space(c);
}

struct ScriptRange {
  std::string_view name;
  char32_t first, last;
};
// Both ends of a range are included, and the ranges do not overlap, so their order does not affect
// the result. The first Latin range starts at 0, so ASCII digits and punctuation count as Latin
// too.
constexpr std::array<ScriptRange, 35> SCRIPT_RANGES = {{
    {"Latin", 0x0000, 0x024F},      {"Latin", 0x1E00, 0x1EFF},      {"Latin", 0x2C60, 0x2C7F},
    {"Latin", 0xA720, 0xA7FF},      {"Greek", 0x0370, 0x03FF},      {"Greek", 0x1F00, 0x1FFF},
    {"Cyrillic", 0x0400, 0x052F},   {"Cyrillic", 0x1C80, 0x1C8F},   {"Cyrillic", 0x2DE0, 0x2DFF},
    {"Cyrillic", 0xA640, 0xA69F},   {"Armenian", 0x0530, 0x058F},   {"Hebrew", 0x0590, 0x05FF},
    {"Hebrew", 0xFB1D, 0xFB4F},     {"Arabic", 0x0600, 0x06FF},     {"Arabic", 0x0750, 0x077F},
    {"Arabic", 0x08A0, 0x08FF},     {"Arabic", 0xFB50, 0xFDFF},     {"Arabic", 0xFE70, 0xFEFF},
    {"Devanagari", 0x0900, 0x097F}, {"Bengali", 0x0980, 0x09FF},    {"Thai", 0x0E00, 0x0E7F},
    {"Georgian", 0x10A0, 0x10FF},   {"Hangul", 0x1100, 0x11FF},     {"Hangul", 0x3130, 0x318F},
    {"Hangul", 0xAC00, 0xD7AF},     {"Kana", 0x3040, 0x30FF},       {"Kana", 0x31F0, 0x31FF},
    {"Kana", 0xFF66, 0xFF9F},       {"Han", 0x3400, 0x4DBF},        {"Han", 0x4E00, 0x9FFF},
    {"Han", 0xF900, 0xFAFF},        {"Common", 0x2000, 0x2BFF},     {"Common", 0x3000, 0x303F},
    {"Common", 0xFF00, 0xFF65},     {"Common", 0xFFE0, 0xFFEF},
}};

}  // namespace

std::vector<std::string> name_strings(std::span<const std::uint8_t> table, std::uint16_t name_id) {
  std::vector<std::string> out;
  if (table.size() < 6) return out;
  const std::size_t count = be16(table, 2);
  const std::size_t storage = be16(table, 4);
  for (std::size_t r = 0; r < count; ++r) {
    const std::size_t at = 6 + 12 * r;
    // A record that runs past the table ends the walk, and the strings found so far are kept.
    // Records are 12 bytes after a 6-byte header, so record 2 starts at byte 30.
    if (at + 12 > table.size()) break;
    const std::uint16_t platform = be16(table, at), encoding = be16(table, at + 2), id = be16(table, at + 6);
    const std::size_t length = be16(table, at + 8), offset = be16(table, at + 10);
    if (platform > 4) break;
    const std::size_t start = storage + offset;
    // Testing start first keeps the subtraction from wrapping below zero, and the pair of tests
    // keeps subspan within the table.
    if (start > table.size() || length > table.size() - start) break;
    // Names in other encodings are passed over, since utf16be is the one decoder used here.
    const bool unicode = platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1));
    if (unicode && id == name_id) out.push_back(utf16be(table.subspan(start, length)));
  }
  return out;
}

std::string one_line(std::string_view text) {
  std::string out;
  std::size_t chars = 0;
  bool space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t begin = pos;
    const char32_t c = base::utf8_next(text, pos);
    if (base::is_white_space(c)) {
      // The space is only remembered and is written when a further visible character arrives.
      // Leading and trailing white space therefore vanishes, and a run of it becomes one space.
      space = !out.empty();
      continue;
    }
    if (space) {
      if (chars == ONE_LINE_LIMIT) return out + "…";
      out.push_back(' ');
      ++chars;
      space = false;
    }
    // The limit counts characters, not bytes, and is tested when another character is due, so text
    // of exactly that length gets no ellipsis.
    if (chars == ONE_LINE_LIMIT) return out + "…";
    out.append(text.substr(begin, pos - begin));
    ++chars;
  }
  return out;
}

// Makes font names comparable by keeping only letters and digits in lower case: "Noto Sans-Bold"
// becomes "notosansbold".
std::string normalize_name(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::utf8_next(text, pos);
    if (!u_isalpha(static_cast<UChar32>(c)) && !u_isdigit(static_cast<UChar32>(c))) continue;
    UChar src[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(src, n, static_cast<UChar32>(c));
    UChar lower[8];
    UErrorCode err = U_ZERO_ERROR;
    // The empty locale selects ICU's root rules, so the result does not depend on the user's
    // language. Lowering one character can yield several, hence the larger buffer and the loop
    // below.
    const int32_t len = u_strToLower(lower, 8, src, n, "", &err);
    if (U_FAILURE(err) || len > 8) continue;
    for (int32_t i = 0; i < len;) {
      UChar32 l;
      U16_NEXT(lower, i, len, l);
      base::utf8_append(out, static_cast<char32_t>(l));
    }
  }
  return out;
}

LoadedFonts load_declared_fonts(std::span<const DeclaredFont> declared) {
  LoadedFonts out;
  for (const DeclaredFont& d : declared) {
    // A font without a path is skipped with no problem recorded; its status in the declared list
    // is what the report shows.
    if (!d.path) continue;
    auto bytes = base::read_regular_file(*d.path, FONT_SIZE_LIMIT);
    if (!bytes) {
      out.problems.push_back(fmt::format("{}: unreadable", d.file));
      continue;
    }
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    auto font = FreeTypeFont::open(shared);
    if (!font) {
      out.problems.push_back(fmt::format("{}: not a parsable font", d.file));
      continue;
    }
    const std::vector<std::uint8_t> table = font->name_table();
    FontInfo info;
    info.patch = d.patch;
    info.file = d.file;
    info.path = *d.path;
    info.status = d.status;
    info.bytes = shared;
    // Name IDs 1, 16 and 4 are the family, the typographic family and the full name. Any of them
    // may match the declared face; a name equal to the one just added is dropped.
    for (std::uint16_t id : {1, 16, 4}) {
      for (std::string& n : name_strings(table, id)) {
        if (info.names.empty() || info.names.back() != n) info.names.push_back(std::move(n));
      }
    }
    const auto copyright = name_strings(table, 0), licence = name_strings(table, 13), url = name_strings(table, 14);
    info.copyright = one_line(first_or_empty(copyright));
    // If both fields are empty, one_line reduces the lone space to an empty string, which lets the
    // reports print their fallback text.
    info.licence = one_line(fmt::format("{} {}", first_or_empty(licence), first_or_empty(url)));
    // The licence test reads all the strings of the three fields in full, while the stored texts
    // hold just the first string, possibly shortened.
    info.open = names_open_licence(fmt::format("{} {} {}", joined(copyright), joined(licence), joined(url)));
    info.face = std::move(font);
    out.fonts.push_back(std::move(info));
  }
  return out;
}

std::set<char32_t> needed_chars(const PackTables& tables) {
  std::set<char32_t> out;
  for (const auto& [name, table] : tables) {
    for (const auto& [key, text] : table) {
      for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = base::utf8_next(text, pos);
        if (!excluded_char(c)) out.insert(c);
      }
    }
  }
  return out;
}

// Returns the characters that no font owns yet and this one can draw. The owner map is not changed
// here; build_pack_chain records the new owners afterwards.
std::vector<char32_t> covered_chars(const std::map<char32_t, std::optional<std::size_t>>& owner,
                                    const ParsedFont& font) {
  std::vector<char32_t> out;
  for (const auto& [c, o] : owner) {
    if (!o && font.glyph_index(c) != 0) out.push_back(c);
  }
  return out;
}

PackFontChain build_pack_chain(const std::vector<FontInfo>& fonts, const std::optional<DeclaredFace>& face,
                               const std::set<char32_t>& needed) {
  std::vector<std::size_t> order(fonts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::optional<std::size_t> face_font;
  if (face) {
    const std::string want = normalize_name(face->face);
    for (std::size_t i = 0; i < fonts.size() && !face_font; ++i) {
      for (const std::string& n : fonts[i].names) {
        if (normalize_name(n) == want) {
          face_font = i;
          break;
        }
      }
    }
    if (face_font) {
      // The order list still runs 0, 1, 2 at this point, so the font index is also its position.
      // Moving the face font to the front gives it first claim on the characters, while the others
      // keep their relative order.
      order.erase(order.begin() + static_cast<std::ptrdiff_t>(*face_font));
      order.insert(order.begin(), *face_font);
    }
  }
  PackFontChain chain;
  for (char32_t c : needed) chain.owner.emplace(c, std::nullopt);
  for (std::size_t i : order) {
    const std::vector<char32_t> taken =
        fonts[i].face ? covered_chars(chain.owner, *fonts[i].face) : std::vector<char32_t>{};
    const bool is_face = face_font == i;
    // A font that adds nothing is dropped, except the declared face, which stays even with 0
    // glyphs.
    if (taken.empty() && !is_face) continue;
    // Stores the chain position, not the font index, and so must run before the push below. If
    // font 0 has a and b, font 1 only b, and font 2 has c, the entries become {0, 2} and c is
    // owned by 1.
    for (char32_t c : taken) chain.owner[c] = chain.entries.size();
    chain.entries.push_back(i);
    chain.labels.push_back(is_face ? fmt::format("velk.js face, {} glyphs", taken.size())
                                   : fmt::format("adds {} glyphs", taken.size()));
  }
  return chain;
}

std::vector<std::size_t> unused_fonts(const std::vector<std::size_t>& entries, const std::vector<FontInfo>& fonts) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    if (std::find(entries.begin(), entries.end(), i) == entries.end()) out.push_back(i);
  }
  return out;
}

// Characters outside the table, such as U+1F600, fall under "Other".
std::string_view script_of(char32_t c) {
  for (const ScriptRange& r : SCRIPT_RANGES) {
    if (c >= r.first && c <= r.last) return r.name;
  }
  return "Other";
}

ScriptCoverage script_coverage(const std::set<char32_t>& needed, const PackFontChain& chain,
                               const std::function<bool(char32_t)>& system_has) {
  ScriptCoverage out;
  for (char32_t c : needed) {
    ScriptCount& count = out.scripts[std::string(script_of(c))];
    auto o = chain.owner.find(c);
    // The pack is asked first, so a character that both it and the system font have counts as
    // pack. An empty system_has is allowed and means no system font, which sends the remaining
    // characters to none.
    if (o != chain.owner.end() && o->second) {
      ++count.pack;
    } else if (system_has && system_has(c)) {
      ++count.system;
    } else {
      ++count.none;
      out.no_font.push_back(c);
    }
  }
  return out;
}

}  // namespace velk::sorpatcher
