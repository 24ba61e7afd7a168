// A World for tests, built the way the content loader builds one but from the
// shared fakes: a scripted host, a capturing frame sink, a recording audio
// sink and game data held in memory. Tests reach the fakes through the
// returned pointers, which live as long as the World.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velk/core/world/options.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/config.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"

namespace velk::testing {

struct TestWorldSetup {
  std::vector<ArchiveMember> files;  // the game data, as an archive
  // Or the data file's bytes themselves, read in place and shared (such as
  // shared_game_data_archive()); `files` is then not used.
  std::shared_ptr<const Bytes> archive;
  core::CoreOptions options;
  formats::GameConfig config;
};

struct TestWorld {
  std::unique_ptr<core::World> world;
  FakeHost* host = nullptr;
  CaptureSink* frames = nullptr;
  RecordingAudioSink* audio = nullptr;

  core::World* operator->() const { return world.get(); }
  core::World& operator*() const { return *world; }
};

TestWorld make_test_world(TestWorldSetup setup = {});

// A shared read-only handle that counts like real data and calls `on_drop`
// when its last reference goes; for types the test cannot build.
template <class T>
std::shared_ptr<const T> tracked_handle(std::function<void()> on_drop = {}) {
  auto owner = std::shared_ptr<int>(new int(0), [f = std::move(on_drop)](int* p) {
    delete p;
    if (f) f();
  });
  return std::shared_ptr<const T>(owner, nullptr);
}

}  // namespace velk::testing
