// The mixer rendering one second at 48 kHz with every effect voice sounding
// and a music track (then with a MIDI song on FluidSynth as well), and music
// opening: the time to the first 176400 frames and the whole-track decode,
// from the raw music data and from a Vorbis pack.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "velk/audio/backend.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/audio_writer.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/music_writer.hpp"

using namespace velk;

namespace {

constexpr double RATE = 48000.0;

std::shared_ptr<testing::MemoryStorage> music_storage(bool pack) {
  auto s = std::make_shared<testing::MemoryStorage>();
  const auto index = testing::sample_bgm_index();
  s->files["sorbgm.dat"] = testing::write_bgm_data(index);
  if (pack) s->files["sorbgm.pak"] = testing::write_bgm_pack(index);
  return s;
}

output::PlayBgm track(std::size_t t) {
  const auto e = testing::sample_bgm_index()[t];
  return {e.name, e.data_offset, e.loop_start, e.length};
}

// Keeps every voice sounding: long effect buffers, restarted before each run.
void sound_all(audio::AudioBackend& engine) {
  auto& m = *engine.mixer();
  std::lock_guard lock(m.mu);
  for (auto& v : m.voices) {
    v.pos = 0.0;
    v.gain_left = v.gain_right = 0.02f;
    v.active = true;
  }
}

void BM_MixerSecond(benchmark::State& state) {
  const bool midi = state.range(0) != 0;
  std::unique_ptr<audio::AudioBackend> engine;
  if (midi) {
    const std::filesystem::path font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::exists(font)) {
      state.SkipWithError("no SoundFont");
      return;
    }
    audio::AudioOptions o;
    o.soundfont = font;
    engine = std::make_unique<audio::AudioBackend>(music_storage(false), o, audio::OpenOutputStream{});
    engine->set_offline(RATE);
    engine->init_midi();
  } else {
    engine = std::make_unique<audio::AudioBackend>(music_storage(false), audio::AudioOptions{},
                                                   audio::OpenOutputStream{});
    engine->set_offline(RATE);
  }
  // Effects a second long, so that all 46 sound for the whole render.
  auto buffer = std::make_shared<audio::SampleBuffer>();
  buffer->rate = 44100.0;
  buffer->frames.assign(48000, {0.1f, -0.1f});
  {
    auto& m = *engine->mixer();
    std::lock_guard lock(m.mu);
    m.voices.assign(46, audio::SeVoice{buffer, 0.0, 0.0f, 0.0f, false});
  }
  engine->command(track(1));
  if (midi) {
    std::vector<testing::ArchiveMember> members = {{"song.mid", testing::looping_midi(96, 192, 96 * 64, 60)}};
    engine->load_sound_effects(
        formats::ContentSource(std::move(*formats::Archive::open(testing::write_archive(members)))), nullptr);
    {
      auto& m = *engine->mixer();
      std::lock_guard lock(m.mu);
      m.voices.assign(46, audio::SeVoice{buffer, 0.0, 0.0f, 0.0f, false});
    }
    engine->command(output::MidiCommand{output::MidiPlayFile{"song.mid"}});
  }
  std::vector<float> out(2 * 48000);
  std::vector<float> piece(2 * 1024);
  for (auto _ : state) {
    sound_all(*engine);
    for (std::size_t at = 0; at < out.size(); at += piece.size()) {
      const std::size_t n = std::min(piece.size(), out.size() - at);
      engine->mixer()->render(std::span<float>(out).subspan(at, n), 2);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixerSecond)->Arg(0)->Arg(1)->ArgNames({"midi"})->Unit(benchmark::kMillisecond);

// From the request to the first 176400 frames installed, and to the whole track.
void BM_MusicOpen(benchmark::State& state) {
  const bool pack = state.range(0) != 0;
  auto storage = music_storage(pack);
  for (auto _ : state) {
    audio::AudioBackend engine(storage, audio::AudioOptions{}, audio::OpenOutputStream{});
    engine.set_offline(44100.0);
    engine.command(track(1));  // 529200 frames, opened on this thread to the end
    benchmark::DoNotOptimize(engine.mixer()->bgm.get());
  }
  state.counters["frames_per_s"] = benchmark::Counter(529200.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MusicOpen)->Arg(0)->Arg(1)->ArgNames({"pack"})->Unit(benchmark::kMillisecond);

void BM_MusicFirstFrames(benchmark::State& state) {
  const bool pack = state.range(0) != 0;
  auto storage = music_storage(pack);
  for (auto _ : state) {
    audio::AudioBackend engine(storage, audio::AudioOptions{}, audio::OpenOutputStream{});
    const auto start = std::chrono::steady_clock::now();
    engine.command(track(1));
    for (;;) {
      {
        std::lock_guard lock(engine.mixer()->mu);
        if (engine.mixer()->bgm) break;
      }
      std::this_thread::yield();
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    engine.command(output::BgmCommand{output::UnloadBgm{}});
  }
}
BENCHMARK(BM_MusicFirstFrames)->Arg(0)->Arg(1)->ArgNames({"pack"})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
