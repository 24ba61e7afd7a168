// Finding the pack for the game text and mounting it: the `pack` setting or
// the best installed pack of the wanted language, unpacked into memory and
// read anew at every call.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "i18n/i18n.hpp"
#include "packs/pack_zip.hpp"
#include "packs/packs.hpp"
#include "settings/settings.hpp"
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"

namespace velk {

namespace fs = std::filesystem;

namespace {

// ["/game/packs", "/config/packs"], as the log lines show the folders.
std::string folder_list_text(const std::vector<fs::path>& folders) {
  std::string out = "[";
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : folders[i].string()) {
      // Quotes and backslashes are escaped, so a folder C:\packs appears as "C:\\packs". An empty
      // list gives [].
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bounds check comes first, so callers may probe at positions near or past the end and simply
// get false.
bool digits_at(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(pos), s.begin() + static_cast<std::ptrdiff_t>(pos + n),
                     is_digit);
}

// Accepts plain decimal digits with one optional leading plus: "+7" gives 7. Empty text, "+",
// "1.2", "-3" and numbers beyond 64 bits give nothing.
std::optional<std::uint64_t> revision_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  std::uint64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// An installed pack under comparison. Revision and stamp stay empty when its description has no
// such string.
struct Candidate {
  fs::path path;
  std::string revision;
  std::string stamp;
};

// Whether a later candidate takes the place of the best one so far.
bool replaces(const Candidate& c, const Candidate& best) {
  // Equal revisions keep the earlier pack even if the later one has a newer stamp, so the order in
  // which folders are searched decides between copies.
  if (c.revision == best.revision) return false;
  // Plain text order is date order here, because stamps are zero-padded and start with the year.
  // An empty stamp sorts lowest, and "2024-05-01 10:30" beats "2024-05-01".
  if (c.stamp > best.stamp) return true;
  if (c.stamp != best.stamp) return false;
  const auto a = revision_number(c.revision);
  const auto b = revision_number(best.revision);
  // On equal stamps the revisions are compared as numbers, so 10 beats 9, which text order would
  // reverse. If either one is not a number, the earlier pack stays.
  return a && b && *a > *b;
}

// An explicit game_text wins and is returned as it stands. Otherwise the language setting is
// mapped to a name, with values outside 0 to 2 becoming "auto", and resolved together with the
// system locale.
std::string wanted_language(const Settings& settings, const SystemLocale& locale) {
  if (settings.game_text) return *settings.game_text;
  std::string_view value = settings.language == 0   ? "ja"
                           : settings.language == 1 ? "en"
                           : settings.language == 2 ? "ru"
                                                    : "auto";
  switch (current_ui_language(value, locale)) {
    case UiLanguage::Japanese: return "ja";
    case UiLanguage::Russian: return "ru";
    case UiLanguage::English: break;
  }
  return "en";
}

}  // namespace

// Returns the first date in the text, with hour and minute when they follow directly: "build
// 2024-05-01 10:30 b" gives "2024-05-01 10:30", while "2024-05-01T10:30" gives "2024-05-01". Only
// the shape is checked, so month 99 would pass. No date gives an empty string.
std::string pack_source_stamp(std::string_view source) {
  // Writing the bound as a sum keeps it correct for texts shorter than ten characters, where
  // size() - 10 would wrap.
  for (std::size_t i = 0; i + 10 <= source.size(); ++i) {
    if (!digits_at(source, i, 4) || source[i + 4] != '-' || !digits_at(source, i + 5, 2) || source[i + 7] != '-' ||
        !digits_at(source, i + 8, 2)) {
      continue;
    }
    if (i + 16 <= source.size() && source[i + 10] == ' ' && digits_at(source, i + 11, 2) && source[i + 13] == ':' &&
        digits_at(source, i + 14, 2)) {
      return std::string(source.substr(i, 16));
    }
    return std::string(source.substr(i, 10));
  }
  return {};
}

// Gives callers the same rule as the search below, without needing paths: true when the first pack
// should displace the best one.
bool pack_candidate_replaces(std::string_view revision, std::string_view stamp, std::string_view best_revision,
                             std::string_view best_stamp) {
  return replaces(Candidate{{}, std::string(revision), std::string(stamp)},
                  Candidate{{}, std::string(best_revision), std::string(best_stamp)});
}

// The order matters: the game folder comes before the config folder, both when a named pack is
// looked up and when two packs tie.
std::vector<fs::path> pack_folders(const Settings& settings) {
  std::vector<fs::path> out;
  if (settings.game_dir) out.push_back(fs::path(*settings.game_dir) / "packs");
  if (settings.paths.config_dir) out.push_back(*settings.paths.config_dir / "packs");
  return out;
}

std::string pack_default_id(const fs::path& path) {
  fs::path p = path;
  // A path ending in a separator has no filename, so "packs/foo/" is first cut to "packs/foo". The
  // stem then drops the last extension: "foo.zip" gives "foo".
  if (!p.has_filename()) p = p.parent_path();
  return p.stem().string();
}

// Reads the whole folder into memory, bounded by file count and total size. One unreadable file
// fails the entire pack rather than leaving it out.
Expected<std::vector<PackFileEntry>, Error> unpack_pack_folder(const fs::path& root) {
  std::vector<PackFileEntry> out;
  std::uint64_t total = 0;
  std::error_code ec;
  // The default options follow no link to a folder; links to files are
  // skipped below, and so is every special file (a FIFO would block).
  fs::recursive_directory_iterator it(root, ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("read {}", root.string())));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    std::error_code sec;
    const fs::file_status st = fs::symlink_status(path, sec);
    // The status has its own error code: a failure there skips just this entry, whereas ec ends
    // the walk.
    if (sec || !fs::is_regular_file(st)) continue;
    // Checked before reading, so a folder with exactly PACK_MAX_ENTRIES files still passes.
    if (out.size() >= PACK_MAX_ENTRIES) {
      return fail(Error(fmt::format("pack folder has more than {} files", PACK_MAX_ENTRIES)));
    }
    // Each file may use only what the earlier ones left, which keeps the total within
    // PACK_MAX_BYTES and this subtraction from wrapping.
    const std::uint64_t left = PACK_MAX_BYTES - total;
    auto bytes = base::read_file(path, left);
    if (!bytes) {
      // The case is recognised by its wording, so this text must stay in step with the reason
      // read_file reports.
      if (bytes.error().reason == "file too large") {
        return fail(Error(fmt::format("pack folder holds more than {} MiB", PACK_MAX_BYTES_MIB)));
      }
      return fail(Error(bytes.error().display()));
    }
    total += bytes->size();
    std::string rel = path.lexically_relative(root).generic_string();
    std::replace(rel.begin(), rel.end(), '\\', '/');
    out.push_back(PackFileEntry{std::move(rel), std::move(*bytes)});
  }
  // An error while advancing also ends the loop; without this check a partly read folder would be
  // returned as complete.
  if (ec) return fail(Error(ec.message()).context(fmt::format("read {}", root.string())));
  return out;
}

