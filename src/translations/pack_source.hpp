// The seam between the translations jobs and the patch importer: one session
// per job, over the community patch server's repository. The records carry
// the fields the jobs read; the importer fills the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/formats/text_sources.hpp"

namespace velk {

// The patch site's domain as failures of the language list are labelled.
inline constexpr std::string_view SITE_DOMAIN = "patch server";

// What the repository walk learns of one language patch.
struct LanguageSummary {
  std::string title;
  std::vector<std::string> bases;     // language patches it depends on, in order
  std::set<std::string> text_files;   // game text files of its file list
  std::uint64_t image_count = 0;      // replacement pictures of its file list
  std::string files_digest;           // 16 hex digits of the file list's digest
};

// A language's resolved and downloaded patch stack.
struct PatchStack {
  std::filesystem::path dir;  // the revision folder of the download cache
  std::vector<std::filesystem::path> patch_dirs;
  std::string title;
};

// What the conversion into a pack reports back.
struct ImportSummary {
  double coverage = 0.0;  // per cent of the game's text slots filled
};

// Where the importer sends its status lines and download counts; called from
// several threads at once.
class ImportReporter {
 public:
  virtual ~ImportReporter() = default;
  virtual void report_status(std::string_view message) = 0;
  virtual void report_progress(std::uint64_t done, std::uint64_t total) = 0;
};

// One job's connection to the patch server. Only `walk_language_patch` may be
// called from several threads at once.
class PackSourceSession {
 public:
  virtual ~PackSourceSession() = default;
  // The repository index "repo.js", fetched and parsed (its root is an object).
  virtual Expected<nlohmann::json, Error> repository_index() = 0;
  // The summary of one language patch; nothing when its file list cannot be
  // fetched or read.
  virtual std::optional<LanguageSummary> walk_language_patch(std::string_view patch_id, std::string_view title) = 0;
  // Resolves the pack's patch stack and downloads it below `cache_root`.
  virtual Expected<PatchStack, Error> resolve_patch_stack(std::string_view pack_id,
                                                          const std::filesystem::path& cache_root,
                                                          ImportReporter& reporter) = 0;
  // Converts the stack with the game's texts into a pack written to `target`.
  virtual Expected<ImportSummary, Error> import_patch_stack(std::string_view pack_id, const PatchStack& stack,
                                                            const formats::TextSources& texts,
                                                            const std::filesystem::path& target,
                                                            ImportReporter& reporter) = 0;
};

class PackSource {
 public:
  virtual ~PackSource() = default;
  virtual std::unique_ptr<PackSourceSession> open_session() = 0;
};

// The program's source until the importer is built in: every call fails.
std::shared_ptr<PackSource> program_pack_source();

}  // namespace velk
