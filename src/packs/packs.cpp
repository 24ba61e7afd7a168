// Pack descriptions and the listing of the pack folders.
#include "packs/packs.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "packs/pack_zip.hpp"
#include "velk/base/text.hpp"

namespace velk {

namespace fs = std::filesystem;

namespace {

// Reads at most `limit` bytes of a regular file; nothing when it is not one
// or cannot be read.
std::optional<std::string> read_regular_prefix(const fs::path& path, std::uint64_t limit) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(path, ec))) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out(static_cast<std::size_t>(limit), '\0');
  in.read(out.data(), static_cast<std::streamsize>(limit));
  if (in.bad()) return std::nullopt;
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

}  // namespace

std::optional<toml::table> parse_pack_toml_text(std::string_view text) {
  if (!base::is_utf8(text)) return std::nullopt;
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

std::optional<toml::table> read_zip_pack_toml(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return std::nullopt;
  if (fs::is_directory(st)) {
    auto text = read_regular_prefix(path / "pack.toml", PACK_TOML_MAX_BYTES);
    if (!text) return std::nullopt;
    return parse_pack_toml_text(*text);
  }
  auto text = read_zip_pack_toml_entry(path);
  if (!text) return std::nullopt;
  return parse_pack_toml_text(*text);
}

std::vector<fs::path> scan_pack_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  // A folder is listed within the pack limit: more entries are not read.
  for (std::uint64_t n = 0; it != fs::directory_iterator() && n < PACK_MAX_ENTRIES; ++n) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() != '.') out.push_back(folder / name);
    it.increment(ec);
    if (ec) break;
  }
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return out;
}

}  // namespace velk
