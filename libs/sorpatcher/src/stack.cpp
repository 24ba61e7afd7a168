/*
 * Turns a language patch id into a local folder of downloaded files, with its fonts, face and
 * title. resolve_dependencies reads the patch and what it depends on, depth first, into one shared
 * context whose chain ends with the requested patch. resolve_patch_stack hashes the language
 * records' file lists into a revision that names the folder, then walks the chain forwards to
 * queue patch files and backwards to pick fonts and a face. The queue is downloaded in one run,
 * and the lists and SOURCE.txt are written only after that run succeeds.
 */
#include "velk/sorpatcher/stack.hpp"

#include <ctime>

#include <fmt/format.h>

#include "velk/base/file.hpp"
#include "velk/base/text.hpp"

namespace velk::sorpatcher {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using base::ascii_lower;

// Serves both as the visited key during resolution and as the patch label on declared fonts and
// faces.
std::string key_of(const std::string& repo, const std::string& patch) { return fmt::format("{}/{}", repo, patch); }

bool is_language_record(const PatchRecord& r) { return r.repo == MAIN_REPOSITORY && is_language_patch_id(r.patch); }

// A declared font file name the game can use.
bool is_font_name(const std::string& key) {
  // Extensions are compared in lower case, so "A.TTF" passes. A name with a slash must also sit
  // under "velk/": "velk/a.otf" is accepted, "other/a.otf" is not.
  if (key.size() < 4) return false;
  const std::string lower = ascii_lower(key);
  if (!(lower.ends_with(".ttf") || lower.ends_with(".otf") || lower.ends_with(".ttc"))) return false;
  if (!is_safe_patch_path(key)) return false;
  if (key.find('/') != std::string::npos && !lower.starts_with("velk/")) return false;
  return true;
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
  return std::string(text, n);
}

// Silent by design: any failure leaves the face to a later record.
std::optional<std::string> face_of(const PatchServer& server, const PatchRecord& record, const fs::path& font_dir) {
  const auto listed = record.files.find("velk.js");
  if (listed == record.files.end()) return std::nullopt;
  struct Quiet final : ImportReporter {
    void report_status(std::string_view) override {}
    void report_progress(std::uint64_t, std::uint64_t) override {}
  } quiet;
  // Fetched right here rather than queued, because the face must be known while the chain is still
  // being walked; it therefore doesn't count towards MAX_STACK_FILES.
  const DownloadItem item{record.base_url + "velk.js", font_dir / "velk.js", listed->second};
  if (!run_downloads(server, {item}, quiet).empty()) return std::nullopt;
  auto bytes = base::read_regular_file(item.path, RESPONSE_BODY_CAP);
  if (!bytes) return std::nullopt;
  auto doc = parse_json_file(*bytes, "velk.js");
  if (!doc) return std::nullopt;
  const auto font = doc->find("font");
  // find on a JSON value that isn't an object gives end(), so a velk.js holding an array or a
  // number also ends here.
  if (font == doc->end() || !font->is_string()) return std::nullopt;
  return font->get<std::string>();
}

Error io_error(const base::IoError& e) { return Error(e.system_text()); }

}  // namespace

