// The MIDI file reader: the RIFF wrapper, the header chunk and the track walk.
#include "velk/formats/midi.hpp"

#include <algorithm>
#include <cstring>

#include "velk/base/byte_reader.hpp"

namespace velk::formats {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
bool is(const std::uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

// One chunk: its identifier, its declared length and its body, clamped to the
// data; `rest` is what follows it (nothing when the length ran past the end).
struct Chunk {
  const std::uint8_t* id = nullptr;
  std::uint32_t length = 0;
  std::span<const std::uint8_t> body;
  std::span<const std::uint8_t> rest;
  bool clamped = false;
};

enum class Order { Big, Little };

// Nothing when fewer than 8 bytes are left.
std::optional<Chunk> step(std::span<const std::uint8_t> data, Order order) {
  if (data.size() < 8) return std::nullopt;
  Chunk c;
  c.id = data.data();
  c.length = order == Order::Big ? be32(data.data() + 4) : base::load_u32(data.data() + 4);
  const auto left = data.subspan(8);
  if (c.length > left.size()) {
    c.body = left;
    c.clamped = true;
  } else {
    c.body = left.first(c.length);
    c.rest = left.subspan(c.length);
  }
  return c;
}

// The "data" sub-chunk of a RIFF "RMID" container, or nothing.
std::optional<std::span<const std::uint8_t>> unwrap_riff(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return std::nullopt;
  const std::uint64_t declared = base::load_u32(bytes.data() + 4);
  auto region = bytes.subspan(8, static_cast<std::size_t>(std::min<std::uint64_t>(declared, bytes.size() - 8)));
  if (region.size() < 4 || !is(region.data(), "RMID")) return std::nullopt;
  auto left = region.subspan(4);
  while (auto c = step(left, Order::Little)) {
    if (is(c->id, "data")) {
      if (c->body.empty()) return std::nullopt;
      return c->body;
    }
    if (c->clamped) break;
    left = c->rest;
    // An odd body is followed by one pad byte, unless it ended the region.
    if (c->length % 2 == 1 && !left.empty()) left = left.subspan(1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<MidiHeader> parse_midi_header(std::span<const std::uint8_t> body) {
  if (body.size() < 2) return std::nullopt;
  MidiHeader h;
  h.format = be16(body.data());
  if (h.format > 2) return std::nullopt;
  if (body.size() < 6) return std::nullopt;
  h.track_count = be16(body.data() + 2);
  if ((body[4] & 0x80) == 0) {
    h.timing.kind = MidiTimingKind::Kind::Metrical;
    h.timing.ticks_per_quarter = be16(body.data() + 4);
    return h;
  }
  const auto rate = static_cast<std::int8_t>(body[4]);
  if (rate != -24 && rate != -25 && rate != -29 && rate != -30) return std::nullopt;
  h.timing.kind = MidiTimingKind::Kind::Timecode;
  h.timing.frame_rate = rate;
  h.timing.ticks_per_frame = body[5];
  return h;
}

std::optional<MidiTrack> MidiChunks::next() {
  while (auto c = step(data_, Order::Big)) {
    data_ = c->rest;
    if (is(c->id, "MTrk")) return std::make_shared<const std::vector<std::uint8_t>>(c->body.begin(), c->body.end());
    if (is(c->id, "MThd")) {
      if (!parse_midi_header(c->body)) break;
      continue;
    }
    if (c->clamped || c->rest.empty()) break;  // its length reaches the end of the data
  }
  data_ = {};
  return std::nullopt;
}

Expected<MidiSong, MidiError> read_midi_file(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return fail(MidiError::not_midi());
  std::span<const std::uint8_t> smf;
  if (is(bytes.data(), "MThd")) {
    smf = bytes;
  } else if (is(bytes.data(), "RIFF")) {
    auto data = unwrap_riff(bytes);
    if (!data) return fail(MidiError::not_midi());
    smf = *data;
  } else {
    return fail(MidiError::not_midi());
  }

  std::optional<MidiHeader> header;
  std::span<const std::uint8_t> after;
  for (auto left = smf;;) {
    auto c = step(left, Order::Big);
    if (!c) return fail(MidiError::not_midi());
    if (is(c->id, "MTrk")) return fail(MidiError::not_midi());
    if (is(c->id, "MThd")) {
      header = parse_midi_header(c->body);
      if (!header) return fail(MidiError::not_midi());
      after = c->rest;
      break;
    }
    // Skipping a chunk whose length reaches the end would leave no header.
    if (c->clamped || c->rest.empty()) return fail(MidiError::not_midi());
    left = c->rest;
  }
  if (header->timing.kind == MidiTimingKind::Kind::Timecode) return fail(MidiError::smpte());

  MidiSong song;
  song.format = header->format;
  song.ticks_per_quarter = header->timing.ticks_per_quarter;
  MidiChunks chunks(after);
  while (auto track = chunks.next()) song.tracks.push_back(std::move(*track));
  if (song.ticks_per_quarter == 0) return fail(MidiError::zero_division());
  return song;
}

}  // namespace velk::formats
