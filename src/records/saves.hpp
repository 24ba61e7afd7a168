// A player's saves: "score.dat", "velk.cfg", the valid replays and the
// exportable rows of "port.cfg", carried between installations as one zip.
// The export writes that zip; the import reads and checks all of a zip before
// it writes a backup zip of the current files and only then restores. An
// import adds and replaces files, it never deletes one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "saves_zip.hpp"
#include "settings/portcfg.hpp"
#include "settings/settings.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/world/game_host.hpp"

namespace velk {

struct SettingsStore;

// A save folder file bigger than this is not read (nor is a chosen zip).
inline constexpr std::uint64_t SAVES_READ_MAX = std::uint64_t(256) << 20;
// How many names a backup tries ("…_HHMMSS.zip", "…-2.zip", …) before giving up.
inline constexpr std::uint32_t SAVES_BACKUP_NAME_TRIES = 100;

// A write that did not happen: its message ("{path}: {system text}") and
// whether it failed only because the name was taken.
struct SavesWriteError {
  std::string text;
  bool name_taken = false;
};

// The file operations of an export or import, in slot order. Export and
// import touch the file system only through these.
class SavesFolder {
 public:
  virtual ~SavesFolder() = default;
  // The whole regular file of that name in the save folder; none on any
  // failure (missing, a folder, a FIFO, no permission, over SAVES_READ_MAX).
  virtual std::optional<std::vector<std::uint8_t>> read(std::string_view name) = 0;
  // The names of the regular files in the save folder's "replay" folder
  // (links, folders and names that are not UTF-8 left out), in listing order.
  virtual std::vector<std::string> list_replays() = 0;
  // Writes the file crash-safely, making missing folders; the message on failure.
  virtual std::optional<std::string> write(std::string_view name, std::span<const std::uint8_t> data) = 0;
  // The exportable rows of "port.cfg" as "key = value\n" lines; empty for none.
  virtual std::string port_cfg_rows() = 0;
  // Sets these (key, value) rows in "port.cfg", keeping its other lines.
  virtual std::optional<std::string> save_port_cfg(const std::vector<std::pair<std::string, std::string>>& rows) = 0;
  // Writes a new file like `write`, but never over an existing one; gives
  // the written file's path as the messages show it (the home folder as "~").
  virtual Expected<std::string, SavesWriteError> write_checked(std::string_view name,
                                                               std::span<const std::uint8_t> data) = 0;
};

// The save folder on disk, with the config folder of `paths` for "port.cfg".
class DiskSavesFolder final : public SavesFolder {
 public:
  DiskSavesFolder(std::filesystem::path root, StartupPaths paths) : root_(std::move(root)), paths_(std::move(paths)) {}
  std::optional<std::vector<std::uint8_t>> read(std::string_view name) override;
  std::vector<std::string> list_replays() override;
  std::optional<std::string> write(std::string_view name, std::span<const std::uint8_t> data) override;
  std::string port_cfg_rows() override;
  std::optional<std::string> save_port_cfg(const std::vector<std::pair<std::string, std::string>>& rows) override;
  Expected<std::string, SavesWriteError> write_checked(std::string_view name,
                                                       std::span<const std::uint8_t> data) override;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  StartupPaths paths_;
};

// The save folder of the settings as the rows now stand (an edited "Save
// folder" row counts before it is saved); "no save folder" when there is none.
Expected<std::unique_ptr<SavesFolder>, std::string> saves_folder_store(const SettingsStore& rows);

// The "port.cfg" rows worth carrying: per settings-table entry that is not a
// developer one, the last line of the lines whose key is the entry's key byte
// for byte, written "key = value\n" in table order.
std::string port_cfg_rows(std::span<const PortCfgLine> lines);

// The next file of the fixed list from `position` on that reads; position
// moves past it. None when the list is done.
std::optional<SaveFile> next_save_file(SavesFolder& folder, std::size_t& position);

// The saves as they are now: the fixed files that read, the replays that
// parse (a slow-mode replay counts) in byte order of their names, then the
// "port.cfg" rows. Whatever does not read is left out.
std::vector<SaveFile> collect_save_files(SavesFolder& folder);

struct ImportOutcome {
  std::optional<std::string> backup;  // the backup zip's path, none when there was nothing to keep
  std::size_t files = 0;              // files written: score.dat, velk.cfg, replays
  std::size_t replays = 0;
  bool settings = false;              // rows were written to port.cfg
};

struct ImportError {
  std::string text;
  bool partial = false;  // some files were already written when it failed
};

// "velk-saves-backup-2024-03-09_174531.zip"; with n > 1 "…_174531-n.zip".
std::string backup_file_name(const core::LocalTime& time, std::uint32_t n = 1);

// The (key, value) rows of a zip's "port.cfg" that this installation takes:
// known, non-developer keys (canonical spelling) whose value parses; the
// later of two rows of a key wins.
std::vector<std::pair<std::string, std::string>> import_settings_rows(std::string_view port_cfg);

// Restores a saves zip into the folder: check it all, write a backup of the
// current saves, then write the zip's files (and, with import_settings, its
// settings rows).
Expected<ImportOutcome, ImportError> import_saves(SavesFolder& folder, std::span<const std::uint8_t> zip,
                                                  bool import_settings, const core::LocalTime& time);

}  // namespace velk
