/*
 * Writes the save files into a zip, reads one back in, and reports each result as a translated
 * line together with saves_status_kind on the launcher. Each of the two actions works out the
 * language first, then goes step by step and returns through `failed` at the first error, or ends
 * in `done`. A cancelled dialog clears the line and sets kind 2, which is neither success nor
 * failure. When an import brought settings, refresh_imported_rows loads them again so that the
 * launcher's rows follow.
 */
#include "launcher/saves_actions.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "app/startup.hpp"
#include "platform/host.hpp"
#include "records/replays.hpp"
#include "records/saves.hpp"
#include "velk/base/file.hpp"

namespace velk {
namespace {

constexpr std::string_view ZIP_EXTENSIONS[] = {"zip"};

FileDialogRequest zip_request(std::string title, std::string suggested = {}) {
  return dialog_add_filter(FileDialogRequest{.title = std::move(title), .suggested_name = std::move(suggested)}, "zip",
                           ZIP_EXTENSIONS);
}

// A row from one of these sources may be replaced by a fresh load; refresh_imported_rows leaves
// rows from other sources alone.
bool loaded_before_env(SettingSource s) {
  return s == SettingSource::Default || s == SettingSource::Bundled || s == SettingSource::PortCfg;
}

// A process-wide environment for the desktop actions.
const Environment& process_env() {
  // Static because LauncherSavesActions keeps only a reference to it, which must stay valid after
  // make_saves_actions returns.
  static const ProcessEnvironment env;
  return env;
}

}  // namespace

// Zero padding keeps the names in date order when sorted as text. Two exports on one day suggest
// the same name.
std::string export_file_name(const core::LocalTime& t) {
  return fmt::format("velk-saves-{:04}-{:02}-{:02}.zip", t.year, t.month, t.day);
}

LauncherSavesActions::LauncherSavesActions(Launcher& launcher, NativeDialogs& dialogs, const Environment& env,
                                           Clock clock, SystemLocale locale)
    : launcher_(launcher), dialogs_(dialogs), env_(env), clock_(std::move(clock)), locale_(std::move(locale)) {}

// Text and kind are set together, since the tab picks the line's colour, and whether to draw it,
// from the kind.
void LauncherSavesActions::done(std::string& status, std::string text) {
  status = std::move(text);
  launcher_.saves_status_kind = 0;
}

void LauncherSavesActions::failed(std::string& status, std::string_view key, UiLanguage lang, const std::string& err) {
  status = tr_args(lang, key, {{"err", err}});
  launcher_.saves_status_kind = 1;
}

void LauncherSavesActions::export_saves(std::string& status) {
  const UiLanguage lang = current_ui_language(launcher_.rows, locale_);
  // Read once, so the zip and its suggested name carry the same date even if the dialog stays open
  // past midnight.
  const core::LocalTime now = clock_();
  auto folder = saves_folder_store(launcher_.rows);
  if (!folder) return failed(status, "saves_export_failed", lang, folder.error());
  const std::vector<SaveFile> files = collect_save_files(**folder);
  // The zip is made before the dialog opens, so a failure shows at once.
  auto zip = write_saves_zip(files, now);
  if (!zip) return failed(status, "saves_export_failed", lang, zip.error());

  const auto path = dialogs_.save_file(zip_request(std::string(tr(lang, "saves_export")), export_file_name(now)));
  if (!path) {
    status.clear();
    launcher_.saves_status_kind = 2;
    return;
  }
  if (auto written = base::write_file_synced(*path, *zip); !written) {
    return failed(status, "saves_export_failed", lang, path->string() + ": " + written.error().system_text());
  }
  done(status, tr_args(lang, "saves_exported", {{"n", std::to_string(files.size())}, {"path", display_path(*path)}}));
}

void LauncherSavesActions::import_saves(bool with_settings, std::string& status) {
  const UiLanguage lang = current_ui_language(launcher_.rows, locale_);
  const auto path = dialogs_.open_file(zip_request(std::string(tr(lang, "saves_import"))));
  if (!path) {
    status.clear();
    launcher_.saves_status_kind = 2;
    return;
  }
  // Shared by both size checks below, so a file refused by stat and one refused while reading give
  // the same words.
  const std::string too_large = "larger than 256 MiB";
  struct stat st{};
  if (::stat(path->c_str(), &st) != 0) {
    return failed(status, "saves_import_failed", lang, base::IoError{"stat", path->string(), std::strerror(errno), errno}.system_text());
  }
  // Refused from its size alone: a sparse file of any claimed size is not read.
  if (static_cast<std::uint64_t>(st.st_size) > SAVES_READ_MAX) return failed(status, "saves_import_failed", lang, too_large);
  // The limit is passed again because the file can grow after the stat.
  auto bytes = base::read_regular_file(*path, SAVES_READ_MAX);
  if (!bytes) {
    return failed(status, "saves_import_failed", lang,
                  bytes.error().code == EFBIG ? too_large : bytes.error().system_text());
  }

  const core::LocalTime now = clock_();
  auto folder = saves_folder_store(launcher_.rows);
  if (!folder) return failed(status, "saves_import_failed", lang, folder.error());
  // The qualified name is needed: inside the class, plain import_saves finds this member function.
  auto outcome = velk::import_saves(**folder, *bytes, with_settings, now);
  if (!outcome) {
    // Once a file was written the folder has changed: the message must not
    // say "nothing changed".
    return failed(status, outcome.error().partial ? "saves_import_partial" : "saves_import_failed", lang,
                  outcome.error().text);
  }
  if (outcome->settings) refresh_imported_rows(launcher_.rows, env_);
  const std::string n = std::to_string(outcome->files);
  if (outcome->backup) {
    done(status, tr_args(lang, "saves_imported_backup", {{"n", n}, {"backup", *outcome->backup}}));
  } else {
    done(status, tr_args(lang, "saves_imported", {{"n", n}}));
  }
}

void refresh_imported_rows(SettingsStore& rows, const Environment& env) {
  const Settings fresh = load_settings(rows.paths, env);
  for (SettingsRow& row : rows.rows) {
    const Entry& e = *row.entry;
    // An edited row keeps the player's pending value instead of taking the imported one.
    if (row.edited || !e.user || !loaded_before_env(row.source)) continue;
    if (rows.game_dir_bundled && e.key == "game_dir") continue;
    const auto it = fresh.sources.find(e.key);
    if (it != fresh.sources.end() && !loaded_before_env(it->second.source)) continue;
    // A key absent from the fresh load falls back to the entry's default, so a value the imported
    // settings no longer hold does not linger in its row.
    row = it != fresh.sources.end() ? entry_value(e, it->second.text, it->second.source)
                                    : entry_value(e, e.default_text, SettingSource::Default);
  }
}

std::unique_ptr<SavesActions> make_saves_actions(Launcher& launcher, NativeDialogs& dialogs) {
  return std::make_unique<LauncherSavesActions>(launcher, dialogs, process_env(), local_time_now,
                                                environment_locale());
}

}  // namespace velk
