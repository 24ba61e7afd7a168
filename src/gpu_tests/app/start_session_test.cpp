// The session start as the App runs it, over a real (software) renderer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/cli.hpp"
#include "app/start_session.hpp"
#include "headless_gfx.hpp"
#include "log_capture.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"

namespace velk {
namespace {

using testing::headless_gfx;

struct Harness {
  int assemblies = 0;
  std::vector<std::string> reports;
  render::Gfx* report_renderer = nullptr;

  std::unique_ptr<StartSessionTask> task(std::shared_ptr<testing::MemoryStorage> storage, std::unique_ptr<render::Gfx> gfx) {
    auto settings = build_command_line(Settings::defaults_with_sources(), {"--stage", "1", "--seed", "7"});
    EXPECT_TRUE(settings);
    HostAssembly assemble = [this](const Settings&) {
      ++assemblies;
      SessionHosts hosts;
      hosts.audio_sink = std::make_unique<testing::RecordingAudioSink>();
      hosts.host = std::make_unique<testing::FakeHost>();
      return hosts;
    };
    StartFailureReport report = [this](const std::string& error) {
      reports.push_back(error);
      StartFailed failed{error, headless_gfx()};
      report_renderer = failed.renderer.get();
      return failed;
    };
    return std::make_unique<StartSessionTask>(*settings, std::move(gfx), std::move(storage), nullptr, std::move(assemble),
                                              std::move(report));
  }
};

// Polls until the task answers, as an event loop turn would (the font search
// may take a while); the number of polls it took comes back too.
std::pair<std::optional<UserEvent>, int> run(StartSessionTask& task) {
  for (int i = 1; i <= 20000; ++i) {
    if (auto e = task.poll()) return {std::move(e), i};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {std::nullopt, 0};
}

TEST(StartSessionTask, YieldsThenHandsOverASessionOnTheRenderer) {
  auto gfx = headless_gfx();
  if (!gfx) GTEST_SKIP() << "no EGL device";
  auto storage = std::make_shared<testing::MemoryStorage>();
  storage->files["velk.dat"] = testing::game_data_archive();
  Harness h;
  auto task = h.task(storage, std::move(gfx));
  auto [event, polls] = run(*task);
  ASSERT_TRUE(event);
  EXPECT_GE(polls, 6);  // the preload, the pack mount and the hosts, then three yields before the load
  auto* ready = std::get_if<SessionReady>(&*event);
  ASSERT_TRUE(ready && ready->session);
  EXPECT_EQ(h.assemblies, 1);
  EXPECT_TRUE(h.reports.empty());
  EXPECT_EQ(ready->session->world->options.stage, 0u);
  EXPECT_EQ(ready->session->world->options.seed, 7);
  // The World draws into the renderer it was handed.
  (void)ready->session->gfx();
}

TEST(StartSessionTask, AFailedLoadIsReportedOnceWithItsText) {
  auto gfx = headless_gfx();
  if (!gfx) GTEST_SKIP() << "no EGL device";
  Harness h;
  testing::LogCapture log;
  auto task = h.task(std::make_shared<testing::MemoryStorage>(), std::move(gfx));
  auto [event, polls] = run(*task);
  ASSERT_TRUE(event);
  auto* failed = std::get_if<StartFailed>(&*event);
  ASSERT_TRUE(failed);
  ASSERT_EQ(h.reports.size(), 1u);
  EXPECT_FALSE(failed->message.empty());
  EXPECT_EQ(failed->message, h.reports[0]);
  EXPECT_EQ(failed->renderer.get(), h.report_renderer);  // the report's fresh renderer reaches the App
  // Logging it is the report's job: the task itself logs no error.
  for (const std::string& line : log.lines) EXPECT_NE(line.rfind("error", 0), 0u) << line;
}

}  // namespace
}  // namespace velk
