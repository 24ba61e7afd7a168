// velk-records saves-export / saves-import: the launcher's Saves actions from
// a shell, through the same code, with the save folder given as save_dir, the
// file "dialog" answered by the command line and a fixed clock, so that the
// zip's dates and the backup's name do not depend on when the tool runs.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/startup.hpp"
#include "launcher/launcher.hpp"
#include "launcher/saves_actions.hpp"
#include "records.hpp"
#include "settings/settings.hpp"

namespace velk::records {
namespace {

namespace fs = std::filesystem;

// The tool's clock: every run writes the same dates.
constexpr core::LocalTime TOOL_CLOCK{2024, 1, 1, 12, 0, 0};

// Answers every file dialog with the path from the command line.
class GivenPath final : public NativeDialogs {
 public:
  explicit GivenPath(fs::path p) : path_(std::move(p)) {}
  std::optional<fs::path> pick_file(std::string_view, std::string_view, std::span<const std::string_view>) override {
    return path_;
  }
  std::optional<fs::path> pick_folder(std::string_view) override { return std::nullopt; }
  void show_error(std::string_view, std::string_view) override {}
  std::optional<fs::path> save_file(const FileDialogRequest&) override { return path_; }
  std::optional<fs::path> open_file(const FileDialogRequest&) override { return path_; }

 private:
  fs::path path_;
};

// Runs one action on a launcher whose save folder is `save_dir` and prints
// the status it leaves; 0 when it succeeded, 1 when it failed.
int run_action(const std::string& save_dir, const std::string& zip, std::optional<fs::path> config, bool settings,
               bool do_export) {
  Settings s = Settings::defaults_with_sources();
  s.paths = StartupPaths{{}, std::move(config), std::nullopt};
  if (auto set = s.set_by_key(SettingSource::CommandLine, "save_dir", save_dir); !set) {
    std::fprintf(stderr, "velk-records: save_dir: %s\n", set.error().c_str());
    return 2;
  }
  Launcher launcher(s);
  GivenPath dialogs(zip);
  const MapEnvironment env;
  LauncherSavesActions actions(launcher, dialogs, env, [] { return TOOL_CLOCK; },
                               [] { return std::optional<std::string>("en"); });
  if (do_export) {
    actions.export_saves(launcher.saves_status);
  } else {
    actions.import_saves(settings, launcher.saves_status);
  }
  std::FILE* out = launcher.saves_status_kind == 1 ? stderr : stdout;
  std::fprintf(out, "%s\n", launcher.saves_status.c_str());
  return launcher.saves_status_kind == 1 ? 1 : 0;
}

int saves_export(std::span<const std::string> args) {
  if (args.size() != 2) return usage_error("saves-export", "expected SAVE_DIR and OUT.zip");
  return run_action(args[0], args[1], std::nullopt, false, true);
}

int saves_import(std::span<const std::string> args) {
  std::vector<std::string> positional;
  bool settings = false;
  std::optional<fs::path> config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--settings") {
      settings = true;
    } else if (args[i] == "--config" && i + 1 < args.size()) {
      config = args[++i];
    } else if (args[i].starts_with("-")) {
      return usage_error("saves-import", "unknown option " + args[i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return usage_error("saves-import", "expected SAVE_DIR and IN.zip");
  if (settings && !config) return usage_error("saves-import", "--settings needs --config DIR for port.cfg");
  return run_action(positional[0], positional[1], std::move(config), settings, false);
}

const RecordsCommand export_command{"saves-export", "SAVE_DIR OUT.zip",
                                    "writes the saves of SAVE_DIR into a saves zip, as the launcher's export does",
                                    saves_export};
const RecordsCommand import_command{
    "saves-import", "SAVE_DIR IN.zip [--settings] [--config DIR]",
    "restores a saves zip into SAVE_DIR after a backup zip of its files; --settings also sets the zip's rows in "
    "DIR/port.cfg",
    saves_import};

}  // namespace
}  // namespace velk::records
