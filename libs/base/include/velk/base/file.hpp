// Whole-file reads and crash-safe writes. A write makes the missing parent
// folders (each synced into its parent), goes to a temporary file in the same
// folder, is synced, renamed over the target and the folder synced, so a
// crash mid-write leaves either the old file or the new one, never a mix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "velk/base/expected.hpp"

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

}  // namespace velk::base
