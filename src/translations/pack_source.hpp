// The seam between the translations jobs and the patch importer: one session
// per job, over the community patch server's repository. The records carry
// the fields the jobs read; the importer fills the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/formats/text_sources.hpp"
#include "velk/sorpatcher/records.hpp"
#include "velk/sorpatcher/server.hpp"
#include "velk/sorpatcher/site.hpp"

namespace velk {

// The patch site's domain as failures of the language list are labelled.
inline constexpr std::string_view SITE_DOMAIN = sorpatcher::SITE_DOMAIN;

// The importer's records, under their names in the jobs.
using sorpatcher::ImportReporter;
using sorpatcher::ImportSummary;
using sorpatcher::LanguageSummary;
using sorpatcher::PatchStack;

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
  // One session per job; `stop` is the job's, read by every request.
  virtual std::unique_ptr<PackSourceSession> open_session(std::stop_token stop) = 0;
};

// The community patch server of this build (`patch_server_base`).
std::shared_ptr<PackSource> program_pack_source();
// The patch server the configuration names: tests and tools.
std::shared_ptr<PackSource> make_patch_source(sorpatcher::PatchServerConfig config);

}  // namespace velk
