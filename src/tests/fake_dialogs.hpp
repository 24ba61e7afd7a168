// Native dialogs that answer from a script and remember what they were asked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.hpp"

namespace velk::testing {

struct FakeDialogs final : NativeDialogs {
  std::optional<std::filesystem::path> folder;  // the folder picker's answer
  std::optional<std::filesystem::path> save;    // the save dialog's answer
  std::vector<std::filesystem::path> files;     // the multi-file picker's answer
  std::vector<std::string> folder_titles;
  std::vector<FileDialogRequest> save_requests, open_requests;

  std::optional<std::filesystem::path> pick_file(std::string_view, std::string_view,
                                                 std::span<const std::string_view>) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> pick_folder(std::string_view title) override {
    folder_titles.emplace_back(title);
    return folder;
  }
  void show_error(std::string_view, std::string_view) override {}
  std::optional<std::filesystem::path> save_file(const FileDialogRequest& request) override {
    save_requests.push_back(request);
    return save;
  }
  std::vector<std::filesystem::path> open_files(const FileDialogRequest& request) override {
    open_requests.push_back(request);
    return files;
  }
};

}  // namespace velk::testing
