#include "velk/base/channel.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace velk::base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Channel, RecvUntilGivesAValueATimeoutOrTheClose) {
  Channel<int> ch;
  // A past deadline with nothing queued times out at once.
  EXPECT_TRUE(std::holds_alternative<RecvTimedOut>(ch.recv_until(Clock::now() - 1s)));
  // A queued value comes before the deadline is looked at.
  ASSERT_TRUE(ch.send(7));
  auto r = ch.recv_until(Clock::now() - 1s);
  ASSERT_TRUE(std::holds_alternative<int>(r));
  EXPECT_EQ(std::get<int>(r), 7);
  // A value sent meanwhile wakes a waiting receiver before its deadline.
  std::jthread sender([&] {
    std::this_thread::sleep_for(20ms);
    ch.send(8);
  });
  const auto before = Clock::now();
  r = ch.recv_until(before + 10s);
  ASSERT_TRUE(std::holds_alternative<int>(r));
  EXPECT_EQ(std::get<int>(r), 8);
  EXPECT_LT(Clock::now() - before, 5s);
  sender.join();
  // The values queued before the close still come out, then the close does;
  // a send after it fails.
  ch.send(9);
  ch.close();
  EXPECT_FALSE(ch.send(10));
  r = ch.recv_until(Clock::now() + 10s);
  ASSERT_TRUE(std::holds_alternative<int>(r));
  EXPECT_EQ(std::get<int>(r), 9);
  EXPECT_TRUE(std::holds_alternative<RecvClosed>(ch.recv_until(Clock::now() + 10s)));
}

TEST(Channel, ACloseWakesAWaitingReceiver) {
  Channel<int> ch;
  std::jthread closer([&] {
    std::this_thread::sleep_for(20ms);
    ch.close();
  });
  const auto before = Clock::now();
  EXPECT_TRUE(std::holds_alternative<RecvClosed>(ch.recv_until(before + 10s)));
  EXPECT_LT(Clock::now() - before, 5s);
}

}  // namespace
}  // namespace velk::base
