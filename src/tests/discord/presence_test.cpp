/*
 * Tests the Discord presence at three levels: the search for the client's socket, a single
 * connection with its frames, and the worker thread that publishes updates. A fake client listens
 * on a socket in a temporary folder and records frames, connections and hang-ups with their times.
 * The environment is passed in as a lookup function, so the real one is not consulted. Timing
 * checks use short intervals with some slack, and tests wait for frames or hang-ups before reading
 * what the client recorded.
 */
#include "discord/presence.hpp"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <unistd.h>

#include "discord/ipc_frame.hpp"
#include "log_capture.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/fake_discord_client.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Behaviour = testing::FakeDiscordClient::Behaviour;
using testing::DiscordFrame;

// The lookup owns its copy of the variables, so it can be kept and called after the caller's map
// is gone.
EnvLookup environment_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Options whose search can find sockets only below `dir`, since no other variable is set. The
// short timeouts keep the tests with a silent client quick.
PresenceOptions options_in(const fs::path& dir, std::chrono::milliseconds interval = 200ms) {
  PresenceOptions o;
  o.interval = interval;
  o.io_timeout = 150ms;
  o.application_id = "1234";
  o.environment = environment_of({{"XDG_RUNTIME_DIR", dir.string()}});
  return o;
}

// Makes an empty plain file, not a socket: enough for the search, which goes by path, while
// connecting to it fails.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p).put('x');
}

// The start time is the first member of PresenceUpdate but the last argument here, so that most
// calls can leave it out.
PresenceUpdate update(std::string details, std::optional<std::string> state = std::nullopt,
                      std::optional<std::int64_t> start = std::nullopt) {
  return PresenceUpdate{start, std::move(details), std::move(state)};
}

nlohmann::json json_of(const DiscordFrame& f) { return nlohmann::json::parse(f.payload); }

// The activity's details of a set-activity frame, "null" for a clear.
std::string details_of(const DiscordFrame& f) {
  // An absent `activity` throws here; a clear must therefore carry the key with an explicit null.
  const auto j = json_of(f);
  const auto& a = j.at("args").at("activity");
  return a.is_null() ? "null" : a.at("details").get<std::string>();
}

