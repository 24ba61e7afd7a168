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

#include "settings/settings_store.hpp"

namespace velk {

// One filter of a file dialog: its name and the extensions it shows (without dots).
struct FileDialogFilter {
  std::string name{};
  std::vector<std::string> extensions{};
};

// What a save-file or open-file dialog is opened with.
struct FileDialogRequest {
  std::string title{};
  std::string suggested_name{};  // the save dialog's proposed file name; empty for none
  std::vector<FileDialogFilter> filters{};
  std::optional<std::filesystem::path> start_folder{};
};

// The request with one more filter (name and extensions copied).
FileDialogRequest dialog_add_filter(FileDialogRequest request, std::string_view name,
                                    std::span<const std::string_view> extensions);

class NativeDialogs : public PathDialog {
 public:
  // An error-level box with one OK button; returns when it is closed (at
  // once when no box can be shown).
  virtual void show_error(std::string_view title, std::string_view message) = 0;
  // A blocking dialog that asks where to save a file (asking before an
  // existing file is replaced); the chosen path, nothing when cancelled.
  // A host without file dialogs gives nothing.
  virtual std::optional<std::filesystem::path> save_file(const FileDialogRequest& request) {
    (void)request;
    return std::nullopt;
  }
  // A blocking dialog that picks one existing file; nothing when cancelled.
  virtual std::optional<std::filesystem::path> open_file(const FileDialogRequest& request) {
    (void)request;
    return std::nullopt;
  }
  // A blocking dialog that picks one or more existing files; nothing when cancelled.
  virtual std::vector<std::filesystem::path> open_files(const FileDialogRequest& request) {
    (void)request;
    return {};
  }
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
  std::optional<std::filesystem::path> save_file(const FileDialogRequest& request) override;
  std::optional<std::filesystem::path> open_file(const FileDialogRequest& request) override;
  std::vector<std::filesystem::path> open_files(const FileDialogRequest& request) override;
  void show_error(std::string_view title, std::string_view message) override;
};

}  // namespace velk
