/*
 * Generates the sound of the test game folder: short wave effects, looping MIDI songs, and the
 * background music both as raw samples and as a pack of Vorbis streams. Both music forms follow
 * the same index, so their tracks agree in name and length, but raw samples come from
 * bgm_frame_word while the pack holds plain tones. audio_game_files hands its files back to the
 * caller; write_audio_folder_files puts the music on disk, by way of the fixture cache.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <vorbis/vorbisenc.h>

#include "velk/output/se_table.hpp"
#include "velk/testing/audio_writer.hpp"
#include "velk/testing/fixture_cache.hpp"
#include "velk/testing/game_folder_stages.hpp"
#include "velk/testing/midi_writer.hpp"
#include "velk/testing/music_writer.hpp"
#include "velk/testing/pack_writer.hpp"

namespace velk::testing {

Bytes write_wav(std::uint16_t format_tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                std::span<const std::uint8_t> data) {
  // Bytes for one sample on all channels, with the bits rounded up to whole bytes: 16-bit stereo
  // gives 4.
  const auto block = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  ByteWriter w;
  // The RIFF size covers all that follows its own 8 bytes, with the padding byte that evens out
  // odd data. The data chunk's size leaves that byte out: 5 bytes of data give 42 here and 5
  // there.
  w.str("RIFF").u32(static_cast<std::uint32_t>(36 + data.size() + (data.size() & 1))).str("WAVE");
  w.str("fmt ").u32(16).u16(format_tag).u16(channels).u32(rate).u32(rate * block).u16(block).u16(bits);
  w.str("data").u32(static_cast<std::uint32_t>(data.size())).bytes(data);
  if (data.size() & 1) w.u8(0);
  return w.take();
}

// Every channel carries the same sine at half of full level. The depth must be 8 or 16, since any
// value but 8 writes 16-bit samples.
Bytes tone_wav(double hz, std::uint32_t rate, std::uint16_t bits, std::uint16_t channels, std::uint32_t frames) {
  ByteWriter w;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double s = 0.5 * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    for (std::uint16_t c = 0; c < channels; ++c) {
      if (bits == 8) {
        // 8-bit wave samples are unsigned around 128, so this tone runs from 65 to 192; 16-bit
        // ones are signed around 0.
        w.u8(static_cast<std::uint8_t>(std::lround(128.0 + 127.0 * s)));
      } else {
        w.i16(static_cast<std::int16_t>(std::lround(32767.0 * s)));
      }
    }
  }
  return write_wav(1, channels, rate, bits, w.data());
}

std::uint32_t bgm_frame_word(std::size_t track, std::uint64_t f) {
  // A short tune per track, a note every quarter second, carried in the high
  // bytes; the low bytes count the frame. Both halves stay below 0x8000.
  static constexpr double steps[] = {1.0, 1.125, 1.25, 1.5, 1.6667, 1.5, 1.25, 1.125};
  // 11025 frames are a quarter second at 44100 Hz, so the eight notes repeat every two seconds.
  // Track 0 starts at 196 Hz and track 1 at 245 Hz.
  const double hz = 196.0 * (1.0 + 0.25 * static_cast<double>(track)) * steps[(f / 11025) % 8];
  const double s = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / 44100.0);
  const auto high = static_cast<std::uint32_t>(std::lround(32.0 + 24.0 * s));  // 8..56
  // The frame number can be read back from the samples: frame 300 has 44 in the left low byte and
  // 1 in the right, as 300 = 256 + 44. It starts over after 65536 frames.
  const auto left = high << 8 | static_cast<std::uint32_t>(f & 0xFF);
  const auto right = high << 8 | static_cast<std::uint32_t>((f >> 8) & 0xFF);
  return left | right << 16;
}

Bytes write_bgm_data(std::span<const formats::BgmIndexEntry> entries) {
  std::uint64_t end = 16;
  // Offsets are in bytes and lengths in frames of 4 bytes: a track at 16 with 1000 frames ends at
  // 4016. The furthest end sets the file's size, whatever the order of the entries, and gaps stay
  // zero.
  for (const auto& e : entries) end = std::max(end, e.data_offset + 4 * e.length);
  Bytes out(static_cast<std::size_t>(end), 0);
  // The head the loader checks: "SRBD", version 1, 2048-byte blocks.
  const std::uint8_t head[12] = {'S', 'R', 'B', 'D', 1, 0, 0, 0, 0, 8, 0, 0};
  std::copy(std::begin(head), std::end(head), out.begin());
  for (std::size_t t = 0; t < entries.size(); ++t) {
    for (std::uint64_t f = 0; f < entries[t].length; ++f) {
      const std::uint32_t w = bgm_frame_word(t, f);
      const auto at = static_cast<std::size_t>(entries[t].data_offset + 4 * f);
      for (int b = 0; b < 4; ++b) out[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(w >> (8 * b));
    }
  }
  return out;
}

// Each input word holds one frame, the left sample in its low 16 bits and the right in its high
// ones. With one channel only the left is encoded.
Bytes vorbis_stream(std::span<const std::uint32_t> frames, long channels, long rate) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.1f) != 0) throw std::runtime_error("vorbis encoder set-up");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  // The stream's serial number is fixed, so it does not make the bytes differ between runs.
  ogg_stream_init(&os, 1);
  Bytes out;
  auto write_page = [&](const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  // Flushing forces the three header packets out, so that the audio begins on a page of its own,
  // as Ogg Vorbis requires.
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) write_page(page);
  std::size_t at = 0;
  bool eos = false;
  while (!eos) {
    const std::size_t n = std::min<std::size_t>(4096, frames.size() - at);
    if (n == 0) {
      // Writing zero samples tells the encoder that the input is over. It then releases what it
      // still holds and marks the last packet, and the page with that mark ends the outer loop.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t w = frames[at + i];
        buffer[0][i] = static_cast<float>(static_cast<std::int16_t>(w & 0xFFFF)) / 32768.0f;
        if (channels > 1) buffer[1][i] = static_cast<float>(static_cast<std::int16_t>(w >> 16)) / 32768.0f;
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      at += n;
    }
    // The encoder gathers samples into blocks of its own size, so one write may yield no block or
    // several; all that are ready must be drained before the next write.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
        ogg_stream_packetin(&os, &packet);
        // Gives out a page only once it is full or the stream ends, so packets may wait here over
        // several rounds.
        while (ogg_stream_pageout(&os, &page) != 0) {
          write_page(page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  // Torn down in reverse order of set-up: the block and the encoder state refer to the info, which
  // therefore goes last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

Bytes write_bgm_pack(std::span<const formats::BgmIndexEntry> entries) {
  formats::PackHeader h;
  h.kind = formats::PACK_KIND_BGM;
  formats::BgmPackInfo info;
  // The same 12 bytes that write_bgm_data puts at the start of the raw file; the two must change
  // together.
  info.head = {'S', 'R', 'B', 'D', 1, 0, 0, 0, 0, 8, 0, 0};
  info.value = 16;
  h.bgm = info;
  Bytes body;
  for (std::size_t t = 0; t < entries.size(); ++t) {
    std::vector<std::uint32_t> frames(static_cast<std::size_t>(entries[t].length));
    // A tone of its own pitch per track, so that a listener can tell them apart.
    for (std::size_t f = 0; f < frames.size(); ++f) {
      // Track 0 sounds at 220 Hz, track 1 at 440 Hz, track 2 at 660 Hz.
      const double s = 0.25 * std::sin(2.0 * std::numbers::pi * (220.0 * (t + 1)) * static_cast<double>(f) / 44100.0);
      // Going through the unsigned 16-bit type keeps a negative sample from spreading its sign
      // into the other half: -1 becomes 0xFFFF, and the frame 0xFFFFFFFF.
      const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767.0 * s)));
      frames[f] = v | static_cast<std::uint32_t>(v) << 16;
    }
    const Bytes stream = vorbis_stream(frames);
    // The offset counts the pack's header ahead of the body, so it must be taken before this
    // stream is appended.
    h.frames.push_back({formats::PACK_HEADER_SIZE + body.size(), stream.size(), stream.size(), formats::FrameCodec::Vorbis});
    formats::PackEntry e;
    e.name = entries[t].name;
    // The length is that of the decoded samples, 4 bytes per frame, while the digest is taken over
    // the encoded stream.
    e.length = entries[t].length * 4;
    e.digest = formats::sha256(stream);
    // Each track adds exactly one frame, so the track's number is also its frame's index.
    e.frame_index = static_cast<std::uint32_t>(t);
    h.entries.push_back(e);
    body.insert(body.end(), stream.begin(), stream.end());
  }
  return wrap_pack(body, encode_manifest(h), formats::PACK_KIND_BGM);
}

// Writes one track with a note per beat, a beat being division ticks. The end must fall on a whole
// beat, or the last note's end could pass it and the next time difference would wrap. With 96, 192
// and 768 there are eight notes, and the loop starts at the third.
Bytes looping_midi(std::uint16_t division, std::uint32_t loop_tick, std::uint32_t end_tick, std::uint8_t key) {
  ByteWriter w;
  // MIDI's variable-length number: 7 bits per byte, collected lowest first and written out in
  // reverse, with the top bit set on all but the last byte. 192 becomes 0x81 0x40. Four bytes hold
  // values up to 0x0FFFFFFF.
  auto delta = [&](std::uint32_t d) {
    std::uint8_t buf[4];
    int n = 0;
    buf[n++] = static_cast<std::uint8_t>(d & 0x7F);
    while ((d >>= 7) != 0) buf[n++] = static_cast<std::uint8_t>(0x80 | (d & 0x7F));
    while (n > 0) w.u8(buf[--n]);
  };
  std::uint32_t at = 0;
  // Events are given in absolute ticks and stored as the distance from the one before, so they
  // must be added in time order.
  auto event_at = [&](std::uint32_t tick) {
    delta(tick - at);
    at = tick;
  };
  event_at(0);
  w.u8(0xC0).u8(0);  // piano
  event_at(0);
  w.u8(0xB0).u8(7).u8(127);
  for (std::uint32_t t = 0; t < end_tick; t += division) {
    // The loop controller is written only when the loop tick falls on a beat before the end. It
    // comes ahead of that beat's note, so the note belongs to the loop.
    if (t == loop_tick) {
      event_at(t);
      w.u8(0xB0).u8(2).u8(0);
    }
    event_at(t);
    w.u8(0x90).u8(static_cast<std::uint8_t>(key + (t / division) % 4)).u8(127);
    event_at(t + division / 2);
    // The key must be worked out as for the note's start, or the note would go on sounding. It
    // climbs through four semitones and begins again.
    w.u8(0x80).u8(static_cast<std::uint8_t>(key + (t / division) % 4)).u8(0);
  }
  event_at(end_tick);
  w.u8(0xB0).u8(4).u8(0);
  event_at(end_tick);
  w.u8(0xFF).u8(0x2F).u8(0);
  return write_midi(0, division, {w.take()});
}

std::vector<GameFile> audio_game_files() {
  std::vector<GameFile> files;
  std::vector<std::string> stems;
  for (const output::SeRow& row : output::SE_TABLE) {
    // Several rows may share a stem; only the first makes a file. The index i therefore counts
    // distinct stems, not rows.
    if (std::find(stems.begin(), stems.end(), row.stem) != stems.end()) continue;
    const std::size_t i = stems.size();
    stems.emplace_back(row.stem);
    // Short tones of distinct pitch, rate and depth.
    static constexpr std::uint32_t rates[] = {22050, 44100, 11025, 48000};
    const std::uint32_t rate = rates[i % 4];
    const auto bits = static_cast<std::uint16_t>(i % 3 == 0 ? 8 : 16);
    const auto channels = static_cast<std::uint16_t>(i % 2 == 0 ? 1 : 2);
    // Each tone lasts about an eighth of a second. The first is 330 Hz at 22050 Hz in 8-bit mono,
    // the second 385 Hz at 44100 Hz in 16-bit stereo.
    files.push_back({std::string(row.stem) + ".wav", tone_wav(330.0 + 55.0 * static_cast<double>(i), rate, bits,
                                                              channels, rate / 8)});
  }
  files.push_back({"init.mid", looping_midi(96, 0, 96, 60)});
  // Named as the game plays them: the title's, the first stage's two, the ending's.
  const char* songs[] = {"velk_01.mid", "stage1.mid", "boss1.mid", "velk_02.mid"};
  for (std::size_t s = 0; s < 4; ++s) {
    // Eight beats that loop back to the third; the songs start on keys 60, 63, 66 and 69, which
    // tells them apart by ear.
    files.push_back({songs[s], looping_midi(96, 96 * 2, 96 * 8, static_cast<std::uint8_t>(60 + 3 * s))});
  }
  return files;
}

namespace {

// The folder's music files are the same in every folder a program writes:
// made once per process, and kept in the fixture cache between its
// processes (the music's samples and their Vorbis encoding are most of a
// folder's writing).
const Bytes& folder_bgm_data() {
  // The key holds only a fixed name, not the index or the tune. A change to either shows up
  // because a rebuilt program gets a new cache folder.
  static const Bytes data = fixture_cache_find_or_make(fixture_cache_key("bgm-data", bytes_of("sorbgm.dat")),
                                                       [] { return write_bgm_data(folder_bgm_index()); });
  return data;
}

const Bytes& folder_bgm_pack() {
  static const Bytes pack = fixture_cache_find_or_make(fixture_cache_key("bgm-pack", bytes_of("sorbgm.pak")),
                                                       [] { return write_bgm_pack(folder_bgm_index()); });
  return pack;
}

}  // namespace

std::vector<std::string> write_audio_folder_files(const std::filesystem::path& dir, bool pack) {
  write_file(dir / "sorbgm.dat", folder_bgm_data());
  std::vector<std::string> names = {"sorbgm.dat"};
  // Removed in either case, so a pack left by an earlier run does not stay in a folder asked for
  // without one.
  std::filesystem::remove(dir / "sorbgm.pak");
  if (pack) {
    write_file(dir / "sorbgm.pak", folder_bgm_pack());
    names.push_back("sorbgm.pak");
  }
  return names;
}

}  // namespace velk::testing
