/*
 * Drives saves export and import through the launcher itself: a test builds a launcher around
 * temporary folders, scripts the dialogs' answer, activates a launcher target, then checks the
 * status text, the status kind and the files on disk. make() has to run before activate(), because
 * it creates the launcher and hooks the actions object into it. It also loads the settings, so a
 * port.cfg or an environment value has to be in place before it. The clock is fixed, which makes
 * dated file names predictable.
 */
#include "launcher/saves_actions.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/startup.hpp"
#include "records/saves.hpp"
#include "records/zip_archive.hpp"
#include "settings/portcfg.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/replay_writer.hpp"

namespace velk::saves_actions_tests {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytes_of;
using testing::TempDir;
using Kind = LauncherTarget::Kind;

// The date appears in the suggested export name (2024-03-09) and the full time in the backup name
// (2024-03-09_174531).
const core::LocalTime WHEN{2024, 3, 9, 17, 45, 31};

// Dialogs that answer with a fixed path (none: cancelled) and keep the requests.
struct FakeDialogs final : NativeDialogs {
  std::optional<fs::path> answer;
  std::vector<FileDialogRequest> saves, opens;

  std::optional<fs::path> pick_file(std::string_view, std::string_view, std::span<const std::string_view>) override {
    return std::nullopt;
  }
  std::optional<fs::path> pick_folder(std::string_view) override { return std::nullopt; }
  void show_error(std::string_view, std::string_view) override {}
  std::optional<fs::path> save_file(const FileDialogRequest& r) override {
    saves.push_back(r);
    return answer;
  }
  std::optional<fs::path> open_file(const FileDialogRequest& r) override {
    opens.push_back(r);
    return answer;
  }
};

struct SavesActionsTest : ::testing::Test {
  TempDir save{"act-save"}, config{"act-config"}, out{"act-out"};
  MapEnvironment env;
  FakeDialogs dialogs;
  // Members are destroyed in reverse order, so the actions object goes before the launcher,
  // dialogs and environment it was built from.
  std::unique_ptr<Launcher> owned;
  Launcher* l = nullptr;
  std::unique_ptr<LauncherSavesActions> actions;

  // A launcher whose save folder comes from the command line (none when `with_save` is off).
  void make(bool with_save = true) {
    Settings s = load_settings(StartupPaths{{}, config.path(), std::nullopt}, env);
    if (with_save) {
      EXPECT_TRUE(s.set_by_key(SettingSource::CommandLine, "save_dir", save.path().string()));
    }
    owned = std::make_unique<Launcher>(s);
    l = owned.get();
    // The clock and the locale string come in as callables, so the expected names do not depend on
    // the machine running the test.
    actions = std::make_unique<LauncherSavesActions>(*l, dialogs, env, [] { return WHEN; },
                                                     [] { return std::optional<std::string>("en_GB.UTF-8"); });
    l->saves = actions.get();
  }
  // Activation works on the focused target, so the focus is moved first; the launcher then reaches
  // the actions through its saves pointer.
  void activate(Kind kind) {
    l->focus = LauncherTarget::of(kind);
    activate_launcher_target(*l);
  }
  const SettingsRow& row(std::string_view key) { return *l->rows.row(key); }
};

TEST_F(SavesActionsTest, ExportWritesTheZipWhereTheDialogSays) {
  make();
  testing::write_file(save / "velk.cfg", bytes_of("cfg"));
  testing::write_file(save / "replay" / "a.rpy", testing::sample_replay_file());
  dialogs.answer = out / "mine.zip";
  activate(Kind::SavesExport);
  EXPECT_EQ(l->saves_status, "2 files saved to " + (out / "mine.zip").string());
  // The status kind goes with the text: 0 after success, 1 after a failure, and 2 with an empty
  // text after a cancel.
  EXPECT_EQ(l->saves_status_kind, 0);
  ASSERT_EQ(dialogs.saves.size(), 1u);
  EXPECT_EQ(dialogs.saves[0].title, "Export saves\u2026");
  EXPECT_EQ(dialogs.saves[0].suggested_name, "velk-saves-2024-03-09.zip");
  ASSERT_EQ(dialogs.saves[0].filters.size(), 1u);
  EXPECT_EQ(dialogs.saves[0].filters[0].name, "zip");
  EXPECT_FALSE(dialogs.saves[0].start_folder);
  const Bytes zip = testing::read_file(out / "mine.zip");
  auto back = read_saves_zip(zip);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->config, bytes_of("cfg"));

