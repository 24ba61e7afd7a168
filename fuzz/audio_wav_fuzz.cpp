// The sound effects' WAV reader on arbitrary bytes.
#include "fuzz.hpp"
#include "velk/audio/wav.hpp"
#include "velk/testing/audio_writer.hpp"

// The result is dropped, so an input fails only through a crash, hang or sanitizer report while
// decoding.
void velk_fuzz_one(std::span<const std::uint8_t> data) { (void)velk::audio::decode_wav(data); }

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  // Nine bytes make three whole mono samples at 24 bits, three bytes each.
  const Bytes three(9, 1);
  return {tone_wav(440, 22050, 8, 1, 64), tone_wav(660, 44100, 16, 2, 64), write_wav(1, 1, 44100, 24, three),
          write_wav(3, 2, 44100, 32, Bytes(16, 0)), bytes_of("RIFF\x04\0\0\0WAVE")};
}
