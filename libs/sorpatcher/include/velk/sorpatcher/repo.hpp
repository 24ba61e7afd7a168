// The patch repository as the importer reads it: a repository's index
// "repo.js", a patch's "patch.js" and "files.js", the id and path rules, and
// the walk of one language patch for the language list.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/sorpatcher/records.hpp"
#include "velk/sorpatcher/server.hpp"

namespace velk::sorpatcher {

// Deeper nesting is refused, so that no walk over a document runs out of stack.
inline constexpr std::size_t JSON_NESTING_CAP = 512;

using FileList = std::map<std::string, std::uint32_t>;  // path → CRC-32

// One patch as read from its server.
struct PatchRecord {
  std::string repo;
  std::string patch;
  std::string base_url;               // the patch's folder on its server, ends in "/"
  std::vector<std::uint8_t> files_js;  // as received
  nlohmann::json patch_js;            // an object
  FileList files;
};

// One dependency of a patch; both ids pass `is_valid_id`.
struct PatchRef {
  std::string repo;
  std::string patch;
  bool operator==(const PatchRef&) const = default;
};

// The document's root object. A leading UTF-8 byte-order mark is skipped;
// errors read "{name}: …" (the parser's message, "not a JSON object" or
// "nested too deeply"). Throws nothing.
Expected<nlohmann::json, Error> parse_json_file(std::span<const std::uint8_t> bytes, std::string_view name);

// The file list: members whose value is an integer from 0 to 4294967295.
Expected<FileList, Error> read_files_js(std::span<const std::uint8_t> bytes);

// Finds the repository's server (through the main repository's neighbours
// when it is not known yet) and reads the patch's "patch.js" and "files.js".
Expected<PatchRecord, Error> read_patch_js(PatchServer& server, std::string_view repo, std::string_view patch);

// The record's "dependencies" that name a valid pair, in their order.
std::vector<PatchRef> read_dependencies(const PatchRecord& record);
std::optional<PatchRef> parse_dependency(std::string_view entry, std::string_view own_repo);

// A repository or patch id: ASCII letters, digits, "-" and "_", not empty.
bool is_valid_id(std::string_view id);
// "lang_" and one or more of a-z, 0-9 and "-".
bool is_language_patch_id(std::string_view id);
// Relative, "/"-separated, of ASCII letters, digits, space, "_", ".", "-"; no
// empty, blank, "." or ".." piece.
bool is_safe_patch_path(std::string_view path);
// The game text files the importer reads.
bool is_wanted_patch_file(std::string_view path);
// A picture of the game's folder: "velk/…" ending ".png" or ".jpg", any case.
bool is_patch_image(std::string_view path);

// The first 8 bytes of the SHA-256 digest as 16 lower-case hex digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// True when the URL lies on the site: it holds ".", the domain, "/" in a row.
bool belongs_to_site(std::string_view url, std::string_view site_domain);
// Stable: the site's own servers first.
void sort_servers_own_first(std::vector<std::string>& urls, std::string_view site_domain);
// The neighbour list of a main repository index: its "https://" entries with
// one trailing "/".
std::vector<std::string> read_neighbours(const nlohmann::json& index);

// What the language list learns of one language patch of the main
// repository; nothing when its file list cannot be fetched or read.
std::optional<LanguageSummary> walk_language_patch(PatchServer& server, std::string_view patch_id,
                                                   std::string_view title);

}  // namespace velk::sorpatcher
