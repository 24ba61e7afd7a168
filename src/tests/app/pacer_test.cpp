#include "app/pacer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velk {
namespace {

const PaceClock::time_point T0 = PaceClock::time_point{} + std::chrono::hours(1);
PaceClock::time_point at(double s) {
  return T0 + std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(s));
}

std::string show(const PaceDecision& d) {
  if (auto* r = std::get_if<PaceRun>(&d)) return "Run " + std::to_string(r->frames_per_step) + "x" + std::to_string(r->steps);
  if (std::holds_alternative<PaceIdle>(d)) return "Idle";
  if (std::holds_alternative<PaceStopped>(d)) return "Stopped";
  return "Wait";
}

// Redraws at `interval` for `count` redraws from `start`; the decisions as text.
std::vector<std::string> redraws(Pacer& p, double start, double interval, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(show(p.step(at(start + i * interval))));
  return out;
}

std::uint32_t total_steps(const std::vector<std::string>& runs, std::string_view what) {
  return static_cast<std::uint32_t>(std::count(runs.begin(), runs.end(), what));
}

TEST(Pacer, PacesSixtyHertzAndWaitsOnEarlyRedraws) {
  Pacer p(T0, 0);
  p.set_display_hz(60.0);
  // Redraws 1 ms after each frame is due run one frame each.
  const auto d = redraws(p, 0.001, 1.0 / 60, 120);
  EXPECT_EQ(total_steps(d, "Run 1x1"), 120u);
  EXPECT_FALSE(p.run_together);
  // A redraw before the next frame is due waits for the rest.
  const double t = 119.0 / 60 + 0.001 + 0.004;
  const PaceDecision w = p.step(at(t));
  ASSERT_TRUE(std::holds_alternative<PaceWaitUntil>(w));
  EXPECT_DOUBLE_EQ(std::get<PaceWaitUntil>(w).seconds, p.next_due - p.time_of(at(t)));
  EXPECT_GT(std::get<PaceWaitUntil>(w).seconds, 0.0);
}

TEST(Pacer, ASlowDisplayRunsTheDueFramesTogether) {
  Pacer p(T0, 0);
  std::vector<std::string> d = redraws(p, 0.0005, 1.0 / 30, 29);
  EXPECT_FALSE(p.run_together);
  // Each redraw has found two frames due, yet the slow count needs 30
  // consecutive slow averages before the mode turns on.
  int redraw = 29;
  while (!p.run_together && redraw < 100) {
    const PaceDecision x = p.step(at(0.0005 + redraw * (1.0 / 30)));
    ++redraw;
    if (p.run_together) {
      EXPECT_EQ(show(x), "Run 1x2") << "the entering redraw already catches up";
    }
  }
  ASSERT_TRUE(p.run_together);
  EXPECT_NEAR(1.0 / p.avg_interval, 30.0, 1.0);
  d = redraws(p, 0.0005 + redraw * (1.0 / 30), 1.0 / 30, 10);
  EXPECT_EQ(total_steps(d, "Run 1x2"), 10u);

  // A redraw 100 ms late runs at most 1 + 3 steps, then the rest is dropped.
  const double late = 0.0005 + (redraw + 9) * (1.0 / 30) + 0.1;
  const PaceDecision x = p.step(at(late));
  ASSERT_TRUE(std::holds_alternative<PaceRun>(x));
  EXPECT_LE(std::get<PaceRun>(x).steps, 4u);
  EXPECT_GT(p.next_due, p.time_of(at(late)) - 1e-9);

  // The display now reports 59.9 Hz: the next measured redraw ends the mode.
  p.set_display_hz(59.9);
  p.step(at(late + 1.0 / 30));
  EXPECT_FALSE(p.run_together);
}

