// The game folder on the local disk as the content loader reads it. Names are
// matched without regard to ASCII letter case, so a copy whose files carry
// capitals (VELK.DAT) reads like one in lower case.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velk/formats/game_storage.hpp"

namespace velk {

// The folder joined with the name when that exists (links followed); else the
// folder joined with the first listed entry whose name (lossy UTF-8) equals the
// name with ASCII letters folded; else the exact join, which does not exist.
std::filesystem::path resolve_folder_file(const std::filesystem::path& folder, std::string_view name);

// Immutable and shared between threads; it keeps no caches or listings (only
// the files it hands out stay open), so files added or renamed while the
// program runs are found.
class FolderSource final : public formats::GameStorage {
 public:
  explicit FolderSource(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }

  // Every entry (files and folders, not recursive) as lossy UTF-8, in the
  // order the system lists them; an unreadable folder gives an empty list.
  std::vector<std::string> list() override;

  // The read is done on the polling thread at its first poll, which always
  // answers. A failure's text is the resolved path and its cause the system's
  // reason. A name that is absolute or has a ".." part is refused: the
  // storage only reads inside its folder.
  std::unique_ptr<formats::StorageRead> read(std::string_view name,
                                             std::optional<formats::ByteRange> range) override;
  // The named file kept open for reads of its parts (the data file), under
  // the same rules; null when it does not open as a regular file.
  std::shared_ptr<const formats::StorageFile> open_file(std::string_view name) override;

 private:
  std::filesystem::path folder_;
};

}  // namespace velk