// Processor time used by the thread so far, as opposed to time passed; it hardly grows while the
// thread sleeps. Zero if the thread's clock cannot be had.
std::chrono::nanoseconds thread_cpu_time(std::jthread& t) {
  clockid_t id;
  if (::pthread_getcpuclockid(t.native_handle(), &id) != 0) return {};
  timespec ts{};
  ::clock_gettime(id, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// ---------------------------------------------------------------- the socket search

struct SearchCase {
  const char* what;
  std::map<std::string, std::string> environment;  // "{r}" stands for the test's folder
  std::vector<std::string> files;                   // below the test's folder
  const char* found;                                // below the test's folder; null: none
};

TEST(DiscordSocketSearch, FindsTheFirstPathInVariableNumberAndSubFolderOrder) {
  const SearchCase cases[] = {
      {"XDG_RUNTIME_DIR comes before TMPDIR",
       {{"XDG_RUNTIME_DIR", "{r}/x"}, {"TMPDIR", "{r}/t"}},
       {"x/discord-ipc-3", "t/discord-ipc-0"},
       "x/discord-ipc-3"},
      {"a folder without a socket passes on to the next variable",
       {{"XDG_RUNTIME_DIR", "{r}/x"}, {"TMPDIR", "{r}/t"}},
       {"x/other", "t/discord-ipc-0"},
       "t/discord-ipc-0"},
      {"a missing folder and an unset variable are skipped",
       {{"TMPDIR", "{r}/missing"}, {"TEMP", "{r}/e"}},
       {"e/discord-ipc-9"},
       "e/discord-ipc-9"},
      {"TMP before TEMP", {{"TMP", "{r}/m"}, {"TEMP", "{r}/e"}}, {"m/discord-ipc-5", "e/discord-ipc-0"}, "m/discord-ipc-5"},
      {"a value that is not UTF-8 is skipped",
       {{"XDG_RUNTIME_DIR", "{r}/x\xff"}, {"TMPDIR", "{r}/t"}},
       {"x\xff/discord-ipc-0", "t/discord-ipc-1"},
       "t/discord-ipc-1"},
      {"under snap the runtime folder is cut to its parent",
       {{"SNAP", "/snap/velk/1"}, {"XDG_RUNTIME_DIR", "{r}/run/snap.velk"}},
       {"run/discord-ipc-0", "run/snap.velk/discord-ipc-0"},
       "run/discord-ipc-0"},
      {"without snap it is used as it is",
       {{"XDG_RUNTIME_DIR", "{r}/run/snap.velk"}},
       {"run/discord-ipc-0", "run/snap.velk/discord-ipc-0"},
       "run/snap.velk/discord-ipc-0"},
      {"a SNAP that is not UTF-8 does not count",
       {{"SNAP", "\xfe"}, {"XDG_RUNTIME_DIR", "{r}/run/snap.velk"}},
       {"run/discord-ipc-0", "run/snap.velk/discord-ipc-0"},
       "run/snap.velk/discord-ipc-0"},
      {"under snap a value without a slash leaves nothing to search",
       {{"SNAP", "/snap/velk/1"}, {"XDG_RUNTIME_DIR", "relative"}, {"TMPDIR", "{r}/t"}},
       {"t/discord-ipc-0"},
       "t/discord-ipc-0"},
      {"the sub-folders in their order",
       {{"XDG_RUNTIME_DIR", "{r}/x"}},
       {"x/snap.discord/discord-ipc-0", "x/.flatpak/com.discordapp.Discord/xdg-run/discord-ipc-0",
        "x/app/dev.vencord.Vesktop/discord-ipc-0", "x/snap.discord-canary/discord-ipc-0"},
       "x/app/dev.vencord.Vesktop/discord-ipc-0"},
      {"the flatpak folders before the snap ones",
       {{"XDG_RUNTIME_DIR", "{r}/x"}},
       {"x/snap.discord-canary/discord-ipc-0", "x/.flatpak/dev.vencord.Vesktop/xdg-run/discord-ipc-0"},
       "x/.flatpak/dev.vencord.Vesktop/xdg-run/discord-ipc-0"},
      {"a lower number in a sub-folder before a higher one in the folder",
       {{"XDG_RUNTIME_DIR", "{r}/x"}},
       {"x/discord-ipc-1", "x/snap.discord/discord-ipc-0"},
       "x/snap.discord/discord-ipc-0"},
      {"nothing but discord-ipc-10", {{"XDG_RUNTIME_DIR", "{r}/x"}}, {"x/discord-ipc-10"}, nullptr},
      {"nothing at all", {}, {}, nullptr},
  };
  // Each case gets its own folder, so files of one cannot be found by another.
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir root{"dc"};
    const std::string r = root.path().string();
    std::map<std::string, std::string> env;
    // The pair is copied, so filling in the folder leaves the table of cases unchanged; the 3 is
    // the length of "{r}".
    for (auto [k, v] : c.environment) {
      if (auto at = v.find("{r}"); at != std::string::npos) v.replace(at, 3, r);
      env[k] = v;
    }
    for (const std::string& f : c.files) touch(root.path() / f);
    const auto found = find_discord_socket(environment_of(env));
    // A null `found` expects no result at all; otherwise the exact path counts, because several
    // files may exist and the order decides.
    if (!c.found) {
      EXPECT_FALSE(found.has_value()) << found->string();
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, root.path() / c.found);
    }
  }
}

// ---------------------------------------------------------------- the connection

TEST(DiscordIpc, FramesAreLittleEndianOpcodeAndLengthThenCompactJson) {
  // The length 10 is spelled out because the text contains zero bytes: four for the opcode 2, four
  // for the length 2, then the two bytes of "{}".
  EXPECT_EQ(ipc_frame(IPC_CLOSE, "{}"), std::string("\x02\0\0\0\x02\0\0\0{}", 10));
  EXPECT_EQ(handshake_payload("1234"), R"({"client_id":"1234","v":1})");
  // xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx in lower-case hex, V one of 8, 9, a, b.
  const auto is_v4 = [](const std::string& u) {
    // Character 14 is the version digit and character 19 the variant; the loop then checks the
    // dashes and the hex digits.
    if (u.size() != 36 || u[14] != '4' || std::string_view("89ab").find(u[19]) == std::string_view::npos) return false;
    for (std::size_t i = 0; i < u.size(); ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      // Fails both for a dash in the wrong place and for another character where a dash belongs.
      if (dash != (u[i] == '-')) return false;
      if (!dash && std::string_view("0123456789abcdef").find(u[i]) == std::string_view::npos) return false;
    }
    return true;
  };
  const std::string a = random_uuid_v4();
  EXPECT_TRUE(is_v4(a)) << a;
  EXPECT_NE(a, random_uuid_v4());
}

