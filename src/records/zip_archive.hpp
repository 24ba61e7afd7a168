// Zip files in memory, over libzip: a reader for zips that come from outside
// (saves, translation packs) and a writer for the zips the program makes.
// Error texts are libzip's own words. The reader trusts nothing the central
// directory claims: a read stops one byte past the caller's limit however
// small the recorded size is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/core/world/game_host.hpp"

struct zip;
struct zip_file;
struct zip_source;

namespace velk {

struct ZipPackedEntry;  // one entry of a ZipWriter, packed before the close

// One opened entry of a ZipReader; it must not outlive the reader.
class ZipEntry {
 public:
  ZipEntry(ZipEntry&& other) noexcept;
  ZipEntry& operator=(ZipEntry&& other) noexcept;
  ZipEntry(const ZipEntry&) = delete;
  ZipEntry& operator=(const ZipEntry&) = delete;
  ~ZipEntry();

  // Unpacks from the current position until the entry ends or limit + 1
  // bytes came out, so a caller sees that the entry is over its limit without
  // unpacking the rest. A damaged stream or a wrong checksum is an error.
  Expected<std::vector<std::uint8_t>, std::string> read(std::uint64_t limit);

 private:
  friend class ZipReader;
  explicit ZipEntry(zip_file* file) : file_(file) {}
  zip_file* file_ = nullptr;
};

class ZipReader {
 public:
  // Opens the zip held in `bytes`, which must stay alive and unchanged for
  // the reader's lifetime (nothing is copied).
  static Expected<ZipReader, std::string> open(std::span<const std::uint8_t> bytes);

  ZipReader(ZipReader&&) noexcept = default;
  ZipReader& operator=(ZipReader&&) noexcept = default;

  std::uint64_t entry_count() const;

  // Everything below takes an index below entry_count().
  // The entry's name in UTF-8: as stored when it is valid UTF-8, else read
  // as code page 437 (the zip format's old default).
  std::string name(std::uint64_t index) const;
  // A folder entry: its name ends with "/" or "\".
  bool is_folder(std::uint64_t index) const;
  // The Unix mode bits recorded for the entry (the top 16 bits of the
  // external attributes), none when the entry was not made on a Unix host.
  std::optional<std::uint32_t> unix_mode(std::uint64_t index) const;
  // A symbolic link as recorded by Unix archivers (S_IFLNK in the mode).
  bool is_link(std::uint64_t index) const;
  // The unpacked size as the central directory records it; unchecked.
  std::uint64_t recorded_size(std::uint64_t index) const;

  // Opens an entry for reading: fails on a damaged local header, an
  // encrypted entry or an unknown compression method.
  Expected<ZipEntry, std::string> open_entry(std::uint64_t index) const;
  // open_entry and read in one.
  Expected<std::vector<std::uint8_t>, std::string> read(std::uint64_t index, std::uint64_t limit) const;

 private:
  struct Close {
    void operator()(zip* z) const;
  };
  explicit ZipReader(zip* z) : zip_(z) {}
  std::unique_ptr<zip, Close> zip_;
};

// Builds a zip in memory. Every entry is a regular file: Deflate at level 6,
// the given local time (two-second resolution), Unix mode 0100644 and a
// UTF-8 name; no comments and no folder entries.
class ZipWriter {
 public:
  static Expected<ZipWriter, std::string> create();

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // Adds one entry; the bytes are copied. A name already in the zip fails.
  Expected<void, std::string> add(std::string_view name, std::span<const std::uint8_t> data,
                                  const core::LocalTime& time);
  // Adds one entry without copying its bytes, which the writer reads only at
  // finish: they must stay alive and unchanged until then.
  Expected<void, std::string> add_view(std::string_view name, std::span<const std::uint8_t> data,
                                       const core::LocalTime& time);
  // Writes the central directory and gives the zip's bytes. The writer is
  // spent afterwards, whether or not this succeeded.
  Expected<std::vector<std::uint8_t>, std::string> finish();

 private:
  struct Discard {
    void operator()(zip* z) const;
  };
  struct FreeSource {
    void operator()(zip_source* s) const;
  };
  ZipWriter();
  Expected<void, std::string> add_entry(std::string_view name, std::unique_ptr<ZipPackedEntry> entry,
                                        const core::LocalTime& time);
  // Adds an entry read from `src`, which the archive owns from here on.
  Expected<void, std::string> add_source(std::string_view name, zip_source* src, const core::LocalTime& time);
  std::unique_ptr<zip_source, FreeSource> buffer_;  // where the zip is written
  std::unique_ptr<zip, Discard> zip_;
  std::vector<std::unique_ptr<ZipPackedEntry>> packed_;  // read by the archive's sources
  std::uint64_t entries_ = 0;
};

}  // namespace velk
