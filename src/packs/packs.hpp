// Presentation packs: a folder or zip holding "pack.toml", text tables, fonts
// and pictures that change what the player reads and sees, never game logic.
// This header reads a pack's tree into a MountedPack, finds the pack for the
// game-text language among the installed ones and mounts it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "i18n/i18n.hpp"
#include "velk/formats/content.hpp"

namespace velk {

struct Settings;

// Log target of the pack search and mount.
inline constexpr std::string_view PACKS_LOG = "velk::packs";

// What a pack may hold at most, for both the folder and the zip form.
inline constexpr std::uint64_t PACK_MAX_ENTRIES = 65'536;
inline constexpr std::uint64_t PACK_MAX_BYTES = 512ull * 1024 * 1024;
inline constexpr std::uint64_t PACK_MAX_BYTES_MIB = PACK_MAX_BYTES / (1024 * 1024);
// "pack.toml" is read up to this many bytes.
inline constexpr std::uint64_t PACK_TOML_MAX_BYTES = 1'048'576;

// One file of a pack: its path below the pack root ("/" separated) and bytes.
struct PackFileEntry {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// Reads the entries of one pack (sorted by path in byte order) into a
// MountedPack; `default_id` is used when "pack.toml" names no id. Touches no
// file. The error is the reason the pack is refused.
Expected<formats::MountedPack, Error> read_pack_dir(std::vector<PackFileEntry> entries, std::string_view default_id);

// The description of a pack folder (its "pack.toml") or of a pack zip (the
// entry named exactly "pack.toml", at most its first MiB): UTF-8 TOML, or
// nothing on any failure. Logs nothing.
std::optional<toml::table> read_zip_pack_toml(const std::filesystem::path& path);

// The entries of a folder (files and folders, not recursive) whose names do
// not begin with ".", joined to the folder and sorted by path. A folder that
// cannot be listed gives none.
std::vector<std::filesystem::path> scan_pack_files(const std::filesystem::path& folder);

// Every file of a pack folder or pack zip as entries in the stored order,
// within the pack limits. A folder gives regular files only and follows no
// link.
Expected<std::vector<PackFileEntry>, Error> unpack_pack(const std::filesystem::path& path);

// The pack folders searched, in order: "packs" of the game folder, then of
// the config folder; each only when the settings name that folder.
std::vector<std::filesystem::path> pack_folders(const Settings& settings);

// The pack named by the `pack` setting, or else the best installed pack for
// the game-text language, read anew; nothing when there is none or it fails
// (every outcome is logged on `velk::packs`). `locale` gives the screen
// language when `language` is auto.
std::optional<formats::MountedPack> mount_presentation_pack(const Settings& settings,
                                                            const SystemLocale& locale = environment_locale());

// The pieces of the search, for its tests: the first date stamp of a
// `source` text ("2024-05-01 12:00", "2024-05-01" or empty), whether a later
// candidate replaces the best one, and the default id of a pack path.
std::string pack_source_stamp(std::string_view source);
bool pack_candidate_replaces(std::string_view revision, std::string_view stamp, std::string_view best_revision,
                             std::string_view best_stamp);
std::string pack_default_id(const std::filesystem::path& path);

}  // namespace velk
