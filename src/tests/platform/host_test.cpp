/*
 * Tests the host that gives the game its clock, input words and files, with a scripted pad, a
 * settable time point and temporary folders in place of real devices. The Host fixture builds a
 * fresh NativeHost per test. Tests then change its public members, such as keys, injected,
 * saving_off or save_root, and read the effect back through poll_input, the file calls or
 * game_clock_ms. Captured log lines and popped notices tell a quiet refusal from a warning, and a
 * warning from one that also raises a notice.
 */
#include "platform/host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "platform/crashlog.hpp"
#include "platform/root.hpp"
#include "settings/settings.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using namespace input_bits;
using std::chrono::milliseconds;
using testing::bytes_of;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Shared by the clock tests and never reset, so each sets its clock's start from it instead of
// assuming a value.
std::chrono::steady_clock::time_point fake_now{};
std::chrono::steady_clock::time_point read_fake_now() { return fake_now; }

// An unknown name fails the test but does not stop it: the caller goes on with code 0.
KeyCode code_of(std::string_view name) {
  for (const KeyName& k : KEY_NAMES)
    if (k.name == name) return k.code;
  ADD_FAILURE() << name;
  return 0;
}

class ScriptedPad final : public GamepadPoller {
 public:
  // Keeps the pointer, not a copy, so a test that writes to the state changes what the next poll
  // returns. The state must outlive the poller.
  explicit ScriptedPad(PadState* state) : state_(state) {}
  PadState poll_gamepads() override { return *state_; }

 private:
  PadState* state_;
};

TEST(GameClock, FrameClockCountsSixtyFramesAsOneSecondAndSwitchesWithoutAJump) {
  GameClock c;
  c.start = fake_now;
  const auto t0 = fake_now;
  EXPECT_EQ(c.read(t0 + milliseconds(1500)), 1500);
  c.set_frame_mode(true, t0 + milliseconds(1500));
  EXPECT_EQ(c.read(t0 + milliseconds(9999)), 1500) << "frame mode ignores real time";
  c.count_frame();
  // One frame adds 1000 / 60 ms cut to 16, so 1500 becomes 1516. The cut is made on the total, not
  // per frame: sixty frames give 1000 ms, where sixty steps of 16 would give only 960.
  EXPECT_EQ(c.read(t0), 1516);
  for (int i = 1; i < 60; ++i) c.count_frame();
  EXPECT_EQ(c.read(t0), 2500);
  // Leaving frame mode 200 ms of real time later carries on from 2500.
  c.set_frame_mode(false, t0 + milliseconds(1700));
  EXPECT_EQ(c.read(t0 + milliseconds(1700)), 2500);
  // The switch back re-bases the clock on real time: 1700 ms reads 2500, so 100 ms later it reads
  // 2600.
  EXPECT_EQ(c.read(t0 + milliseconds(1800)), 2600);

  // Readings are held at 0 from below. At t0 + 3000 the clock has run 2000 ms, and 2000 - 5000 is
  // negative; at t0 + 7000 it has run 6000 ms, which leaves 1000.
  GameClock neg;
  neg.start = t0 + milliseconds(1000);
  neg.real_offset = -5000;
  EXPECT_EQ(neg.read(t0), 0) << "a clock read before the start";
  EXPECT_EQ(neg.read(t0 + milliseconds(3000)), 0);
  EXPECT_EQ(neg.read(t0 + milliseconds(7000)), 1000);
}