Expected<std::vector<PackFileEntry>, Error> unpack_pack(const fs::path& path) {
  std::error_code ec;
  // status follows links, so a link to a folder counts as a folder. A path whose status can't be
  // read goes to the zip reader, which then reports the failure.
  if (fs::is_directory(fs::status(path, ec))) return unpack_pack_folder(path);
  return unpack_pack_zip(path);
}

std::optional<formats::MountedPack> mount_presentation_pack(const Settings& settings, const SystemLocale& locale) {
  const std::vector<fs::path> folders = pack_folders(settings);
  std::optional<fs::path> chosen;
  std::error_code ec;
  // An empty pack setting counts as unset and leads to the search by language.
  if (settings.pack && !settings.pack->empty()) {
    const std::string& text = *settings.pack;
    // Tried in this order: the text as a path of its own, then under each folder, then under each
    // folder with ".zip" added. A folder named "foo" therefore wins over "foo.zip", even across
    // folders.
    std::vector<fs::path> tries{fs::path(text)};
    for (const fs::path& f : folders) tries.push_back(f / text);
    for (const fs::path& f : folders) tries.push_back(f / (text + ".zip"));
    for (const fs::path& t : tries) {
      if (fs::exists(t, ec)) {
        chosen = t;
        break;
      }
    }
    // A named pack that is missing ends the mount; the search by language does not step in for it.
    if (!chosen) {
      base::log::warn(PACKS_LOG, "pack {}: not found in {}", text, folder_list_text(folders));
      return std::nullopt;
    }
  } else {
    const std::string wanted = wanted_language(settings, locale);
    // Japanese needs no pack, so the folders are not even scanned.
    if (wanted == "ja") return std::nullopt;
    std::optional<Candidate> best;
    for (const fs::path& folder : folders) {
      for (const fs::path& path : scan_pack_files(folder)) {
        const auto doc = read_zip_pack_toml(path);
        if (!doc) continue;
        const auto* language = (*doc)["language"].as_string();
        // The language must match exactly; a pack that doesn't state one as a string is passed
        // over.
        if (!language || language->get() != wanted) continue;
        Candidate c{path, {}, {}};
        if (const auto* rev = (*doc)["revision"].as_string()) c.revision = rev->get();
        if (const auto* src = (*doc)["source"].as_string()) c.stamp = pack_source_stamp(src->get());
        // The first match is taken as it is, and later ones must win by replaces, so ties go to
        // the pack found first.
        if (!best || replaces(c, *best)) best = std::move(c);
      }
    }
    if (!best) {
      // A language asked for by game_text and not found is worth a warning; one derived from the
      // language setting or the locale is only noted.
      if (settings.game_text) {
        base::log::warn(PACKS_LOG, "game_text {}: no such pack installed in {}; original text", wanted,
                        folder_list_text(folders));
      } else {
        base::log::info(PACKS_LOG, "no {} presentation pack in {}; vanilla text", wanted, folder_list_text(folders));
      }
      return std::nullopt;
    }
    chosen = best->path;
  }

  auto entries = unpack_pack(*chosen);
  if (!entries) {
    base::log::warn(PACKS_LOG, "pack {}: {}", chosen->string(), entries.error().chain());
    return std::nullopt;
  }
  // Directory iteration has no specified order, so sorting makes the result independent of the
  // file system. The stable sort keeps entries with equal paths in the order they were read.
  std::stable_sort(entries->begin(), entries->end(),
                   [](const PackFileEntry& a, const PackFileEntry& b) { return a.path < b.path; });
  // The id derived from the path is handed over as the default, and the entries are moved so the
  // file contents aren't copied.
  auto pack = read_pack_dir(std::move(*entries), pack_default_id(*chosen));
  if (!pack) {
    base::log::warn(PACKS_LOG, "pack {}: {}", chosen->string(), pack.error().chain());
    return std::nullopt;
  }
  // Warnings don't stop the mount; they are logged under the id of the pack as read, whereas the
  // failures above show the path.
  for (const std::string& w : pack->warnings) base::log::warn(PACKS_LOG, "pack {}: {}", pack->id, w);
  base::log::info(PACKS_LOG, "pack {} ({}) mounted: {} texts, {} images, {} pack fonts", pack->id, pack->language,
                  pack->texts.size(), pack->images ? pack->images->size() : 0, pack->fonts.size());
  return std::move(*pack);
}

}  // namespace velk
