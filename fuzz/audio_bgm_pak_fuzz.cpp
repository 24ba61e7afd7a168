// The music opener on an arbitrary "sorbgm.pak": the probe, the manifest and
// the Vorbis decoding of a short track, on an offline engine.
#include "fuzz.hpp"
#include "velk/audio/backend.hpp"
#include "velk/testing/audio_writer.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/pack_writer.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  auto storage = std::make_shared<velk::testing::MemoryStorage>();
  storage->files["sorbgm.pak"] = velk::testing::Bytes(data.begin(), data.end());
  storage->files["sorbgm.dat"] = velk::testing::Bytes(64, 0);
  velk::audio::AudioBackend engine(storage, velk::audio::AudioOptions{}, velk::audio::OpenOutputStream{});
  engine.set_offline(44100.0);
  engine.command(velk::output::PlayBgm{"a.wav", 0, 10, 20000});
  std::vector<float> out(2 * 512);
  engine.mixer()->render(out, 2);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  const std::vector<velk::formats::BgmIndexEntry> one = {{"a.wav", 0, 10, 2000}};
  return {write_bgm_pack(one), sample_bgm_pack(), sample_pack(), bytes_of("VKPK")};
}