  // An empty save folder still exports its manifest; the path is shown with
  // the home folder as "~".
  fs::remove_all(save.path());
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  // The shortening to "~" follows the process's HOME, not the env map. It is changed for this one
  // activation and put back before the checks.
  setenv("HOME", out.path().c_str(), 1);
  activate(Kind::SavesExport);
  setenv("HOME", saved_home.c_str(), 1);
  EXPECT_EQ(l->saves_status, "0 files saved to ~/mine.zip");
  // The single entry is the manifest.
  EXPECT_EQ(ZipReader::open(testing::read_file(out / "mine.zip")).value().entry_count(), 1u);

  // A cancel clears the previous message and writes nothing.
  dialogs.answer.reset();
  // Removes the earlier export, so that the check below can only find a file the cancelled export
  // wrote.
  fs::remove(out / "mine.zip");
  activate(Kind::SavesExport);
  EXPECT_EQ(l->saves_status, "");
  EXPECT_EQ(l->saves_status_kind, 2);
  EXPECT_FALSE(fs::exists(out / "mine.zip"));

  // A regular file used as a parent folder makes the write fail with "Not a directory", whatever
  // the user's permissions.
  testing::write_file(out / "file", bytes_of("x"));
  dialogs.answer = out / "file" / "x.zip";
  activate(Kind::SavesExport);
  EXPECT_EQ(l->saves_status, "Export failed: " + (out / "file" / "x.zip").string() + ": Not a directory (os error 20)");
  EXPECT_EQ(l->saves_status_kind, 1);
}

TEST_F(SavesActionsTest, NoSaveFolderFailsBeforeTheExportDialogAndAfterTheImportDialog) {
  make(false);
  // Leaving save_dir unset is not enough, as saves then default to the port config folder; the
  // resolved root is cleared by hand to get the case without a folder.
  l->rows.paths.save_root.reset();
  dialogs.answer = out / "x.zip";
  activate(Kind::SavesExport);
  EXPECT_EQ(l->saves_status, "Export failed: no save folder");
  EXPECT_EQ(l->saves_status_kind, 1);
  EXPECT_TRUE(dialogs.saves.empty());

  // A valid archive without saves, so the missing folder is the only reason left for the import to
  // fail.
  auto zip = write_saves_zip({}, WHEN);
  testing::write_file(out / "x.zip", *zip);
  activate(Kind::SavesImport);
  EXPECT_EQ(dialogs.opens.size(), 1u);
  EXPECT_EQ(dialogs.opens[0].title, "Import saves\u2026");
  EXPECT_EQ(l->saves_status, "Import failed, nothing changed: no save folder");
}

