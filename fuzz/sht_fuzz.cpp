// The SHT shot-type reader.
#include "fuzz.hpp"

#include "velk/formats/sht.hpp"
#include "velk/testing/sht_writer.hpp"

// Runs the shot-type reader on the bytes and ignores whether it accepts them.
void velk_fuzz_one(std::span<const std::uint8_t> data) { (void)velk::formats::parse_sht_file(data); }

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  velk::formats::ShtFile header_only = velk::testing::sample_sht();
  // Leaves a seed whose level list is empty.
  header_only.levels.clear();
  return {velk::testing::write_sht(velk::testing::sample_sht()), velk::testing::write_sht(header_only)};
}
