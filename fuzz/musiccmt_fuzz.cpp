// The music comment reader.
#include "fuzz.hpp"

#include "velk/formats/musiccmt.hpp"
#include "velk/testing/music_writer.hpp"

// Parses the bytes as music comments and traps when the list holds more entries, or an entry more
// lines, than the reader's own limits, so a broken cap shows up as a crash.
void velk_fuzz_one(std::span<const std::uint8_t> data) {
  const auto entries = velk::formats::parse_musiccmt(data);
  if (entries.size() > velk::formats::MUSIC_COMMENT_MAX_ENTRIES) __builtin_trap();
  for (const auto& e : entries) {
    if (e.lines.size() > velk::formats::MUSIC_COMMENT_MAX_LINES) __builtin_trap();
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  const auto sample = velk::testing::sample_music_comments();
  return {velk::testing::write_musiccmt(sample), velk::testing::write_musiccmt(sample, "\n", "preamble @ text")};
}
