// The installed game's folder as the content loader sees it: a list of its
// entries and reads that finish in their own time. The application supplies
// the implementation (plain files, a bundle, ...); the loader only polls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"

namespace velk::formats {

using StorageResult = Expected<std::vector<std::uint8_t>, Error>;

// One read in flight. `poll` answers nothing while the read is still running
// (any number of times) and then its result, exactly once; polling again after
// the result was handed out is a program error.
class StorageRead {
 public:
  virtual ~StorageRead() = default;
  virtual std::optional<StorageResult> poll() = 0;
};

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// A file of the folder read in parts where it lies (the data file, of which
// only the member being read is then held in memory). Shared by reference
// counting; reads may run on several threads at once.
class StorageFile {
 public:
  virtual ~StorageFile() = default;
  // The file's size when it was opened.
  virtual std::uint64_t size() const = 0;
  // Exactly out.size() bytes from offset. A failed read, or a file now shorter
  // than the range (cut while open), is the error, in the storage's own text.
  virtual Expected<void, Error> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// Shared by reference counting between the loader and the application.
class GameStorage {
 public:
  virtual ~GameStorage() = default;

  // The names of the folder's entries as stored; an unreadable folder gives
  // an empty list.
  virtual std::vector<std::string> list() = 0;

  // Starts reading the named file (joined to the folder as given): the whole
  // file, or up to `range.length` bytes from `range.offset`. A failed open or
  // read is the result's error, the storage's own text.
  virtual std::unique_ptr<StorageRead> read(std::string_view name, std::optional<ByteRange> range = std::nullopt) = 0;

  // Opens the named file for reads of its parts. Null where the storage keeps
  // no open files, or when the file does not open: the caller then reads it
  // whole, which reports any failure in its own words.
  virtual std::shared_ptr<const StorageFile> open_file(std::string_view /*name*/) { return nullptr; }
};

// The whole-file read every loader step uses; the storage's error is passed on unchanged.
inline std::unique_ptr<StorageRead> read_game_file(GameStorage& storage, std::string_view name) {
  return storage.read(name, std::nullopt);
}

}  // namespace velk::formats
