/*
 * Turns relative paths into paths below a root folder and reads, lists, writes and makes folders
 * there. A path or folder part first goes through joined, which has clean_relative_path tidy or
 * refuse it before the disk is touched; without a root each of these calls ends early. Failed
 * reads are silent, while failed writes are logged. save_folder picks the root from the settings,
 * and the sweep for leftovers starts from the same choice.
 */
#include "platform/root.hpp"

#include <system_error>

#include "crashlog.hpp"
#include "settings/settings.hpp"
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/base/text.hpp"

namespace velk {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view TARGET = "velk::platform";

// Writers pass warn as true; reads and listings refuse a path silently.
std::optional<fs::path> joined(const fs::path& root, std::string_view path, bool warn) {
  auto clean = clean_relative_path(path);
  if (!clean) {
    if (warn) base::log::warn(TARGET, "{}: not inside the save folder", path);
    return std::nullopt;
  }
  return root / *clean;
}

}  // namespace

std::optional<std::string> clean_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::string out;
  std::size_t start = 0;
  // With <= a path that ends in '/' gets one more round with an empty part, which is skipped:
  // "a//./b/" gives "a/b".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // Refused even where it would cancel out: "a/../b" gives none.
    if (part == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<fs::path> save_folder(const Settings& settings) {
  if (settings.save_dir) return fs::path(*settings.save_dir);
  return settings.paths.save_root;
}

std::optional<std::vector<std::uint8_t>> read_under_root(const std::optional<fs::path>& root, std::string_view path) {
  if (!root) return std::nullopt;
  auto full = joined(*root, path, false);
  if (!full) return std::nullopt;
  auto bytes = base::read_file(*full, SAVE_FILE_MAX_BYTES);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::vector<std::string> list_dir_under_root(const std::optional<fs::path>& root, std::string_view pattern) {
  std::vector<std::string> names;
  if (!root) return names;
  const std::size_t slash = pattern.rfind('/');
  // "replay/vlk_" splits into "replay" and "vlk_". A pattern that ends in '/' has an empty prefix,
  // which matches each name.
  const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : pattern.substr(0, slash);
  const std::string_view prefix = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  fs::path dir = *root;
  // An empty folder part means the root itself, which joined would refuse.
  if (!folder.empty()) {
    auto full = joined(*root, folder, false);
    if (!full) return names;
    dir = *full;
  }
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // An error part way ends the listing but keeps the names found so far.
    if (ec) break;
    const std::string name = it->path().filename().native();
    // The kind of entry is not checked, so a subfolder with a fitting name is listed too.
    if (!base::is_utf8(name) || !name.starts_with(prefix) || name.ends_with(".tmp") || base::is_write_leftover(name))
      continue;
    names.push_back(name);
  }
  return names;
}

void write_under_root(const std::optional<fs::path>& root, std::string_view path, std::span<const std::uint8_t> bytes) {
  if (!root) return;
  auto full = joined(*root, path, true);
  if (!full) return;
  std::error_code ec;
  fs::create_directories(full->parent_path(), ec);
  std::string reason;
  if (ec) {
    // If the folders can't be made, the write is not tried. Success returns below, so the warning
    // is reached only with a reason set.
    reason = ec.message();
  } else if (auto r = base::write_file_synced(*full, bytes); !r) {
    reason = r.error().reason;
  } else {
    return;
  }
  base::log::warn(TARGET, "{}: {}", full->string(), reason);
  // The notice carries the short relative path, the log the full one.
  push_notice(path, reason);
}

void create_dir_under_root(const std::optional<fs::path>& root, std::string_view path) {
  if (!root) return;
  auto full = joined(*root, path, true);
  if (!full) return;
  std::error_code ec;
  // A folder that already exists is no error.
  fs::create_directories(*full, ec);
  if (ec) base::log::warn(TARGET, "{}: {}", full->string(), ec.message());
}

std::size_t remove_old_write_leftovers(const Settings& settings) {
  std::vector<fs::path> folders;
  if (auto save = save_folder(settings)) {
    folders.push_back(*save);
    folders.push_back(*save / "replay");
  }
  if (settings.paths.config_dir) folders.push_back(*settings.paths.config_dir);
  std::size_t removed = 0;
  for (const fs::path& f : folders) removed += base::remove_write_leftovers(f, base::LEFTOVER_AT_START);
  if (removed > 0) base::log::info(TARGET, "removed {} leftover temporary files of interrupted writes", removed);
  return removed;
}

}  // namespace velk
