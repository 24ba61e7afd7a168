// The music index reader.
#include "fuzz.hpp"

#include "velk/formats/musicindex.hpp"
#include "velk/testing/music_writer.hpp"

// Holds the entry count to the whole records the input has room for, rounded down, so bytes too
// short for one record must give an empty list.
void velk_fuzz_one(std::span<const std::uint8_t> data) {
  const auto entries = velk::formats::read_bgm_index(data);
  if (entries.size() > data.size() / velk::formats::BGM_INDEX_RECORD_SIZE) __builtin_trap();
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  const auto sample = velk::testing::sample_bgm_index();
  return {velk::testing::write_bgm_index(sample), velk::testing::write_bgm_index(sample, false)};
}
