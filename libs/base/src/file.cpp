#include "velk/base/file.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace velk::base {
namespace fs = std::filesystem;
namespace {

IoError io_error(std::string op, const fs::path& path, int code) {
  return IoError{std::move(op), path.string(), std::strerror(code), code};
}

// Follows symbolic links to the file that a write must replace.
fs::path final_target(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path next = fs::read_symlink(p, ec);
    if (ec) return p;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

// Syncs a folder so that an entry made or renamed in it survives a crash.
void sync_folder(const fs::path& dir) {
  UniqueFd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
}

// Makes the missing folders of `dir`, outermost first, syncing each into its
// parent. A part of the path that exists but is no folder is left to the
// open that follows, which reports the system's reason.
Expected<void, IoError> make_missing_folders(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return fail(io_error("create", p, errno));
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) return fail(io_error("create", *it, errno));
    sync_folder(it->parent_path());
  }
  return {};
}

}  // namespace

std::string IoError::display() const {
  if (reason.empty()) return fmt::format("cannot {} {}", op, path);
  return fmt::format("cannot {} {}: {}", op, path, reason);
}

std::string IoError::system_text() const {
  if (code == 0) return reason;
  return fmt::format("{} (os error {})", reason.empty() ? std::strerror(code) : reason, code);
}

bool IoError::not_found() const { return code == ENOENT; }

namespace {

// The read of both forms. `regular_only` refuses anything but a regular file
// before reading from it, and opens without blocking so that a FIFO with no
// writer does not hang the open. The cap holds for the size reported and for
// the bytes read, so a file that grows while it is read is refused too.
Expected<std::vector<std::uint8_t>, IoError> read_bounded(const fs::path& path, std::uint64_t max_bytes,
                                                          bool regular_only) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0)));
  if (fd.get() < 0) return fail(io_error("open", path, errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail(io_error("read", path, errno));
  if (regular_only && !S_ISREG(st.st_mode)) return fail(IoError{"read", path.string(), "not a regular file", 0});
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return fail(IoError{"read", path.string(), "file too large", EFBIG});
  }
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error("read", path, errno));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      return fail(IoError{"read", path.string(), "file too large", EFBIG});
    }
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

}  // namespace

Expected<std::vector<std::uint8_t>, IoError> read_file(const fs::path& path, std::uint64_t max_bytes) {
  return read_bounded(path, max_bytes, false);
}

