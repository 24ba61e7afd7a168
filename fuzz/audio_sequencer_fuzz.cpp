// The MIDI sequencer walking arbitrary track bytes: the first byte picks the
// ticks per quarter, the rest is split into up to four tracks at 0xFE bytes;
// the same tracks are scanned for the instruments the song chooses.
#include "fuzz.hpp"
#include "velk/audio/midi_sequencer.hpp"
#include "velk/testing/midi_writer.hpp"

namespace {

// A synthesizer that only counts the song's jumps back to its loop point
// (controller 4, which the sequencer acts on before passing it on).
class NullSynth final : public velk::audio::MidiSynth {
 public:
  int loop_jumps = 0;

  void render(std::span<float>, std::span<float>) override {}
  void channel_message(std::uint8_t status, std::uint8_t d1, std::uint8_t) override {
    if ((status & 0xF0) == 0xB0 && d1 == 4) ++loop_jumps;
  }
  void set_channel_volume(std::uint8_t, std::uint8_t) override {}
  void release_all() override {}
  void reset() override {}
  std::uint32_t rate() const override { return 44100; }
};

}  // namespace

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  std::vector<velk::audio::TrackBytes> tracks;
  std::vector<std::uint8_t> cur;
  for (std::uint8_t b : data.subspan(1)) {
    if (b == 0xFE && tracks.size() < 3) {
      tracks.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::move(cur)));
      cur.clear();
    } else {
      cur.push_back(b);
    }
  }
  tracks.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::move(cur)));
  // The instruments the song would have read before playing: every one is a
  // program number and a bank below 129.
  for (const velk::audio::MidiInstrument& i : velk::audio::song_instruments(tracks)) {
    if (i.program > 127 || i.bank > 128) __builtin_trap();
  }
  NullSynth synth;
  velk::audio::MidiSequencer seq;
  seq.rate = 44100;
  seq.load(std::move(tracks), static_cast<std::uint16_t>(data[0] + 1), 1);
  seq.rewind();
  seq.playing = true;
  if (data[0] & 1) {
    seq.fading = true;
    seq.fade_length = data[0];
  }
  // One render goes through the frame clock: 60 samples at 44.1 kHz, one
  // millisecond's step and part of the next (a render of 1,764 samples
  // stepped 40 milliseconds, each up to the per-step event cap, before the
  // run could look at the song). The rest of the 200 ms steps the song
  // directly. The song's first pass is all a run needs: it
  // stops once every track has ended (the next step would start the song
  // again), the fade has gone silent, or a step met the per-step event cap
  // (later steps repeat the same walk). A song that loops stops at its
  // third jump back: a jump puts every track back where the loop point saved
  // it (with its tick and the tempo), or at its start when none was saved,
  // so the third pass would walk what the second did (which started with
  // the first's running status and volumes, as the third would with the
  // second's).
  static std::vector<float> l(60), r(60);  // the synthesizer writes nothing into them
  seq.render(synth, l, r);
  for (int ms = 1; ms < 200 && seq.playing && !seq.cap_warned && synth.loop_jumps < 3; ++ms) {
    bool ending = true;
    for (const auto& c : seq.cursors) ending = ending && !c.active;
    seq.ms_step(synth);
    if (ending || (seq.fading && seq.fade_elapsed >= seq.fade_length)) break;
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  auto with_division = [](std::uint8_t d, Bytes body) {
    body.insert(body.begin(), d);
    return body;
  };
  Bytes loop = {0x00, 0xB0, 0x02, 0x00, 0x00, 0xB0, 0x04, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x10, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  Bytes two = midi_track({{0, 48, 60}, {24, 24, 64}}, 3);
  two.push_back(0xFE);
  const Bytes second = midi_track({{0, 96, 67}}, 5);
  two.insert(two.end(), second.begin(), second.end());
  return {with_division(95, midi_track({{0, 48, 60}})), with_division(0, loop), with_division(9, tempo),
          with_division(47, two)};
}
