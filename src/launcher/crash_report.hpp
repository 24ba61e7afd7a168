// The report of the last failed run ("last_error.txt" in the config folder),
// shown at the top of the Settings tab until it is dismissed: the message
// part of the report, where the file lies, and Copy, Open folder, Dismiss.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/i18n.hpp"
#include "velk/render/paint_list.hpp"

namespace velk {

struct Launcher;

// The message of a report: after the header and its context line, up to the
// backtrace or the warnings; the whole report, trimmed, when it does not
// have that layout.
std::string crash_excerpt(std::string_view report);

// Opens a target (a folder, an address) with the desktop's opener: xdg-open
// with the target as its one argument (no shell); the failure's text, or none.
std::optional<std::string> open_in_desktop(std::string_view target);

// Opens a folder in the desktop's file manager through open_in_desktop.
std::optional<std::string> open_folder_in_desktop(const std::filesystem::path& folder);

// Puts the text on the toolkit's clipboard (the window's, once the view installed it).
void copy_to_toolkit_clipboard(const std::string& text);

struct CrashReportServices {
  std::function<void(const std::string&)> copy = copy_to_toolkit_clipboard;
  std::function<std::optional<std::string>(const std::filesystem::path&)> open_folder = open_folder_in_desktop;
};

// Draws the view at the layout cursor; true in the frame Dismiss was clicked.
bool crash_report_view(render::Painter& painter, UiLanguage language, const std::string& report,
                       const std::optional<std::filesystem::path>& config_dir, const CrashReportServices& services);

// The host: the view in a framed box followed by 6 points while the launcher
// holds a report; Dismiss removes "last_error.txt" (a failure is ignored) and
// drops the report.
void crash_report_box(Launcher& launcher, render::Painter& painter, UiLanguage language,
                      const CrashReportServices& services);

}  // namespace velk
