// The SoundFont synthesizer on FluidSynth, behind the MidiSynth seam. A
// synthesizer cannot share a parsed font with another, so each one parses the
// bank's bytes again through a loader that reads from memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "velk/audio/mixer.hpp"

namespace velk::audio {

// Accepts the bytes when FluidSynth's SoundFont reader parses them (in a
// synthesizer with one voice and no effects, dropped at once).
Expected<SoundFontBank, Error> parse_soundfont(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                               std::string path);
Expected<SoundFontBank, Error> parse_soundfont(SoundFontBank bank);

// A FluidSynth synthesizer at `rate` with the bank loaded, default settings otherwise.
Expected<std::unique_ptr<MidiSynth>, Error> make_fluid_synth(const SoundFontBank& bank, std::uint32_t rate);

inline SynthFactory fluid_synth_factory() { return make_fluid_synth; }

}  // namespace velk::audio