TEST(WallClock, WrapsTheEpochMillisecondsModulo32Bits) {
  using namespace std::chrono;
  // The 123,999,999 ns are cut to 123 ms, not rounded to 124. The sum 1,700,000,000,123 modulo
  // 2^32 is 3,487,918,203. A time before the epoch gives 0 and does not wrap.
  const system_clock::time_point t{seconds(1'700'000'000) + nanoseconds(123'999'999)};
  EXPECT_EQ(wall_clock_ms_at(t), static_cast<std::uint32_t>((1'700'000'000'000ull + 123) % (1ull << 32)));
  EXPECT_EQ(wall_clock_ms_at(system_clock::time_point{} - seconds(5)), 0u);
}

TEST(SessionKeyMap, OrsSharedKeysAndAddsFixedKeysOnlyWhenUnbound) {
  KeyMap keys = default_key_map();
  // KeyZ is already a shot key by default, so it now belongs to two actions and must send both
  // bits.
  keys.enter.push_back(code_of("KeyZ"));
  SessionKeyMap map = build_session_key_map(keys);
  // Releases everything first, so each result shows the bits of one key alone.
  auto press = [&](std::string_view name) {
    map.release_all();
    map.set_key(code_of(name), true);
    return map.bits();
  };
  EXPECT_EQ(press("KeyZ"), SHOT | ENTER);
  EXPECT_EQ(press("Numpad7"), UP | LEFT);
  EXPECT_EQ(press("Numpad3"), DOWN | RIGHT);
  EXPECT_EQ(press("Home"), KEY_P);
  EXPECT_EQ(press("KeyP"), KEY_P);
  EXPECT_EQ(press("KeyS"), KEY_S);
  EXPECT_EQ(press("KeyF"), 0);

  map.release_all();
  map.set_key(code_of("ArrowUp"), true);
  map.set_key(code_of("ShiftLeft"), true);
  // Releasing one key must clear only its own bits and keep those of keys still down.
  map.set_key(code_of("ArrowUp"), false);
  EXPECT_EQ(map.bits(), FOCUS);

  // A fixed key the user bound sends only its action's bits.
  KeyMap wasd = default_key_map();
  // Numpad7 alone means UP | LEFT and KeyS means KEY_S. Once the user binds them, those fixed
  // meanings must go, or a shot key would also move the player.
  wasd.shot.push_back(code_of("Numpad7"));
  wasd.down.push_back(code_of("KeyS"));
  SessionKeyMap m2 = build_session_key_map(wasd);
  m2.set_key(code_of("Numpad7"), true);
  EXPECT_EQ(m2.bits(), SHOT);
  m2.release_all();
  m2.set_key(code_of("KeyS"), true);
  EXPECT_EQ(m2.bits(), DOWN);
}

TEST(KeyActions, DefaultsAreTheSettingsDefaultsAndThePresetTextsParse) {
  // Collects the bits seen so far. Each action is tested against it before its own bit is added,
  // so a shared bit shows up at the second action that uses it.
  std::uint16_t bits = 0;
  for (const KeyAction& a : KEY_ACTIONS) {
    const Entry* e = find_entry(a.key);
    ASSERT_NE(e, nullptr) << a.key;
    EXPECT_EQ(e->default_text, a.default_text) << a.key;
    EXPECT_EQ(parse_key_list(a.default_text).value(), default_key_map().*(a.list)) << a.key;
    EXPECT_TRUE(parse_key_list(a.wasd_text)) << a.key;
    EXPECT_EQ(bits & a.bit, 0) << "each action has its own bit";
    bits |= a.bit;
  }
}

class Host : public ::testing::Test {
 protected:
  TempDir dir;
  // Declared before host, so it is destroyed after the poller that points at it.
  PadState pad;
  std::unique_ptr<NativeHost> host;

  void SetUp() override {
    reset_log_state_for_tests();
    Settings s = Settings::built_in();
    s.save_dir = dir.path().string();
    host = setup_session_input(s, std::make_unique<ScriptedPad>(&pad), nullptr);
  }
};

TEST_F(Host, DefaultPadBindingsGoOutRawAndChangedOnesAsGameBits) {
  // Bits 0 and 9 go out as 0x201. Bits 16 and 20 do not fit the 16-bit word and are dropped while
  // the default map is in use.
  pad.buttons = (1u << 0) | (1u << 9) | (1u << 16) | (1u << 20);  // South, Start, LeftZ, RightStickLeft
  core::PolledInput in = host->poll_input();
  EXPECT_EQ(in.buttons, (1u << 0) | (1u << 9)) << "only the low 16 bits";
  EXPECT_EQ(in.input, 0);

  PadMap map = default_pad_map();
  // With a changed map the whole pad is translated, so the raw word becomes 0. Start gives ENTER,
  // and RightStickLeft alone is enough for RETRY although North is up. SHOT comes from a binding
  // left at its default.
  map.enter = {PadButton::Start};
  map.retry = {PadButton::RightStickLeft, PadButton::North};
  host->set_pad_map(map);
  in = host->poll_input();
  EXPECT_EQ(in.buttons, 0u);
  EXPECT_EQ(in.input, SHOT | ENTER | RETRY);
}

TEST_F(Host, TheDpadOverridesTheStickPerAxis) {
  constexpr std::uint32_t U = 1u << 12, D = 1u << 13, L = 1u << 14, R = 1u << 15;
  struct Case {
    std::uint32_t buttons;
    std::int32_t x, y;
  };
  // A pressed direction replaces its axis with full deflection, up being negative. Opposite
  // directions cancel and give the axis back to the stick: L | R keeps x at 250, and U | D | L
  // keeps y at -300 while x goes to -1000.
  const Case cases[] = {
      {0, 250, -300}, {L, -1000, -300}, {R, 1000, -300}, {L | R, 250, -300},
      {U, 250, -1000}, {D, 250, 1000}, {U | D | L, -1000, -300},
  };
  for (const Case& c : cases) {
    pad = PadState{c.buttons, 250, -300};
    const core::PolledInput in = host->poll_input();
    EXPECT_EQ(in.x, c.x) << c.buttons;
    EXPECT_EQ(in.y, c.y) << c.buttons;
  }
}

TEST_F(Host, InjectedWordsAreHeldOneFrameWithAReleasedFrameBetween) {
  EXPECT_TRUE(host->injected.push(ENTER));
  EXPECT_TRUE(host->injected.push(DOWN));
  EXPECT_TRUE(host->injected.push(UP));
  // The same word twice must come out as two presses, which only the released frame between them
  // makes visible.
  EXPECT_TRUE(host->injected.push(UP));
  EXPECT_FALSE(host->injected.push(SHOT)) << "four already wait";
  // A real key held all through shows that the released frames drop only the injected bits, not
  // the keyboard's.
  host->keys.set_key(code_of("KeyX"), true);
  std::vector<std::uint16_t> seen;
  for (int i = 0; i < 9; ++i) seen.push_back(host->poll_input().input);
  const std::uint16_t B = BOMB;
  EXPECT_THAT(seen, ElementsAre(B | ENTER, B, B | DOWN, B, B | UP, B, B | UP, B, B));

  host->injected.push(ENTER);
  host->injected.clear();
  EXPECT_EQ(host->poll_input().input, B);

  // Ignoring the keyboard silences the held KeyX but lets injected words through.
  host->keyboard_ignored = true;
  host->injected.push(PAUSE);
  EXPECT_EQ(host->poll_input().input, PAUSE);
}

TEST_F(Host, SavingOffRefusesScoresAndReplaysOnly) {
  const auto data = bytes_of("data");
  host->saving_off = true;
  testing::LogCapture log;
  // "./score.dat" and "replay//x.rpy" are other spellings of guarded paths, so the check cannot
  // compare raw text. "replay.txt" below merely starts like the folder's name and must still be
  // written.
  for (std::string_view p : {"score.dat", "./score.dat", "score.txt", "replay/vlk_01.rpy", "replay//x.rpy"})
    host->write_file(p, data);
  host->write_file("velk.cfg", data);
  host->write_file("replay.txt", data);
  EXPECT_THAT(testing::read_file(dir / "velk.cfg"), data);
  EXPECT_TRUE(fs::exists(dir / "replay.txt"));
  EXPECT_FALSE(fs::exists(dir / "score.dat"));
  EXPECT_FALSE(fs::exists(dir / "score.txt"));
  // The refusal comes before any folder is made.
  EXPECT_FALSE(fs::exists(dir / "replay"));
  EXPECT_THAT(log.lines, IsEmpty()) << "a refusal is an info record";

  host->saving_off = false;
  // The flag is read at each write, and the missing replay folder is made on the way.
  host->write_file("replay/vlk_01.rpy", data);
  EXPECT_THAT(testing::read_file(dir / "replay/vlk_01.rpy"), data);
}

TEST_F(Host, PathsThatLeaveTheSaveFolderAreRefused) {
  testing::LogCapture log;
  const auto data = bytes_of("x");
  fs::create_directories(dir / "inner");
  Settings s = Settings::built_in();
  // The save folder sits one level down, so a path that climbs out lands in dir, where the test
  // can look for it. "replay/../../escape.dat" does so only once its first ".." has cancelled
  // "replay".
  s.save_dir = (dir / "inner").string();
  auto inner = setup_session_input(s, nullptr, nullptr);
  for (std::string_view p : {"/tmp/velk-evil", "", ".", "../escape.dat", "replay/../../escape.dat"})
    inner->write_file(p, data);
  inner->create_dir("../made");
  EXPECT_FALSE(fs::exists(dir / "escape.dat"));
  EXPECT_FALSE(fs::exists(dir / "made"));
  EXPECT_FALSE(fs::exists("/tmp/velk-evil"));
  EXPECT_THAT(log.lines, ElementsAre("warn velk::platform: /tmp/velk-evil: not inside the save folder",
                                     "warn velk::platform: : not inside the save folder",
                                     "warn velk::platform: .: not inside the save folder",
                                     "warn velk::platform: ../escape.dat: not inside the save folder",
                                     "warn velk::platform: replay/../../escape.dat: not inside the save folder",
                                     "warn velk::platform: ../made: not inside the save folder"));
  EXPECT_FALSE(pop_notice()) << "a refusal raises no notice";
  EXPECT_FALSE(inner->read_save_file("../escape.dat"));
}

TEST_F(Host, AFailedWriteIsAWarningAndANotice) {
  // A plain file named like the folder makes the write fail without relying on permissions.
  testing::write_file(dir / "replay", bytes_of("a file where the folder should be"));
  testing::LogCapture log;
  host->write_file("replay/vlk_01.rpy", bytes_of("x"));
  ASSERT_EQ(log.lines.size(), 1u);
  // Only the start is compared, since the rest is the error's own text. The log has the full path,
  // while the notice keeps the name the game passed.
  EXPECT_THAT(log.lines[0], ::testing::StartsWith("warn velk::platform: " + (dir / "replay/vlk_01.rpy").string() + ": "));
  auto n = pop_notice();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->name, "replay/vlk_01.rpy");
  EXPECT_FALSE(n->detail.empty());

  host->create_dir("replay/sub");
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_FALSE(pop_notice()) << "a failed folder is a warning only";

  // Without a save folder nothing is written, logged or queued.
  host->save_root.reset();
  host->write_file("score.dat", bytes_of("x"));
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_FALSE(pop_notice());
}

TEST_F(Host, ListDirFiltersByPrefixAndSkipsTemporaryFiles) {
  fs::create_directories(dir / "replay");
  for (std::string_view n : {"vlk_01.rpy", "vlk_02.rpy", "vlk_03.rpy.tmp", ".vlk_04.rpy.tmp-0a1b2c3d", "other.rpy",
                             "vlk_\xff.rpy"})
    testing::write_file(dir / "replay" / n, bytes_of("x"));
  testing::write_file(dir / "vlk_top.rpy", bytes_of("x"));
  // The text after the last slash is the name prefix and the rest is the folder; results are bare
  // names. The name with byte 0xFF, which is not valid UTF-8, is left out as well.
  EXPECT_THAT(host->list_dir("replay/vlk_"), UnorderedElementsAre("vlk_01.rpy", "vlk_02.rpy"));
  EXPECT_THAT(host->list_dir("replay/."), IsEmpty());
  // Only the named folder is searched, not those below it. A missing folder or one outside the
  // save folder gives an empty list.
  EXPECT_THAT(host->list_dir("vlk_"), UnorderedElementsAre("vlk_top.rpy"));
  EXPECT_THAT(host->list_dir("missing/vlk_"), IsEmpty());
  EXPECT_THAT(host->list_dir("../vlk_"), IsEmpty());
}

// The start-up's sweep: leftovers of interrupted writes older than a day go
// from the save folder, its replay folder and the config folder.
TEST(WriteLeftoversAtStart, TheSaveReplayAndConfigFolders) {
  TempDir save, config;
  Settings s = Settings::defaults_with_sources();
  s.save_dir = save.path().string();
  s.paths.config_dir = config.path();
  const auto leave = [](const fs::path& p, std::chrono::hours age) {
    testing::write_file(p, bytes_of("x"));
    // Set after the write, which would otherwise renew the time.
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
  };
  leave(save / ".score.dat.tmp-00000001", std::chrono::hours(25));
  leave(save.path() / "replay" / ".vlk_01.rpy.tmp-00000002", std::chrono::hours(25));
  leave(config / ".port.cfg.tmp-00000003", std::chrono::hours(25));
  leave(save / ".velk.cfg.tmp-00000004", std::chrono::hours(2));
  // Old enough to go, but without the ".tmp-" part in its name it is no leftover.
  leave(save / ".keep", std::chrono::hours(25));
  EXPECT_EQ(remove_old_write_leftovers(s), 3u);
  EXPECT_TRUE(fs::exists(save / ".velk.cfg.tmp-00000004")) << "younger than a day";
  EXPECT_TRUE(fs::exists(save / ".keep"));
  EXPECT_FALSE(fs::exists(config / ".port.cfg.tmp-00000003"));
}

TEST_F(Host, ReadFileTriesTheOwnPathBeforeTheSaveFolder) {
  TempDir other;
  testing::write_file(dir / "input.txt", bytes_of("from the save folder"));
  testing::write_file(other / "input.txt", bytes_of("own path"));
  EXPECT_EQ(host->read_file((other / "input.txt").string()), bytes_of("own path"));
  EXPECT_EQ(host->read_file("input.txt"), bytes_of("from the save folder")) << "the working folder has none";
  EXPECT_FALSE(host->read_file("absent.txt"));
  EXPECT_EQ(host->read_save_file("input.txt"), bytes_of("from the save folder"));
}

TEST_F(Host, ClockFollowsTheInjectedMonotonicSource) {
  fake_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  host->now = read_fake_now;
  // The clock counts from start, so it has to come from the same source as now.
  host->clock.start = fake_now;
  fake_now += milliseconds(250);
  EXPECT_EQ(host->game_clock_ms(), 250);
  host->set_frame_clock(true);
  host->clock.count_frame();
  fake_now += milliseconds(1000);
  // 250 ms plus one frame of 16 ms is 266. The 1000 ms of real time are not counted, neither here
  // nor after leaving frame mode.
  EXPECT_EQ(host->game_clock_ms(), 266);
  host->set_frame_clock(false);
  EXPECT_EQ(host->game_clock_ms(), 266);
  EXPECT_EQ(core::host_cast<NativeHost>(*host), host.get());
  // A cast to the wrong host type gives null, so callers can use it as a test.
  EXPECT_EQ(core::host_cast<ToolHost>(*host), nullptr);
}

TEST(ToolHost, PlaysItsScriptThenZeroAndWritesWithoutAGuard) {
  TempDir dir;
  auto script = std::make_shared<const std::vector<std::uint16_t>>(std::vector<std::uint16_t>{SHOT, 0, ENTER});
  ToolHost tool(dir.path(), script, PAUSE, core::LocalTime{2001, 2, 3, 4, 5, 6});
  std::vector<std::uint16_t> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(tool.poll_input().input);
  // A finished script yields 0, not the PAUSE word. That word is sent on each poll only when there
  // is no script, as with plain below.
  EXPECT_THAT(seen, ElementsAre(SHOT, 0, ENTER, 0, 0));
  EXPECT_EQ(tool.local_time().year, 2001);
  EXPECT_EQ(tool.local_time().second, 6);

  ToolHost plain(dir.path(), nullptr, PAUSE, std::nullopt);
  EXPECT_EQ(plain.poll_input().input, PAUSE);
  EXPECT_EQ(plain.poll_input().input, PAUSE);
  EXPECT_GE(plain.local_time().year, 2024);

  tool.write_file("score.dat", bytes_of("s"));
  EXPECT_EQ(tool.read_save_file("score.dat"), bytes_of("s"));
  EXPECT_EQ(core::host_cast<ToolHost>(tool), &tool);
  // Without a folder a write is dropped quietly and a read finds nothing.
  ToolHost rootless(std::nullopt, nullptr, 0, std::nullopt);
  rootless.write_file("score.dat", bytes_of("s"));
  EXPECT_FALSE(rootless.read_save_file("score.dat"));
}

}  // namespace
}  // namespace velk
