// The configuration record's validation and its encoder.
#include "fuzz.hpp"

#include <algorithm>
#include <cstdlib>

#include "velk/formats/config.hpp"
#include "velk/testing/config_writer.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  const auto config = velk::formats::GameConfig::validate(data);
  if (!config) return;
  // A valid record encodes back to itself but for the loaded bit.
  auto again = config->encode();
  again[56] = data[56];
  if (!std::equal(again.begin(), again.end(), data.begin())) std::abort();
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  auto bad = velk::testing::write_config({});
  bad[28] = 7;
  return {velk::testing::write_config({}), velk::testing::write_config(velk::testing::sample_config()), bad};
}
