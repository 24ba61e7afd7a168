// END files: the scripts of the endings and of the staff roll, Shift-JIS text
// with one '@' command or one shown line per line. The ending interpreter
// walks a file with this cursor and its three token readers; where each
// reader leaves the cursor is part of the script's meaning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk::formats {

// A text holds at most this many pairs: the pair that starts at byte 64 of
// the result is still taken, so 66 bytes rather than 64.
inline constexpr std::size_t END_TEXT_LAST_PAIR_AT = 64;

struct EndScript {
  std::vector<std::uint8_t> text;  // the whole file
  std::size_t pos = 0;             // next byte; at or past the end means the end

  // A signed decimal after spaces and tabs (32-bit wrap-around). A space or
  // tab after the digits is left for the next number; any other byte that is
  // not a digit sends the cursor to the line's end, where a run of zero bytes
  // is swallowed and a line feed is left in place. 0 at the end.
  std::int32_t read_number();
  // The bytes up to a zero byte, line feed or carriage return, as lossy UTF-8.
  // The rest of the line after a carriage return is skipped; the cursor stops
  // on the line feed.
  std::string read_word();
  // Raw Shift-JIS bytes taken in pairs, so a double-byte character stays whole
  // even when its trail byte has the value of a line end. Stops before a pair
  // that starts at a zero byte, line feed or carriage return; always an even
  // count, at most 66 bytes; a missing last trail byte is given as 0.
  std::vector<std::uint8_t> read_text();

  bool at_end() const { return pos >= text.size(); }
};

}  // namespace velk::formats
