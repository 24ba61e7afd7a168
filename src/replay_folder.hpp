// The replay folder of the save folder and the helpers that read and name the
// replay files placed there.
// (Least form written by the launcher's replay import; the Replays tab owns it.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/expected.hpp"

namespace velk {

struct Launcher;

// The most bytes a replay file may have.
inline constexpr std::uint64_t REPLAY_FILE_LIMIT = 16u * 1024u * 1024u;

// The save folder of the settings as the launcher's rows now say, joined with
// "replay"; none without a save folder.
std::optional<std::filesystem::path> replay_folder(const Launcher& launcher);

// The whole file; a file above the limit is refused from its metadata with
// "larger than 16 MiB" before it is read; otherwise the system's error text.
Expected<std::vector<std::uint8_t>, std::string> read_replay_bytes(const std::filesystem::path& path);

// A safe replay file name from a file name: its last path component without
// a ".rpy" ending, every character but ASCII letters, digits, "-", "." and
// "_" made "_", no leading full stops, "replay" when nothing is left, at most
// 52 characters, then ".rpy".
std::string rpy_file_name(std::string_view file_name);

// The candidate when no entry of the folder has its name (compared in lower
// case), else stem_2.rpy, stem_3.rpy, …; an unlistable folder counts as empty.
std::string unique_rpy_name(const std::filesystem::path& folder, std::string_view candidate);

}  // namespace velk