namespace {

// The write of both forms: `replace` renames over the target, otherwise the
// finished file is linked in under the name, which fails when it is taken.
Expected<void, IoError> write_synced(const fs::path& path, std::span<const std::uint8_t> bytes, bool replace) {
  const fs::path target = replace ? final_target(path) : path;
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (auto made = make_missing_folders(dir); !made) return fail(made.error());
  std::random_device rd;
  const fs::path tmp = dir / fmt::format(".{}.tmp-{:08x}", target.filename().string(), rd());
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(io_error("write", target, errno));
  // Keep the permissions of the file being replaced.
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0) ::fchmod(fd.get(), st.st_mode & 07777);
  auto cleanup_fail = [&](std::string op, int code) {
    ::unlink(tmp.c_str());
    return fail(io_error(std::move(op), target, code));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return cleanup_fail("write", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return cleanup_fail("sync", errno);
  if (::close(fd.release()) != 0) return cleanup_fail("write", errno);
  if (replace) {
    if (::rename(tmp.c_str(), target.c_str()) != 0) return cleanup_fail("rename", errno);
  } else {
    if (::link(tmp.c_str(), target.c_str()) != 0) return cleanup_fail("create", errno);
    ::unlink(tmp.c_str());
  }
  sync_folder(dir);
  // Leftovers of earlier writes of this file that were stopped part way.
  remove_write_leftovers(dir, LEFTOVER_AFTER_WRITE, target.filename().native());
  return {};
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool is_write_leftover(std::string_view file_name) {
  constexpr std::string_view tail = ".tmp-";
  constexpr std::size_t digits = 8;
  if (file_name.size() < 2 + tail.size() + digits || file_name.front() != '.') return false;
  const std::string_view end = file_name.substr(file_name.size() - tail.size() - digits);
  if (!end.starts_with(tail)) return false;
  for (char c : end.substr(tail.size()))
    if (!is_lower_hex(c)) return false;
  return true;
}

bool is_write_leftover(std::string_view file_name, std::string_view name) {
  if (!is_write_leftover(file_name)) return false;
  // ".NAME.tmp-XXXXXXXX": what lies between the dot and the tail.
  return file_name.substr(1, file_name.size() - 1 - 13) == name;
}

std::size_t remove_write_leftovers(const fs::path& dir, std::chrono::seconds min_age, std::string_view name) {
  std::error_code ec;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
  if (ec) return 0;
  const auto now = fs::file_time_type::clock::now();
  std::size_t removed = 0;
  for (std::size_t n = 0; it != fs::directory_iterator() && n < 1'000'000; ++n) {
    const fs::path p = it->path();
    it.increment(ec);
    const std::string file_name = p.filename().native();
    if (name.empty() ? is_write_leftover(file_name) : is_write_leftover(file_name, name)) {
      std::error_code sec;
      const bool regular = fs::is_regular_file(fs::symlink_status(p, sec)) && !sec;
      const auto changed = fs::last_write_time(p, sec);
      if (regular && !sec && now - changed >= min_age && ::unlink(p.c_str()) == 0) ++removed;
    }
    if (ec) break;
  }
  return removed;
}

Expected<void, IoError> write_file_synced(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_synced(path, bytes, true);
}

Expected<void, IoError> write_file_new(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_synced(path, bytes, false);
}

Expected<std::vector<std::uint8_t>, IoError> read_regular_file(const fs::path& path, std::uint64_t max_bytes) {
  return read_bounded(path, max_bytes, true);
}

namespace {

// The guard of the mappings: one slot per live mapping, read by the SIGBUS
// handler without a lock. A slot's start is written last when it is taken and
// first when it is given back, so the handler never sees half a slot.
struct GuardSlot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::size_t> size{0};
  std::atomic<bool> cut{false};
};
constexpr int GUARD_SLOTS = 64;
GuardSlot guard_slots[GUARD_SLOTS];
struct sigaction previous_sigbus {};

void on_sigbus(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardSlot& slot : guard_slots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    const std::size_t size = slot.size.load(std::memory_order_acquire);
    if (begin <= 1 || at < begin || at - begin >= size) continue;
    // The pages past the cut become zero pages of the process's own; the
    // read that faulted is run again and finds them.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = at & ~(page - 1);
    const std::uintptr_t to = (begin + size + page - 1) & ~(page - 1);
    void* r = ::mmap(reinterpret_cast<void*>(from), to - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                     -1, 0);
    if (r == MAP_FAILED) break;
    slot.cut.store(true, std::memory_order_release);
    return;
  }
  // Not a guarded mapping's fault: whatever was there before handles it.
  if (previous_sigbus.sa_flags & SA_SIGINFO) {
    previous_sigbus.sa_sigaction(sig, info, context);
  } else if (previous_sigbus.sa_handler != SIG_DFL && previous_sigbus.sa_handler != SIG_IGN) {
    previous_sigbus.sa_handler(sig);
  } else {
    // Returning runs the faulting read again, which now ends the process.
    ::signal(SIGBUS, SIG_DFL);
  }
}

void install_sigbus_guard() {
  static const bool installed = [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_sigbus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGBUS, &sa, &previous_sigbus) == 0;
  }();
  (void)installed;
}

int take_guard_slot(const void* begin, std::size_t size) {
  install_sigbus_guard();
  for (int i = 0; i < GUARD_SLOTS; ++i) {
    GuardSlot& slot = guard_slots[i];
    std::uintptr_t expected = 0;
    // A slot being taken holds 1 until its start is written.
    if (!slot.begin.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
    slot.cut.store(false, std::memory_order_relaxed);
    slot.size.store(size, std::memory_order_release);
    slot.begin.store(reinterpret_cast<std::uintptr_t>(begin), std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

Expected<MappedFile, IoError> MappedFile::open(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(IoError{"open", path.string(), std::strerror(errno), errno});
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(IoError{"read", path.string(), std::strerror(e), e});
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(IoError{"read", path.string(), "not a regular file", 0});
  }
  auto out = map(fd, static_cast<std::size_t>(st.st_size), path.string());
  ::close(fd);
  return out;
}

Expected<MappedFile, IoError> MappedFile::map(int fd, std::size_t size, std::string path) {
  MappedFile out;
  out.path_ = std::move(path);
  if (size == 0) return out;
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return fail(IoError{"read", out.path_, std::strerror(errno), errno});
  out.slot_ = take_guard_slot(p, size);
  if (out.slot_ >= 0) {
    out.data_ = static_cast<const std::uint8_t*>(p);
    out.size_ = size;
    return out;
  }
  // Every guard slot is taken: the bytes are read instead of mapped.
  ::munmap(p, size);
  std::vector<std::uint8_t> copy(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, copy.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(IoError{"read", out.path_, std::strerror(errno), errno});
    if (n == 0) return fail(IoError{"read", out.path_, "the file was cut short while it was read", 0});
    done += static_cast<std::size_t>(n);
  }
  out.copy_ = std::move(copy);
  out.data_ = out.copy_->data();
  out.size_ = size;
  return out;
}

MappedFile::MappedFile(MappedFile&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      path_(std::move(o.path_)),
      copy_(std::exchange(o.copy_, std::nullopt)),
      slot_(std::exchange(o.slot_, -1)) {}

MappedFile::~MappedFile() {
  if (slot_ < 0) return;
  guard_slots[slot_].begin.store(0, std::memory_order_release);
  ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

bool MappedFile::cut_short() const {
  return slot_ >= 0 && guard_slots[slot_].cut.load(std::memory_order_acquire);
}

void MappedFile::release_resident_pages() const {
  // The mapping is read-only and private, so no page holds anything but the
  // file's bytes (or, past a cut, zeros): dropping them loses nothing.
  if (slot_ >= 0) ::madvise(const_cast<std::uint8_t*>(data_), size_, MADV_DONTNEED);
}

Expected<RandomAccessFile, IoError> RandomAccessFile::open(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(io_error("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(io_error("read", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(IoError{"read", path.string(), "not a regular file", 0});
  RandomAccessFile out;
  out.size_ = static_cast<std::uint64_t>(st.st_size);
  out.path_ = path.string();
  out.fd_ = fd.release();
  return out;
}

RandomAccessFile::RandomAccessFile(RandomAccessFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), size_(std::exchange(o.size_, 0)), path_(std::move(o.path_)) {}

RandomAccessFile::~RandomAccessFile() {
  if (fd_ >= 0) ::close(fd_);
}

Expected<void, IoError> RandomAccessFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  const auto cut_short = [&] { return IoError{"read", path_, "the file ends before the requested range", 0}; };
  // off_t is signed: a range past its largest value cannot be in the file.
  constexpr auto MAX_OFFSET = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > MAX_OFFSET || out.size() > MAX_OFFSET - offset) return fail(cut_short());
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error("read", path_, errno));
    }
    if (n == 0) return fail(cut_short());
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Expected<void, IoError> write_file_synced(const fs::path& path, std::string_view text) {
  return write_file_synced(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace velk::base
