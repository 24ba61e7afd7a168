/*
 * Plays raw MIDI track bytes into a synthesizer on a one-millisecond clock, and can list
 * beforehand the instruments a song asks for. After load stores the tracks, rewind reads the first
 * delta of each, and render cuts the output into pieces that end where a millisecond is complete.
 * Each completed millisecond calls ms_step, which applies the fade and goes on to sequencer_step
 * while the song plays. That passes due messages to event, which may change the tempo, loop or
 * volume state shared by all tracks and then reads the next delta.
 */
#include "velk/audio/midi_sequencer.hpp"

#include <algorithm>
#include <array>

#include "velk/base/log.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::audio {

namespace {

constexpr char LOG_TARGET[] = "velk_audio::audio";

// A variable-length number at `pos`: 7 bits a byte, most significant first,
// at most four bytes with the fourth taken whole. False when it runs past the end.
bool read_varlen(const std::vector<std::uint8_t>& track, std::uint64_t& pos, std::uint64_t& value) {
  // pos moves with each byte read, even if the read then fails, so a caller that must keep its
  // place passes a copy. Example: 0x81 0x48 gives 1, then 1 * 128 + 72 = 200.
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= track.size()) return false;
    const std::uint8_t b = track[static_cast<std::size_t>(pos++)];
    if (i == 3) {
      value = (value << 7) | b;
      return true;
    }
    value = (value << 7) | (b & 0x7Fu);
    if ((b & 0x80u) == 0) return true;
  }
  return true;
}

