// Fixtures of the audio engine's files: WAV sound effects, the raw music data
// "sorbgm.dat" whose every frame encodes its own number, the music pack
// "sorbgm.pak" of real Ogg Vorbis streams, and MIDI songs with loop markers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "velk/formats/musicindex.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk::testing {

// A RIFF WAVE file around raw sample bytes; format tag 1 is integer PCM, 3 float.
Bytes write_wav(std::uint16_t format_tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                std::span<const std::uint8_t> data);
// A sine tone of `frames` frames, 8 or 16 bits, 1 or 2 channels, at half scale.
Bytes tone_wav(double hz, std::uint32_t rate, std::uint16_t bits, std::uint16_t channels, std::uint32_t frames);

// The frame word (left in the low half) that sample track `track` holds at frame `f`:
// a tune of the track's own pitch in the high bytes of both halves (each half
// below 0x8000), the frame number's low byte in the left half's low byte and
// its second byte in the right half's.
std::uint32_t bgm_frame_word(std::size_t track, std::uint64_t f);
// "sorbgm.dat": a 16-byte head, then each entry's frames at its offset.
Bytes write_bgm_data(std::span<const formats::BgmIndexEntry> entries);
// One Ogg Vorbis stream (2 channels, 44100 Hz unless told) of the frame words.
Bytes vorbis_stream(std::span<const std::uint32_t> frames, long channels = 2, long rate = 44100);
// A music pack: one Vorbis frame per entry, each entry's length its PCM byte count.
Bytes write_bgm_pack(std::span<const formats::BgmIndexEntry> entries);

// A song of one track: a note every quarter, controller 2 (loop point) at
// `loop_tick`, controller 4 (jump back) at `end_tick`, then the end of the track.
Bytes looping_midi(std::uint16_t division, std::uint32_t loop_tick, std::uint32_t end_tick, std::uint8_t key);

// The sound effects (one WAV per distinct stem) and the MIDI songs of the game data.
std::vector<GameFile> audio_game_files();
// The music files beside the data file: "sorbgm.dat", and with `pack` "sorbgm.pak".
std::vector<std::string> write_audio_folder_files(const std::filesystem::path& dir, bool pack);

}  // namespace velk::testing
