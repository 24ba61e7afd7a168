// Pack zips, read through the program's zip reader. The zip file is mapped
// rather than read, so that the pack search, which only wants the
// description, touches little more than the central directory.
#include "packs/pack_zip.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "records/zip_archive.hpp"
#include "velk/base/file.hpp"

namespace velk {

using base::MappedFile;

std::optional<std::string> read_zip_pack_toml_entry(const std::filesystem::path& path) {
  auto file = MappedFile::open(path);
  if (!file) return std::nullopt;
  auto entry = zip_pack_toml_entry(file->bytes());
  if (file->cut_short()) return std::nullopt;
  return entry;
}

std::optional<std::string> zip_pack_toml_entry(std::span<const std::uint8_t> zip_bytes) {
  auto zip = ZipReader::open(zip_bytes);
  if (!zip) return std::nullopt;
  const std::uint64_t n = zip->entry_count();
  for (std::uint64_t i = 0; i < n; ++i) {
    if (zip->name(i) != "pack.toml") continue;
    auto bytes = zip->read(i, PACK_TOML_MAX_BYTES - 1);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }
  return std::nullopt;
}

Expected<std::vector<PackFileEntry>, Error> unpack_pack_zip(const std::filesystem::path& path) {
  auto file = MappedFile::open(path);
  if (!file) return fail(Error(file.error().reason));
  auto entries = unpack_pack_zip_bytes(file->bytes(), PACK_MAX_BYTES);
  // What was read past a cut was zeros: the file is as unreadable as any other.
  if (file->cut_short()) return fail(Error(fmt::format("{}: the file was cut short while it was read", path.string())));
  return entries;
}

Expected<std::vector<PackFileEntry>, Error> unpack_pack_zip_bytes(std::span<const std::uint8_t> zip_bytes,
                                                                  std::uint64_t budget) {
  auto zip = ZipReader::open(zip_bytes);
  if (!zip) return fail(Error(zip.error()));
  const std::uint64_t n = zip->entry_count();
  if (n > PACK_MAX_ENTRIES) return fail(Error(fmt::format("pack zip has more than {} entries", PACK_MAX_ENTRIES)));
  std::vector<PackFileEntry> out;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (zip->is_folder(i)) continue;
    std::string name = zip->name(i);
    std::replace(name.begin(), name.end(), '\\', '/');
    // One byte past the budget shows that the whole is over it.
    auto bytes = zip->read(i, budget - total);
    if (!bytes) return fail(Error(bytes.error()).context(fmt::format("read {}", name)));
    total += bytes->size();
    if (total > budget) {
      return fail(Error(fmt::format("pack zip unpacks to more than {} MiB", PACK_MAX_BYTES_MIB)));
    }
    out.push_back(PackFileEntry{std::move(name), std::move(*bytes)});
  }
  return out;
}

}  // namespace velk
