// Reading an arbitrary file as a replay, with and without a version list,
// and writing back what was read.
#include "fuzz.hpp"
#include "velk/formats/replay.hpp"
#include "velk/testing/replay_writer.hpp"
#include "velk/testing/version_list_writer.hpp"

// Parses each input twice, against the sample version list and without one, and encodes again only
// what the second parse accepts.
void velk_fuzz_one(std::span<const std::uint8_t> data) {
  static const std::string list = velk::testing::sample_version_list();
  (void)velk::formats::parse_replay(data, list);
  if (auto r = velk::formats::parse_replay(data, std::nullopt)) (void)velk::formats::encode_replay_file(*r, {});
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.push_back(sample_replay_file());
  ReplayKnobs k;
  const auto info = sample_replay_info().encode();
  k.body.assign(info.begin(), info.end());
  k.body.resize(k.body.size() + 60, 0x41);
  // In 32-bit arithmetic 0xFFFFFF00 plus 0x100 wraps to 0, so the last offset tries bounds checks
  // that add before they compare.
  k.stage_offsets = {308, 0, 330, 0, 0, 0, 0, 0, 0xFFFF'FF00};
  k.frame_log_offsets = {320, 0, 9999, 0, 0, 0, 0, 0, 0};
  k.user = {'U', 'S', 'E', 'R'};
  seeds.push_back(write_replay_raw(k));
  // The body and offsets stay as they were; only the size changes.
  k.decoded_size = 0x7FFF'FFFF;
  seeds.push_back(write_replay_raw(k));
  return seeds;
}
