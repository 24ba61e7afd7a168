/*
 * Builds replay files in memory, either from knobs that can falsify header fields or as a regular
 * sample. write_replay_raw packs the body, lays out the header, sums the plain bytes and scrambles
 * them, in that order. The sample functions go through the format's own encoder instead. In both
 * cases user data is appended last, outside the scrambled part.
 */
#include "velk/testing/replay_writer.hpp"

#include <algorithm>

#include "velk/base/byte_reader.hpp"
#include "velk/formats/lzss.hpp"

namespace velk::testing {

using namespace velk::formats;

Bytes write_replay_raw(const ReplayKnobs& k) {
  const Bytes packed = lzss_encode(k.body);
  ByteWriter w;
  // These fields fill bytes 0 to 11, which puts the stored size at 12 and the checksum at 16,
  // where the code below reads and patches them. The magic is only cut, not padded, so it needs at
  // least four characters.
  w.str(k.magic.substr(0, 4)).u16(k.version).u8(k.playback_mode).zeros(5);
  w.u32(k.stored_size.value_or(static_cast<std::uint32_t>(REPLAY_HEADER_SIZE + packed.size())));
  w.u32(0).u8(0x77).u8(k.key).zeros(2);
  w.u32(k.compressed_size.value_or(static_cast<std::uint32_t>(packed.size())));
  w.u32(k.decoded_size.value_or(static_cast<std::uint32_t>(k.body.size())));
  for (const auto o : k.stage_offsets) w.u32(o);
  for (const auto o : k.frame_log_offsets) w.u32(o);
  w.bytes(packed);
  Bytes plain = w.take();
  // The sum covers what a reader sums: the bytes up to the stored size.
  const std::size_t summed = std::min<std::size_t>(plain.size(), base::load_u32(&plain[12]));
  // The sum is taken while its own field is still zero and before scrambling. A nonzero
  // checksum_delta makes the stored sum wrong by that amount.
  base::store_u32(&plain[16], replay_checksum(std::span(plain).first(summed)) + k.checksum_delta.value_or(0));
  Bytes file = scramble_replay(plain);
  file.insert(file.end(), k.user.begin(), k.user.end());
  return file;
}

ReplayInfo sample_replay_info() {
  ReplayInfo info = ReplayInfo::for_recording(current_version_record(std::nullopt));
  info.shot_type = 5;
  info.difficulty = 2;
  const char date[] = "07/14";
  // Six bytes: the five characters and the terminating zero.
  std::copy(date, date + 6, info.date.begin());
  info.name = {'A', 'K', 'I', 0, 0, 0, 0, 0, 0};
  info.score = 123456;
  // The cast wraps above 255, so index 86 gives 258 - 256 = 2.
  for (std::size_t i = 0; i < info.config.size(); ++i) info.config[i] = static_cast<std::uint8_t>(i * 3);
  info.config[37] = 0;  // slow mode off
  info.clear_state = 1;
  return info;
}

Replay sample_replay() {
  Replay r;
  r.info = sample_replay_info().encode();
  // Slots 0 and 2 leave a gap at slot 1; their scores become 1000 and 3000.
  for (const std::size_t slot : {std::size_t{0}, std::size_t{2}}) {
    ReplayStage s;
    ReplayStageHeader h;
    h.score = static_cast<std::int32_t>(1000 * (slot + 1));
    h.power = 128;
    h.lives = 2;
    h.bombs = 3;
    h.rng_state = -1234;
    s.header = h.encode();
    // The mask keeps nine bits: frame 14 gives 518 & 511 = 6 in slot 0 and 8 in slot 2.
    for (std::uint16_t f = 0; f < 95; ++f) s.inputs.push_back(static_cast<std::uint16_t>((f * 37u + slot) & 0x1FF));
    // One entry per 30 frames begun: 95 / 30 + 1 = 4.
    s.frame_log.assign(95 / 30 + 1, 60);
    r.stages[slot] = std::move(s);
  }
  return r;
}

Bytes sample_replay_file() {
  Bytes file = encode_replay_file(sample_replay(), {.key = 0x1234, .info = 0x0042, .header = 0x0099});
  const Bytes user = replay_user_section("player\tAKI\r\n");
  file.insert(file.end(), user.begin(), user.end());
  return file;
}

}  // namespace velk::testing
