// The replay folder of the save folder: where it is, which of its files are
// replays, the summary of each for the Replays tab's list and the list's
// order, the bounded read of a replay file, and the safe, still free names
// under which replays are copied into a folder (import, export).
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/expected.hpp"

namespace velk {

struct SettingsStore;

// The most bytes a replay file may have (16 MiB).
inline constexpr std::uint64_t REPLAY_FILE_LIMIT = 16u * 1024u * 1024u;

// What the list shows of a file that parsed as a replay.
struct ReplayListInfo {
  std::optional<std::uint8_t> last_stage;  // the last stage slot holding a record, 0..8
  std::string date_text;
  std::string player_name;  // trailing white space removed
  std::uint64_t score = 0;  // as displayed: the stored score times 10
  float slowdown = 0.0f;    // the recorded slowdown percentage
  bool practice = false;
  std::uint8_t shot_type = 0;   // index into the values of `player`
  std::uint8_t difficulty = 0;  // index into the values of `rank`
  bool operator==(const ReplayListInfo&) const = default;
};

// One file of the list.
struct ReplaySummary {
  std::filesystem::path file_path;
  std::string file_name;       // invalid UTF-8 replaced
  std::uint64_t modified = 0;  // seconds since 1970 UTC; 0 when unknown or earlier
  std::optional<ReplayListInfo> replay_info;  // none: damaged (unreadable or no replay)
  bool damaged() const { return !replay_info; }
};

// The save folder of the rows' settings joined with "replay"; none without a
// save folder. The folder is not created.
std::optional<std::filesystem::path> replay_folder(const SettingsStore& rows);

// The path for the user, the home folder written as "~". The one-argument
// form reads HOME; an unset or empty HOME, or HOME "/", leaves the path as it is.
std::string display_path(const std::filesystem::path& path);
std::string display_path(const std::filesystem::path& path, std::string_view home);

// Whether a file name has the extension "rpy" in any letter case (the part
// after its last "."; a name whose only "." leads has none).
bool has_rpy_extension(std::string_view file_name);

// The folder's regular files (links are not followed) with the "rpy"
// extension, each summarised, in the list's order. An unreadable folder gives
// nothing.
std::vector<ReplaySummary> scan_replay_folder(const std::filesystem::path& folder, bool sort_by_score);

// One file's summary; every failure makes it damaged or its time 0.
ReplaySummary read_replay_summary(const std::filesystem::path& path);

// The whole file; "larger than 16 MiB" for a bigger one (also when it grew
// while being read), else the system's error text.
Expected<std::vector<std::uint8_t>, std::string> read_replay_bytes(const std::filesystem::path& path);

// The list's order: undamaged entries first, the larger score (or newer
// time) first, then the file names byte-wise.
std::weak_ordering compare_replays(const ReplaySummary& a, const ReplaySummary& b, bool sort_by_score);
// Stable: entries equal in every respect keep their order.
void sort_replays(std::vector<ReplaySummary>& list, bool sort_by_score);

// A safe replay file name from a file name: without a ".rpy" ending, every
// character but ASCII letters, digits, "-", "." and "_" made "_", no leading
// full stops, "replay" when nothing is left, at most 52 bytes, then ".rpy".
std::string rpy_file_name(std::string_view file_name);

// The name when no entry of the folder has it (compared in Unicode lower
// case), else stem_2.rpy, stem_3.rpy, …; an unreadable folder counts as empty.
std::string unique_rpy_name(const std::filesystem::path& folder, std::string_view name);

// Copies a replay into the folder under a safe, free name with the source's
// permission bits, and gives the path written, or "{target}: {error}". The
// target is created exclusively (a name taken meanwhile moves on to the next
// free one), and a partly written copy is removed.
Expected<std::filesystem::path, std::string> copy_replay_into(const std::filesystem::path& source,
                                                              const std::filesystem::path& folder);

}  // namespace velk
