/*
 * Turns rows of name, size and checksum into text, one CRLF-ended line per row in input order; no
 * rows give an empty string.
 */
#include "velk/testing/version_list_writer.hpp"

#include <fmt/format.h>

namespace velk::testing {

std::string write_version_list(std::span<const VersionLine> lines) {
  std::string out;
  for (const auto& l : lines) out += fmt::format("{} {} {}\r\n", l.name, l.exe_size, l.exe_checksum);
  return out;
}

std::string sample_version_list() {
  const VersionLine lines[] = {{"0100a", 704512, 3158064}, {"0100d", 712704, 3241987}, {"0101b", 716800, 3301220}};
  return write_version_list(lines);
}

}  // namespace velk::testing
