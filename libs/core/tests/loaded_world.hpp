// A World loaded by the content loader from an archive in memory, with a
// fake host the test keeps a pointer to. A failed or unfinished load is a
// test failure and leaves `world` empty.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "velk/core/session/content_loader.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"

namespace velk::core {

struct WorldLoad {
  CoreOptions options;
  testing::Bytes archive = testing::game_data_archive();
  std::unique_ptr<testing::FakeHost> host = std::make_unique<testing::FakeHost>();
  std::unique_ptr<output::AudioSink> audio = std::make_unique<testing::RecordingAudioSink>();
  bool use_saves = true;
};

struct LoadedWorld {
  std::unique_ptr<World> world;
  testing::FakeHost* host = nullptr;
};

inline LoadedWorld load_world(WorldLoad load) {
  auto storage = std::make_shared<testing::MemoryStorage>();
  storage->files["velk.dat"] = std::move(load.archive);
  LoadedWorld loaded;
  loaded.host = load.host.get();
  GameContentLoader loader = load_game_content(ContentLoadArgs{
      .options = std::move(load.options),
      .draw_log = {},
      .frame_sink = std::make_unique<testing::CaptureSink>(),
      .audio_sink = std::move(load.audio),
      .host = std::move(load.host),
      .overrides = nullptr,
      .storage = storage,
      .use_saves = load.use_saves,
  });
  for (int i = 0; i < 50; ++i) {
    if (auto r = loader.poll()) {
      if (!*r) ADD_FAILURE() << r->error().chain();
      else loaded.world = std::move(**r);
      return loaded;
    }
  }
  ADD_FAILURE() << "loader did not finish";
  return loaded;
}

}  // namespace velk::core