TEST(DiscordIpc, HandshakesPublishesAndClosesOnAnAnsweringClient) {
  testing::TempDir dir{"dc"};
  testing::FakeDiscordClient client(dir.path() / "discord-ipc-0");
  // The connection is put into this slot by a successful connect; after a failed one the slot is
  // empty.
  std::optional<IpcConnection> slot;
  IpcAttempts attempts;
  ASSERT_TRUE(discord_ipc_connect(slot, options_in(dir.path()), attempts));
  ASSERT_TRUE(slot && slot->connected());
  EXPECT_TRUE(slot->send_activity(update("Watching a replay", "Arlen · Hard · Stage 2", 1700000000)));
  EXPECT_TRUE(slot->send_activity(update("In the menu")));
  // Sends two frames, an activity of null and then the close, before it hangs up.
  slot->clear_and_close();
  EXPECT_FALSE(slot->connected());
  // Sending after the close reports false and adds no frame, which the count of five below
  // confirms: handshake, two activities, clear, close.
  EXPECT_FALSE(slot->send_activity(update("In the menu")));
  // Once the client has seen the hang-up, all frames sent before it have been recorded and can be
  // counted.
  ASSERT_TRUE(client.wait_for_hangups(1));
  const auto frames = client.frames();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0].opcode, IPC_HANDSHAKE);
  EXPECT_EQ(frames[0].payload, R"({"client_id":"1234","v":1})");
  const auto full = json_of(frames[1]);
  EXPECT_EQ(frames[1].opcode, IPC_FRAME);
  EXPECT_EQ(full.at("cmd"), "SET_ACTIVITY");
  EXPECT_EQ(full.at("args").at("pid"), ::getpid());
  EXPECT_EQ(full.at("args").at("activity"),
            nlohmann::json::parse(
                R"({"details":"Watching a replay","state":"Arlen · Hard · Stage 2","timestamps":{"start":1700000000}})"));
  const auto bare = json_of(frames[2]);
  // Without a state and a start time those keys are left out altogether, not sent as null.
  EXPECT_EQ(bare.at("args").at("activity"), nlohmann::json::parse(R"({"details":"In the menu"})"));
  // Each command carries a nonce of its own.
  EXPECT_NE(full.at("nonce"), bare.at("nonce"));
  const auto clear = json_of(frames[3]);
  EXPECT_EQ(clear.at("cmd"), "SET_ACTIVITY");
  EXPECT_TRUE(clear.at("args").at("activity").is_null());
  EXPECT_EQ(frames[4].opcode, IPC_CLOSE);
  EXPECT_EQ(frames[4].payload, "{}");
}

