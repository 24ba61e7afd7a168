/*
 * Reads the JSON indexes of patch repositories and works out which server holds a patch, what
 * files it lists and which patches it depends on. read_patch_js finds the repository's base URL,
 * asking the neighbour servers if it is not yet known, then fetches patch.js and files.js;
 * walk_language_patch builds its summary on top of that. Downloads go through http_get_with_retry
 * and their contents through parse_json_file. What is learned about servers is kept in the
 * PatchServer, so later lookups can skip the search.
 */
#include "velk/sorpatcher/repo.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velk/base/text.hpp"
#include "velk/formats/pack.hpp"

namespace velk::sorpatcher {

namespace {

using json = nlohmann::json;

// Builds the document through the library's own builder, counting the depth
// on the way and keeping the first error's text instead of throwing.
class CappedBuilder {
 public:
  // The false turns off the inner builder's exceptions, so failures come back as a false result.
  explicit CappedBuilder(json& root) : inner_(root, false) {}

  bool null() { return inner_.null(); }
  bool boolean(bool v) { return inner_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return inner_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return inner_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return inner_.number_float(v, s); }
  bool string(json::string_t& v) { return inner_.string(v); }
  bool binary(json::binary_t& v) { return inner_.binary(v); }
  bool key(json::string_t& v) { return inner_.key(v); }
  // The depth is checked before the inner builder sees the new level. A false result from any
  // handler makes the parser stop at once, so input nested too deeply is not read to its end.
  bool start_object(std::size_t n) { return deeper() && inner_.start_object(n); }
  bool end_object() {
    --depth_;
    return inner_.end_object();
  }
  bool start_array(std::size_t n) { return deeper() && inner_.start_array(n); }
  bool end_array() {
    --depth_;
    return inner_.end_array();
  }
  // Called by the parser on a syntax error; the text is kept for parse_json_file, and false ends
  // the parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string text = ex.what();
    // "[json.exception.parse_error.101] parse error at …": the bracket is the library's code.
    if (text.starts_with("[")) {
      if (const std::size_t close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
    }
    error = std::move(text);
    return false;
  }

  std::optional<std::string> error;
  bool too_deep = false;

 private:
  bool deeper() {
    // Counts before comparing, with the outermost object as level 1: exactly JSON_NESTING_CAP
    // levels pass and one more is refused.
    if (++depth_ > JSON_NESTING_CAP) {
      too_deep = true;
      return false;
    }
    return true;
  }
  nlohmann::detail::json_sax_dom_parser<json> inner_;
  std::size_t depth_ = 0;
};

using base::ascii_lower;

// Compares plain ranges rather than using std::isalnum, so the result does not depend on the
// locale.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string body_string(std::string_view base, std::string_view a, std::string_view b = {}) {
  std::string out(base);
  out += a;
  out += b;
  return out;
}

}  // namespace

// Returns only JSON objects, so callers can look up keys without checking the root's type. The
// name serves just for error messages.
Expected<json, Error> parse_json_file(std::span<const std::uint8_t> bytes, std::string_view name) {
  // Drops a UTF-8 byte order mark, if there is one.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  json root;
  CappedBuilder builder(root);
  bool ok = false;
  try {
    ok = json::sax_parse(bytes.begin(), bytes.end(), &builder);
  } catch (const std::exception& e) {
    // The builder reports every parse failure itself; this is a last guard.
    builder.error = e.what();
  }
  // Tested first because a depth stop sets no error text and would otherwise be reported as
  // "invalid JSON".
  if (builder.too_deep) return fail(Error(fmt::format("{}: nested too deeply", name)));
  if (!ok || builder.error) {
    return fail(Error(std::string(name), Error(builder.error.value_or("invalid JSON"))));
  }
  if (!root.is_object()) return fail(Error(fmt::format("{}: not a JSON object", name)));
  return root;
}

// Reads a map from path to CRC32. Entries whose value is not a whole number from 0 to 4294967295
// are left out without an error. The paths are returned unchecked; the path tests below are for
// the caller to apply.
Expected<FileList, Error> read_files_js(std::span<const std::uint8_t> bytes) {
  auto doc = parse_json_file(bytes, "files.js");
  if (!doc) return fail(doc.error());
  FileList files;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    const json& v = it.value();
    if (v.is_number_unsigned()) {
      const auto n = v.get<json::number_unsigned_t>();
      if (n <= 0xFFFF'FFFFu) files.emplace(it.key(), static_cast<std::uint32_t>(n));
    } else if (v.is_number_integer() && v.get<json::number_integer_t>() == 0) {
      files.emplace(it.key(), 0u);  // "-0"
    }
  }
  return files;
}

