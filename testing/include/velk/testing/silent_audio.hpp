// An audio sink that keeps nothing: for runs that play many frames, where a
// recording sink's list would grow without end.
#pragma once

#include <cstdint>

#include "velk/output/audio_sink.hpp"

namespace velk::testing {

class SilentAudio final : public output::AudioSink {
 public:
  void load_sound_effects(const formats::ContentSource&, const formats::ContentSource*) override {}
  bool init_midi() override { return false; }
  void command(output::AudioCommand) override {}
  bool is_started() override { return false; }
  void ensure_stream() override {}
  void set_hold(std::uint8_t) override {}
  void set_muted(bool) override {}
};

}  // namespace velk::testing