TEST_F(SavesActionsTest, ImportRefusesWhatItCannotOrShouldNotRead) {
  make();
  // Sparse: claims more than 256 MiB without taking the space, and is never read.
  {
    const fs::path big = out / "big.zip";
    testing::write_file(big, bytes_of("PK"));
    // Extends the two bytes to 256 * 1048576 + 1 = 268435457, one byte over the limit.
    ASSERT_EQ(::truncate(big.c_str(), (off_t(256) << 20) + 1), 0);
  }
  // Opening a FIFO for reading blocks until a writer appears, so an import that did not check the
  // file type first would hang here.
  ASSERT_EQ(::mkfifo((out / "fifo.zip").c_str(), 0644), 0);
  const struct {
    const char* file;
    std::string status;
  } cases[] = {
      {"big.zip", "Import failed, nothing changed: larger than 256 MiB"},
      {"fifo.zip", "Import failed, nothing changed: not a regular file"},
      {"none.zip", "Import failed, nothing changed: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    dialogs.answer = out / c.file;
    activate(Kind::SavesImport);
    EXPECT_EQ(l->saves_status, c.status) << c.file;
    EXPECT_EQ(l->saves_status_kind, 1);
  }
  dialogs.answer.reset();
  activate(Kind::SavesImport);
  EXPECT_EQ(l->saves_status_kind, 2) << "cancelled";
  // Neither the refusals nor the cancel left anything in the save folder, not even a backup.
  EXPECT_TRUE(fs::is_empty(save.path()));
}

TEST_F(SavesActionsTest, ImportReportsTheBackupAndAStopPartway) {
  make();
  const Bytes replay = testing::sample_replay_file();
  testing::write_file(out / "in.zip", write_saves_zip(std::vector<SaveFile>{{"replay/a.rpy", replay}, {"replay/b.rpy", replay}}, WHEN).value());
  dialogs.answer = out / "in.zip";
  activate(Kind::SavesImport);
  // The save folder was empty, so the status names no backup. The second import finds the two
  // replays of the first and has something to keep.
  EXPECT_EQ(l->saves_status, "2 files imported");
  activate(Kind::SavesImport);
  const std::string backup = (save / "velk-saves-backup-2024-03-09_174531.zip").string();
  EXPECT_EQ(l->saves_status, "2 files imported; the previous files are in " + backup);
  EXPECT_EQ(l->saves_status_kind, 0);

  // b.rpy cannot be written (a folder holds its name) after a.rpy was.
  fs::remove(save / "replay" / "b.rpy");
  fs::create_directories(save / "replay" / "b.rpy" / "x");
  activate(Kind::SavesImport);
  // The clock has not moved, so the backup name is already taken and the new one gets the suffix
  // "-2".
  const std::string backup2 = (save / "velk-saves-backup-2024-03-09_174531-2.zip").string();
  // rfind with position 0 is a "starts with" test. The system's error text between this prefix and
  // the suffix below is left open.
  EXPECT_EQ(l->saves_status.rfind("Import stopped partway: " + (save / "replay" / "b.rpy").string() + ": ", 0), 0u)
      << l->saves_status;
  EXPECT_TRUE(l->saves_status.ends_with(" (the previous files are in " + backup2 + ")")) << l->saves_status;
  EXPECT_EQ(l->saves_status_kind, 1);
}

// Only rows nobody edited or overrode take the imported settings.
TEST_F(SavesActionsTest, ImportedSettingsRefreshOnlyTheRowsTheyWouldSet) {
  // Has to be written before make(), which reads it.
  testing::write_file(config / "port.cfg", bytes_of("scale = 1\ngame_dir = /shipped\n"));
  env.vars["VELK_VOLUME_SE"] = "30";
  make();
  // Marks the game folder as shipped, which is what keeps /shipped in place when the import brings
  // another game_dir.
  l->rows.game_dir_bundled = true;
  SettingsRow& scale = *l->rows.row("scale");
  // The edit (2) differs from port.cfg (1) and from the import (3), so the final value tells which
  // of them won.
  scale.set_value(Value::parse(scale.entry->kind, "2"));
  // language and volume_bgm are free to change; volume_se is held by the environment, scale by the
  // edit and game_dir by the shipped folder.
  const std::string cfg = "language = ja\nvolume_bgm = 40\nvolume_se = 10\nscale = 3\ngame_dir = /elsewhere\n";
  testing::write_file(out / "in.zip", write_saves_zip(std::vector<SaveFile>{{"port.cfg", bytes_of(cfg)}}, WHEN).value());
  dialogs.answer = out / "in.zip";

  activate(Kind::SavesImport);  // the toggle is off
  // The save folder is empty but a port.cfg exists, and the status names a backup although no file
  // was imported.
  EXPECT_EQ(l->saves_status, "0 files imported; the previous files are in " +
                                       (save / "velk-saves-backup-2024-03-09_174531.zip").string());
  EXPECT_EQ(row("language").value.text, "auto");

  activate(Kind::SavesCfg);
  ASSERT_TRUE(l->saves_import_cfg);
  activate(Kind::SavesImport);
  EXPECT_EQ(l->saves_status_kind, 0) << l->saves_status;
  EXPECT_EQ(row("language").value.text, "ja");
  // The row ends up as if the value had been loaded from port.cfg at start-up: that source, and
  // not marked as edited.
  EXPECT_EQ(row("language").source, SettingSource::PortCfg);
  EXPECT_FALSE(row("language").edited);
  EXPECT_EQ(row("volume_bgm").value.number, 40);
  EXPECT_EQ(row("volume_se").value.number, 30) << "the environment's value stays";
  EXPECT_EQ(row("volume_se").source, SettingSource::Env);
  EXPECT_EQ(row("scale").value.number, 2) << "the launcher's edit stays";
  EXPECT_TRUE(row("scale").edited);
  EXPECT_EQ(row("save_dir").source, SettingSource::CommandLine);
  EXPECT_EQ(row("game_dir").value.text, "/shipped") << "the shipped game folder stays";
  // The import has to reach the file as well as the rows, or the next start would lose it.
  const Bytes file = testing::read_file(config / "port.cfg");
  const std::string written(file.begin(), file.end());
  EXPECT_NE(written.find("language = ja"), std::string::npos) << written;
}

}  // namespace
}  // namespace velk::saves_actions_tests
