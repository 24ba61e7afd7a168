#include "velk/testing/test_world.hpp"

#include "velk/base/panic.hpp"
#include "velk/testing/memory_storage.hpp"

namespace velk::testing {

TestWorld make_test_world(TestWorldSetup setup) {
  // An archive holds at least one member.
  if (!setup.archive && setup.files.empty()) setup.files.push_back(ArchiveMember{"velk_0100d.ver", Bytes{'1'}});
  auto archive = setup.archive ? formats::Archive::open(std::make_shared<SharedBytesFile>(std::move(setup.archive)))
                               : formats::Archive::open(write_archive(setup.files));
  if (!archive) base::panic("test world: the game data does not open: " + archive.error().display());

  auto host = std::make_unique<FakeHost>();
  auto frames = std::make_unique<CaptureSink>();
  auto audio = std::make_unique<RecordingAudioSink>();
  TestWorld t;
  // The plain pointers are taken before ownership moves into the world, so tests can still reach
  // the three objects. They do not keep them alive.
  t.host = host.get();
  t.frames = frames.get();
  t.audio = audio.get();

  core::WorldParts parts{
      .config = setup.config,
      .sound = {},
      .content = formats::GameContent{formats::ContentSource(std::move(*archive)), {}, nullptr},
      .options = std::move(setup.options),
      .frame_sink = std::move(frames),
      .audio_sink = std::move(audio),
      .host = std::move(host),
  };
  t.world = std::make_unique<core::World>(std::move(parts));
  return t;
}

}  // namespace velk::testing
