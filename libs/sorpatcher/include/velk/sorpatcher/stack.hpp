// A language's patch stack: its dependency chain read from the servers, the
// files to fetch, the fonts and face the patches declare, one download run
// into the revision folder of the download cache, and the stored files
// "files.js", "patch.js" and "SOURCE.txt" beside them.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/sorpatcher/records.hpp"
#include "velk/sorpatcher/repo.hpp"
#include "velk/sorpatcher/server.hpp"

namespace velk::sorpatcher {

inline constexpr int MAX_DEPENDENCY_DEPTH = 8;
inline constexpr std::size_t MAX_STACK_FILES = 5000;
inline constexpr std::string_view PATCH_LICENCE =
    "Creative Commons Attribution-ShareAlike 4.0 International (CC BY-SA 4.0)";

struct ResolveContext {
  std::vector<PatchRecord> chain;  // dependencies first, the base patch last
  std::set<std::string> visited;   // "repository/patch"
  ImportReporter* reporter = nullptr;
};

// Depth-first post-order from one patch; a dependency that cannot be read is
// reported and left out, the base patch (depth 0) failing fails the walk.
Expected<void, Error> resolve_dependencies(PatchServer& server, const std::string& repo, const std::string& patch,
                                           ResolveContext& context, int depth);

// The "title" of a patch.js object when it is a string.
std::optional<std::string> patch_title(const nlohmann::json& patch_js);

// Resolves and downloads the stack of a language patch ("lang_" and a code)
// below `cache_root`.
Expected<PatchStack, Error> resolve_patch_stack(PatchServer& server, std::string_view patch_id,
                                                const std::filesystem::path& cache_root, ImportReporter& reporter);

}  // namespace velk::sorpatcher
