/*
 * Serves the files of one folder on disk as a storage: listing names, opening a file for repeated
 * reads, or reading a whole file or a range once. Names are checked by inside_folder before
 * resolve_folder_file turns them into a path, with letter case ignored if the exact name does not
 * exist. FolderSource::read only prepares a FolderRead; the disk is touched in its poll, which
 * gives the result or the error in a single call. Failures carry the path and the system's reason.
 */
#include "folder_source.hpp"

#include "velk/base/file.hpp"
#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"

namespace velk {
namespace fs = std::filesystem;
namespace {

// Whole-file reads of the game folder stop here; the game's largest file is a
// small fraction of it.
constexpr std::uint64_t MAX_GAME_FILE_BYTES = std::uint64_t(1) << 32;

// Refuses empty names, absolute ones and those with a ".." part. Whole parts are compared, so
// "a/../b" is refused while "a..b" passes.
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

// The storage's text for a failure: the path, caused by the system's reason.
Error storage_error(const fs::path& path, const std::string& reason) {
  return Error(path.string(), Error(reason));
}

constexpr std::string_view CUT_SHORT = "the file ends before the requested range";

formats::StorageResult read_range(const fs::path& path, formats::ByteRange range) {
  auto file = base::RandomAccessFile::open(path);
  if (!file) return fail(storage_error(path, file.error().reason));
  // The first test makes the subtraction in the second one valid, where offset + length could wrap
  // around. With a size of 100, offset 90 and length 20 fail because 20 > 10; offset 100 with
  // length 0 passes and gives no bytes.
  const std::uint64_t size = file->size();
  // Checked against the file before any buffer exists, and without overflow.
  if (range.offset > size || range.length > size - range.offset) {
    return fail(storage_error(path, std::string(CUT_SHORT)));
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(range.length));
  if (auto r = file->read_at(range.offset, out); !r) return fail(storage_error(path, r.error().reason));
  return out;
}

// A game file kept open for reads of its parts.
class FolderFile final : public formats::StorageFile {
 public:
  FolderFile(fs::path path, base::RandomAccessFile file) : path_(std::move(path)), file_(std::move(file)) {}
  std::uint64_t size() const override { return file_.size(); }
  Expected<void, Error> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    auto r = file_.read_at(offset, out);
    if (!r) return fail(storage_error(path_, r.error().reason));
    return {};
  }

 private:
  // Kept for the error texts; the reads go through the open file.
  fs::path path_;
  base::RandomAccessFile file_;
};

class FolderRead final : public formats::StorageRead {
 public:
  FolderRead(fs::path folder, std::string name, std::optional<formats::ByteRange> range)
      : folder_(std::move(folder)), name_(std::move(name)), range_(range) {}

  // Does all the work in the first call and blocks until it is done, so it never answers "not
  // ready yet".
  std::optional<formats::StorageResult> poll() override {
    if (done_) base::panic("game folder read polled after its result");
    // Set before the work, so a failed read counts as finished too and a further poll panics.
    done_ = true;
    if (!inside_folder(name_)) return formats::StorageResult(fail(Error(name_, Error("not inside the game folder"))));
    const fs::path path = resolve_folder_file(folder_, name_);
    if (range_) return read_range(path, *range_);
    auto bytes = base::read_file(path, MAX_GAME_FILE_BYTES);
    if (!bytes) return formats::StorageResult(fail(storage_error(path, bytes.error().reason)));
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
  // The exact name wins, so the folder is scanned only when it is missing.
  if (fs::exists(fs::status(exact, ec))) return exact;
  fs::directory_iterator it(folder, ec);
  if (ec) return exact;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string entry = base::utf8_lossy(it->path().filename().native());
    // Only the folder's direct entries are compared: "DATA.BIN" finds "data.bin", but a name with
    // a "/" can match none of them. If several entries differ only in case, the first one the
    // system lists is taken.
    if (base::ascii_iequals(entry, name)) return it->path();
  }
  // The path as asked for, so that the caller's open fails and its error names that file.
  return exact;
}

std::vector<std::string> FolderSource::list() {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // An error partway ends the listing with the names found so far.
    if (ec) break;
    names.push_back(base::utf8_lossy(it->path().filename().native()));
  }
  return names;
}

std::shared_ptr<const formats::StorageFile> FolderSource::open_file(std::string_view name) {
  // Null stands for a refused name as well as a file that cannot be opened; the reason is not
  // passed on.
  if (!inside_folder(name)) return nullptr;
  fs::path path = resolve_folder_file(folder_, name);
  auto file = base::RandomAccessFile::open(path);
  if (!file) return nullptr;
  return std::make_shared<const FolderFile>(std::move(path), std::move(*file));
}

std::unique_ptr<formats::StorageRead> FolderSource::read(std::string_view name,
                                                         std::optional<formats::ByteRange> range) {
  // The name is copied because the view may no longer be valid when poll runs.
  return std::make_unique<FolderRead>(folder_, std::string(name), range);
}

}  // namespace velk