TEST(DiscordIpc, BrokenOrForeignPeersAreNotReachable) {
  struct Case {
    const char* what;
    Behaviour behaviour;
    bool stranger;
    // Whether the client is expected to have received the handshake before the connection was
    // given up.
    bool handshake_sent;
  };
  const Case cases[] = {
      {"a client that never answers", Behaviour::Silent, false, true},
      {"a reply that is not UTF-8", Behaviour::InvalidUtf8, false, true},
      {"a reply announcing 4 GiB", Behaviour::HugeLength, false, true},
      {"a listener running as another user", Behaviour::Answer, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir{"dc"};
    testing::FakeDiscordClient client(dir.path() / "discord-ipc-0", c.behaviour);
    PresenceOptions o = options_in(dir.path());
    // The listener is this very process, so asking for the next user number makes it a stranger.
    // The check comes before the first write: no frame arrives.
    if (c.stranger) o.peer_user = static_cast<std::uint32_t>(::geteuid()) + 1;
    std::optional<IpcConnection> slot;
    IpcAttempts attempts;
    const auto before = Clock::now();
    EXPECT_FALSE(discord_ipc_connect(slot, o, attempts));
    // The receive timeout bounds the wait for a silent client.
    EXPECT_LT(Clock::now() - before, 2s);
    // A connection that failed halfway must not stay in the slot, where it could be taken for a
    // usable one.
    EXPECT_FALSE(slot.has_value());
    ASSERT_TRUE(client.wait_for_hangups(1));
    const auto frames = client.frames();
    // One connection for one call: a bad peer is not tried again on the spot.
    EXPECT_EQ(client.connections().size(), 1u);
    ASSERT_EQ(frames.size(), c.handshake_sent ? 1u : 0u);
    if (c.handshake_sent) {
      EXPECT_EQ(frames[0].opcode, IPC_HANDSHAKE);
    }
  }
}

TEST(DiscordIpc, APathWithoutListenerFailsWithoutTryingLaterOnes) {
  testing::TempDir dir{"dc"};
  // The plain file has the lower number, so the search stops at it and the connect fails, although
  // a working client listens at number 1.
  touch(dir.path() / "discord-ipc-0");
  testing::FakeDiscordClient client(dir.path() / "discord-ipc-1");
  std::optional<IpcConnection> slot;
  IpcAttempts attempts;
  EXPECT_FALSE(discord_ipc_connect(slot, options_in(dir.path()), attempts));
  // Gives a wrongly opened second connection time to show up before the list is checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(client.connections().empty());
}

TEST(DiscordIpc, OnlyTheFirstMissOfAnAbsenceWarns) {
  testing::TempDir dir{"dc"};
  const PresenceOptions o = options_in(dir.path());
  std::optional<IpcConnection> slot;
  // Carried from call to call: it is what remembers that the current absence was already reported.
  // A new one for each call would warn each time.
  IpcAttempts attempts;
  testing::LogCapture log;
  EXPECT_FALSE(discord_ipc_connect(slot, o, attempts));
  EXPECT_FALSE(discord_ipc_connect(slot, o, attempts));
  EXPECT_EQ(log.lines.size(), 1u);
  {
    testing::FakeDiscordClient client(dir.path() / "discord-ipc-0");
    // The success ends the absence. The client goes away with the block, so the next miss counts
    // as a new one.
    EXPECT_TRUE(discord_ipc_connect(slot, o, attempts));
  }
  // A new absence after a connection warns again.
  EXPECT_FALSE(discord_ipc_connect(slot, o, attempts));
  EXPECT_FALSE(discord_ipc_connect(slot, o, attempts));
  // Four misses in two absences give two lines.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "warn velk::discord: discord: no socket found (is the Discord app running?)");
  EXPECT_EQ(log.lines[1], log.lines[0]);
}

// ---------------------------------------------------------------- the worker

TEST(DiscordPresence, OffStartsNothing) {
  // With the setting off there is neither a sender nor a thread, so callers have to expect a null
  // sender.
  PresenceState off = start_discord_presence(false);
  EXPECT_EQ(off.sender, nullptr);
  EXPECT_FALSE(off.worker.joinable());
}

TEST(DiscordPresence, ConnectsInTheFirstPassAndTheSessionEndClearsAndCloses) {
  testing::TempDir dir{"dc"};
  testing::FakeDiscordClient client(dir.path() / "discord-ipc-0");
  {
    // With an interval of 15 s, the handshake and the first activity can only arrive this soon if
    // the worker does not wait before its first attempt.
    PresenceState state = start_discord_presence(true, options_in(dir.path(), 15s));
    ASSERT_NE(state.sender, nullptr);
    ASSERT_TRUE(state.sender->send(update("In the menu")));
    ASSERT_TRUE(client.wait_for_frames(2));
  }
  // The drop joined the worker: its last frames are in.
  ASSERT_TRUE(client.wait_for_hangups(1));
  const auto frames = client.frames();
  // Handshake, activity, clear and close, in that order.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].opcode, IPC_HANDSHAKE);
  EXPECT_EQ(details_of(frames[1]), "In the menu");
  EXPECT_EQ(details_of(frames[2]), "null");
  EXPECT_EQ(frames[3].opcode, IPC_CLOSE);
}

TEST(DiscordPresence, WithoutAClientRetriesOneIntervalApartAndPublishesTheNewestOnConnecting) {
  testing::TempDir dir{"dc"};
  std::mutex mutex;
  std::vector<Clock::time_point> attempts;
  PresenceOptions o = options_in(dir.path());
  // Wraps the lookup to note when each search begins. It keeps a copy of the old lookup, as
  // calling `o.environment` itself would call this function again. The worker runs it on its own
  // thread, hence the mutex.
  o.environment = [&, inner = o.environment](std::string_view name) {
    // Every attempt's search starts with SNAP.
    if (name == "SNAP") {
      std::lock_guard lock(mutex);
      attempts.push_back(Clock::now());
    }
    return inner(name);
  };
  testing::LogCapture log;
  {
    const Clock::time_point started = Clock::now();
    PresenceState state = start_discord_presence(true, o);
    ASSERT_TRUE(state.sender->send(update("In the menu")));
    // 3.5 intervals of 200 ms are 700 ms, enough for attempts at about 0, 200, 400 and 600 ms.
    std::this_thread::sleep_for(o.interval * 7 / 2);
    {
      std::lock_guard lock(mutex);
      ASSERT_GE(attempts.size(), 3u);
      // One attempt at the start and one an interval after each: four in the
      // 3.5 intervals slept, or more where a busy machine overslept.
      const auto waited = Clock::now() - started;
      // After 700 ms the division gives 3, so four attempts are allowed; the bound grows with the
      // time really passed.
      EXPECT_LE(attempts.size(), static_cast<std::size_t>(waited / o.interval) + 1) << (waited / 1ms) << " ms";
      // An attempt is seen here when its search starts, a moment after the
      // worker took the time it waits from; on a busy machine that moment
      // moves by milliseconds (a gap of 194 ms in 200 was seen). A worker
      // that did not wait between attempts shows gaps near zero.
      for (std::size_t i = 1; i < attempts.size(); ++i) {
        EXPECT_GE(attempts[i] - attempts[i - 1], o.interval * 9 / 10) << "attempt " << i;
      }
    }
    // It slept between the attempts: a worker that spun would have used about
    // all of the 700 ms; a quarter leaves room for a slow sanitizer build on a
    // busy machine, where four attempts took 60 ms.
    EXPECT_LT(thread_cpu_time(state.worker), o.interval * 7 / 8);
    // Both updates are sent while there is no client. The later one takes the place of the
    // earlier, so only the ending may be published.
    ASSERT_TRUE(state.sender->send(update("In the music room")));
    ASSERT_TRUE(state.sender->send(update("Watching the ending")));
    testing::FakeDiscordClient client(dir.path() / "discord-ipc-0");
    ASSERT_TRUE(client.wait_for_frames(2, 3s));
    const auto frames = client.frames();
    EXPECT_EQ(details_of(frames[1]), "Watching the ending");
    // The activity follows the handshake within 100 ms: connecting does not start another wait
    // before publishing.
    EXPECT_LT(frames[1].at - frames[0].at, o.interval / 2);
    // The client was declared after `state` and would be destroyed before it. Ending the worker
    // here lets its clear and close still reach the client, which makes four frames.
    state = PresenceState{};
    ASSERT_TRUE(client.wait_for_hangups(1));
    EXPECT_EQ(client.frames().size(), 4u);
  }
  // One warning for the whole absence.
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(DiscordPresence, QuickUpdatesGiveOneFrameAtOnceAndTheNewestAfterTheInterval) {
  testing::TempDir dir{"dc"};
  testing::FakeDiscordClient client(dir.path() / "discord-ipc-0");
  // 300 ms between frames leaves room to send a burst of updates well within one interval.
  const PresenceOptions o = options_in(dir.path(), 300ms);
  PresenceState state = start_discord_presence(true, o);
  ASSERT_TRUE(state.sender->send(update("In the menu")));
  ASSERT_TRUE(client.wait_for_frames(2));
  // Lets the interval since the first activity run out, so that "update 1" is free to go at once.
  std::this_thread::sleep_for(o.interval + 50ms);
  const auto sent_at = Clock::now();
  ASSERT_TRUE(state.sender->send(update("update 1")));
  ASSERT_TRUE(client.wait_for_frames(3));
  // Nine updates inside one interval: each replaces the one before, so updates 2 to 9 are never
  // sent and "update 10" goes out when the interval ends.
  for (int i = 2; i <= 10; ++i) ASSERT_TRUE(state.sender->send(update("update " + std::to_string(i))));
  ASSERT_TRUE(client.wait_for_frames(4, 3s));
  auto frames = client.frames();
  EXPECT_EQ(details_of(frames[2]), "update 1");
  EXPECT_LT(frames[2].at - sent_at, o.interval / 2);
  EXPECT_EQ(details_of(frames[3]), "update 10");
  // Measured where the frames arrive, so give the stand-in's own delay a little room.
  EXPECT_GE(frames[3].at - frames[2].at, o.interval * 9 / 10);
  // What is shown already is never sent again.
  ASSERT_TRUE(state.sender->send(update("update 10")));
  // One and a half intervals, 450 ms, is long enough for a repeated frame to have been sent if
  // there were one.
  std::this_thread::sleep_for(o.interval * 3 / 2);
  EXPECT_EQ(client.frames().size(), 4u);
}

TEST(DiscordPresence, AFailedWriteReconnectsOneIntervalLaterAndPublishesTheNewest) {
  testing::TempDir dir{"dc"};
  // This client accepts the handshake and then hangs up, so the worker believes it is connected
  // until its next write fails.
  testing::FakeDiscordClient client(dir.path() / "discord-ipc-0", Behaviour::CloseAfterHandshake);
  const PresenceOptions o = options_in(dir.path());
  ::testing::internal::CaptureStderr();
  Clock::time_point failed_at;
  {
    // With nothing to show, the first attempt comes after one interval.
    PresenceState state = start_discord_presence(true, o);
    ASSERT_TRUE(client.wait_for_hangups(1, 3s));
    // Set before the first update is sent, so the reconnect caused by that update already meets a
    // client that answers.
    client.set_behaviour(Behaviour::Answer);
    failed_at = Clock::now();
    // Writing this update uncovers the lost connection. The next one arrives 50 ms later, during
    // the wait for the reconnect, and takes its place.
    ASSERT_TRUE(state.sender->send(update("In the menu")));
    std::this_thread::sleep_for(o.interval / 4);
    ASSERT_TRUE(state.sender->send(update("In the music room")));
    ASSERT_TRUE(client.wait_for_frames(3, 3s));
  }
  // Read after the block has ended and the worker is joined, so the thread can no longer write to
  // the captured stream.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("velk::discord: discord: connection lost"), std::string::npos) << err;
  const auto connections = client.connections();
  ASSERT_EQ(connections.size(), 2u);
  // At least 198 ms: the reconnect has to wait out the interval even though a new update is ready.
  EXPECT_GE(connections[1] - failed_at, o.interval - 2ms);
  const auto frames = client.frames();
  // At least three, because the clear and the close sent at the end of the block may be recorded
  // by now as well.
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0].opcode, IPC_HANDSHAKE);
  EXPECT_EQ(frames[1].opcode, IPC_HANDSHAKE);
  // "In the menu" was lost with the first connection and is not sent again, since a newer update
  // exists.
  EXPECT_EQ(details_of(frames[2]), "In the music room");
}

TEST(DiscordPresence, TheSessionEndWhileNotConnectedSendsNothingAndWaitsForNoInterval) {
  testing::TempDir dir{"dc"};
  testing::FakeDiscordClient client(dir.path() / "discord-ipc-0", Behaviour::Silent);
  Clock::duration took{};
  {
    PresenceState state = start_discord_presence(true, options_in(dir.path(), 15s));
    ASSERT_TRUE(state.sender->send(update("In the menu")));
    // The hang-up shows that the attempt timed out on the silent client. From here the worker has
    // an update to show but no connection, with up to 15 s to its next attempt.
    ASSERT_TRUE(client.wait_for_hangups(1));
    const auto before = Clock::now();
    // Replacing the state ends the worker and joins it, so the time measured covers its whole
    // shutdown.
    state = PresenceState{};
    took = Clock::now() - before;
  }
  // Far below the 15 s interval: the end of the session must wake the worker from its wait.
  EXPECT_LT(took, 1s);
  // The handshake alone: with no connection made, there is nothing to clear or close.
  ASSERT_EQ(client.frames().size(), 1u);
  EXPECT_EQ(client.frames()[0].opcode, IPC_HANDSHAKE);
}

}  // namespace
}  // namespace velk
