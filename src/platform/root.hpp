// The host's file helpers: every file of the save folder (score, config record,
// replays) is read and written through these, by a path relative to a root
// folder. A path that could leave the root is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct Settings;

// Reads of save-folder files stop at this size.
inline constexpr std::uint64_t SAVE_FILE_MAX_BYTES = std::uint64_t(64) << 20;

// The path in its plain form ("replay//./a" is "replay/a"), or none when it
// is empty, absolute, names the root itself or has a ".." part.
std::optional<std::string> clean_relative_path(std::string_view path);

// The save folder: the setting save_dir, else the default save root.
std::optional<std::filesystem::path> save_folder(const Settings& settings);

// The whole file, or none for no root, a refused path or any read error.
std::optional<std::vector<std::uint8_t>> read_under_root(const std::optional<std::filesystem::path>& root,
                                                         std::string_view path);

// The pattern is a folder, a '/' and a name prefix ("replay/vlk_"), or only a
// prefix. Names that are UTF-8, start with the prefix and are not temporary
// files of a write, in the order the folder yields them.
std::vector<std::string> list_dir_under_root(const std::optional<std::filesystem::path>& root,
                                             std::string_view pattern);

// Replaces the file crash-safely, making its folders. Without a root nothing
// happens. A refused path is a warning "{path}: not inside the save folder";
// a failed write a warning and a notice named after the relative path. The
// caller learns nothing.
void write_under_root(const std::optional<std::filesystem::path>& root, std::string_view path,
                      std::span<const std::uint8_t> bytes);

// Makes the folder with its parents; a failure or refusal is a warning only.
void create_dir_under_root(const std::optional<std::filesystem::path>& root, std::string_view path);

// The start-up's sweep of the leftovers of writes stopped part way (a crash,
// a kill): in the save folder, its "replay" folder and the config folder,
// those older than a day. Gives the number removed.
std::size_t remove_old_write_leftovers(const Settings& settings);

}  // namespace velk
