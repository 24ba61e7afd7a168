// The thread's UI timing record, its report and the GPU clock.
#include "markupui/timings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"

namespace velk::markupui {

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace gpu = render::gpu;

// The query set, both buffers and the texture that GpuClock::create makes share this label.
constexpr std::string_view CLOCK_LABEL = "markupui gpu clock";

// Trivially destructible, so it can still be read after the record below has
// been destroyed at thread exit.
thread_local bool timings_torn_down = false;

// The borrowed flag guards the record only. The other fields are handed out by plain reference
// through the accessors below and need no borrow.
struct ThreadTimings {
  UiTimings record;
  bool borrowed = false;
  std::uint64_t last_render_us = 0;
  std::uint64_t last_present_us = 0;
  std::optional<SteadyClock::time_point> previous_pass_start;
  ~ThreadTimings() { timings_torn_down = true; }
};

// One per thread, so nothing here is locked, and samples taken on one thread never appear in
// another's report.
thread_local ThreadTimings timings;

ThreadTimings& thread_timings() {
  // Late callers at thread exit, such as destructors of other thread-local objects, stop here
  // instead of touching a destroyed record.
  if (timings_torn_down) base::panic("ui timings: the thread's storage is gone");
  return timings;
}

// Insertion sort for short lists, the library's sort for the rest.
void sort_ascending(std::vector<std::uint32_t>& values) {
  if (values.size() <= 20) {
    for (std::size_t i = 1; i < values.size(); ++i) {
      const std::uint32_t v = values[i];
      std::size_t j = i;
      for (; j > 0 && values[j - 1] > v; --j) values[j] = values[j - 1];
      values[j] = v;
    }
    return;
  }
  std::sort(values.begin(), values.end());
}

}  // namespace

UiTimingsBorrow::UiTimingsBorrow() {
  ThreadTimings& t = thread_timings();
  if (t.borrowed) base::panic("ui timings: already borrowed");
  t.borrowed = true;
  record_ = &t.record;
}

// The flag is looked up again on the running thread, so a borrow has to end on the thread that
// made it.
UiTimingsBorrow::~UiTimingsBorrow() { thread_timings().borrowed = false; }

void append_timing(std::vector<std::uint32_t>& list, std::uint64_t us) {
  if (list.size() >= TIMING_LIST_CAP) return;
  // The value is clamped before it is narrowed: a bare cast would turn 4,294,967,296 into 0.
  list.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(us, std::numeric_limits<std::uint32_t>::max())));
}

void log_timing_percentiles(std::string_view name, std::vector<std::uint32_t>& values) {
  // Sorting comes before the level check, so the caller's list ends up ascending even when nothing
  // is logged.
  sort_ascending(values);
  if (!base::log::enabled(base::log::Level::Info, HOST_LOG)) return;
  const std::size_t n = values.size();
  if (n == 0) {
    base::log::info(HOST_LOG, "markupui session: {} n=0", name);
    return;
  }
  // With n = 10, p95 is entry 9 * 95 / 100 = 8, the second largest; with n = 1 each percentile is
  // entry 0. The n == 0 return above keeps n - 1 from wrapping.
  auto at = [&](std::size_t p) { return values[(n - 1) * p / 100]; };
  base::log::info(HOST_LOG, "markupui session: {} n={} p50={} p95={} p99={} max={} us", name, n, at(50), at(95),
                  at(99), values[n - 1]);
}

void UiTimings::report() {
  UiTimings old;
  {
    auto t = ui_timings();
    // The record is taken whole and the borrow ends with this block, before the sorting and
    // logging. The swap also clears gpu_unavailable, so a later report shows the reason only if it
    // has been set again.
    old = std::exchange(*t, UiTimings{});
  }
  if (old.pass.empty()) return;
  log_timing_percentiles("render", old.render);
  log_timing_percentiles("pass", old.pass);
  log_timing_percentiles("present", old.present);
  log_timing_percentiles("frame", old.frame);
  if (old.gpu_unavailable) {
    base::log::info(HOST_LOG, "markupui session: gpu unavailable ({})", *old.gpu_unavailable);
  } else {
    log_timing_percentiles("gpu", old.gpu);
  }
}

std::uint64_t& last_render_us() { return thread_timings().last_render_us; }
std::uint64_t& last_present_us() { return thread_timings().last_present_us; }
std::optional<SteadyClock::time_point>& previous_pass_start() { return thread_timings().previous_pass_start; }

