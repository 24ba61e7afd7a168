// A community patch repository on disk, as the loopback HTTPS server serves
// it: the main repository "sorhub" translating the synthetic game folder
// into German ("lang_de", on "lang_base" and on the patch "shared" of the
// neighbour repository "other"), a French patch on its own, and knobs for
// the faults the importer must survive. The neighbour list of "repo.js"
// names the placeholder base below; the server puts its own base in its
// place (`HttpsTestServer::set_base_placeholder`).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace velk::testing {

inline constexpr std::string_view PATCH_REPOSITORY_PLACEHOLDER = "https://patch-repository.invalid/";

struct PatchRepositoryOptions {
  bool wrong_crc = false;     // "velk/spells.js" of lang_de listed with a CRC-32 one off
  bool missing_file = false;  // "velk/msg2a.dat.jdiff" of lang_de listed but not on the server
  bool cycle = false;         // lang_base depends on lang_de again
  bool depth_nine = false;    // lang_de also depends on lang_d1 → … → lang_d9 (lang_d9 at depth 9)
  std::size_t extra_files = 0;  // small pictures "velk/data/extra/NNNNN.png" added to lang_de
};

// Writes the repository into `dir` (made if missing).
void write_patch_repository(const std::filesystem::path& dir, const PatchRepositoryOptions& options = {});

}  // namespace velk::testing
