// What the importer hands to the translations jobs and hears back from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velk::sorpatcher {

// What the repository walk learns of one language patch.
struct LanguageSummary {
  std::string title;
  std::vector<std::string> bases;     // language patches it depends on, in order
  std::set<std::string> text_files;   // game text files of its file list
  std::uint64_t image_count = 0;      // replacement pictures of its file list
  std::string files_digest;           // 16 hex digits of the file list's digest
};

// A font file a patch declares.
struct DeclaredFont {
  std::string patch;  // "repository/patch"
  std::string file;   // as written in the patch's "fonts"
  std::string status;  // "downloaded", "declared, not on the server", "for another game, skipped"
  std::optional<std::filesystem::path> path;  // where it was fetched to, when downloaded
};

// The font face a patch's "velk.js" names.
struct DeclaredFace {
  std::string patch;  // "repository/patch"
  std::string face;
};

// A language's resolved and downloaded patch stack.
struct PatchStack {
  std::filesystem::path dir;  // the revision folder of the download cache
  std::vector<std::filesystem::path> patch_dirs;  // one per language patch, the base patch's (`dir`) last
  std::string title;
  std::vector<DeclaredFont> fonts;
  std::optional<DeclaredFace> face;
};

// What an import left out, by kind ("unmapped", "padded", "image", …): the
// messages of each kind in the order they were noted.
struct ImportNotes {
  std::map<std::string, std::vector<std::string>> kinds;
  bool operator==(const ImportNotes&) const = default;
};

// Appends a message to its kind's list, creating the list on first use.
void add_note(ImportNotes& notes, std::string_view kind, std::string message);

// What the conversion into a pack reports back.
struct ImportSummary {
  std::filesystem::path pack_dir;
  std::string coverage_text;  // one line per text group, then "all"
  std::string font_report;
  std::uint64_t text_count = 0;   // texts written, over all tables
  std::uint64_t image_count = 0;  // image files written
  std::uint64_t font_count = 0;   // font files written
  double coverage = 0.0;  // per cent of the game's text slots filled
  ImportNotes notes;
};

// Where the importer sends its status lines and download counts; called from
// several threads at once.
class ImportReporter {
 public:
  virtual ~ImportReporter() = default;
  virtual void report_status(std::string_view message) = 0;
  virtual void report_progress(std::uint64_t done, std::uint64_t total) = 0;
};

}  // namespace velk::sorpatcher
