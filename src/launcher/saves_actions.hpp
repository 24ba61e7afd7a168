// The Saves section's actions: export the saves into a zip the player picks,
// import a picked zip (after a backup of the current files), and afterwards
// show the imported settings in the rows that nobody edited or overrode.
// Both run to the end inside the frame that activated them; the dialogs block.
#pragma once

#include <functional>
#include <memory>

#include "i18n/i18n.hpp"
#include "launcher/launcher.hpp"
#include "platform/dialogs.hpp"
#include "velk/core/world/game_host.hpp"

namespace velk {

class Environment;

class LauncherSavesActions final : public SavesActions {
 public:
  using Clock = std::function<core::LocalTime()>;
  // The launcher, its dialogs and the environment must outlive the actions.
  LauncherSavesActions(Launcher& launcher, NativeDialogs& dialogs, const Environment& env, Clock clock,
                       SystemLocale locale);

  void export_saves(std::string& status) override;
  void import_saves(bool with_settings, std::string& status) override;

 private:
  void done(std::string& status, std::string text);
  void failed(std::string& status, std::string_view key, UiLanguage lang, const std::string& err);

  Launcher& launcher_;
  NativeDialogs& dialogs_;
  const Environment& env_;
  Clock clock_;
  SystemLocale locale_;
};

// The actions over the desktop's clock, locale and environment.
std::unique_ptr<SavesActions> make_saves_actions(Launcher& launcher, NativeDialogs& dialogs);

// After settings were imported: loads the settings afresh (defaults,
// port.cfg, the environment) and rebuilds each row that is not edited, is
// shown to users, was loaded from a default, the shipped folder or port.cfg,
// is not the shipped game folder, and is not overridden in the fresh load.
void refresh_imported_rows(SettingsStore& rows, const Environment& env);

// "velk-saves-2024-03-09.zip"
std::string export_file_name(const core::LocalTime& time);

}  // namespace velk