TEST(Pacer, LateFramesAreDroppedAtNormalSpeed) {
  Pacer p(T0, 0);
  redraws(p, 0.001, 1.0 / 60, 10);
  const double t = 9.0 / 60 + 0.001 + 0.1;
  EXPECT_EQ(show(p.step(at(t))), "Run 1x1");
  EXPECT_GE(p.next_due, t) << "the five missed frames are gone";
  EXPECT_EQ(show(p.step(at(t))), "Wait");
}

TEST(Pacer, SpeedPauseTurboAndStopShapeTheDecisions) {
  struct Case {
    const char* name;
    std::uint32_t num, den, turbo;
    double interval;
    int redraws;
    std::vector<std::string> expect_first;
  };
  const Case cases[] = {
      // Slow motion 1:2: one frame every 2/60 s, the redraw between waits.
      {"slow 1:2", 1, 2, 0, 1.0 / 60, 4, {"Run 1x1", "Wait", "Run 1x1", "Wait"}},
      {"3:4", 3, 4, 0, 4.0 / 180, 3, {"Run 1x1", "Run 1x1", "Run 1x1"}},
      {"replay 8:1", 8, 1, 0, 1.0 / 60, 3, {"Run 1x8", "Run 1x8", "Run 1x8"}},
      // Turbo never waits, even for redraws at the same instant.
      {"turbo 5", 1, 1, 5, 0.0, 3, {"Run 5x1", "Run 5x1", "Run 5x1"}},
  };
  for (const Case& c : cases) {
    Pacer p(T0, c.turbo);
    p.set_speed(c.num, c.den, at(1.0));
    EXPECT_EQ(redraws(p, 1.0005, c.interval, c.redraws), c.expect_first) << c.name;
  }

  Pacer p(T0, 0);
  p.request_step();
  EXPECT_EQ(show(p.step(at(0.001))), "Run 1x1") << "a step request while running is ignored";
  p.set_paused(true, at(0.01));
  EXPECT_EQ(redraws(p, 0.02, 1.0 / 60, 3), (std::vector<std::string>{"Idle", "Idle", "Idle"}));
  p.request_step();
  EXPECT_EQ(redraws(p, 0.1, 1.0 / 60, 3), (std::vector<std::string>{"Run 1x1", "Idle", "Idle"}));

  p.set_paused(false, at(0.2));
  p.stop();
  EXPECT_EQ(redraws(p, 0.3, 1.0 / 60, 60), std::vector<std::string>(60, "Stopped"));
  // Shown again ten seconds later: one frame at the present, no burst.
  p.resume(at(10.0));
  EXPECT_EQ(show(p.step(at(10.0))), "Wait");
  EXPECT_EQ(show(p.step(at(10.001))), "Run 1x1");
  EXPECT_EQ(show(p.step(at(10.002))), "Wait");
}

TEST(Pacer, StatisticsAndTheSimulatedDisplay) {
  Pacer p(T0, 0);
  redraws(p, 0.001, 1.0 / 60, 600);
  EXPECT_FALSE(take_pace_stats_line(p, at(9.99)));
  const auto line = take_pace_stats_line(p, at(10.0));
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "pace: 60.00 logic frames/s, 60.00 presents/s over 10.0 s");
  EXPECT_EQ(p.stats_frames, 0u);
  EXPECT_FALSE(take_pace_stats_line(p, at(15.0)));

  EXPECT_NEAR(simulated_display_sleep(0.0, 30), 1.0 / 30, 1e-12);
  EXPECT_NEAR(simulated_display_sleep(0.05, 30), 1.0 / 30 * 2 - 0.05, 1e-12);
  // Exactly on a tick (within the rounding guard): a whole period to the next.
  EXPECT_NEAR(simulated_display_sleep(2.0 / 30, 30), 1.0 / 30, 1e-9);

  p.record_logic_cost(1.0);
  EXPECT_NEAR(p.logic_cost, 0.1 / 30, 1e-12) << "samples are capped at 1/30 s";
  EXPECT_EQ(p.time_of(T0 - std::chrono::seconds(1)), 0.0);
}

}  // namespace
}  // namespace velk
