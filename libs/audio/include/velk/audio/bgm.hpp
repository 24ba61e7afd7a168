// The music opener: turns a play request into a table of decoded 11025-frame
// chunks, from the raw frames of "sorbgm.dat" or from one Ogg Vorbis stream
// of the music pack "sorbgm.pak" (preferred when present and valid), and
// installs the table in the mixer once its first four seconds are decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "velk/audio/mixer.hpp"
#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/formats/game_storage.hpp"
#include "velk/formats/pack.hpp"
#include "velk/output/audio_sink.hpp"

namespace velk::audio {

inline constexpr char BGM_PACK_NAME[] = "sorbgm.pak";
inline constexpr char BGM_DATA_NAME[] = "sorbgm.dat";
// Frames read from "sorbgm.dat" by the first read of a track, then by every later one.
inline constexpr std::uint64_t BGM_FIRST_READ_FRAMES = 176400;
inline constexpr std::uint64_t BGM_LATER_READ_FRAMES = 262144;

using BgmPack = formats::PackHeader;

// The result of the pack probe, made once per engine by its first track.
struct BgmSlot {
  std::mutex mu;
  bool filled = false;
  std::shared_ptr<const BgmPack> pack;  // none: "sorbgm.dat" is used
};

struct BgmRequest {
  output::PlayBgm track;
  std::shared_ptr<formats::GameStorage> assets;
  std::shared_ptr<BgmSlot> slot;
  std::shared_ptr<Mixer> mixer;
  std::uint32_t generation = 0;
};

// Runs the whole opening on the calling thread; every outcome is logged.
// A stop request ends it at its next read or chunk.
void open_bgm_stream(const BgmRequest& request, std::stop_token stop = {});

// The probe alone: the parsed music pack, or none (with its warning).
std::shared_ptr<const BgmPack> probe_bgm_pack(formats::GameStorage& assets, std::stop_token stop = {});

// Decodes one Ogg Vorbis stream held in memory, handing each decoded piece
// of interleaved 16-bit stereo frames (as 32-bit words) to `push`, which
// answers whether to go on.
Expected<void, Error> decode_vorbis(std::span<const std::uint8_t> stream,
                                    const std::function<bool(std::span<const std::uint32_t>)>& push);

}  // namespace velk::audio
