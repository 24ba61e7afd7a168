/*
 * Keeps costly generated test values on disk, so that later processes of the same build can read
 * them instead of making them again. The folder is settled once per process and named after the
 * running executable's file identity. fixture_cache_find_or_make looks a key up, takes a lock for
 * that key on a miss, looks again, and only then makes and stores the value. A damaged entry
 * counts as a miss, and when the cache is off the value is simply made.
 */
#include "velk/testing/fixture_cache.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "velk/formats/pack.hpp"

namespace velk::testing {
namespace {

namespace fs = std::filesystem;

constexpr char ENTRY_MAGIC[4] = {'V', 'K', 'F', 'C'};
// Magic, the value's size (u64, little-endian) and its SHA-256.
constexpr std::size_t ENTRY_HEAD_SIZE = 4 + 8 + 32;

// This program's entry folder, made on first use; empty when the cache is off
// or the folder cannot be made.
fs::path make_fixture_cache_folder() {
  const char* root = std::getenv("VELK_TEST_CACHE");
  if (root == nullptr || *root == '\0') return {};
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  struct stat st {};
  if (ec || ::stat(exe.c_str(), &st) != 0) return {};
  const auto mtime_ns = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1'000'000'000ull +
                        static_cast<unsigned long long>(st.st_mtim.tv_nsec);
  // Device, inode, size and modification time in hex: a rebuilt program differs in at least its
  // time, so it gets a folder of its own and never reads values made by older code.
  const std::string identity =
      fmt::format("{:x}-{:x}-{:x}-{:x}", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size), mtime_ns);
  const fs::path program = fs::path(root) / exe.filename();
  const fs::path folder = program / identity;
  const bool made = fs::create_directories(folder, ec);
  if (ec) return {};
  // create_directories returns true only when it made the folder, so the clearing out is done by
  // the first process of a new build and skipped by the rest.
  if (made) {
    // The entries of the program's earlier builds are never read again.
    std::vector<fs::path> earlier;
    // The paths are gathered first and removed afterwards, because changing a directory while
    // iterating over it leaves open what the iterator shows.
    for (fs::directory_iterator it(program, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename() != identity) earlier.push_back(it->path());
    }
    for (const fs::path& p : earlier) fs::remove_all(p, ec);
  }
  return folder;
}

// The key becomes a file name. Without slashes and dots it cannot leave the folder or clash with
// the ".lock" and ".tmp" names, and 200 characters leave room for those suffixes within the usual
// 255-byte limit.
bool valid_entry_key(std::string_view key) {
  return !key.empty() && key.size() <= 200 && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

const fs::path& fixture_cache_folder() {
  static const fs::path f = make_fixture_cache_folder();
  return f;
}

std::optional<Bytes> fixture_cache_find(std::string_view key) {
  if (fixture_cache_folder().empty() || !valid_entry_key(key)) return std::nullopt;
  const fs::path path = fixture_cache_folder() / key;
  std::error_code ec;
  const std::uintmax_t file_size = fs::file_size(path, ec);
  // The test for a short file comes first, since the unsigned subtraction would wrap otherwise.
  // The upper limit bounds the allocation below.
  if (ec || file_size < ENTRY_HEAD_SIZE || file_size - ENTRY_HEAD_SIZE > FIXTURE_CACHE_VALUE_LIMIT) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::uint8_t head[ENTRY_HEAD_SIZE];
  if (!in.read(reinterpret_cast<char*>(head), ENTRY_HEAD_SIZE)) return std::nullopt;
  if (std::memcmp(head, ENTRY_MAGIC, sizeof ENTRY_MAGIC) != 0) return std::nullopt;
  std::uint64_t size = 0;
  for (int i = 0; i < 8; ++i) size |= std::uint64_t{head[4 + i]} << (8 * i);
  // A cut or lengthened file fails here: a 100-byte value must sit in a file of exactly 144 bytes.
  if (size != file_size - ENTRY_HEAD_SIZE) return std::nullopt;
  Bytes value(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(value.data()), static_cast<std::streamsize>(value.size()))) return std::nullopt;
  const formats::Sha256 digest = formats::sha256(value);
  if (std::memcmp(digest.data(), head + 12, digest.size()) != 0) return std::nullopt;
  return value;
}

void fixture_cache_put(std::string_view key, std::span<const std::uint8_t> value) {
  if (fixture_cache_folder().empty() || !valid_entry_key(key) || value.size() > FIXTURE_CACHE_VALUE_LIMIT) return;
  static std::atomic<unsigned> serial{0};
  const fs::path path = fixture_cache_folder() / key;
  // Process id and serial number keep writers apart, in other processes as well as in other
  // threads. The temporary file lies in the same folder, so the rename replaces the entry in one
  // step and a reader never meets a half-written one.
  const fs::path temp = fixture_cache_folder() / fmt::format("{}.{}.{}.tmp", key, ::getpid(), serial++);
  ByteWriter head;
  head.str(std::string_view(ENTRY_MAGIC, sizeof ENTRY_MAGIC)).u64(value.size()).bytes(formats::sha256(value));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data().data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(value.data()), static_cast<std::streamsize>(value.size()));
    // Closing before the test brings errors from the final flush into the stream's state.
    out.close();
    std::error_code ec;
    if (out && (fs::rename(temp, path, ec), !ec)) return;
  }
  // Reached only when writing or renaming failed; the caller is not told, and the next lookup is a
  // miss.
  std::error_code ec;
  fs::remove(temp, ec);
}

Bytes fixture_cache_find_or_make(std::string_view key, const std::function<Bytes()>& make) {
  if (fixture_cache_folder().empty() || !valid_entry_key(key)) return make();
  if (auto found = fixture_cache_find(key)) return std::move(*found);
  const fs::path lock_path = fixture_cache_folder() / fmt::format("{}.lock", key);
  // Closing the file gives the lock up, also when `make` throws.
  struct LockFile {
    int fd;
    ~LockFile() {
      if (fd >= 0) ::close(fd);
    }
  } lock{::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
  if (lock.fd < 0) return make();
  int locked;
  do {
    // A signal can interrupt the wait, which is then taken up again.
    locked = ::flock(lock.fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  // Another process may have stored it while this one waited.
  std::optional<Bytes> found = locked == 0 ? fixture_cache_find(key) : std::nullopt;
  if (found) return std::move(*found);
  // Also reached when the lock could not be had: the value is then made without waiting, perhaps
  // twice, which costs time but gives a whole entry.
  Bytes value = make();
  fixture_cache_put(key, value);
  return value;
}

// The digest adds 64 hex digits and the dash one more, so a kind may have at most 135 characters,
// of those valid_entry_key allows, before the cache passes the key by.
std::string fixture_cache_key(std::string_view kind, std::span<const std::uint8_t> input) {
  const formats::Sha256 digest = formats::sha256(input);
  std::string key(kind);
  key += '-';
  for (std::uint8_t b : digest) key += fmt::format("{:02x}", b);
  return key;
}

}  // namespace velk::testing
