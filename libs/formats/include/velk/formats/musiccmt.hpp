// "musiccmt.txt": for each piece of music a key naming the track ("@" line),
// the title shown in the music room and a few comment lines. Shift-JIS text,
// read as bytes; the users decode it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velk::formats {

inline constexpr std::size_t MUSIC_COMMENT_MAX_ENTRIES = 32;
inline constexpr std::size_t MUSIC_COMMENT_MAX_LINES = 7;

struct MusicComment {
  std::vector<std::uint8_t> key;                 // after the "@", up to the line's end; may be empty
  std::vector<std::uint8_t> title;               // the next line; empty when the file ends first
  std::vector<std::vector<std::uint8_t>> lines;  // at most 7, none empty

  bool operator==(const MusicComment&) const = default;
};

// At most 32 entries in file order; never fails. Any run of CR and LF bytes is
// one line break, so there are no blank lines.
std::vector<MusicComment> parse_musiccmt(std::span<const std::uint8_t> bytes);

}  // namespace velk::formats
