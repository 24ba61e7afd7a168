// Reading an arbitrary file as "score.dat", with and without a version list,
// and writing back what was read.
#include "fuzz.hpp"
#include "velk/formats/scoredat.hpp"
#include "velk/testing/scoredat_writer.hpp"
#include "velk/testing/version_list_writer.hpp"

// Parses each input with the sample version list and again without one; a successful second parse
// is encoded again, so the writer meets odd but accepted values.
void velk_fuzz_one(std::span<const std::uint8_t> data) {
  static const std::string list = velk::testing::sample_version_list();
  (void)velk::formats::parse_score_dat(data, list);
  if (auto r = velk::formats::parse_score_dat(data, std::nullopt)) (void)velk::formats::encode_score_dat(*r, 1, 2);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.push_back(sample_score_dat());
  const Bytes vksk = score_chunk("VKSK", 1, {});
  seeds.push_back(write_score_dat_chunks(vksk));
  Bytes walk = vksk;
  const Bytes cut = score_chunk("HSCR", 4, Bytes(348, 1), 900);
  // Placed after the first chunk, so a reader has to step over that one to reach it.
  walk.insert(walk.end(), cut.begin(), cut.end());
  seeds.push_back(write_score_dat_chunks(walk));
  ScoreDatKnobs big;
  // The largest unsigned 32-bit size, set on a file of one small chunk.
  big.decoded_size = 0xFFFF'FFFF;
  seeds.push_back(write_score_dat_chunks(vksk, big));
  return seeds;
}
