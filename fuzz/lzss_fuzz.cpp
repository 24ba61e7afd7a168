// The LZSS decoder on arbitrary streams, and the encoder's round trip on
// arbitrary small inputs.
#include <algorithm>
#include <cstdlib>

#include "fuzz.hpp"
#include "velk/formats/lzss.hpp"
#include "velk/testing/archive_writer.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  // The first two bytes pick the size hint, so huge and tiny hints both run.
  std::size_t hint = data.size() >= 2 ? (std::size_t{1} << (data[0] % 40)) + data[1] : 0;
  const auto decoded = velk::formats::lzss_decode(data, hint);
  if (decoded.size() > data.size() * 8 + 18) std::abort();

  if (data.size() <= 4096) {
    const auto encoded = velk::formats::lzss_encode(data);
    const auto back = velk::formats::lzss_decode(encoded, data.size());
    if (back.size() != data.size() || !std::equal(back.begin(), back.end(), data.begin())) std::abort();
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const auto& m : velk::testing::sample_archive_members()) {
    seeds.push_back(velk::formats::lzss_encode(velk::testing::archive_member_payload(m)));
  }
  seeds.push_back(velk::formats::lzss_encode(std::vector<std::uint8_t>(100, 0x41)));
  seeds.push_back({});
  return seeds;
}
