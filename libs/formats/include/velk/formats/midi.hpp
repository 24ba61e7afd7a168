// Standard MIDI files, the music of the MIDI music mode. The reader unwraps
// an optional RIFF "RMID" container, checks the header chunk, refuses
// time-code timing and collects the track chunks as shared buffers; the
// audio engine's sequencer walks the track bytes. It is lenient after the
// header: damaged chunks and chunks of other kinds end or skip the track
// list instead of failing the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"

namespace velk::formats {

using MidiTrack = std::shared_ptr<const std::vector<std::uint8_t>>;

// The header's division: ticks per quarter note, or time code (a frame rate
// of -24, -25, -29 or -30 and ticks per frame).
struct MidiTimingKind {
  enum class Kind : std::uint8_t { Metrical, Timecode };
  Kind kind = Kind::Metrical;
  std::uint16_t ticks_per_quarter = 0;  // Metrical: 0..32767
  std::int8_t frame_rate = 0;           // Timecode
  std::uint8_t ticks_per_frame = 0;     // Timecode
  friend bool operator==(const MidiTimingKind&, const MidiTimingKind&) = default;
};

struct MidiHeader {
  std::uint16_t format = 0;  // 0, 1 or 2
  std::uint16_t track_count = 0;  // as declared; never compared with the tracks found
  MidiTimingKind timing;
  friend bool operator==(const MidiHeader&, const MidiHeader&) = default;
};

struct MidiSong {
  std::uint16_t format = 0;
  std::uint16_t ticks_per_quarter = 0;  // 1..32767
  std::vector<MidiTrack> tracks;        // every accepted "MTrk" body, in file order, one copy each
};

// Checks a header chunk's body (bytes past the sixth are ignored): nothing
// when it is shorter than 6 bytes, of a format above 2, or of an unknown
// time-code frame rate.
std::optional<MidiHeader> parse_midi_header(std::span<const std::uint8_t> body);

// The chunks that follow the header, as tracks; never an error. Another
// header chunk is skipped when valid and ends the walk when not; a chunk of
// another kind is skipped unless its length reaches the end of the data.
class MidiChunks {
 public:
  explicit MidiChunks(std::span<const std::uint8_t> data) : data_(data) {}
  std::optional<MidiTrack> next();

 private:
  std::span<const std::uint8_t> data_;  // what is left
};
inline MidiChunks read_midi_chunks(std::span<const std::uint8_t> after_header) { return MidiChunks(after_header); }

Expected<MidiSong, MidiError> read_midi_file(std::span<const std::uint8_t> bytes);

}  // namespace velk::formats
