/*
 * Gathers the player's save files, packs them into a zip with a manifest, and reads such zips back
 * for an import. Both directions share entry_limit, which decides the names a zip may hold and how
 * large each may be. An import runs in a fixed order: the whole zip is read and checked, the
 * present files are collected and written to a backup zip, and only then are files replaced, with
 * the settings last. Disk access goes through SavesFolder, of which DiskSavesFolder is the
 * implementation on real files.
 */
#include "saves.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/root.hpp"
#include "settings_parsers.hpp"
#include "settings_store.hpp"
#include "velk/base/file.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/replay.hpp"
#include "velk/formats/scoredat.hpp"
#include "version.hpp"
#include "zip_archive.hpp"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Ends with the slash on purpose: it is also the exact name of the one folder entry read_saves_zip
// accepts.
constexpr std::string_view REPLAY_PREFIX = "replay/";

std::string larger_than(std::string_view name, std::uint64_t limit) {
  return fmt::format("{}: larger than {} bytes", name, limit);
}

// The size limit of an entry name, none for a name a saves zip may not hold.
std::optional<std::uint64_t> entry_limit(std::string_view name) {
  if (name == "manifest.json") return SAVES_MANIFEST_MAX;
  if (name == "velk.cfg") return SAVES_CONFIG_MAX;
  if (name == "port.cfg") return SAVES_PORT_CFG_MAX;
  if (name == "score.dat") return SAVES_SCORE_MAX;
  // Name and limit are decided together, so passing this function is what proves a name is on the
  // list. Deeper paths such as "replay/a/b.rpy" fail, because valid_replay_name allows no slash.
  if (name.starts_with(REPLAY_PREFIX) && valid_replay_name(name.substr(REPLAY_PREFIX.size()))) return SAVES_REPLAY_MAX;
  return std::nullopt;
}

// A replay worth keeping: it parses, or fails only for having been recorded
// in slow mode. Replays from any build are taken, so no version list applies.
Expected<void, formats::ReplayError> replay_acceptable(std::span<const std::uint8_t> bytes) {
  // The empty optional stands where a list of accepted versions would go.
  auto parsed = formats::parse_replay(bytes, std::nullopt);
  if (parsed || parsed.error().kind == formats::ReplayError::Kind::SlowMode) return {};
  return fail(parsed.error());
}

std::string two(std::int32_t v) { return fmt::format("{:02}", v); }

std::string manifest_text(const core::LocalTime& t) {
  // nlohmann's object keeps its keys in byte order, which is the order the
  // manifest is written in.
  nlohmann::json m = nlohmann::json::object();
  m["channel"] = "";
  // Gives for example "2024-05-07 09:03:05", the same local time that the entries of the zip
  // carry.
  m["date"] = fmt::format("{:04}-{}-{} {}:{}:{}", t.year, two(t.month), two(t.day), two(t.hour), two(t.minute),
                          two(t.second));
  m["format"] = 1;
  m["platform"] = "desktop";
  m["port"] = std::string(program_version());
  return m.dump();
}

