// Standard MIDI files, plain and in RIFF containers.
#include "fuzz.hpp"
#include "velk/formats/midi.hpp"
#include "velk/testing/midi_writer.hpp"

// Hands the raw bytes to the MIDI reader and drops the result, so an input can fail only by making
// the reader itself crash or hang.
void velk_fuzz_one(std::span<const std::uint8_t> data) { (void)velk::formats::read_midi_file(data); }

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  const Bytes smf = sample_midi();
  const Bytes two = write_midi(1, 96, {midi_track({{0, 48, 60}}), midi_track({{0, 96, 67}}, 5)});
  return {smf, two, wrap_rmid(smf, Bytes{1, 2, 3}), wrap_rmid(two)};
}