std::uint64_t micros_since(SteadyClock::time_point from, SteadyClock::time_point to) {
  // Without this, a negative duration cast to unsigned would become a huge sample.
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(to - from).count());
}

// --- the GPU clock

std::optional<GpuClock> GpuClock::create(const GpuHandles& handles) {
  if (!handles.device->info().timestamp_query) {
    ui_timings()->gpu_unavailable = NO_TIMESTAMP_QUERY;
    return std::nullopt;
  }
  gpu::Device& d = *handles.device;
  GpuClock c;
  c.gpu_ = handles;
  c.queries_ = d.create_query_set({std::string(CLOCK_LABEL), 2});
  // Sixteen bytes hold two 64-bit timestamps. They are resolved into this buffer and then copied
  // to the one below, which is the one that gets mapped.
  c.resolve_ = d.create_buffer(
      {std::string(CLOCK_LABEL), 16, gpu::buffer_usage::QUERY_RESOLVE | gpu::buffer_usage::COPY_SRC});
  c.readback_ =
      d.create_buffer({std::string(CLOCK_LABEL), 16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST});
  c.texture_ = d.create_texture(
      {std::string(CLOCK_LABEL), {1, 1}, gpu::Format::Rgba8Unorm, gpu::texture_usage::RENDER_ATTACHMENT});
  c.period_ = handles.queue().timestamp_period();
  return c;
}

// Query 0 marks the start and query 1 the end. Only the closing pass resolves, since both values
// exist by then; they land at byte offsets 0 and 8.
void GpuClock::submit_pass(std::uint32_t query, bool resolve) {
  auto encoder = gpu_.device->create_encoder();
  gpu::RenderPassDesc pass;
  pass.color = {texture_, gpu::LoadOp::Clear, gpu::StoreOp::Discard, {0, 0, 0, 0}};
  pass.timestamps = gpu::PassTimestamps{queries_, query, std::nullopt};
  encoder->begin_render_pass(pass)->end();
  if (resolve) {
    encoder->resolve_query_set(queries_, 0, 2, resolve_, 0);
    encoder->copy_buffer_to_buffer(resolve_, 0, readback_, 0, 16);
  }
  gpu_.queue().submit(encoder->finish());
}

void GpuClock::start_pass() {
  // While a measurement is in flight no new start is written, so its query and read-back buffer
  // stay untouched. end_pass has no such check: call it only after a start_pass made while idle.
  if (!idle()) return;
  submit_pass(0, false);
}

void GpuClock::end_pass() {
  submit_pass(1, true);
  *state_ = 1;
  // The callback holds its own share of the state, so it can still write there after the clock is
  // destroyed. State 1 is set before the request so that it can't overwrite the callback's result.
  // A failed mapping returns to idle and yields no sample.
  readback_->map_read([state = state_](bool ok) { *state = ok ? 2 : 0; });
}

void GpuClock::read_back() {
  if (*state_ == 0) return;
  gpu_.device->poll(false);
  // Read again because the poll may have let the mapping callback run. State 1 just means trying
  // again at a later call.
  if (*state_ != 2) return;
  const auto bytes = readback_->mapped();
  if (bytes.size() < 16) {
    readback_->unmap();
    *state_ = 0;
    return;
  }
  auto u64 = [&](std::size_t at) {
    std::uint64_t v = 0;
    // Assembles a little-endian value from the highest byte down: bytes 1, 2 and six zeros give 2
    // * 256 + 1 = 513.
    for (int b = 7; b >= 0; --b) v = (v << 8) | bytes[at + static_cast<std::size_t>(b)];
    return v;
  };
  const std::uint64_t begin = u64(0), end = u64(8);
  // The buffer is unmapped before the state turns idle, since idle allows the next measurement to
  // copy into it.
  readback_->unmap();
  *state_ = 0;
  if (end <= begin) return;
  // The period is taken as nanoseconds per tick: 1,500,000 ticks at a period of 1 give 1500 µs.
  const double us = static_cast<double>(end - begin) * static_cast<double>(period_) / 1000.0;
  std::uint64_t sample = 0;
  // Written as a negation so that NaN lands here too. Casting NaN or a value of 2^64 or more to an
  // integer would be undefined.
  if (!(us > 0)) {
    sample = 0;
  } else if (us >= 18446744073709551616.0) {  // 2^64
    sample = std::numeric_limits<std::uint64_t>::max();
  } else {
    sample = static_cast<std::uint64_t>(us);
  }
  append_timing(ui_timings()->gpu, sample);
}

}  // namespace velk::markupui
