/*
 * Opens an output stream for a mixer and connects the device's callbacks to it. open_output_stream
 * picks channels and sample rate, tells the mixer the rate, and opens the device with a data
 * callback that counts frames and calls Mixer::render. Stream errors go through on_stream_error,
 * which counts them, logs them or raises the shared stream_lost flag. output_opener wraps all this
 * in a function that asks the factory for a device on each call.
 */
#include "velk/audio/output.hpp"

#include "velk/base/log.hpp"

namespace velk::audio {

namespace log = base::log;

void on_stream_error(const StreamErrorReport& report, StreamStats& stats, std::atomic<bool>& stream_lost) {
  switch (report.kind) {
    case StreamErrorKind::Xrun:
      stats.xruns.fetch_add(1, std::memory_order_relaxed);
      return;
    case StreamErrorKind::RealtimeRefused:
      log::info(LOG_AUDIO, "audio: {}", report.text);
      return;
    case StreamErrorKind::DeviceLost:
    case StreamErrorKind::HostLost:
    case StreamErrorKind::ConfigInvalid:
      log::warn(LOG_AUDIO, "audio error: {}", report.text);
      // The flag is raised but nothing is reopened here; that is left to whoever holds the shared
      // flag.
      stream_lost.store(true);
      return;
    case StreamErrorKind::Other:
      log::warn(LOG_AUDIO, "audio error: {}", report.text);
      return;
  }
}

Expected<std::unique_ptr<OutputStream>, Error> open_output_stream(OutputDevice& device, std::shared_ptr<Mixer> mixer,
                                                                  std::shared_ptr<std::atomic<bool>> stream_lost,
                                                                  std::shared_ptr<StreamStats> stats,
                                                                  std::optional<std::uint32_t> buffer_frames) {
  const std::vector<OutputConfig> configs = device.configs();
  if (configs.empty()) return fail(Error("No supported configuration"));
  const OutputConfig& def = configs.front();
  auto holds = [](const OutputConfig& c, std::uint32_t r) { return c.min_rate <= r && r <= c.max_rate; };
  std::uint16_t channels = def.channels;
  // Fallback from the first configuration: 48000, else 44100, else its top rate, so a range of
  // 88200 to 96000 gives 96000. The loop below overrides this with the first stereo configuration
  // that can run at 44100.
  std::uint32_t rate = holds(def, 48000) ? 48000 : holds(def, 44100) ? 44100 : def.max_rate;
  for (const OutputConfig& c : configs) {
    if (c.channels == 2 && holds(c, 44100)) {
      channels = 2;
      rate = 44100;
      break;
    }
  }
  {
    // Set before the device is opened, because mix divides by this rate and a callback may come as
    // soon as the stream exists. The lock is the one render holds while reading it.
    std::lock_guard lock(mixer->mu);
    mixer->device_rate = static_cast<double>(rate);
  }
  stats->rate.store(rate);
  const unsigned ch = channels;
  // The shared pointers are captured by value, so mixer and counters live as long as the callback
  // does.
  DataCallback data = [stats, mixer, ch](std::span<float> buffer) {
    const std::uint64_t frames = ch == 0 ? 0 : buffer.size() / ch;
    stats->callbacks.fetch_add(1, std::memory_order_relaxed);
    stats->frames.fetch_add(frames, std::memory_order_relaxed);
    std::uint64_t seen = stats->max_frames.load(std::memory_order_relaxed);
    // Raises the maximum without a lock. A failed exchange loads the current value into seen, so
    // the loop ends once the stored value is at least frames: with 480 stored, 512 replaces it and
    // 256 does not.
    while (frames > seen && !stats->max_frames.compare_exchange_weak(seen, frames, std::memory_order_relaxed)) {
    }
    mixer->render(buffer, ch);
  };
  ErrorCallback error = [stats, stream_lost](const StreamErrorReport& report) {
    on_stream_error(report, *stats, *stream_lost);
  };
  auto stream = device.open(StreamRequest{channels, rate, buffer_frames}, std::move(data), std::move(error));
  if (!stream) return fail(stream.error());
  const std::uint32_t period = (*stream)->period_frames();
  log::info(LOG_AUDIO, "audio: stream {} Hz × {}, buffer {}, callback / burst {} frames = {:.1f} ms", rate, channels,
            buffer_frames ? fmt::format("Fixed({})", *buffer_frames) : std::string("Default"), period,
            static_cast<double>(period) * 1000.0 / static_cast<double>(rate));
  return std::move(*stream);
}

OpenOutputStream output_opener(DeviceFactory factory) {
  return [factory = std::move(factory)](std::shared_ptr<Mixer> mixer, std::shared_ptr<std::atomic<bool>> lost,
                                        std::shared_ptr<StreamStats> stats,
                                        std::optional<std::uint32_t> buffer) -> Expected<std::unique_ptr<OutputStream>, Error> {
    auto device = factory();
    if (!device) return fail(device.error());
    return open_output_stream(**device, std::move(mixer), std::move(lost), std::move(stats), buffer);
  };
}

}  // namespace velk::audio
