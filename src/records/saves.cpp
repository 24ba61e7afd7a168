/*
 * Moves a player's saves between a folder and a zip held in memory. File access goes through the
 * SavesFolder interface, which DiskSavesFolder implements against a root path and the config
 * paths. The collecting step gathers whatever reads and parses into a list of SaveFile entries,
 * and the import uses that same list to build its backup. The import runs in a fixed order: parse
 * the zip, pick the settings rows, write the backup, then write score, config, replays and
 * settings. A failure before the restore step leaves the current saves as they were.
 */
#include "saves.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "platform/root.hpp"
#include "replays.hpp"
#include "settings/settings_parsers.hpp"
#include "settings/settings_store.hpp"
#include "velk/base/file.hpp"
#include "velk/base/text.hpp"

namespace velk {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view REPLAY_PREFIX = "replay/";

std::string two(std::int32_t v) { return fmt::format("{:02}", v); }

}  // namespace

// ---- the save folder on disk ----

std::optional<std::vector<std::uint8_t>> DiskSavesFolder::read(std::string_view name) {
  auto bytes = base::read_regular_file(root_ / name, SAVES_READ_MAX);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::vector<std::string> DiskSavesFolder::list_replays() {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code form keeps a missing or unreadable folder from throwing; it simply gives an
  // empty list.
  fs::directory_iterator it(root_ / "replay", ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    // symlink_status looks at the entry itself, so a link to a regular file counts as a link and
    // is skipped.
    const fs::file_status st = it->symlink_status(sec);
    if (sec || !fs::is_regular_file(st)) continue;
    std::string name = it->path().filename().string();
    if (!base::is_utf8(name)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

std::optional<std::string> DiskSavesFolder::write(std::string_view name, std::span<const std::uint8_t> data) {
  const fs::path path = root_ / name;
  auto written = base::write_file_synced(path, data);
  if (written) return std::nullopt;
  return fmt::format("{}: {}", path.string(), written.error().system_text());
}

std::string DiskSavesFolder::port_cfg_rows() {
  const std::vector<PortCfgLine> lines = read_port_cfg(paths_);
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
    // EEXIST is the one failure a caller can get round by choosing another name, so it is flagged
    // apart from the message; import_saves relies on the flag to go on to its next backup name.
    return fail(SavesWriteError{fmt::format("{}: {}", path.string(), written.error().system_text()),
                                written.error().code == EEXIST});
  }
  return display_path(path);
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
  for (const Entry& e : ENTRIES) {
    if (e.developer) continue;
    // The search runs backwards, so with "a = 1" followed by "a = 2" the second line is found and
    // 2 is exported.
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [&](const PortCfgLine& l) { return l.key == e.key; });
    if (last == lines.rend()) continue;
    out += e.key;
    out += " = ";
    out += last->value;
    out += '\n';
  }
  return out;
}

std::optional<SaveFile> next_save_file(SavesFolder& folder, std::size_t& position) {
  while (position < std::size(SAVE_FILE_NAMES)) {
    // The position advances before the read, so an unreadable file is passed over and the next
    // call resumes after the last name tried.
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
  // Names that the zip's own rule refuses are dropped here, because write_saves_zip fails as a
  // whole on one unexpected name.
  std::erase_if(names, [](const std::string& n) { return !valid_replay_name(n); });
  std::sort(names.begin(), names.end());
  // unique removes only neighbouring duplicates and therefore needs the sort above; a name left in
  // twice would make write_saves_zip fail.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& n : names) {
    std::string path = std::string(REPLAY_PREFIX) + n;
    auto bytes = folder.read(path);
    // A replay that does not parse is left out, since read_saves_zip refuses a whole zip for one
    // such file.
    if (!bytes || !check_saved_replay(*bytes)) continue;
    files.push_back(SaveFile{std::move(path), std::move(*bytes)});
  }

  std::string rows = folder.port_cfg_rows();
  if (!rows.empty()) files.push_back(SaveFile{"port.cfg", std::vector<std::uint8_t>(rows.begin(), rows.end())});
  return files;
}

// ---- the import ----

std::string backup_file_name(const core::LocalTime& t, std::uint32_t n) {
  std::string name = fmt::format("velk-saves-backup-{:04}-{}-{}_{}{}{}", t.year, two(t.month), two(t.day), two(t.hour),
                                 two(t.minute), two(t.second));
  if (n > 1) name += fmt::format("-{}", n);
  return name + ".zip";
}

std::vector<std::pair<std::string, std::string>> import_settings_rows(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> rows;
  const Settings scratch = Settings::built_in();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline ends at the text's end; at then becomes size + 1, which ends
    // the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // The split is at the first "=", so a value may itself contain one: "k = a=b" gives the value
    // "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const Entry* entry = find_entry(trim(line.substr(0, eq)));
    if (entry == nullptr || entry->developer) continue;
    const std::string_view value = trim(line.substr(eq + 1));
    // Each value is tried on a fresh copy of the built-in settings, so no row's result depends on
    // the rows before it.
    Settings probe = scratch;
    if (!entry->set_from_text(probe, value)) continue;
    // Reached only once the new value has parsed, so a bad later row does not displace an earlier
    // good one. The winning row moves to the end of the list.
    std::erase_if(rows, [&](const auto& r) { return r.first == entry->key; });
    rows.emplace_back(std::string(entry->key), std::string(value));
  }
  return rows;
}

Expected<ImportOutcome, ImportError> import_saves(SavesFolder& folder, std::span<const std::uint8_t> zip,
                                                  bool import_settings, const core::LocalTime& time) {
  // All checks on the zip happen in this call, before anything is written, so a refused zip leaves
  // the folder untouched and partial is false.
  auto archive = read_saves_zip(zip);
  if (!archive) return fail(ImportError{std::move(archive.error()), false});

  std::vector<std::pair<std::string, std::string>> rows;
  if (import_settings && archive->port_cfg) rows = import_settings_rows(*archive->port_cfg);

  ImportOutcome outcome;
  const std::vector<SaveFile> current = collect_save_files(folder);
  if (!current.empty()) {
    // The backup is a saves zip like an export and can be imported again to go back. If it cannot
    // be built, the import stops rather than overwrite files that have no copy.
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
      // Only a taken name leads to another try. The names run from n = 1, without a suffix, to n =
      // 100, ending in "-100.zip"; any other error stops at once.
      if (!written.error().name_taken || n >= SAVES_BACKUP_NAME_TRIES) {
        return fail(ImportError{"backup not saved, nothing imported: " + written.error().text, false});
      }
    }
  }

  // Reads outcome at the moment of failure: if the first write fails, files is still 0 and partial
  // is false; if the second fails, partial is true. The backup's path is added so the user can
  // find the previous files.
  const auto failed = [&](std::string text) {
    if (outcome.backup) text += " (the previous files are in " + *outcome.backup + ")";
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
  // Here stem is the file name with its ".rpy" ending; only the "replay/" prefix was removed by
  // the reader, and it is put back for the write.
  for (const auto& [stem, data] : archive->replays) {
    if (auto e = folder.write(std::string(REPLAY_PREFIX) + stem, data)) return failed(std::move(*e));
    ++outcome.files;
    ++outcome.replays;
  }
  // Settings come last, so a failure here reports partial as true when save files have already
  // been written. They are not counted in files.
  if (!rows.empty()) {
    if (auto e = folder.save_port_cfg(rows)) return failed(std::move(*e));
    outcome.settings = true;
  }
  return outcome;
}

}  // namespace velk
