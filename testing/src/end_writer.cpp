/*
 * Writes ending scripts as plain text: every line, the last included, is followed by the chosen
 * line end, and no lines give empty output. The sample mixes @ commands with text, including
 * double-byte characters.
 */
#include "velk/testing/end_writer.hpp"

#include <vector>

namespace velk::testing {

Bytes write_end(std::span<const std::string> lines, std::string_view line_end) {
  ByteWriter w;
  for (const std::string& line : lines) w.str(line).str(line_end);
  return w.take();
}

Bytes sample_end() {
  const std::vector<std::string> lines = {
      "@s 8 4",
      "@c 16777215",
      "@0 60",
      "@w 60 60",
      "The lanterns burned till dawn.",
      // Shift-JIS "あいうえお" then ASCII: double-byte pairs the reader keeps whole.
      "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8 ...",
      "@r 240 60",
      "And so the vigil was kept.",
      "@w 120 30",
      "@M 3",
      "@2 90",
      "@w 90 90",
      "@z",
  };
  return write_end(lines);
}

}  // namespace velk::testing