// Allows no slash, dot or space, so an id placed in a URL remains a single path segment.
bool is_valid_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
}

// The length test refuses the bare prefix: "lang_de" passes, while "lang_" and "lang_DE" do not.
bool is_language_patch_id(std::string_view id) {
  if (id.size() <= 5 || !id.starts_with("lang_")) return false;
  return std::all_of(id.begin() + 5, id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Accepts relative paths made of a small ASCII set, checked piece by piece between slashes.
// "a/b.txt" passes; "/a", "a/" and "a//b" fail on an empty piece, "a/../b" on the dots, and a
// backslash or colon on the character test.
bool is_safe_patch_path(std::string_view path) {
  if (path.empty()) return false;
  for (char c : path) {
    if (!(is_ascii_alnum(c) || c == ' ' || c == '_' || c == '.' || c == '-' || c == '/')) return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece.find_first_not_of(" \t") == std::string_view::npos) return false;  // empty or blank
    if (piece == "." || piece == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The two top-level names must match exactly, while names under velk/ match in any letter case. A
// .jdiff may lie in any subfolder, but the script files must be directly in velk/:
// "velk/Spells.js" is wanted, "velk/x/spells.js" is not.
bool is_wanted_patch_file(std::string_view path) {
  if (!is_safe_patch_path(path)) return false;
  if (path == "themes.js" || path == "stringdefs.js") return true;
  if (!path.starts_with("velk/") || path.size() <= 5) return false;
  const std::string rest = ascii_lower(path.substr(5));
  return rest.ends_with(".jdiff") || rest == "spellcomments.js" || rest == "musiccmt.js" || rest == "spells.js";
}

bool is_patch_image(std::string_view path) {
  if (!is_safe_patch_path(path)) return false;
  const std::string lower = ascii_lower(path);
  return lower.starts_with("velk/") && (lower.ends_with(".png") || lower.ends_with(".jpg"));
}

// Returns only the first 8 bytes of the digest, as 16 hex digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  const formats::Sha256 digest = formats::sha256(bytes);
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

bool belongs_to_site(std::string_view url, std::string_view site_domain) {
  return url.find(fmt::format(".{}/", site_domain)) != std::string_view::npos;
}

// The stable sort keeps the listed order within each of the two groups.
void sort_servers_own_first(std::vector<std::string>& urls, std::string_view site_domain) {
  std::stable_sort(urls.begin(), urls.end(), [&](const std::string& a, const std::string& b) {
    return belongs_to_site(a, site_domain) && !belongs_to_site(b, site_domain);
  });
}

// A missing or malformed list gives an empty result, not an error, and unusable entries are
// skipped.
std::vector<std::string> read_neighbours(const json& index) {
  std::vector<std::string> out;
  const auto it = index.find("neighbors");
  if (it == index.end() || !it->is_array()) return out;
  for (const json& entry : *it) {
    if (!entry.is_string()) continue;
    std::string url = entry.get<std::string>();
    if (url.size() < 8 || !url.starts_with("https://")) continue;
    while (url.ends_with('/')) url.pop_back();
    url += '/';
    out.push_back(std::move(url));
  }
  return out;
}

namespace {

// The neighbour list, fetched once per server under its lock.
Expected<std::vector<std::string>, Error> neighbours_of(PatchServer& server) {
  // Held during the download, so other threads wait for the one fetch instead of repeating it.
  // Only success is stored; after a failure the next caller tries again.
  std::lock_guard guard(server.neighbours_lock);
  if (!server.neighbours) {
    auto body = http_get_with_retry(server, body_string(server.config().server_base, "repo.js"));
    if (!body) return fail(body.error());
    auto index = parse_json_file(*body, "repo.js");
    if (!index) return fail(index.error());
    server.neighbours = read_neighbours(*index);
  }
  return *server.neighbours;
}

// Finds the base URL of a repository: first among the servers already known, then by fetching
// repo.js from each neighbour until one carries the wanted id. A neighbour that fails to answer or
// sends a bad index is passed over, so one dead server does not end the search.
Expected<std::string, Error> server_base_for(PatchServer& server, const std::string& repo) {
  if (auto known = server.server_for(repo)) return *known;
  auto list = neighbours_of(server);
  if (!list) return fail(list.error());
  // This list is a copy, so sorting it leaves the server's stored list alone.
  sort_servers_own_first(*list, server.config().site_domain);
  for (const std::string& url : *list) {
    auto body = http_get_with_retry(server, body_string(url, "repo.js"));
    if (!body) continue;
    auto index = parse_json_file(*body, "repo.js");
    if (!index) continue;
    const auto id = index->find("id");
    if (id == index->end() || !id->is_string()) continue;
    const std::string name = id->get<std::string>();
    // The main repository's server is the build's own; a neighbour claiming
    // its id never takes it over.
    if (name == MAIN_REPOSITORY) continue;
    // Remembered even when it is not the wanted one, which spares a search for that repository
    // later.
    server.remember_server(name, url);
    if (name == repo) return url;
  }
  return fail(Error(fmt::format("repo {}: not among the sorhub neighbours", repo)));
}

}  // namespace

Expected<PatchRecord, Error> read_patch_js(PatchServer& server, std::string_view repo_id, std::string_view patch_id) {
  // Checked before anything is fetched, because the patch id becomes part of the URL.
  if (!is_valid_id(repo_id) || !is_valid_id(patch_id)) {
    return fail(Error(fmt::format("{}/{}: not a valid patch id", repo_id, patch_id)));
  }
  const std::string repo(repo_id);
  auto base = server_base_for(server, repo);
  if (!base) return fail(base.error());
  PatchRecord record;
  record.repo = repo;
  record.patch = std::string(patch_id);
  record.base_url = body_string(*base, patch_id, "/");
  auto patch_body = http_get_with_retry(server, body_string(record.base_url, "patch.js"));
  if (!patch_body) return fail(patch_body.error());
  auto patch_js = parse_json_file(*patch_body, "patch.js");
  if (!patch_js) return fail(patch_js.error());
  auto files_body = http_get_with_retry(server, body_string(record.base_url, "files.js"));
  if (!files_body) return fail(files_body.error());
  auto files = read_files_js(*files_body);
  if (!files) return fail(files.error());
  // Moved only now, since the parsing above still needed the bytes. The record keeps the raw
  // files.js as well as its parsed list.
  record.files_js = std::move(*files_body);
  record.patch_js = std::move(*patch_js);
  record.files = std::move(*files);
  return record;
}

// "fix" refers to the own repository and "other/fix" to another one. Only the first slash splits,
// so "a/b/c" leaves "b/c" as the patch id, which is_valid_id refuses.
std::optional<PatchRef> parse_dependency(std::string_view entry, std::string_view own_repo) {
  PatchRef ref;
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    ref.repo = std::string(entry.substr(0, slash));
    ref.patch = std::string(entry.substr(slash + 1));
  } else {
    ref.repo = std::string(own_repo);
    ref.patch = std::string(entry);
  }
  if (!is_valid_id(ref.repo) || !is_valid_id(ref.patch)) return std::nullopt;
  return ref;
}

// Missing or malformed dependencies give an empty list, and bad entries are skipped one by one.
std::vector<PatchRef> read_dependencies(const PatchRecord& record) {
  std::vector<PatchRef> out;
  if (!record.patch_js.is_object()) return out;
  const auto it = record.patch_js.find("dependencies");
  if (it == record.patch_js.end() || !it->is_array()) return out;
  for (const json& entry : *it) {
    if (!entry.is_string()) continue;
    if (auto ref = parse_dependency(entry.get_ref<const std::string&>(), record.repo)) out.push_back(std::move(*ref));
  }
  return out;
}

// Returns nothing if the id is no language patch or its files.js cannot be fetched or parsed.
std::optional<LanguageSummary> walk_language_patch(PatchServer& server, std::string_view patch_id,
                                                   std::string_view title) {
  if (!is_language_patch_id(patch_id)) return std::nullopt;
  auto body = http_get_with_retry(server, body_string(server.config().server_base, patch_id, "/files.js"));
  if (!body) return std::nullopt;
  auto files = read_files_js(*body);
  if (!files) return std::nullopt;
  LanguageSummary summary;
  summary.title = std::string(title);
  // A failure here is tolerated: the summary is still returned, only without bases.
  if (auto record = read_patch_js(server, MAIN_REPOSITORY, patch_id)) {
    for (const PatchRef& dep : read_dependencies(*record)) {
      if (dep.repo == MAIN_REPOSITORY && is_language_patch_id(dep.patch)) summary.bases.push_back(dep.patch);
    }
  }
  for (const auto& [path, crc] : *files) {
    // The prefix test leaves out themes.js and stringdefs.js, which is_wanted_patch_file accepts
    // at the top level.
    if (is_wanted_patch_file(path) && path.starts_with("velk/")) summary.text_files.insert(path);
    if (is_patch_image(path)) ++summary.image_count;
  }
  // Taken over the bytes as received, so even a change of spacing in files.js changes the digest.
  summary.files_digest = sha256_hex(*body);
  return summary;
}

}  // namespace velk::sorpatcher
