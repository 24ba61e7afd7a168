// Fixtures of the END ending scripts: lines of Shift-JIS text and '@' commands.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "velk/testing/bytes.hpp"

namespace velk::testing {

// The lines joined, each followed by `line_end` (the game's files use CR LF).
// Text is read in byte pairs, so a shown line of odd length takes the CR after
// it as its last byte: keep shown lines to an even byte count.
Bytes write_end(std::span<const std::string> lines, std::string_view line_end = "\r\n");

// A short ending: text speed and colour, a fade in, two pages of text (one
// with double-byte characters), waits, a music fade and the end.
Bytes sample_end();

}  // namespace velk::testing
