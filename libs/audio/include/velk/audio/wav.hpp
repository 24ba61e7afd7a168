// The sound effects' WAV reader: integer PCM of 1 or 2 channels and 8 or 16
// bits, decoded from memory into stereo 32-bit float frames.
#pragma once

#include <cstdint>
#include <span>

#include "velk/audio/mixer.hpp"
#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"

namespace velk::audio {

// Each frame becomes (first sample, last sample); 16-bit samples give
// s / 32768, 8-bit ones (u - 128) / 128. Other formats fail with
// "unsupported wav format {Int|Float}/{channels}/{bits}".
Expected<SampleBuffer, Error> decode_wav(std::span<const std::uint8_t> bytes);

}  // namespace velk::audio
