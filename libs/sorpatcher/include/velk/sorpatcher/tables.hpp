// The patch's game texts turned into the pack's flat text tables: dialogue,
// endings, spell cards, music and the built-in texts, each keyed by the port's
// text keys. Whatever cannot be placed becomes a note; the conversion itself
// never fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velk/base/expected.hpp"
#include "velk/formats/msg.hpp"
#include "velk/formats/text_sources.hpp"
#include "velk/sorpatcher/records.hpp"

namespace velk::sorpatcher {

// The patch files the conversion reads, each the file's top-level object; a
// file that the stack lacks is absent from its map, or null.
struct PatchTables {
  std::map<std::string, nlohmann::json> msg;  // dialogue stem → "velk/{stem}.dat.jdiff"
  std::map<std::string, nlohmann::json> end;  // ending file → "velk/{name}.jdiff"
  nlohmann::json spells;          // "velk/spells.js"
  nlohmann::json spell_comments;  // "velk/spellcomments.js"
  nlohmann::json themes;          // "themes.js"
  nlohmann::json music_comments;  // "velk/musiccmt.js"
  nlohmann::json string_defs;     // "stringdefs.js"
};

// One table: text key → text, keys in byte order.
using TextTable = std::map<std::string, std::string>;
// Table file name → table; always the five tables below.
using PackTables = std::map<std::string, TextTable>;

inline constexpr std::string_view MSG_TABLE = "msg.json";
inline constexpr std::string_view END_TABLE = "end.json";
inline constexpr std::string_view SPELL_TABLE = "spell.json";
inline constexpr std::string_view MUSIC_TABLE = "music.json";
inline constexpr std::string_view BUILTIN_TABLE = "builtin.json";

inline constexpr std::size_t SPELL_CARD_COUNT = 222;
// A walk through a damaged script reads no more instructions than this.
inline constexpr std::size_t MSG_WALK_LIMIT = 100'001;
// A prepared line stops taking indent spaces at this size, so a line of many
// empty name tags cannot grow without bound.
inline constexpr std::size_t MAX_PREPARED_LINE = std::size_t(1) << 20;

// The instructions of one dialogue script from `offset`: up to opcode 0 (not
// included), an instruction running past the end, or MSG_WALK_LIMIT of them.
std::vector<formats::MsgInstr> walk_msg_script(std::span<const std::uint8_t> data, std::uint64_t offset);

// The lines of an ending script: split at line feeds, trailing CR and NUL
// bytes removed, every line numbered from 0.
std::vector<std::string_view> end_script_lines(std::span<const std::uint8_t> bytes);
// A shown line of an ending script: not empty, not starting with "@" or NUL.
bool is_end_text_line(std::string_view line);

// A decimal number as the patch tables write keys: an optional "+", then
// ASCII digits only, fitting 64 bits.
std::optional<std::uint64_t> parse_decimal_key(std::string_view key);

// A string is one line; an array of strings its lines; anything else none.
std::optional<std::vector<std::string>> lines_of(const nlohmann::json& value);

// Flattens a patch line's layout markup ("<name$text>" writes the text and
// indents the following empty tags under it); `counter` is the indent in
// columns, shared by the lines of one box.
std::string pad_dialogue_lines(std::string_view line, std::uint64_t& counter);

// Fits the prepared lines onto the slots: missing lines blank, surplus lines
// joined into the last slot, each with a note under `name`.
void join_text_lines(TextTable& table, std::span<const std::string> slot_keys, std::span<const std::string> lines,
                     std::string_view name, ImportNotes& notes);

// "%%" → "%", left to right.
std::string convert_printf(std::string_view text);

// A printf specifier ("%", flags, width, precision, "d" or "s") as written.
struct PrintfSpec {
  std::string text;
  std::uint64_t width = 0;      // 0 when none is given (saturates)
  std::uint64_t precision = 0;  // 0 when none is given (saturates)
};
// The specifiers of a text in order ("%%" adds none), or the offending text
// from its "%" through the bad character or to the end.
Expected<std::vector<PrintfSpec>, std::string> parse_printf_specs(std::string_view text);

// One built-in text as the pack stores it: the translation when its
// specifiers agree with the vanilla text's (or the vanilla numbers fit into
// them), else the problem that keeps the vanilla text. `stats_row`: a
// statistics row label, whose six number columns may be dropped.
Expected<std::string, std::string> builtin_translation(std::string_view vanilla, std::string_view translation,
                                                       bool stats_row);

// The whole conversion, in its order of work: dialogue, endings, spell names,
// spell comments, themes, music comments, built-in texts.
PackTables convert_patch_tables(const PatchTables& patch, const formats::TextSources& sources, ImportNotes& notes);

}  // namespace velk::sorpatcher
