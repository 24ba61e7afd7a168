#include "folder_source.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velk/base/file.hpp"
#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"

namespace velk {
namespace fs = std::filesystem;
namespace {

// Whole-file reads of the game folder stop here; the game's largest file is a
// small fraction of it.
constexpr std::uint64_t MAX_GAME_FILE_BYTES = std::uint64_t(1) << 32;

bool inside_folder(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

Error os_error(const fs::path& path, int code) { return Error(path.string(), Error(std::strerror(code))); }

formats::StorageResult read_range(const fs::path& path, formats::ByteRange range) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error(path, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(os_error(path, errno));
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // Checked against the file before any buffer exists, and without overflow.
  if (range.offset > size || range.length > size - range.offset) {
    return fail(Error(path.string(), Error("the file ends before the requested range")));
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(range.length));
  std::uint64_t done = 0;
  while (done < range.length) {
    const ssize_t n = ::pread(fd, out.data() + done, static_cast<std::size_t>(range.length - done),
                              static_cast<off_t>(range.offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(path, errno));
    }
    if (n == 0) return fail(Error(path.string(), Error("the file ends before the requested range")));
    done += static_cast<std::uint64_t>(n);
  }
  return out;
}

class FolderRead final : public formats::StorageRead {
 public:
  FolderRead(fs::path folder, std::string name, std::optional<formats::ByteRange> range)
      : folder_(std::move(folder)), name_(std::move(name)), range_(range) {}

  std::optional<formats::StorageResult> poll() override {
    if (done_) base::panic("game folder read polled after its result");
    done_ = true;
    if (!inside_folder(name_)) return formats::StorageResult(fail(Error(name_, Error("not inside the game folder"))));
    const fs::path path = resolve_folder_file(folder_, name_);
    if (range_) return read_range(path, *range_);
    auto bytes = base::read_file(path, MAX_GAME_FILE_BYTES);
    if (!bytes) return formats::StorageResult(fail(Error(path.string(), Error(bytes.error().reason))));
    return formats::StorageResult(std::move(*bytes));
  }

 private:
  fs::path folder_;
  std::string name_;
  std::optional<formats::ByteRange> range_;
  bool done_ = false;
};

}  // namespace

fs::path resolve_folder_file(const fs::path& folder, std::string_view name) {
  fs::path exact = folder / fs::path(std::string(name));
  std::error_code ec;
  if (fs::exists(fs::status(exact, ec))) return exact;
  fs::directory_iterator it(folder, ec);
  if (ec) return exact;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string entry = base::utf8_lossy(it->path().filename().native());
    if (base::ascii_iequals(entry, name)) return it->path();
  }
  return exact;
}

std::vector<std::string> FolderSource::list() {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(base::utf8_lossy(it->path().filename().native()));
  }
  return names;
}

std::unique_ptr<formats::StorageRead> FolderSource::read(std::string_view name,
                                                         std::optional<formats::ByteRange> range) {
  return std::make_unique<FolderRead>(folder_, std::string(name), range);
}

}  // namespace velk
