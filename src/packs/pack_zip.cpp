// Pack zips, read through the program's zip reader. The zip file is mapped
// rather than read, so that the pack search, which only wants the
// description, touches little more than the central directory.
#include "packs/pack_zip.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "records/zip_archive.hpp"

namespace velk {

namespace {

// A read-only mapping of a whole regular file.
class MappedFile {
 public:
  static Expected<MappedFile, std::string> open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(std::string(std::strerror(errno)));
    MappedFile out;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int e = errno;
      ::close(fd);
      return fail(std::string(std::strerror(e)));
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return fail(std::string("not a regular file"));
    }
    out.size_ = static_cast<std::size_t>(st.st_size);
    if (out.size_ > 0) {
      void* p = ::mmap(nullptr, out.size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (p == MAP_FAILED) {
        const int e = errno;
        ::close(fd);
        return fail(std::string(std::strerror(e)));
      }
      out.data_ = static_cast<const std::uint8_t*>(p);
    }
    ::close(fd);
    return out;
  }
  MappedFile(MappedFile&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile() = default;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

std::optional<std::string> read_zip_pack_toml_entry(const std::filesystem::path& path) {
  auto file = MappedFile::open(path);
  if (!file) return std::nullopt;
  return zip_pack_toml_entry(file->bytes());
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
  if (!file) return fail(Error(file.error()));
  return unpack_pack_zip_bytes(file->bytes(), PACK_MAX_BYTES);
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
