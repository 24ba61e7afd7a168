// The output side: a small seam over the platform's audio output (its
// configuration list, opening a stream with a data callback and an error
// callback, the error reports by kind), the counters every stream shares, and
// the opening procedure that chooses the stream's channels and rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velk/audio/mixer.hpp"
#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"

namespace velk::audio {

struct StreamStats {
  std::atomic<std::uint64_t> callbacks{0};
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> max_frames{0};
  std::atomic<std::uint64_t> rate{0};
  std::atomic<std::uint64_t> xruns{0};
};

enum class StreamErrorKind : std::uint8_t {
  Xrun,            // an underrun or overrun
  RealtimeRefused, // real-time scheduling refused for the audio thread
  DeviceLost,      // the device is no longer available
  HostLost,        // the audio host is no longer available
  ConfigInvalid,   // the stream configuration is no longer valid
  Other,
};

struct StreamErrorReport {
  StreamErrorKind kind = StreamErrorKind::Other;
  std::string text;
};

// One supported output configuration: a channel count and a rate range.
struct OutputConfig {
  std::uint16_t channels = 2;
  std::uint32_t min_rate = 44100;
  std::uint32_t max_rate = 44100;
};

using DataCallback = std::function<void(std::span<float>)>;
using ErrorCallback = std::function<void(const StreamErrorReport&)>;

// A running stream; releasing it stops the stream and its thread.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Frames the device transfers per period.
  virtual std::uint32_t period_frames() const = 0;
  // Looks at the device and raises an error report when it stopped on its own.
  virtual void check() {}
};

struct StreamRequest {
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  std::optional<std::uint32_t> buffer_frames;  // none: the device's default
};

// The system's default output device.
class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Supported configurations, best ranked first.
  virtual std::vector<OutputConfig> configs() = 0;
  // Opens and starts a stream of 32-bit float samples.
  virtual Expected<std::unique_ptr<OutputStream>, Error> open(const StreamRequest& request, DataCallback data,
                                                              ErrorCallback error) = 0;
};

using DeviceFactory = std::function<Expected<std::unique_ptr<OutputDevice>, Error>()>;

// What the engine calls to (re)open its stream.
using OpenOutputStream = std::function<Expected<std::unique_ptr<OutputStream>, Error>(
    std::shared_ptr<Mixer> mixer, std::shared_ptr<std::atomic<bool>> stream_lost, std::shared_ptr<StreamStats> stats,
    std::optional<std::uint32_t> buffer_frames)>;

// The stream's error callback.
void on_stream_error(const StreamErrorReport& report, StreamStats& stats, std::atomic<bool>& stream_lost);

// Opens a stream on the device the factory gives, choosing stereo at 44100 Hz
// when the device offers it, else the default configuration.
Expected<std::unique_ptr<OutputStream>, Error> open_output_stream(OutputDevice& device, std::shared_ptr<Mixer> mixer,
                                                                  std::shared_ptr<std::atomic<bool>> stream_lost,
                                                                  std::shared_ptr<StreamStats> stats,
                                                                  std::optional<std::uint32_t> buffer_frames);
OpenOutputStream output_opener(DeviceFactory factory);

// The default output device of SDL's audio subsystem: its preferred spec,
// then stereo at 44100 Hz (SDL converts).
Expected<std::unique_ptr<OutputDevice>, Error> open_sdl_device();
inline OpenOutputStream sdl_output() { return output_opener(open_sdl_device); }

}  // namespace velk::audio
