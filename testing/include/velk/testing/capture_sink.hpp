// Recording fakes of the core's two output seams: a FrameSink that plays each
// DrawList through the frame builder (no GPU) and hands back its draw trace,
// and an AudioSink that keeps every command and setting it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velk/output/audio_sink.hpp"
#include "velk/output/frame_sink.hpp"

namespace velk::testing {

class CaptureSink : public output::FrameSink {
 public:
  // Starts as a renderer that has just been created: the white texture known,
  // the trace off.
  CaptureSink();

  void submit(output::DrawList& list) override;
  void enable_capture() override { builder_.enable_capture(); }
  std::vector<output::CapturedDraw> submit_and_take_capture(output::DrawList& list) override;
  void set_dialogue_font(std::optional<std::string> path) override { dialogue_font = std::move(path); }
  std::any as_any() override { return this; }

  // Turns the trace on, plays the list and returns the draws recorded since
  // the last Present.
  std::vector<output::CapturedDraw> frame(output::DrawList& list) {
    enable_capture();
    return submit_and_take_capture(list);
  }

  const output::FrameBuilder& builder() const { return builder_; }

  std::optional<std::string> dialogue_font;
  std::uint32_t presents = 0;  // Present commands played
  // The batches each Present of the last submitted list drew, in order; a
  // new submit drops the earlier ones, so that a session of any length holds
  // steady memory, unless `keep_every_frame` asks for all of them.
  std::vector<std::vector<output::Batch>> presented;
  bool keep_every_frame = false;

 private:
  struct Backend : output::FrameBackend {
    CaptureSink* sink = nullptr;
    void apply_texture_op(const output::TextureOpKind&) override {}
    void present(const output::FrameBuilder& frame) override;
  };
  output::FrameBuilder builder_;
  Backend backend_;
};

class RecordingAudioSink : public output::AudioSink {
 public:
  void load_sound_effects(const formats::ContentSource&, const formats::ContentSource*) override { ++loads; }
  bool init_midi() override { return midi_available; }
  void command(output::AudioCommand cmd) override { commands.push_back(std::move(cmd)); }
  bool is_started() override { return started; }
  void ensure_stream() override { started = true; }
  void set_hold(std::uint8_t h) override { holds.push_back(h); }
  void set_muted(bool m) override { muted = m; }

  bool midi_available = false;
  bool started = false;
  bool muted = false;
  int loads = 0;
  std::vector<output::AudioCommand> commands;
  std::vector<std::uint8_t> holds;
};

}  // namespace velk::testing
