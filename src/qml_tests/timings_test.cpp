// The thread's UI timing record and its report, and the GPU clock on the
// software device.
#include <gtest/gtest.h>

#include <QtQml/QQmlEngine>

#include <string>
#include <vector>

#include "markupui/compositor.hpp"
#include "markupui/timings.hpp"
#include "qml_fixture.hpp"

namespace velk::markupui {
namespace {

namespace gpu = render::gpu;
using testing::shared_device;

// Takes the list by value so that the caller's case keeps its order, and checks afterwards that
// log_timing_percentiles left its argument sorted in place. gtest allows one stderr capture at a
// time, so this can't run inside another capture.
std::string logged_percentiles(std::vector<std::uint32_t> values) {
  ::testing::internal::CaptureStderr();
  log_timing_percentiles("render", values);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  return log;
}

// Returns the text a report writes to stderr. Tests also call it and drop the result, because a
// report empties the record and so clears what earlier tests left there.
std::string report() {
  ::testing::internal::CaptureStderr();
  UiTimings::report();
  return ::testing::internal::GetCapturedStderr();
}

// Splits at each newline and drops the newline itself. A trailing newline adds no empty last
// entry: "a\nb\n" gives two lines, and an empty log gives none.
std::vector<std::string> lines_of(const std::string& log) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t nl = log.find('\n', at);
    out.push_back(log.substr(at, nl == std::string::npos ? nl : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// The entry logged for percentile p of n sorted samples is the one at index floor((n - 1) * p /
// 100). With n=5, p95 gives floor(3.8) = 3, the fourth value; with n=2, even p99 gives index 0, so
// only max shows the larger sample.
TEST(UiTimings, PercentilesTakeTheEntryAtTheFlooredIndex) {
  std::vector<std::uint32_t> hundred;
  // Built from 300 down to 3, so the expected p50 of 150 (index 49) comes out only if the list is
  // sorted first.
  for (std::uint32_t v = 100; v >= 1; --v) hundred.push_back(v * 3);
  std::vector<std::uint32_t> long_list;
  // 7 and 25 share no factor, so this is a shuffled run of 0 to 24, and once sorted each value
  // equals its index.
  for (std::uint32_t v = 0; v < 25; ++v) long_list.push_back((v * 7) % 25);
  struct Case {
    std::vector<std::uint32_t> values;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{}, "markupui session: render n=0"},
      {{42}, "markupui session: render n=1 p50=42 p95=42 p99=42 max=42 us"},
      {{20, 10}, "markupui session: render n=2 p50=10 p95=10 p99=10 max=20 us"},
      {{5, 1, 4, 2, 3}, "markupui session: render n=5 p50=3 p95=4 p99=4 max=5 us"},
      {hundred, "markupui session: render n=100 p50=150 p95=285 p99=297 max=300 us"},
      {long_list, "markupui session: render n=25 p50=12 p95=22 p99=23 max=24 us"},
  };
  for (const Case& k : cases) {
    const std::string log = logged_percentiles(k.values);
    // The newline is part of the match, so the empty list's line must end right after n=0, with no
    // percentiles.
    EXPECT_NE(log.find("velk::markupui::host: " + k.line + "\n"), std::string::npos) << log;
  }
}

TEST(UiTimings, SamplesSaturateAtU32AndAListStopsAtItsCap) {
  std::vector<std::uint32_t> list;
  // Five thousand million is above the 32-bit maximum of 4294967295 and is clamped to it, while
  // the maximum itself passes unchanged.
  append_timing(list, 5'000'000'000ull);
  append_timing(list, 4'294'967'295ull);
  append_timing(list, 7);
  EXPECT_EQ(list, (std::vector<std::uint32_t>{4'294'967'295u, 4'294'967'295u, 7}));
  // One entry below the cap: the first append fills the list and the second is dropped, so the
  // last entry stays 2.
  list.assign(TIMING_LIST_CAP - 1, 1);
  append_timing(list, 2);
  append_timing(list, 3);
  EXPECT_EQ(list.size(), TIMING_LIST_CAP);
  EXPECT_EQ(list.back(), 2u);
}

TEST(UiTimings, AReportWithoutAPassLogsNothingButEmptiesTheRecord) {
  report();
  {
    auto t = ui_timings();
    t->render = {1, 2};
    t->present = {3};
    t->gpu = {4};
    t->gpu_unavailable = NO_TIMESTAMP_QUERY;
  }
  // The pass list is the one left empty here, and samples in the other lists don't make up for it.
  EXPECT_EQ(report(), "");
  auto t = ui_timings();
  EXPECT_TRUE(t->render.empty() && t->present.empty() && t->gpu.empty());
  EXPECT_FALSE(t->gpu_unavailable);
}

TEST(UiTimings, AReportLogsThePhasesInOrderThenTheGpu) {
  report();
  {
    auto t = ui_timings();
    t->pass = {30, 10, 20};
    t->render = {5};
    t->gpu = {9};
  }
  // One pass sample is enough to log all the phases, so present and frame appear with n=0 instead
  // of being left out.
  const auto lines = lines_of(report());
  ASSERT_EQ(lines.size(), 5u);
  const char* names[] = {"render n=1", "pass n=3", "present n=0", "frame n=0", "gpu n=1"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NE(lines[i].find(names[i]), std::string::npos) << lines[i];
  EXPECT_NE(lines[1].find("p50=20"), std::string::npos);
  EXPECT_EQ(report(), "") << "the report emptied the record";
}

// A window whose renderer is on the device (the compositor's), with its
// scene and the engine that made it.
struct Scene {
  // Declared before window, so it is destroyed after this struct has dropped its window reference;
  // the scene in that window was made by this engine.
  std::unique_ptr<QQmlEngine> engine;
  std::shared_ptr<MarkupWindow> window;
};
// Sets the window to 16 by 16 at scale 1 to match the target that composite() draws into.
Scene scene_on(const std::shared_ptr<gpu::Device>& device) {
  EXPECT_TRUE(MarkupHost::init_platform(GpuHandles{device}));
  Scene s{std::make_unique<QQmlEngine>(), nullptr};
  auto w = MarkupHost::create_renderer();
  EXPECT_TRUE(w);
  MarkupHost::take_window();
  s.window = *w;
  s.window->size = {16, 16};
  s.window->scale_factor = 1;
  testing::load_scene(*s.engine, *s.window, "import QtQuick\nRectangle { width: 10; height: 10; color: \"red\" }\n");
  return s;
}

// Each call records into a new target and encoder and submits at once, so a later poll of the
// device has finished work to wait for.
void composite(MarkupCompositor& c, gpu::Device& device) {
  auto target = testing::rgba_target(device, 16, 16);
  auto enc = device.create_encoder();
  c.composite({target, 16, 16, gpu::Format::Rgba8Unorm}, *enc);
  device.queue().submit(enc->finish());
}

// Follows the clock through one cycle: state 0 is idle, 1 waits for the mapping, and 2 holds a
// result that the next composite collects.
TEST(GpuClock, AMeasuredRenderAddsAGpuSampleOnTheSoftwareDevice) {
  auto device = shared_device();
  ASSERT_TRUE(device->info().timestamp_query) << "llvmpipe offers GL_EXT_disjoint_timer_query";
  report();
  Scene scene = scene_on(device);
  MarkupCompositor c(scene.window, GpuHandles{device});
  ASSERT_TRUE(c.gpu_clock());
  composite(c, *device);
  EXPECT_EQ(c.gpu_clock()->state(), 1) << "measured and waiting for its read-back";
  device->poll(true);
  EXPECT_EQ(c.gpu_clock()->state(), 2);
  // Collects the finished measurement even though nothing is redrawn, which is why one render
  // sample and one gpu sample are expected.
  composite(c, *device);
  EXPECT_EQ(c.gpu_clock()->state(), 0);
  auto t = ui_timings();
  EXPECT_EQ(t->gpu.size(), 1u);
  EXPECT_EQ(t->render.size(), 1u) << "the second composite did not render";
  EXPECT_FALSE(t->gpu_unavailable);
}

TEST(GpuClock, AFailedOrRefusedMappingLeavesTheClockIdleWithoutASample) {
  // This test destroys its device, so it makes one of its own instead of using the shared one.
  auto device = testing::new_device();
  ASSERT_TRUE(device && device->info().timestamp_query);
  report();
  Scene scene = scene_on(device);
  auto& window = scene.window;
  {
    MarkupCompositor c(window, GpuHandles{device});
    // Refused: the read-back buffer is still mapped when the clock asks.
    const auto& buffer = c.gpu_clock()->readback_buffer();
    bool mapped = false;
    buffer->map_read([&](bool ok) { mapped = ok; });
    // Waits for the callback, which writes to a local variable and so has to run before this scope
    // ends.
    device->poll(true);
    ASSERT_TRUE(mapped);
    composite(c, *device);
    EXPECT_EQ(c.gpu_clock()->state(), 0);
    buffer->unmap();
    // Failed: the device is lost before the mapping completes.
    window->request_redraw();
    // The redraw request matters: a composite with nothing new to draw doesn't render, and the
    // clock would stay at 0.
    composite(c, *device);
    EXPECT_EQ(c.gpu_clock()->state(), 1);
    device->destroy();
    // Delivers the outcome of the pending mapping; the clock must go back to idle instead of
    // waiting on a lost device.
    device->poll(false);
    EXPECT_EQ(c.gpu_clock()->state(), 0);
  }
  EXPECT_TRUE(ui_timings()->gpu.empty());
}

TEST(GpuClock, WithoutTimestampQueriesTheReportEndsWithTheReason) {
  auto device = testing::new_device(gpu::DeviceOptions{.timestamp_query = false});
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->info().timestamp_query);
  report();
  Scene scene = scene_on(device);
  MarkupCompositor c(scene.window, GpuHandles{device});
  EXPECT_FALSE(c.gpu_clock());
  composite(c, *device);
  // Set by hand, since a report without a pass sample logs nothing and the reason would not be
  // seen.
  ui_timings()->pass = {100};
  const auto lines = lines_of(report());
  ASSERT_EQ(lines.size(), 5u);
  // The space after n=1 keeps a count such as 10 from matching.
  EXPECT_NE(lines[0].find("markupui session: render n=1 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[4].find("markupui session: gpu unavailable (the adapter has no TIMESTAMP_QUERY)"),
            std::string::npos)
      << lines[4];
}

}  // namespace
}  // namespace velk::markupui