std::optional<std::string> patch_title(const json& patch_js) {
  if (!patch_js.is_object()) return std::nullopt;
  const auto it = patch_js.find("title");
  if (it == patch_js.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Appends a patch to the chain after its dependencies. If X needs A and A needs B, the chain
// becomes B, A, X.
Expected<void, Error> resolve_dependencies(PatchServer& server, const std::string& repo, const std::string& patch,
                                           ResolveContext& context, int depth) {
  // Checked before the patch is marked visited, so one cut off here can still be resolved through
  // a shorter path.
  if (depth > MAX_DEPENDENCY_DEPTH) return {};
  const std::string key = key_of(repo, patch);
  // Marked before the patch is read: a cycle stops at the second visit, and a patch that failed to
  // load isn't tried again.
  if (!context.visited.insert(key).second) return {};
  auto record = read_patch_js(server, repo, patch);
  if (!record) {
    // Only the requested patch is essential. A dependency that can't be read is reported and left
    // out, and its siblings are still resolved.
    if (depth == 0) return fail(record.error());
    context.reporter->report_status(fmt::format("  dependency {}: {}", key, record.error().chain()));
    return {};
  }
  for (const PatchRef& dep : read_dependencies(*record)) {
    if (auto r = resolve_dependencies(server, dep.repo, dep.patch, context, depth + 1); !r) return r;
  }
  context.chain.push_back(std::move(*record));
  return {};
}

Expected<PatchStack, Error> resolve_patch_stack(PatchServer& server, std::string_view patch_id,
                                                const fs::path& cache_root, ImportReporter& reporter) {
  if (!is_language_patch_id(patch_id)) return fail(Error(fmt::format("{}: not a lang_xx patch id", patch_id)));
  const std::string id(patch_id);
  ResolveContext context;
  context.reporter = &reporter;
  if (auto r = resolve_dependencies(server, std::string(MAIN_REPOSITORY), id, context, 0); !r) return fail(r.error());
  if (context.chain.empty()) return fail(Error("empty chain"));
  // A reference into the chain, so nothing may be added to the chain from here on. The last record
  // is the requested patch because dependencies are pushed first.
  const PatchRecord& base = context.chain.back();

  std::vector<std::uint8_t> all_lists;
  for (const PatchRecord& r : context.chain) {
    if (is_language_record(r)) all_lists.insert(all_lists.end(), r.files_js.begin(), r.files_js.end());
  }
  // Hashes the raw lists in chain order, so a change in any language record's list leads to a new
  // folder. Records from other repositories don't affect it.
  const std::string revision = sha256_hex(all_lists);
  PatchStack stack;
  stack.dir = cache_root / id / revision;
  std::error_code ec;
  fs::create_directories(stack.dir, ec);
  if (ec) return fail(Error(ec.message()));

  std::vector<DownloadItem> items;
  for (std::size_t i = 0; i < context.chain.size(); ++i) {
    const PatchRecord& r = context.chain[i];
    if (!is_language_record(r)) continue;
    const bool is_base = i + 1 == context.chain.size();
    // Dependencies get their own folder under "base", which keeps files with the same relative
    // path from overwriting each other.
    const fs::path folder = is_base ? stack.dir : stack.dir / "base" / r.patch;
    stack.patch_dirs.push_back(folder);
    for (const auto& [path, crc] : r.files) {
      const bool taken = is_wanted_patch_file(path) || (path.size() >= 5 && is_patch_image(path)) ||
                         (is_base && path == "velk.js");
      if (taken) items.push_back(DownloadItem{r.base_url + path, folder / path, crc});
    }
  }

  // Backwards, so the requested patch comes first and its face wins over one from a dependency.
  // Here non-language records count too.
  for (auto it = context.chain.rbegin(); it != context.chain.rend(); ++it) {
    const PatchRecord& r = *it;
    const std::string key = key_of(r.repo, r.patch);
    const fs::path font_dir = stack.dir / "fonts" / fmt::format("{}_{}", r.repo, r.patch);
    if (!stack.face) {
      if (auto face = face_of(server, r, font_dir)) stack.face = DeclaredFace{key, std::move(*face)};
    }
    const auto fonts = r.patch_js.find("fonts");
    if (fonts == r.patch_js.end() || !fonts->is_object()) continue;
    for (auto f = fonts->begin(); f != fonts->end(); ++f) {
      // Recorded whatever the outcome, with a status telling why a font has no path.
      DeclaredFont font{key, f.key(), "", std::nullopt};
      const auto listed = r.files.find(f.key());
      if (!is_font_name(f.key())) {
        font.status = "for another game, skipped";
      } else if (listed == r.files.end()) {
        font.status = "declared, not on the server";
      } else {
        // Set ahead of the download itself; this holds because a failed download makes the whole
        // function return an error.
        font.status = "downloaded";
        font.path = font_dir / f.key();
        items.push_back(DownloadItem{r.base_url + f.key(), *font.path, listed->second});
      }
      stack.fonts.push_back(std::move(font));
    }
  }

  if (items.size() > MAX_STACK_FILES) {
    return fail(Error(fmt::format("{}: {} files listed, more than {}", id, items.size(), MAX_STACK_FILES)));
  }
  reporter.report_status(fmt::format("{} revision {}: {} files ({}, {}) in {}", id, revision, items.size(),
                                     base.base_url, PATCH_LICENCE, stack.dir.string()));
  const std::vector<std::string> failures = run_downloads(server, items, reporter);
  if (!failures.empty()) return fail(Error(fmt::format("{}: {}", id, fmt::join(failures, "; "))));

  if (auto w = base::write_file_synced(stack.dir / "files.js", base.files_js); !w) return fail(io_error(w.error()));
  // The replace handler substitutes invalid UTF-8; the default one would throw from dump.
  if (auto w = base::write_file_synced(stack.dir / "patch.js", base.patch_js.dump(2, ' ', false, json::error_handler_t::replace)); !w) {
    return fail(io_error(w.error()));
  }
  const fs::path source = stack.dir / "SOURCE.txt";
  // Written once per revision folder, so the retrieval time stays that of the first completed run.
  // symlink_status doesn't follow links, so a link isn't taken for an existing file.
  if (!fs::is_regular_file(fs::symlink_status(source, ec))) {
    const std::string text = fmt::format("url {}\nretrieved {}\nrevision {}\n", base.base_url, utc_now(), revision);
    if (auto w = base::write_file_synced(source, text); !w) return fail(io_error(w.error()));
  }
  stack.title = patch_title(base.patch_js).value_or("");
  return stack;
}

}  // namespace velk::sorpatcher