// These are compared with the whole payload, so they leave out the 0xF0 status and the length,
// which event has consumed by then, but include the closing 0xF7.
constexpr std::uint8_t GS_RESET[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
constexpr std::uint8_t XG_ON[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
constexpr std::uint8_t GM_ON[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};

template <std::size_t N>
bool same(std::span<const std::uint8_t> data, const std::uint8_t (&msg)[N]) {
  return data.size() == N && std::equal(data.begin(), data.end(), msg);
}

}  // namespace

// Walks the tracks without a clock and returns each bank and program pair once, in order of first
// appearance. A null track is skipped; a malformed one is left at the bad spot and the pairs found
// so far are kept.
std::vector<MidiInstrument> song_instruments(std::span<const TrackBytes> tracks) {
  constexpr std::uint8_t PERCUSSION = 9;
  std::vector<MidiInstrument> out;
  const auto add = [&out](MidiInstrument i) {
    if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
  };
  // Both arrays live outside the track loop because channels belong to the song: a bank chosen in
  // one track still counts in the tracks read after it.
  std::array<std::uint16_t, 16> bank{};
  std::array<bool, 16> chosen{};
  for (const TrackBytes& bytes : tracks) {
    if (!bytes) continue;
    const std::vector<std::uint8_t>& track = *bytes;
    std::uint64_t pos = 0;
    std::uint8_t running = 0;
    while (pos < track.size()) {
      std::uint64_t delta = 0;
      if (!read_varlen(track, pos, delta) || pos >= track.size()) break;
      std::uint8_t status = track[static_cast<std::size_t>(pos)];
      if (status & 0x80u) {
        ++pos;
      } else {
        status = running;
      }
      // As the sequencer reads them: a system exclusive message and a meta
      // event carry their length, other system statuses no data.
      if (status >= 0xF0) {
        if (status == 0xF0 || status == 0xFF) {
          if (status == 0xFF && pos++ >= track.size()) break;
          std::uint64_t len = 0;
          // Comparing len with the bytes left, instead of pos + len with the size, cannot wrap,
          // since a successful read leaves pos at or before the end.
          if (!read_varlen(track, pos, len) || len > track.size() - pos) break;
          pos += len;
        }
        running = status;
        continue;
      }
      // A status still below 0x80 means a data byte came before this track had any status, so the
      // message length is unknown and the rest cannot be read.
      if (status < 0x80) break;
      const std::uint64_t count = (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
      if (track.size() - pos < count) break;
      const std::uint8_t d1 = track[static_cast<std::size_t>(pos)];
      const std::uint8_t d2 = count == 2 ? track[static_cast<std::size_t>(pos + 1)] : 0;
      pos += count;
      running = status;
      const std::uint8_t ch = status & 0x0Fu;
      const std::uint16_t ch_bank = ch == PERCUSSION ? 128 : bank[ch];
      switch (status & 0xF0u) {
        case 0xB0:
          // Controller 0 sets the bank for later program changes: value 8 and then program 5 on
          // channel 0 adds the pair {8, 5}.
          if (d1 == 0) bank[ch] = d2 & 0x7Fu;
          break;
        case 0xC0:
          chosen[ch] = true;
          add({ch_bank, static_cast<std::uint8_t>(d1 & 0x7Fu)});
          break;
        case 0x90:
          // A note-on with velocity 0 is MIDI's other form of note-off and asks for no instrument.
          // A real note before any program change counts as program 0 of the channel's bank.
          if (d2 != 0 && !chosen[ch]) {
            chosen[ch] = true;
            add({ch_bank, 0});
          }
          break;
        default: break;
      }
    }
  }
  return out;
}

// Puts the cursors in their default state without reading any delta; rewind does that.
void MidiSequencer::load(std::vector<TrackBytes> song_tracks, std::uint16_t tpq, std::uint16_t song_format) {
  tracks = std::move(song_tracks);
  cursors.assign(tracks.size(), TrackCursor{});
  ticks_per_quarter = tpq;
  format = song_format;
  tempo = MIDI_DEFAULT_TEMPO;
  cap_warned = false;
}

void MidiSequencer::unload() {
  cursors.clear();
  tracks.clear();
}

// Also runs when a song has ended, which makes it repeat. A track whose first delta cannot be
// read, such as an empty one, starts inactive.
void MidiSequencer::rewind() {
  fade_gain = 1.0f;
  fading = false;
  ms_since_tempo = 0;
  tick_base = 0;
  for (std::size_t t = 0; t < tracks.size() && t < cursors.size(); ++t) {
    TrackCursor& c = cursors[t];
    std::uint64_t pos = 0, delta = 0;
    c.active = read_varlen(*tracks[t], pos, delta);
    c.next_tick = delta;
    c.pos = pos;
    c.loop_pos = 0;
    c.running_status = 0;
  }
}

// Ticks up to the last tempo change plus those since it. With 480 ticks a quarter and a tempo of
// 500000 microseconds, 500 ms give 500 * 480 * 1000 / 500000 = 480 ticks. A zero tempo is divided
// as 1.
std::uint64_t MidiSequencer::now_tick() const {
  const std::uint64_t t = tempo == 0 ? 1 : tempo;
  return tick_base + ms_since_tempo * ticks_per_quarter * 1000u / t;
}

void MidiSequencer::render(MidiSynth& synth, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  std::size_t done = 0;
  while (done < n) {
    // Without a rate there is no millisecond clock, so the synthesizer sounds but no events are
    // sent.
    if (rate == 0) {
      synth.render(left.subspan(done), right.subspan(done, n - done));
      return;
    }
    // The accumulator gains 1000 a frame and a millisecond is full at rate, so no fraction is
    // lost. At 44100 Hz the first piece is 45 frames, leaving 900 over, and the next is 44. If the
    // rate has dropped below what is already accumulated, d is 0 and a single frame is rendered.
    const std::uint64_t d = rate - std::min<std::uint64_t>(tick_accumulator, rate);
    const std::size_t piece =
        d == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>((d + 999) / 1000, n - done));
    synth.render(left.subspan(done, piece), right.subspan(done, piece));
    done += piece;
    tick_accumulator += 1000u * piece;
    if (tick_accumulator < rate) continue;
    tick_accumulator -= rate;
    ms_step(synth);
  }
}

void MidiSequencer::ms_step(MidiSynth& synth) {
  if (!playing) return;
  // Testing this before the division also covers a fade_length of 0. Once the fade is over the
  // song stops advancing, as sequencer_step is no longer reached.
  if (fading && fade_elapsed >= fade_length) {
    fade_gain = 0.0f;
    return;
  }
  if (fading) {
    fade_gain = 1.0f - static_cast<float>(fade_elapsed) / static_cast<float>(fade_length);
    const auto step = static_cast<std::int32_t>(fade_gain * 128.0f);
    // Volumes are sent again when the gain crosses a 1/128 step, not every millisecond. At 100 of
    // 1000 ms the gain is 0.9, the step 115, and a channel volume of 100 goes out as 90.
    if (step != fade_step) {
      for (std::uint8_t ch = 0; ch < 16; ++ch) {
        const float v = static_cast<float>(channel_volume[ch]) * fade_gain;
        const std::uint8_t value = v < 1.0f ? 0 : static_cast<std::uint8_t>(std::min(127.0f, v));
        synth.set_channel_volume(ch, value);
      }
      fade_step = step;
    }
    fade_elapsed += 1;
  }
  sequencer_step(synth);
}

void MidiSequencer::sequencer_step(MidiSynth& synth) {
  if (cursors.empty()) return;
  bool any_active = false;
  std::uint32_t events = 0;
  for (std::size_t t = 0; t < cursors.size(); ++t) {
    if (cursors[t].active) any_active = true;
    // Several messages of a track can fall in one millisecond. now_tick is asked again each time
    // because a tempo or loop message may have just changed it.
    while (cursors[t].active && now_tick() >= cursors[t].next_tick) {
      if (events >= formats::port_choices::MIDI_EVENTS_PER_STEP_MAX) {
        if (!cap_warned) {
          base::log::warn(LOG_TARGET, "midi: more than {} events in one millisecond; the rest wait",
                          formats::port_choices::MIDI_EVENTS_PER_STEP_MAX);
          cap_warned = true;
        }
        // Ends the outer loop as well. The waiting messages keep their next_tick, so they are
        // still due in the next step.
        t = cursors.size();
        break;
      }
      event(synth, t);
      ++events;
    }
  }
  ms_since_tempo += 1;
  // Activity is noted before a track's messages run, so the rewind comes one step after the last
  // track ends. It follows the increment so that the new pass starts at 0 ms.
  if (!any_active) rewind();
}

void MidiSequencer::read_delta(std::size_t t) {
  TrackCursor& c = cursors[t];
  std::uint64_t pos = c.pos, delta = 0;
  if (!read_varlen(*tracks[t], pos, delta)) {
    c.active = false;
    return;
  }
  c.next_tick += delta;
  c.pos = pos;
}

void MidiSequencer::event(MidiSynth& synth, std::size_t t) {
  const std::vector<std::uint8_t>& track = *tracks[t];
  const std::uint64_t size = track.size();
  std::uint64_t pos = cursors[t].pos;
  // Stops this track alone; its cursor stays on the message that could not be read, and the other
  // tracks play on.
  auto broken = [&] { cursors[t].active = false; };
  if (pos >= size) return broken();
  std::uint8_t status = track[static_cast<std::size_t>(pos)];
  if (status & 0x80u) {
    ++pos;
  } else {
    status = cursors[t].running_status;
  }
  if (status == 0xF0) {
    std::uint64_t len = 0;
    if (!read_varlen(track, pos, len) || len > size - pos) return broken();
    const std::span<const std::uint8_t> data(track.data() + pos, static_cast<std::size_t>(len));
    if (same(data, GS_RESET) || same(data, XG_ON) || same(data, GM_ON)) synth.reset();
    pos += len;
  } else if (status == 0xFF) {
    if (pos >= size) return broken();
    const std::uint8_t type = track[static_cast<std::size_t>(pos++)];
    std::uint64_t len = 0;
    if (!read_varlen(track, pos, len) || len > size - pos) return broken();
    if (type == 0x2F) {
      cursors[t].running_status = status;
      cursors[t].pos = pos + len;
      cursors[t].active = false;
      return;
    }
    if (type == 0x51) {
      // The base has to be taken while the old tempo and millisecond count still hold; resetting
      // either first would make the song position jump.
      tick_base = now_tick();
      ms_since_tempo = 0;
      std::uint32_t v = 0;
      // Big-endian bytes: 0x07 0xA1 0x20 give 500000 microseconds a quarter.
      for (std::uint64_t i = 0; i < len; ++i) v = (v << 8) | track[static_cast<std::size_t>(pos + i)];
      tempo = v;
    }
    pos += len;
  } else if (status >= 0x80 && status <= 0xEF) {
    const int count = (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
    if (size - pos < static_cast<std::uint64_t>(count)) return broken();
    const std::uint8_t d1 = track[static_cast<std::size_t>(pos)];
    std::uint8_t d2 = count == 2 ? track[static_cast<std::size_t>(pos + 1)] : 0;
    pos += static_cast<std::uint64_t>(count);
    if ((status & 0xF0u) == 0xB0u) {
      if (d1 == 2) {
        for (std::size_t u = 0; u < cursors.size(); ++u) {
          // This track is saved just past the marker, where its next delta begins. The others are
          // saved at their stored positions, which already lie behind their delta.
          cursors[u].loop_pos = u == t ? pos : cursors[u].pos;
          cursors[u].loop_tick = cursors[u].next_tick;
        }
        loop_set = true;
        loop_ms = ms_since_tempo;
        loop_tempo = tempo;
        loop_tick_base = tick_base;
      } else if (d1 == 4) {
        for (TrackCursor& c : cursors) {
          c.pos = c.loop_pos;
          c.next_tick = c.loop_tick;
        }
        if (loop_set) {
          // Clock and cursors have to go back together, or now_tick would no longer match the
          // restored next_tick values.
          ms_since_tempo = loop_ms;
          tempo = loop_tempo;
          tick_base = loop_tick_base;
        }
        pos = cursors[t].loop_pos;
      } else if (d1 == 7) {
        // The unscaled value is kept so that ms_step can apply later fade gains to it. At a gain
        // of 0.5, a volume of 100 is stored as 100 and sent as 50.
        channel_volume[status & 0x0Fu] = d2;
        d2 = static_cast<std::uint8_t>(std::min(127.0f, static_cast<float>(d2) * fade_gain));
      }
    }
    synth.channel_message(status, d1, d2);
  }
  // Other system statuses carry no data bytes.
  cursors[t].running_status = status;
  cursors[t].pos = pos;
  read_delta(t);
}

}  // namespace velk::audio
