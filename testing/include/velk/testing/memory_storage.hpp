// A game folder held in memory for tests: named files, and reads that answer
// "not ready" a chosen number of times before they finish.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velk/formats/game_storage.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

class MemoryStorage : public formats::GameStorage {
 public:
  std::map<std::string, Bytes> files;  // listed in name order
  int pending_polls = 0;               // each read answers "not ready" this many times first
  std::vector<std::string> reads;      // every name read, in order
  std::mutex mu;                       // reads may come from several threads

  // The regular files of a folder on disk (not its subfolders).
  static std::shared_ptr<MemoryStorage> of_folder(const std::filesystem::path& dir);

  std::vector<std::string> list() override;
  std::unique_ptr<formats::StorageRead> read(std::string_view name, std::optional<formats::ByteRange> range) override;
};

// A file read in place over bytes in memory. `cut` shortens it after opening,
// as a file truncated on disk while the game runs: size() keeps the opened
// size, reads past the cut fail with "cut short".
class MemoryFile final : public formats::StorageFile {
 public:
  explicit MemoryFile(Bytes bytes) : bytes_(std::move(bytes)), opened_size_(bytes_.size()) {}
  std::uint64_t size() const override { return opened_size_; }
  Expected<void, Error> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;
  void cut(std::size_t size);

 private:
  mutable std::mutex mu_;
  Bytes bytes_;
  std::size_t opened_size_;
};

// A file read in place over bytes that never change, shared by every file
// made on them (the synthetic game's data file under many Worlds).
class SharedBytesFile final : public formats::StorageFile {
 public:
  explicit SharedBytesFile(std::shared_ptr<const Bytes> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_->size(); }
  Expected<void, Error> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::shared_ptr<const Bytes> bytes_;
};

// Polls a read until it finishes; counts the polls that were not ready.
formats::StorageResult finish_read(formats::StorageRead& read, int* pending = nullptr);

}  // namespace velk::testing
