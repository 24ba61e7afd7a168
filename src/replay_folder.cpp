/*
 * Finds the folder for replays, reads a replay within a size limit and works out names for files
 * placed there. An importer can turn a foreign file name into a plain ASCII one with rpy_file_name
 * and pass the result to unique_rpy_name to avoid the names already in the folder. No function
 * here writes to disk.
 */
#include "replay_folder.hpp"

#include <set>

#include "launcher/launcher.hpp"
#include "platform/root.hpp"
#include "velk/base/file.hpp"
#include "velk/base/text.hpp"

namespace velk {

namespace fs = std::filesystem;

std::optional<fs::path> replay_folder(const Launcher& launcher) {
  const std::optional<fs::path> saves = save_folder(Settings::rebuild(launcher.rows));
  if (!saves) return std::nullopt;
  return *saves / "replay";
}

Expected<std::vector<std::uint8_t>, std::string> read_replay_bytes(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // A failed size query is not reported here: the read below meets the same trouble and gives its
  // text.
  if (!ec && size > REPLAY_FILE_LIMIT) return unexpected(std::string("larger than 16 MiB"));
  // The limit is passed again because the file may have grown since, or its size was unknown. That
  // refusal is recognised by its reason text and given the same wording.
  auto bytes = base::read_file(path, REPLAY_FILE_LIMIT);
  if (!bytes) {
    if (bytes.error().reason == "file too large") return unexpected(std::string("larger than 16 MiB"));
    return unexpected(bytes.error().display());
  }
  return std::move(*bytes);
}

std::string rpy_file_name(std::string_view name) {
  // Both separators are cut on each platform, so "C:\x\My run.RPY" becomes "My_run.rpy" on Linux
  // too.
  const std::size_t cut = name.find_last_of("/\\");
  std::string_view base = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (base.size() >= 4 && base::ascii_lower(base.substr(base.size() - 4)) == ".rpy") base.remove_suffix(4);
  std::string out;
  std::size_t pos = 0;
  while (pos < base.size()) {
    // Works by character, not byte, so an "é" becomes one "_" and not two.
    const char32_t c = base::utf8_next(base, pos);
    const bool keep = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
                      c == U'-' || c == U'.' || c == U'_';
    out += keep ? static_cast<char>(c) : '_';
  }
  // Stripped after the ending is gone: "..rpy" leaves "." and then nothing, and so becomes
  // "replay.rpy".
  const std::size_t lead = out.find_first_not_of('.');
  out = lead == std::string::npos ? std::string() : out.substr(lead);
  if (out.empty()) out = "replay";
  // Every character is ASCII by now, so the cut cannot split one.
  if (out.size() > 52) out.resize(52);
  return out + ".rpy";
}

std::string unique_rpy_name(const fs::path& folder, std::string_view candidate) {
  std::set<std::string> taken;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    taken.insert(base::ascii_lower(it->path().filename().string()));
  if (!taken.contains(base::ascii_lower(candidate))) return std::string(candidate);
  std::string_view stem = candidate;
  if (stem.size() >= 4 && base::ascii_lower(stem.substr(stem.size() - 4)) == ".rpy") stem.remove_suffix(4);
  // Bounded by the folder's size: one of the first |taken| + 2 numbers is free.
  for (std::size_t n = 2; n < taken.size() + 3; ++n) {
    std::string name = std::string(stem) + "_" + std::to_string(n) + ".rpy";
    if (!taken.contains(base::ascii_lower(name))) return name;
  }
  return std::string(candidate);
}

}  // namespace velk
