// The END cursor: the three readers in an order the input chooses.
#include "fuzz.hpp"

#include "velk/formats/end.hpp"
#include "velk/testing/end_writer.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  // The first byte picks the readers, two bits a step; the rest is the script.
  const std::uint8_t plan = data[0];
  velk::formats::EndScript s{{data.begin() + 1, data.end()}};
  std::size_t steps = 0;
  while (!s.at_end() && steps++ < 4 * s.text.size() + 16) {
    const std::size_t before = s.pos;
    switch ((plan >> (2 * (steps % 4))) & 3) {
      case 0: (void)s.read_number(); break;
      case 1: (void)s.read_word(); break;
      default: {
        const auto text = s.read_text();
        if (text.size() % 2 != 0 || text.size() > 66) __builtin_trap();
      }
    }
    if (s.pos < before || s.pos > s.text.size() + 1) __builtin_trap();
    if (s.pos == before) ++s.pos;  // a line end the readers leave in place, as the interpreter skips it
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (std::uint8_t plan : {0x00, 0x55, 0xAA, 0xE4}) {
    auto seed = velk::testing::sample_end();
    seed.insert(seed.begin(), plan);
    seeds.push_back(std::move(seed));
  }
  return seeds;
}
