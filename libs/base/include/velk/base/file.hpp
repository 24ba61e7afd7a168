// Whole-file reads and crash-safe writes. A write makes the missing parent
// folders (each synced into its parent), goes to a temporary file in the same
// folder, is synced, renamed over the target and the folder synced, so a
// crash mid-write leaves either the old file or the new one, never a mix.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/base/unique_fd.hpp"

namespace velk::base {

// An I/O failure: what was attempted, on which path, and the system's reason.
struct IoError {
  std::string op;    // "open", "read", "write", "sync", "rename", "create" (a folder)
  std::string path;
  std::string reason;  // strerror text
  int code = 0;        // errno

  std::string display() const;  // "cannot write /x/port.cfg: No space left on device"
  // The system's own words for the failure, as the launcher's messages show
  // them after a path: "No space left on device (os error 28)". Without an
  // errno only the reason.
  std::string system_text() const;
  bool not_found() const;
};

// Reads a whole file. Files larger than max_bytes fail with reason "file too large".
Expected<std::vector<std::uint8_t>, IoError> read_file(const std::filesystem::path& path,
                                                        std::uint64_t max_bytes = std::uint64_t(1) << 32);

// Writes the bytes crash-safely (see above). When the path is a symbolic link
// the link's final target is replaced and the link is kept.
Expected<void, IoError> write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Expected<void, IoError> write_file_synced(const std::filesystem::path& path, std::string_view text);

// Writes a new file the same crash-safe way but never replaces one: when the
// name is taken (by anything, a dangling link too) it fails with EEXIST and
// leaves what is there.
Expected<void, IoError> write_file_new(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Reads a whole file that must be a regular one: a folder, FIFO or device
// fails at once (reason "not a regular file", no errno) without being read.
// The size cap holds for the bytes read as well as for the size reported.
Expected<std::vector<std::uint8_t>, IoError> read_regular_file(const std::filesystem::path& path,
                                                                std::uint64_t max_bytes);

// A read-only mapping of a whole regular file: only the pages read become
// resident, and the kernel may drop them again under pressure. An empty file
// maps to no bytes. Fails with the system's reason, or "not a regular file".
//
// The file may be cut short while it is mapped (an upgrade rewriting it in
// place, another program): a read past its new end, which the system answers
// with SIGBUS, reads zero bytes instead, and cut_short() turns true. The
// process-wide SIGBUS handler that does this passes every other fault on to
// the handler installed before it.
class MappedFile {
 public:
  static Expected<MappedFile, IoError> open(const std::filesystem::path& path);
  // The first `size` bytes of an open regular file (the descriptor stays the
  // caller's); `path` names the file in errors and reports.
  static Expected<MappedFile, IoError> map(int fd, std::size_t size, std::string path);
  MappedFile(MappedFile&& o) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile();
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  const std::string& path() const { return path_; }
  // A read found the file shorter than it was mapped; what lies past the
  // cut reads as zeros from then on.
  bool cut_short() const;
  // Lets the system take back the resident pages; later reads bring them in
  // from the file again.
  void release_resident_pages() const;

 private:
  MappedFile() = default;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::string path_;
  std::optional<std::vector<std::uint8_t>> copy_;  // the bytes read instead, when no guard slot was free
  int slot_ = -1;  // the guard's slot of this mapping
};

// A regular file kept open for reads of its parts where it lies: only the
// part asked for is copied out, nothing else of the file becomes resident.
// The size is the file's when it was opened. A file cut short afterwards
// reads short, which is an error (a mapping would fault instead). Reads may
// come from any number of threads at once.
class RandomAccessFile {
 public:
  // Fails with the system's reason, or "not a regular file".
  static Expected<RandomAccessFile, IoError> open(const std::filesystem::path& path);
  RandomAccessFile(RandomAccessFile&& o) noexcept;
  RandomAccessFile& operator=(RandomAccessFile&&) = delete;
  ~RandomAccessFile();

  std::uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  // Fills `out` with the bytes from `offset`; fails with reason "the file ends
  // before the requested range" when the file (as it is now) is shorter.
  Expected<void, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  RandomAccessFile() = default;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string path_;
};

// The temporary file a write leaves behind when it is stopped part way:
// ".NAME.tmp-XXXXXXXX" with exactly eight lower-case hex digits. With `name`
// only the leftovers of that file count.
bool is_write_leftover(std::string_view file_name);
bool is_write_leftover(std::string_view file_name, std::string_view name);

// Removes the write leftovers of the folder (of `name` only, when given) that
// were last changed at least `min_age` ago; a younger one may belong to
// another running copy writing the same file. Only regular files of exactly
// the leftover pattern are touched. Gives the number removed.
std::size_t remove_write_leftovers(const std::filesystem::path& dir, std::chrono::seconds min_age,
                                   std::string_view name = {});

// The age a leftover reaches before a successful write of its file removes it.
inline constexpr std::chrono::seconds LEFTOVER_AFTER_WRITE{60};
// The age past which the start-up removes any leftover.
inline constexpr std::chrono::seconds LEFTOVER_AT_START{24 * 60 * 60};

}  // namespace velk::base
