// Writes replay files for tests and fuzz seeds: whole replays through the
// library's own encoder, and hand-assembled files whose header fields, offset
// tables and decoded body are set one by one to provoke every reader error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velk/formats/replay.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

// A hand-assembled replay: `body` is the decoded body after the 104 header
// bytes (the info header first). Unset fields take the values the body gives.
struct ReplayKnobs {
  Bytes body;
  std::array<std::uint32_t, 9> stage_offsets{};
  std::array<std::uint32_t, 9> frame_log_offsets{};
  std::string_view magic = "VKRP";
  std::uint16_t version = 6;
  std::uint8_t playback_mode = 0;
  std::uint8_t key = 0x21;
  std::optional<std::uint32_t> stored_size;
  std::optional<std::uint32_t> checksum_delta;  // added to the right checksum
  std::optional<std::uint32_t> decoded_size;
  std::optional<std::uint32_t> compressed_size;
  Bytes user;  // appended after the stored size
};
Bytes write_replay_raw(const ReplayKnobs& knobs);

// An info header with the build's version triple (no list) and the given
// configuration bytes.
formats::ReplayInfo sample_replay_info();

// A small replay of two stages (slots 0 and 2) with input words and logs.
formats::Replay sample_replay();
// Its file, USER section included.
Bytes sample_replay_file();

}  // namespace velk::testing
