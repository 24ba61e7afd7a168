// Fixtures of the music index "sorbgm.fmt" and the music comments
// "musiccmt.txt".
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "velk/formats/musiccmt.hpp"
#include "velk/formats/musicindex.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

// One 52-byte record per entry (names of at most 16 bytes, frame counts
// written as byte counts), then an all-zero record that ends the index when
// `terminated`.
Bytes write_bgm_index(std::span<const formats::BgmIndexEntry> entries, bool terminated = true);

// Four tracks laid out one after another in the music data.
std::vector<formats::BgmIndexEntry> sample_bgm_index();

// Each entry as "@" key, title and comment lines, every line followed by
// `line_end`; text before the first entry when `preamble` is not empty.
Bytes write_musiccmt(std::span<const formats::MusicComment> entries, std::string_view line_end = "\r\n",
                     std::string_view preamble = {});

// The comments of the sample index's tracks, keyed by their music file names.
std::vector<formats::MusicComment> sample_music_comments();

}  // namespace velk::testing
