// The native dialogs of start-up and the settings pages: file and folder
// pickers and the blocking error box. The desktop form runs the pickers as
// external programs (zenity, else kdialog), each given its arguments as a
// vector and never through a shell, and shows the box through SDL.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings_store.hpp"

namespace velk {

class NativeDialogs : public PathDialog {
 public:
  // An error-level box with one OK button; returns when it is closed (at
  // once when no box can be shown).
  virtual void show_error(std::string_view title, std::string_view message) = 0;
};

// Runs a program found on PATH with these arguments; its standard output
// (at most 64 KiB) when it ran and exited with status 0, none when it exited
// otherwise. `ran` tells whether the program could be started at all.
std::optional<std::string> run_picker(const std::vector<std::string>& argv, bool& ran);

class DesktopDialogs final : public NativeDialogs {
 public:
  std::optional<std::filesystem::path> pick_file(std::string_view title, std::string_view filter_name,
                                                 std::span<const std::string_view> extensions) override;
  std::optional<std::filesystem::path> pick_folder(std::string_view title) override;
  void show_error(std::string_view title, std::string_view message) override;
};

}  // namespace velk
