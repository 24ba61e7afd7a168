// The pack build: a downloaded patch stack and the game's texts become one
// presentation pack folder. Everything is read and converted in memory
// first; the target folder is touched only once all of it succeeded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/formats/text_sources.hpp"
#include "velk/sorpatcher/records.hpp"
#include "velk/sorpatcher/tables.hpp"

namespace velk::sorpatcher {

// A patch JSON file is read only up to this size (a file of exactly it is read).
inline constexpr std::uint64_t PATCH_JSON_LIMIT = std::uint64_t(16) << 20;

struct ImportInput {
  std::string id;  // "lang_" and the language code
  std::string title;
  std::vector<std::filesystem::path> patch_dirs;  // chain order, the base patch's last
  std::vector<DeclaredFont> fonts;
  std::optional<DeclaredFace> face;
  const formats::TextSources* sources = nullptr;
  std::filesystem::path target;
  std::function<void(std::string_view)> status;
  // Whether the system dialogue font has a glyph; empty without one.
  std::function<bool(char32_t)> system_has;
};

Expected<ImportSummary, Error> import_patch_stack(const ImportInput& input);

// The patch files the table conversion reads, each merged over the folders.
Expected<PatchTables, Error> load_patch_tables(std::span<const std::filesystem::path> patch_dirs);

// The file merged over every folder that has it, later folders winning key by
// key (objects merge recursively); nothing when no folder has it.
Expected<std::optional<nlohmann::json>, Error> load_stack_json(std::span<const std::filesystem::path> dirs,
                                                               std::string_view relative);
// The trimmed rest of the first line starting with `prefix`, or "".
std::string source_line_value(std::string_view text, std::string_view prefix);
// The latest modification time of the files below the folder (links to
// folders not followed) as a UTC date, "1970-01-01" for none, "unknown"
// outside the years -9999 to 9999.
std::string newest_file_date(const std::filesystem::path& dir);
// Seconds since the epoch as "%Y-%m-%d" in UTC.
std::string utc_date(std::int64_t seconds);
// Writes the file whole below `folder`, making its parent folders; the
// relative path must stay inside the folder.
Expected<void, Error> write_pack_file(const std::filesystem::path& folder, std::string_view relative,
                                      std::span<const std::uint8_t> bytes);
// A table as pretty-printed JSON, keys in order, ending with a line feed.
std::string json_table_text(const TextTable& table);
// The font's pack file name: "fonts/{n}-" and its cleaned base name.
std::string pack_font_path(std::size_t n, std::string_view declared_file);

}  // namespace velk::sorpatcher
