// Where a test writes a file kept for a look by eye (a picture, a dump): the
// folder of the test program itself, the build's test folder, so that a run
// from any other working folder leaves nothing there.
#pragma once

#include <filesystem>
#include <string_view>

namespace velk::testing {

inline std::filesystem::path output_file(std::string_view name) {
  return std::filesystem::canonical("/proc/self/exe").parent_path() / name;
}

}  // namespace velk::testing