std::string_view as_text(std::span<const std::uint8_t> b) {
  // A view and not a copy: the bytes must outlive it.
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

// ---- the save folder on disk ----

std::optional<std::vector<std::uint8_t>> DiskSavesFolder::read(std::string_view name) {
  // Each failure gives none, so the caller cannot tell an absent file from one that is unreadable
  // or over the limit.
  auto bytes = base::read_regular_file(root_ / name, SAVES_READ_MAX);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::vector<std::string> DiskSavesFolder::list_replays() {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(root_ / "replay", ec);
  // A replay folder that cannot be opened, as before the first replay, counts as empty and not as
  // an error.
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    // symlink_status does not follow links, so a link is skipped even when it points to a regular
    // file.
    const fs::file_status st = it->symlink_status(sec);
    if (sec || !fs::is_regular_file(st)) continue;
    std::string name = it->path().filename().string();
    // Zip names are written as UTF-8, so other names are left out here.
    if (!base::is_utf8(name)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// Gives none on success and the error text on failure, the reverse of what an optional usually
// suggests.
std::optional<std::string> DiskSavesFolder::write(std::string_view name, std::span<const std::uint8_t> data) {
  const fs::path path = root_ / name;
  auto written = base::write_file_synced(path, data);
  if (written) return std::nullopt;
  return fmt::format("{}: {}", path.string(), written.error().system_text());
}

std::string DiskSavesFolder::port_cfg_rows() {
  const std::vector<PortCfgLine> lines = read_port_cfg(paths_);
  // The qualifier is needed: inside the class the plain name finds this member and hides the free
  // function.
  return velk::port_cfg_rows(lines);
}

std::optional<std::string> DiskSavesFolder::save_port_cfg(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::vector<SettingChange> changes;
  changes.reserve(rows.size());
  for (const auto& [key, value] : rows) changes.push_back(SettingChange{key, value});
  auto saved = velk::save_port_cfg(paths_, changes);
  if (saved) return std::nullopt;
  return saved.error();
}

Expected<std::string, SavesWriteError> DiskSavesFolder::write_checked(std::string_view name,
                                                                      std::span<const std::uint8_t> data) {
  const fs::path path = root_ / name;
  auto written = base::write_file_new(path, data);
  if (!written) {
    // The flag separates "name taken" from other failures, so that import_saves knows whether
    // trying another name makes sense.
    return fail(SavesWriteError{fmt::format("{}: {}", path.string(), written.error().system_text()),
                                written.error().code == EEXIST});
  }
  return path.string();
}

Expected<std::unique_ptr<SavesFolder>, std::string> saves_folder_store(const SettingsStore& rows) {
  const Settings settings = Settings::rebuild(rows);
  auto folder = save_folder(settings);
  if (!folder) return fail(std::string("no save folder"));
  return std::unique_ptr<SavesFolder>(std::make_unique<DiskSavesFolder>(std::move(*folder), rows.paths));
}

// ---- the save files ----

std::string port_cfg_rows(std::span<const PortCfgLine> lines) {
  std::string out;
  // Walks the table of known settings and not the lines, so the order is the table's, and comments
  // and unknown keys drop out.
  for (const Entry& e : ENTRIES) {
    if (e.developer) continue;
    // Searched from the back, so the last line of a key wins: "a = 1" followed by "a = 2" gives
    // just "a = 2".
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [&](const PortCfgLine& l) { return l.key == e.key; });
    if (last == lines.rend()) continue;
    out += e.key;
    out += " = ";
    out += last->value;
    out += '\n';
  }
  return out;
}

bool valid_replay_name(std::string_view name) {
  // Five is one character plus ".rpy". The lower bound also keeps the substr calls and
  // stem.front() below within the name.
  if (name.size() > 64 || name.size() < 5) return false;
  const std::string_view stem = name.substr(0, name.size() - 4);
  if (base::ascii_lower(name.substr(name.size() - 4)) != ".rpy") return false;
  // With no leading full stop and no separators in the set below, a name can neither be ".." nor
  // leave the replay folder when joined to it.
  if (stem.front() == '.') return false;
  return std::all_of(stem.begin(), stem.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

std::optional<SaveFile> next_save_file(SavesFolder& folder, std::size_t& position) {
  while (position < std::size(SAVE_FILE_NAMES)) {
    // The position moves on before the read, so an absent file is skipped and the next call
    // resumes behind the file just returned. Callers start at 0 and leave the value alone between
    // calls.
    const std::string_view name = SAVE_FILE_NAMES[position++];
    if (auto bytes = folder.read(name)) return SaveFile{std::string(name), std::move(*bytes)};
  }
  return std::nullopt;
}

std::vector<SaveFile> collect_save_files(SavesFolder& folder) {
  std::vector<SaveFile> files;
  std::size_t position = 0;
  while (auto f = next_save_file(folder, position)) files.push_back(std::move(*f));

  std::vector<std::string> names = folder.list_replays();
  // Names and replays that read_saves_zip would refuse are left out quietly, so that one stray
  // file in the folder does not block an export or the backup.
  std::erase_if(names, [](const std::string& n) { return !valid_replay_name(n); });
  // Sorting makes the order independent of the directory listing, and unique needs equal names
  // side by side.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& n : names) {
    std::string path = std::string(REPLAY_PREFIX) + n;
    auto bytes = folder.read(path);
    if (!bytes || !replay_acceptable(*bytes)) continue;
    files.push_back(SaveFile{std::move(path), std::move(*bytes)});
  }

  std::string rows = folder.port_cfg_rows();
  // port.cfg comes from the filtered rows and not from the file itself, so developer settings stay
  // out; with no rows there is no entry at all.
  if (!rows.empty()) files.push_back(SaveFile{"port.cfg", std::vector<std::uint8_t>(rows.begin(), rows.end())});
  return files;
}

// ---- the saves zip ----

Expected<std::vector<std::uint8_t>, std::string> write_saves_zip(std::span<const SaveFile> files,
                                                                 const core::LocalTime& time) {
  // What the reader would refuse is refused here, so that an export never
  // ends in a zip that no import takes.
  const std::uint64_t entries = files.size() + 1;
  if (entries > SAVES_ZIP_MAX_ENTRIES) return fail(fmt::format("{} entries", entries));
  std::set<std::string_view> seen;
  std::uint64_t unpacked = 0;
  for (const SaveFile& f : files) {
    const auto limit = entry_limit(f.name);
    // The manifest is written by this function, so a caller's own would be a second one.
    if (!limit || f.name == "manifest.json") return fail("unexpected file " + f.name);
    // The set holds views into the names in files, which stay in place for the whole call.
    if (!seen.insert(f.name).second) return fail(f.name + " twice");
    if (f.data.size() > *limit) return fail(larger_than(f.name, *limit));
    if (f.name == "port.cfg" && !base::is_utf8(as_text(f.data))) return fail(std::string("port.cfg: not UTF-8"));
    unpacked += f.data.size();
    if (unpacked > SAVES_MAX_UNPACKED) return fail(std::string("more than 256 MiB unpacked"));
  }

  auto writer = ZipWriter::create();
  if (!writer) return fail(std::move(writer.error()));
  const std::string manifest = manifest_text(time);
  const auto manifest_bytes = std::span(reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size());
  // The manifest goes in first, before the caller's files in their given order.
  if (auto added = writer->add("manifest.json", manifest_bytes, time); !added) return fail(std::move(added.error()));
  for (const SaveFile& f : files) {
    if (auto added = writer->add(f.name, f.data, time); !added) return fail(std::move(added.error()));
  }
  auto zip = writer->finish();
  if (!zip) return fail(std::move(zip.error()));
  if (zip->size() > SAVES_ZIP_MAX_BYTES) return fail(std::string("larger than 256 MiB"));
  return std::move(*zip);
}

Expected<SaveArchive, std::string> read_saves_zip(std::span<const std::uint8_t> bytes) {
  // Cheap checks on the whole zip come first: its size, then the entry count, before any entry is
  // unpacked.
  if (bytes.size() > SAVES_ZIP_MAX_BYTES) return fail(std::string("larger than 256 MiB"));
  auto zip = ZipReader::open(bytes);
  if (!zip) return fail("not a zip: " + zip.error());
  const std::uint64_t count = zip->entry_count();
  if (count > SAVES_ZIP_MAX_ENTRIES) return fail(fmt::format("{} entries", count));
  if (count == 0) return fail(std::string("no velk save manifest"));

  SaveArchive archive;
  std::optional<std::vector<std::uint8_t>> manifest;
  std::set<std::string> seen;
  std::uint64_t unpacked = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto entry = zip->open_entry(i);
    if (!entry) return fail(fmt::format("entry {}: {}", i, entry.error()));
    const std::string name = zip->name(i);
    if (zip->is_folder(i)) {
      // Some archivers store the folder itself; it holds no data and is passed over. Any other
      // folder is refused.
      if (name == REPLAY_PREFIX) continue;
      return fail("unexpected folder " + name);
    }
    const auto limit = entry_limit(name);
    if (!limit) return fail("unexpected file " + name);
    if (zip->is_link(i)) return fail(name + ": a link");
    if (!seen.insert(name).second) return fail(name + " twice");
    // The recorded size is just a claim, so this is an early exit for honest zips. The limit given
    // to read bounds what is really unpacked, and the check after it catches a result of limit + 1
    // bytes.
    if (zip->recorded_size(i) > *limit) return fail(larger_than(name, *limit));
    auto data = entry->read(*limit);
    if (!data) return fail(name + ": " + data.error());
    if (data->size() > *limit) return fail(larger_than(name, *limit));
    // Summed entry by entry, so memory goes past the total by at most one entry before the zip is
    // refused.
    unpacked += data->size();
    if (unpacked > SAVES_MAX_UNPACKED) return fail(std::string("more than 256 MiB unpacked"));

    if (name == "manifest.json") {
      manifest = std::move(*data);
    } else if (name == "score.dat") {
      archive.score = std::move(*data);
    } else if (name == "velk.cfg") {
      archive.config = std::move(*data);
    } else if (name == "port.cfg") {
      if (!base::is_utf8(as_text(*data))) return fail(std::string("port.cfg: not UTF-8"));
      archive.port_cfg = std::string(as_text(*data));
    } else {
      // Only replay names reach this branch, as entry_limit let no others through. The prefix is
      // cut but ".rpy" stays, so "replay/a.rpy" is kept as "a.rpy".
      archive.replays.emplace_back(name.substr(REPLAY_PREFIX.size()), std::move(*data));
    }
  }

  if (!manifest) return fail(std::string("no velk save manifest"));
  // The last argument turns exceptions off; text that is no JSON comes back as a discarded value.
  const nlohmann::json m = nlohmann::json::parse(manifest->begin(), manifest->end(), nullptr, false);
  if (m.is_discarded()) return fail(std::string("no velk save manifest"));
  nlohmann::json format;  // null when missing or when the manifest is no object
  if (m.is_object()) {
    if (auto it = m.find("format"); it != m.end()) format = *it;
  }
  // Tests the type as well as the value, because the library compares numbers across types: 1.0
  // equals 1 but is refused here. A manifest without a format reports "unknown save format null".
  const bool format_one = (format.is_number_integer() || format.is_number_unsigned()) && format == 1;
  if (!format_one) {
    return fail("unknown save format " + format.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  // The contents are parsed after the last entry was read, and the archive is returned only if
  // they all pass, so import_saves never begins with a half-checked zip.
  if (archive.score) {
    if (auto parsed = formats::parse_score_dat(*archive.score, std::nullopt); !parsed) {
      return fail("score.dat: " + parsed.error().display());
    }
  }
  for (const auto& [stem, data] : archive.replays) {
    // The same test that collect_save_files applies, so replays it gathered are accepted again
    // here.
    if (auto ok = replay_acceptable(data); !ok) return fail(std::string(REPLAY_PREFIX) + stem + ": " + ok.error().display());
  }
  return archive;
}

// ---- the import ----

std::string backup_file_name(const core::LocalTime& t, std::uint32_t n) {
  std::string name = fmt::format("velk-saves-backup-{:04}-{}-{}_{}{}{}", t.year, two(t.month), two(t.day), two(t.hour),
                                 two(t.minute), two(t.second));
  // The first try carries no number: n = 1 gives "velk-saves-backup-2024-05-07_090305.zip", n = 2
  // the same with "-2" before ".zip".
  if (n > 1) name += fmt::format("-{}", n);
  return name + ".zip";
}

std::vector<std::pair<std::string, std::string>> import_settings_rows(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> rows;
  const Settings scratch = Settings::built_in();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text; at then becomes size + 1, which
    // ends the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Split at the first "=", so a value may contain more of them.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const Entry* entry = find_entry(trim(line.substr(0, eq)));
    // Unknown and developer settings are dropped without an error, so a file from another build
    // can still be imported in part.
    if (entry == nullptr || entry->developer) continue;
    const std::string_view value = trim(line.substr(eq + 1));
    // Each value is tried on a fresh copy of the defaults, so an earlier line cannot affect
    // whether a later one is valid. The probe is thrown away; what is kept is the text.
    Settings probe = scratch;
    if (!entry->set_from_text(probe, value)) continue;
    // The last valid line of a key wins and takes its place at the end. A later invalid line was
    // skipped above and leaves the earlier value standing.
    std::erase_if(rows, [&](const auto& r) { return r.first == entry->key; });
    rows.emplace_back(std::string(entry->key), std::string(value));
  }
  return rows;
}

Expected<ImportOutcome, ImportError> import_saves(SavesFolder& folder, std::span<const std::uint8_t> zip,
                                                  bool import_settings, const core::LocalTime& time) {
  auto archive = read_saves_zip(zip);
  // The false says that nothing in the folder has been changed yet.
  if (!archive) return fail(ImportError{std::move(archive.error()), false});

  std::vector<std::pair<std::string, std::string>> rows;
  if (import_settings && archive->port_cfg) rows = import_settings_rows(*archive->port_cfg);

  ImportOutcome outcome;
  // An empty folder needs no backup, and outcome.backup then stays unset.
  const std::vector<SaveFile> current = collect_save_files(folder);
  if (!current.empty()) {
    auto backup = write_saves_zip(current, time);
    if (!backup) return fail(ImportError{"backup not saved, nothing imported: " + backup.error(), false});
    // A backup never replaces an older one: two imports in the same second
    // get "-2", "-3", … before ".zip".
    for (std::uint32_t n = 1;; ++n) {
      auto written = folder.write_checked(backup_file_name(time, n), *backup);
      if (written) {
        outcome.backup = std::move(*written);
        break;
      }
      // Goes on to the next number just when the name was taken. Another error, or the last
      // permitted number being taken too, ends the import before a file is touched.
      if (!written.error().name_taken || n >= SAVES_BACKUP_NAME_TRIES) {
        return fail(ImportError{"backup not saved, nothing imported: " + written.error().text, false});
      }
    }
  }

  const auto failed = [&](std::string text) {
    if (outcome.backup) text += " (the previous files are in " + *outcome.backup + ")";
    // Read at the time of the failure: true once at least one file was replaced. Nothing is rolled
    // back, which is why the text names the backup.
    return fail(ImportError{std::move(text), outcome.files > 0});
  };
  if (archive->score) {
    if (auto e = folder.write("score.dat", *archive->score)) return failed(std::move(*e));
    ++outcome.files;
  }
  if (archive->config) {
    if (auto e = folder.write("velk.cfg", *archive->config)) return failed(std::move(*e));
    ++outcome.files;
  }
  // Replays are written one by one over files of the same name; replays in the folder that the zip
  // does not contain stay there.
  for (const auto& [stem, data] : archive->replays) {
    if (auto e = folder.write(std::string(REPLAY_PREFIX) + stem, data)) return failed(std::move(*e));
    ++outcome.files;
    ++outcome.replays;
  }
  // Settings come last and are not counted in files. With none asked for, or none valid in the
  // zip, port.cfg is left alone.
  if (!rows.empty()) {
    if (auto e = folder.save_port_cfg(rows)) return failed(std::move(*e));
    outcome.settings = true;
  }
  return outcome;
}

}  // namespace velk
