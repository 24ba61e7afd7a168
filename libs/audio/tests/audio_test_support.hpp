// Helpers of the audio tests: a log capture that sees every level, decoded
// music tables, a recording synthesizer and a fake output device.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "velk/audio/mixer.hpp"
#include "velk/audio/output.hpp"
#include "velk/base/log.hpp"

namespace velk::audio::test {

// Adds a sink to the shared "velk" logger for as long as the object lives. The log filter belongs
// to the whole process, so two captures must not overlap: the end of one sets the filter back to
// "info" for both.
class LogCapture {
 public:
  LogCapture() {
    base::log::set_filter("warn,velk_audio=debug");
    // Must come before the lookup below, which finds the logger only once it exists. The sink is
    // attached later, so this line is not among the captured ones.
    base::log::info("velk_audio::test", "capture");  // makes the console logger
    sink_ = std::make_shared<Sink>();
    if (auto logger = spdlog::get("velk")) logger->sinks().push_back(sink_);
  }
  ~LogCapture() {
    if (auto logger = spdlog::get("velk")) {
      auto& sinks = logger->sinks();
      // Removes just this capture's sink, compared by pointer; other sinks stay attached.
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    base::log::set_filter("info");
  }
  // Returns a copy made under the lock, so callers can go through it while audio threads are still
  // logging.
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mu);
    return sink_->lines;
  }
  // Lines holding `text`.
  int count(std::string_view text) const {
    int n = 0;
    // Adds one for each line that holds the text, even if the text occurs in it twice.
    for (const auto& l : lines()) n += l.find(text) != std::string::npos;
    return n;
  }
  void clear() {
    std::lock_guard lock(sink_->lines_mu);
    sink_->lines.clear();
  }

 private:
  // Has a mutex of its own because lines() and clear() read the list from outside, where the base
  // class's mutex is not taken.
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex lines_mu;
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(lines_mu);
      // The payload is a view that ends with the call, so its text is copied.
      lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

// A fully decoded table whose frame f holds `word(f)`.
inline std::shared_ptr<BgmChunkTable> decoded_table(std::uint64_t total,
                                                    const std::function<std::uint32_t(std::uint64_t)>& word) {
  auto t = std::make_shared<BgmChunkTable>(total);
  for (std::size_t c = 0; c < t->chunk_count; ++c) {
    std::vector<std::uint32_t> frames;
    // The last chunk stops at total and may be shorter than the others.
    for (std::uint64_t f = c * BGM_CHUNK_FRAMES; f < std::min<std::uint64_t>(total, (c + 1) * BGM_CHUNK_FRAMES); ++f) {
      frames.push_back(word(f));
    }
    t->chunks[c].fill(std::move(frames));
  }
  t->decoded = total;
  return t;
}

// The frame number stored in the left sample (frames below 32768).
inline std::uint32_t frame_word(std::uint64_t f) { return static_cast<std::uint32_t>(f % 32768); }

// One recorded call. The name is "msg", "vol", "release", "reset" or "hold" with its instruments;
// a, b and c carry the arguments and stay 0 where a call has fewer.
struct SynthCall {
  std::string what;
  std::uint8_t a = 0, b = 0, c = 0;
  std::uint64_t frame = 0;  // frames rendered before the call
};

// Records every call; renders a constant so that mixing shows it.
class RecordingSynth final : public MidiSynth {
 public:
  // The log is shared, so a test can read it after the synthesizer has been handed over or
  // destroyed.
  explicit RecordingSynth(std::uint32_t rate, std::shared_ptr<std::vector<SynthCall>> log, float level = 0.0f)
      : rate_(rate), log_(std::move(log)), level_(level) {}
  void render(std::span<float> l, std::span<float> r) override {
    // Keeps the length of each render call, which shows where the caller split a block.
    pieces.push_back(l.size());
    std::fill(l.begin(), l.end(), level_);
    std::fill(r.begin(), r.end(), level_);
    // Both sides are expected to have the same length; the left one advances the clock that stamps
    // the calls.
    rendered_ += l.size();
  }
  void channel_message(std::uint8_t s, std::uint8_t d1, std::uint8_t d2) override {
    log_->push_back({"msg", s, d1, d2, rendered_});
  }
  void set_channel_volume(std::uint8_t ch, std::uint8_t v) override { log_->push_back({"vol", ch, v, 0, rendered_}); }
  void release_all() override { log_->push_back({"release", 0, 0, 0, rendered_}); }
  void reset() override { log_->push_back({"reset", 0, 0, 0, rendered_}); }
  std::uint32_t rate() const override { return rate_; }
  void hold_instruments(std::span<const MidiInstrument> instruments) override {
    // Instruments follow as bank:program, so two of them read like "hold 0:1 0:25".
    std::string what = "hold";
    for (const MidiInstrument& i : instruments) what += " " + std::to_string(i.bank) + ":" + std::to_string(i.program);
    log_->push_back({what, 0, 0, 0, rendered_});
  }
  std::vector<std::size_t> pieces;

 private:
  std::uint32_t rate_;
  std::shared_ptr<std::vector<SynthCall>> log_;
  float level_;
  std::uint64_t rendered_ = 0;
};

// A fake output device: configurable configurations, failures, and access
// to the callbacks of the stream it opened last.
struct FakeOutput {
  // Shared by the fake, its devices and its streams, so a test can set failures beforehand and
  // read the counters after a stream is gone.
  struct State {
    // Channels, lowest rate, highest rate: stereo from 8000 to 96000 Hz, a range that holds 44100.
    std::vector<OutputConfig> configs{{2, 8000, 96000}};
    bool fail_open = false;
    // Counts attempts, the failed ones included.
    int opens = 0;
    int live = 0;  // streams not yet released
    StreamRequest last;
    DataCallback data;
    ErrorCallback error;
    bool stopped = false;  // the device stopped on its own
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  class Stream final : public OutputStream {
   public:
    explicit Stream(std::shared_ptr<State> s) : s_(std::move(s)) { ++s_->live; }
    ~Stream() override { --s_->live; }
    std::uint32_t period_frames() const override { return 512; }
    void check() override {
      if (s_->stopped) {
        // Cleared before the report, so one stop is reported once.
        s_->stopped = false;
        s_->error(StreamErrorReport{StreamErrorKind::DeviceLost, "device stopped"});
      }
    }

   private:
    std::shared_ptr<State> s_;
  };

  class Device final : public OutputDevice {
   public:
    explicit Device(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::vector<OutputConfig> configs() override { return s_->configs; }
    Expected<std::unique_ptr<OutputStream>, Error> open(const StreamRequest& r, DataCallback d,
                                                        ErrorCallback e) override {
      ++s_->opens;
      // A failed open returns before the lines below, so the request and callbacks of the stream
      // before it stay in place.
      if (s_->fail_open) return fail(Error("no device", Error("the fake has none")));
      s_->last = r;
      s_->data = std::move(d);
      s_->error = std::move(e);
      return std::unique_ptr<OutputStream>(std::make_unique<Stream>(s_));
    }

   private:
    std::shared_ptr<State> s_;
  };

  OpenOutputStream opener() const {
    // The opener holds the state itself and does not depend on this object's address.
    auto s = state;
    return output_opener([s]() -> Expected<std::unique_ptr<OutputDevice>, Error> {
      return std::unique_ptr<OutputDevice>(std::make_unique<Device>(s));
    });
  }
};

}  // namespace velk::audio::test
