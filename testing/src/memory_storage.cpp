/*
 * Keeps files in memory behind the storage and random-access interfaces, so that readers can be
 * run without a disk. MemoryStorage::read() fixes the result at once and wraps it in a MemoryRead,
 * which holds it back for pending_polls polls; finish_read() drives such a read to its end.
 */
#include "velk/testing/memory_storage.hpp"

#include <algorithm>

#include "velk/base/panic.hpp"

namespace velk::testing {
namespace {

class MemoryRead : public formats::StorageRead {
 public:
  MemoryRead(formats::StorageResult result, int pending) : result_(std::move(result)), pending_(pending) {}

  // With pending_ at 2, two polls return nothing and the third gives the result. The result is
  // moved out, so a further poll panics.
  std::optional<formats::StorageResult> poll() override {
    if (done_) base::panic("storage read polled after it finished");
    if (pending_ > 0) {
      --pending_;
      return std::nullopt;
    }
    done_ = true;
    return std::move(result_);
  }

 private:
  formats::StorageResult result_;
  int pending_;
  bool done_ = false;
};

}  // namespace

std::shared_ptr<MemoryStorage> MemoryStorage::of_folder(const std::filesystem::path& dir) {
  auto storage = std::make_shared<MemoryStorage>();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Only the top level is taken, keyed by bare file name; subfolders are skipped.
    if (entry.is_regular_file()) storage->files[entry.path().filename().string()] = read_file(entry.path());
  }
  return storage;
}

std::vector<std::string> MemoryStorage::list() {
  std::lock_guard lock(mu);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

std::unique_ptr<formats::StorageRead> MemoryStorage::read(std::string_view name, std::optional<formats::ByteRange> range) {
  std::lock_guard lock(mu);
  // Noted before the lookup, so reads of absent files are recorded too.
  reads.emplace_back(name);
  auto it = files.find(std::string(name));
  if (it == files.end()) {
    return std::make_unique<MemoryRead>(fail(Error("cannot open " + std::string(name) + ": No such file or directory")),
                                        pending_polls);
  }
  Bytes bytes = it->second;
  if (range) {
    // A range is clipped rather than refused: offset 8, length 5 in a 10-byte file gives 2 bytes,
    // and an offset past the end gives none. Clipping the length before adding avoids overflow.
    const std::uint64_t from = std::min<std::uint64_t>(range->offset, bytes.size());
    const std::uint64_t to = from + std::min<std::uint64_t>(range->length, bytes.size() - from);
    bytes = Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return std::make_unique<MemoryRead>(std::move(bytes), pending_polls);
}

Expected<void, Error> MemoryFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::lock_guard guard(mu_);
  // All or nothing, unlike a ranged storage read. Subtracting, after the offset is known to fit,
  // avoids an overflowing sum.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return fail(Error("cut short"));
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return {};
}

Expected<void, Error> SharedBytesFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset > bytes_->size() || out.size() > bytes_->size() - offset) return fail(Error("past the end"));
  std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return {};
}

// Only ever shortens; later reads that reach past the new end fail.
void MemoryFile::cut(std::size_t size) {
  std::lock_guard guard(mu_);
  if (size < bytes_.size()) bytes_.resize(size);
}

// Adds one to `pending` for each poll without a result; it polls without sleeping.
formats::StorageResult finish_read(formats::StorageRead& read, int* pending) {
  for (;;) {
    if (auto r = read.poll()) return std::move(*r);
    if (pending) ++*pending;
  }
}

}  // namespace velk::testing
