// Writes the game data's version list, "velk_0100d.ver", for tests and the
// synthetic game folder: one line per build, name, a space, size and checksum.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velk::testing {

struct VersionLine {
  std::string_view name;  // five characters
  std::uint32_t exe_size = 0;
  std::uint32_t exe_checksum = 0;
};

// The list's text, each line ended by "\r\n".
std::string write_version_list(std::span<const VersionLine> lines);

// A list of three builds whose "0100d" line carries numbers unlike the
// port's built-in pair, so that a file passes only when it took the list's.
std::string sample_version_list();

}  // namespace velk::testing
