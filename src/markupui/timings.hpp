// What the declarative port menu measures of itself while it is open: the
// processor time of each UI render, each menu pass, present and frame
// interval, and with timestamp queries the GPU time of each UI render. The
// samples go into the thread's UiTimings; when the menu closes, report logs
// one line per phase with its percentiles under velk::markupui::host.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "markupui/host.hpp"
#include "velk/render/gpu/device.hpp"

namespace velk::markupui {

// Each list keeps at most this many samples until the next report.
inline constexpr std::size_t TIMING_LIST_CAP = 100'000;
inline constexpr std::string_view NO_TIMESTAMP_QUERY = "the adapter has no TIMESTAMP_QUERY";

struct UiTimings {
  std::vector<std::uint32_t> render;   // µs of each UI render (the compositor's)
  std::vector<std::uint32_t> pass;     // µs of each menu pass
  std::vector<std::uint32_t> present;  // µs of each present of a menu frame
  std::vector<std::uint32_t> frame;    // µs between successive menu frames
  std::vector<std::uint32_t> gpu;      // GPU µs of each measured UI render
  // Why no GPU time can be measured; a static text.
  std::optional<std::string_view> gpu_unavailable;

  // Empties the thread's record and, when it holds a menu pass, logs the
  // render, pass, present and frame lines, then the gpu line or the reason
  // there is none.
  static void report();
};

// Appends a sample: values above 4,294,967,295 are stored as that; a list
// holding TIMING_LIST_CAP samples drops it.
void append_timing(std::vector<std::uint32_t>& list, std::uint64_t us);

// Exclusive access to the thread's record for one append or report; a
// second borrow while one is held is a broken invariant.
class UiTimingsBorrow {
 public:
  UiTimingsBorrow();
  ~UiTimingsBorrow();
  UiTimingsBorrow(const UiTimingsBorrow&) = delete;
  UiTimingsBorrow& operator=(const UiTimingsBorrow&) = delete;
  UiTimings& operator*() const { return *record_; }
  UiTimings* operator->() const { return record_; }

 private:
  UiTimings* record_;
};
inline UiTimingsBorrow ui_timings() { return {}; }

// Sorts the values ascending, then logs at info level "markupui session: {name}
// n={} p50={} p95={} p99={} max={} us" (entry ⌊(n − 1) × p / 100⌋ for each p),
// or "markupui session: {name} n=0".
void log_timing_percentiles(std::string_view name, std::vector<std::uint32_t>& values);

// The thread's latest UI render and present times (µs), for the front end's
// slow-frame line.
std::uint64_t& last_render_us();
std::uint64_t& last_present_us();
// When the front end's previous menu pass on this thread started; forgotten
// when the menu closes, so that the next opening does not count the closed
// time as one frame.
std::optional<std::chrono::steady_clock::time_point>& previous_pass_start();

// Microseconds from `from` to `to`, rounded down; 0 when `to` is earlier.
std::uint64_t micros_since(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

// The GPU time of a UI render: an empty pass writing a timestamp is
// submitted before the render's GPU work and another after it; the two are
// resolved and read back without ever waiting. At most one measurement is in
// flight: state 0 idle, 1 submitted with its read-back requested, 2 read-back
// ready.
class GpuClock {
 public:
  // None on a device without timestamp queries; the thread's record then
  // notes NO_TIMESTAMP_QUERY.
  static std::optional<GpuClock> create(const GpuHandles& gpu);

  bool idle() const { return *state_ == 0; }
  std::uint8_t state() const { return *state_; }
  // Submits the pass before a render (only when idle).
  void start_pass();
  // Submits the pass after the render, resolves both timestamps into the
  // read-back buffer and asks for its mapping.
  void end_pass();
  // Collects a finished measurement into the record's gpu list, if any;
  // polls the device without waiting.
  void read_back();

  // The buffer the measurements are mapped from (tests).
  const std::shared_ptr<render::gpu::Buffer>& readback_buffer() const { return readback_; }

 private:
  GpuClock() = default;
  void submit_pass(std::uint32_t query, bool resolve);

  GpuHandles gpu_;
  std::shared_ptr<render::gpu::QuerySet> queries_;
  std::shared_ptr<render::gpu::Buffer> resolve_;
  std::shared_ptr<render::gpu::Buffer> readback_;
  std::shared_ptr<render::gpu::Texture> texture_;
  float period_ = 1;
  std::shared_ptr<std::uint8_t> state_ = std::make_shared<std::uint8_t>(0);
};

}  // namespace velk::markupui
