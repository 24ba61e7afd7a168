/*
 * Builds Standard MIDI Files byte by byte from note lists. midi_track() makes a track's event
 * bytes, write_midi() puts the header chunk and track chunks together, and wrap_rmid() can place
 * the result in a RIFF container.
 */
#include "velk/testing/midi_writer.hpp"

#include <algorithm>

namespace velk::testing {
namespace {

void put_be32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Splits the value into 7-bit groups, lowest first, then writes them in reverse with the top bit
// set on all but the last: 480 becomes 0x83 0x60. Five groups hold any 32-bit value.
void put_vlq(Bytes& b, std::uint32_t v) {
  std::uint8_t tmp[5];
  int n = 0;
  do {
    tmp[n++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n-- > 0) b.push_back(static_cast<std::uint8_t>(tmp[n] | (n > 0 ? 0x80 : 0)));
}

}  // namespace

Bytes midi_track(const std::vector<MidiNote>& notes, std::uint8_t program) {
  struct Event {
    std::uint32_t time;
    bool on;
    const MidiNote* note;
  };
  std::vector<Event> events;
  for (const MidiNote& n : notes) {
    events.push_back({n.start, true, &n});
    events.push_back({n.start + n.length, false, &n});
  }
  // Offs before ons at the same tick, so repeated keys do not cut themselves.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.time != b.time ? a.time < b.time : (!a.on && b.on);
  });
  Bytes t;
  // The program change goes to channel 0, whatever channels the notes use.
  t.insert(t.end(), {0x00, 0xC0, program});
  std::uint32_t now = 0;
  for (const Event& e : events) {
    // Times are stored as the distance from the previous event; the sort keeps this from going
    // below zero.
    put_vlq(t, e.time - now);
    now = e.time;
    t.push_back(static_cast<std::uint8_t>((e.on ? 0x90 : 0x80) | (e.note->channel & 0x0F)));
    t.push_back(e.note->key);
    t.push_back(e.on ? e.note->velocity : 0x40);
  }
  // The end-of-track event, which must close each track.
  t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
  return t;
}

Bytes midi_chunk(std::string_view id, std::span<const std::uint8_t> body) {
  Bytes b(id.begin(), id.end());
  put_be32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes write_midi(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& tracks,
                 std::optional<std::uint16_t> track_count) {
  // A given track_count replaces the real number in the header only, so a file can announce more
  // or fewer tracks than it holds.
  const std::uint16_t n = track_count.value_or(static_cast<std::uint16_t>(tracks.size()));
  const Bytes header = {static_cast<std::uint8_t>(format >> 8), static_cast<std::uint8_t>(format),
                        static_cast<std::uint8_t>(n >> 8),      static_cast<std::uint8_t>(n),
                        static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)};
  Bytes out = midi_chunk("MThd", header);
  for (const Bytes& t : tracks) {
    const Bytes c = midi_chunk("MTrk", t);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

Bytes wrap_rmid(std::span<const std::uint8_t> smf, std::optional<Bytes> chunk_before) {
  ByteWriter body;
  body.str("RMID");
  if (chunk_before) {
    body.str("LIST").u32(static_cast<std::uint32_t>(chunk_before->size())).bytes(*chunk_before);
    // RIFF chunks start at even offsets: a 5-byte chunk states size 5 but takes 6 bytes. The
    // padding does count in the outer RIFF size.
    if (chunk_before->size() % 2 == 1) body.u8(0);
  }
  body.str("data").u32(static_cast<std::uint32_t>(smf.size())).bytes(smf);
  if (smf.size() % 2 == 1) body.u8(0);
  ByteWriter w;
  w.str("RIFF").u32(static_cast<std::uint32_t>(body.size())).bytes(body.data());
  return w.take();
}

Bytes sample_midi() {
  // A rising figure and its answer, one beat per note.
  const std::uint8_t keys[] = {60, 64, 67, 72, 71, 67, 64, 62};
  std::vector<MidiNote> notes;
  // Notes start 480 ticks apart and last 440, leaving gaps of 40; the last one ends at 3360 + 440
  // = 3800.
  for (std::uint32_t i = 0; i < sizeof(keys); ++i) notes.push_back({480 * i, 440, keys[i], 96, 0});
  return write_midi(0, 480, {midi_track(notes)});
}

}  // namespace velk::testing
