// The update section at the top of the Settings tab: it starts the
// launcher's one update check, shows the dialog of a newer release (its
// notes, its download and, where the build offers it, the self-update with
// its progress and outcome), then the previous run's failure report, the
// developer settings in force, the cheats notice and the note on the build's
// own game files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "launcher/crash_report.hpp"
#include "launcher/launcher.hpp"
#include "update/self_update.hpp"
#include "update/update_check.hpp"
#include "velk/render/paint_list.hpp"

namespace velk {

// The section, once per frame, `width` points wide (none: the room left);
// Quit once the installer has started.
LauncherAction update_section(Launcher& launcher, render::Painter& painter, UiLanguage language,
                              const CrashReportServices& services, std::optional<float> width = std::nullopt);

// The dialog's frame content: the dialog's row, then the failure line of the state.
LauncherAction update_failure_text(Launcher& launcher, render::Painter& painter, UiLanguage language,
                                   const ReleaseInfo& release, const std::optional<UpdateState>& state);

// The dialog's row: the heading, then by the state the download line with
// Cancel, the checking line, the installing line (and Quit), or the buttons
// What is new, Update (where offered) and Download.
LauncherAction update_dialog(Launcher& launcher, render::Painter& painter, UiLanguage language,
                             const ReleaseInfo& release, const std::optional<UpdateState>& state);

// The failure line of a state, if it has one.
std::optional<std::string> update_failure_line(UiLanguage language, const UpdateState& state);

// The developer settings whose value differs from their default, by label,
// in row order.
std::vector<std::string> active_developer_labels(const Launcher& launcher, UiLanguage language);

// A button with the key's text that opens the target with the desktop's
// opener. Only "https://" addresses are opened; anything else is logged
// ("{target}: not an https address") and opened never. An opener's failure
// is logged as "{target}: {reason}" on velk::launcher.
void open_in_system(UiLanguage language, render::Painter& painter, std::string_view label_key,
                    const std::string& target);

}  // namespace velk
