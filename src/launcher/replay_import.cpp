/*
 * Checks every given file by parsing it before its bytes are copied into the replay folder, then
 * reports the whole batch as one status text. import_one handles a single file and gives an error
 * text or nothing; import_replays counts the successes, collects the failures and makes the tab
 * drop its held list. One bad file doesn't stop the rest.
 */
#include "launcher/replay_import.hpp"

#include <filesystem>

#include "launcher/launcher.hpp"
#include "records/replays.hpp"
#include "velk/base/file.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/replay.hpp"

namespace velk {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> import_one(const fs::path& folder, const std::string& path) {
  auto bytes = read_replay_bytes(path);
  if (!bytes) return bytes.error();
  auto parsed = formats::parse_replay(*bytes, std::nullopt);
  if (!parsed && parsed.error().kind != formats::ReplayError::Kind::SlowMode) return parsed.error().display();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return folder.string() + ": " + ec.message();
  // Only the last path component of the source is passed on, so its directories play no part in
  // the target's name.
  const std::string name = unique_rpy_name(folder, rpy_file_name(fs::path(path).filename().string()));
  const fs::path target = folder / name;
  if (auto w = base::write_file_synced(target, *bytes); !w) return target.string() + ": " + w.error().reason;
  // The copy keeps the source's modification time; failures here are ignored.
  const auto mtime = fs::last_write_time(path, ec);
  // ec is cleared when the read succeeds, so the time is set only if it could be read.
  if (!ec) fs::last_write_time(target, mtime, ec);
  return std::nullopt;
}

}  // namespace

void import_replays(Launcher& l, const std::vector<std::string>& paths, UiLanguage lang) {
  const std::optional<fs::path> folder = replay_folder(l);
  if (!folder) {
    l.replay_status = std::string(tr(lang, "rp_no_save"));
    l.replay_status_error = true;
    return;
  }
  std::size_t count = 0;
  std::string failures;
  for (const std::string& path : paths) {
    if (std::optional<std::string> err = import_one(*folder, path)) {
      const std::string file(formats::last_path_component(path));
      failures += "\n" + tr_args(lang, "rp_import_failed", {UiArg{"file", file}, UiArg{"err", *err}});
    } else {
      ++count;
    }
  }
  // Three paths with one bad file give n = 2, one failure line below it and the error flag set.
  l.replay_status = tr_args(lang, "rp_imported", {UiArg{"n", std::to_string(count)}}) + failures;
  l.replay_status_error = !failures.empty();
  if (l.replays_tab) l.replays_tab->forget();
}

}  // namespace velk
