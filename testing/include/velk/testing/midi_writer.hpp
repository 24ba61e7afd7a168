// Writes Standard MIDI files for tests and the synthetic game folder: header
// and track chunks, simple note tracks, and the RIFF "RMID" wrapper.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velk/testing/bytes.hpp"

namespace velk::testing {

struct MidiNote {
  std::uint32_t start = 0;     // ticks
  std::uint32_t length = 0;    // ticks
  std::uint8_t key = 60;
  std::uint8_t velocity = 100;
  std::uint8_t channel = 0;
};

// A track body: the notes as note-on and note-off events with delta times,
// ended by the end-of-track meta event.
Bytes midi_track(const std::vector<MidiNote>& notes, std::uint8_t program = 0);

// An "MThd" chunk (format, track count, division) followed by one "MTrk"
// chunk per track; the track count defaults to the number of tracks.
Bytes write_midi(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& tracks,
                 std::optional<std::uint16_t> track_count = std::nullopt);

// A chunk of any identifier with a big-endian length.
Bytes midi_chunk(std::string_view id, std::span<const std::uint8_t> body);

// The file inside a RIFF "RMID" container, behind an optional sub-chunk of
// another kind (odd sizes get their pad byte).
Bytes wrap_rmid(std::span<const std::uint8_t> smf, std::optional<Bytes> chunk_before = std::nullopt);

// Format 0, 480 ticks per quarter note, one short tune.
Bytes sample_midi();

}  // namespace velk::testing
