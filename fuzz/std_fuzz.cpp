// STD stage files.
#include "fuzz.hpp"
#include "velk/formats/std.hpp"
#include "velk/testing/std_writer.hpp"

// Hands the bytes to the stage parser and drops the result, so any input passes unless the parser
// itself fails.
void velk_fuzz_one(std::span<const std::uint8_t> data) { (void)velk::formats::parse_std_file(data); }

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  StdSpec empty;
  return {sample_std(), write_std(empty)};
}
