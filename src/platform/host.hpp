// The host services of a game session: what the World polls each logic frame
// (keyboard, pad, touch and injected words), its two clocks and the local
// time, and the save folder. NativeHost serves a windowed session; ToolHost a
// headless run with scripted input.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/bindings.hpp"
#include "velk/core/world/game_host.hpp"

namespace velk {

struct Settings;

// The game input word's bits.
namespace input_bits {
inline constexpr std::uint16_t SHOT = 0x1, BOMB = 0x2, FOCUS = 0x4, PAUSE = 0x8, UP = 0x10, DOWN = 0x20,
                               LEFT = 0x40, RIGHT = 0x80, SKIP = 0x100, QUIT = 0x200, KEY_S = 0x400,
                               KEY_P = 0x800, ENTER = 0x1000, KEY_D = 0x2000, RETRY = 0x4000;
}

// The twelve key actions: setting key, default text, the WASD preset's text, game bit.
struct KeyAction {
  std::string_view key;
  std::string_view default_text;
  std::string_view wasd_text;
  std::uint16_t bit;
  KeyList KeyMap::*list;
};
extern const std::array<KeyAction, 12> KEY_ACTIONS;

inline constexpr std::size_t SESSION_KEYS_CAP = 64;

struct SessionKey {
  KeyCode code = 0;
  std::uint16_t bits = 0;
};

// The keys of a session with the bits each sends, and which of them are held.
// The list is shared and never changed; the held mask is one bit per entry.
struct SessionKeyMap {
  struct List {
    std::array<SessionKey, SESSION_KEYS_CAP> keys{};
    std::size_t size = 0;
  };
  std::shared_ptr<const List> list = std::make_shared<List>();
  std::uint64_t held = 0;

  // Sets or clears the held bit of the first entry with this code.
  void set_key(KeyCode code, bool down);
  void release_all() { held = 0; }
  // The OR of the bits of every held entry.
  std::uint16_t bits() const;
};

// Each action's keys in KEY_ACTIONS order (a key in two actions sends both
// bits), then the fixed keys that are not bound: Numpad7/9/1/3 the diagonals,
// KeyS, Home, KeyP, KeyD. At most 64 entries.
SessionKeyMap build_session_key_map(const KeyMap& keys);

// The PadState bit of a bindable button.
std::uint8_t pad_button_code(PadButton button);

// One frame's pad: bit n of buttons is pad code n; the left stick in
// thousandths, right and down positive.
struct PadState {
  std::uint32_t buttons = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The pad seam: the first connected pad, read once per logic frame.
class GamepadPoller {
 public:
  virtual ~GamepadPoller() = default;
  virtual PadState poll_gamepads() = 0;
};

// Up to four input words waiting to be held for one frame each, with a
// released frame between them (menu steps, touch taps, the App's own presses).
class InjectedInput {
 public:
  static constexpr std::size_t CAP = 4;
  // False (and nothing queued) while four words wait.
  bool push(std::uint16_t word);
  void clear();
  std::size_t waiting() const { return count_; }
  // This poll's word: the oldest waiting one when the last poll took none.
  std::uint16_t take_for_poll();

 private:
  std::array<std::uint16_t, CAP> words_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool delivered_last_ = false;
};

// The touch seam: the game bits of the touch points for this poll. It may
// queue words into the ring (menu drag steps). None answers 0.
class TouchKeys {
 public:
  virtual ~TouchKeys() = default;
  virtual std::uint16_t poll_keys(InjectedInput& ring) = 0;
  // The host's ring (taps queue into it between polls) and its touch-blocked flag.
  virtual void attach(InjectedInput& /*ring*/, bool& /*blocked*/) {}
  // The word the ring gave this poll, after poll_keys.
  virtual void delivered(std::uint16_t /*word*/) {}
};

using MonotonicNow = std::chrono::steady_clock::time_point (*)();

// The game clock: real time since the host was built, or, while the replay
// transport runs at another speed or is paused, the frames the App ran.
// Switching between the two never makes the reading jump.
struct GameClock {
  bool frame_mode = false;
  std::int64_t frame_offset = 0;
  std::uint64_t frame_count = 0;
  std::chrono::steady_clock::time_point start{};
  std::int64_t real_offset = 0;

  std::int64_t read(std::chrono::steady_clock::time_point now) const;
  void set_frame_mode(bool on, std::chrono::steady_clock::time_point now);
  // One logic frame ran in frame mode.
  void count_frame() { ++frame_count; }
};

// Milliseconds since the Unix epoch in 32-bit arithmetic (wrapping); 0 before the epoch.
std::uint32_t wall_clock_ms_at(std::chrono::system_clock::time_point now);
core::LocalTime local_time_now();

// True for the files slow motion keeps from being written: "score.dat",
// "score.txt" and everything under "replay/" (compared in plain form).
bool is_guarded_save_path(std::string_view path);

class NativeHost final : public core::GameHost {
 public:
  GameClock clock;
  MonotonicNow now = &std::chrono::steady_clock::now;

  std::unique_ptr<GamepadPoller> gamepad;  // none: neutral
  std::unique_ptr<TouchKeys> touch;        // none: no touch bits
  InjectedInput injected;
  std::uint16_t last_touch_bits = 0;

  bool menu_requested = false;
  // While the window is unfocused: no touch bits and no injected words reach
  // the game (waiting words stay queued), and the keyboard is ignored.
  bool touch_blocked = false;
  bool keyboard_ignored = false;

  SessionKeyMap keys;
  // The session's pad bindings: when they are the defaults the pad's buttons go
  // out raw and the game maps them; otherwise each action's buttons as a mask.
  bool pad_map_default = true;
  std::array<std::uint32_t, 8> pad_masks{};  // shot bomb focus pause skip enter quit retry

  std::optional<std::filesystem::path> save_root;
  bool saving_off = false;

  // Binds the pad actions from a pad map.
  void set_pad_map(const PadMap& map);
  // Switches the game clock between real time and counted frames.
  void set_frame_clock(bool on) { clock.set_frame_mode(on, now()); }

  core::PolledInput poll_input() override;
  std::uint32_t wall_clock_ms() override;
  std::int64_t game_clock_ms() override;
  core::LocalTime local_time() override { return local_time_now(); }
  std::optional<std::vector<std::uint8_t>> read_save_file(std::string_view path) override;
  void write_file(std::string_view path, std::span<const std::uint8_t> bytes) override;
  void create_dir(std::string_view path) override;
  std::vector<std::string> list_dir(std::string_view pattern) override;
  std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) override;
  std::any as_any() override { return this; }
};

// The session's host: the save folder, the key map and pad bindings from the
// settings, the clock started now in real time, saving on.
std::unique_ptr<NativeHost> setup_session_input(const Settings& settings, std::unique_ptr<GamepadPoller> gamepad,
                                                std::unique_ptr<TouchKeys> touch);

class ToolHost final : public core::GameHost {
 public:
  // A script plays its words one per poll (0 past its end); without one every
  // poll answers the default word.
  ToolHost(std::optional<std::filesystem::path> root, std::shared_ptr<const std::vector<std::uint16_t>> script,
           std::uint16_t default_word, std::optional<core::LocalTime> fixed_time);

  GameClock clock;
  MonotonicNow now = &std::chrono::steady_clock::now;

  core::PolledInput poll_input() override;
  std::uint32_t wall_clock_ms() override;
  std::int64_t game_clock_ms() override;
  core::LocalTime local_time() override;
  std::optional<std::vector<std::uint8_t>> read_save_file(std::string_view path) override;
  void write_file(std::string_view path, std::span<const std::uint8_t> bytes) override;
  void create_dir(std::string_view path) override;
  std::vector<std::string> list_dir(std::string_view pattern) override;
  std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) override;
  std::any as_any() override { return this; }

 private:
  std::optional<std::filesystem::path> root_;
  std::shared_ptr<const std::vector<std::uint16_t>> script_;
  std::size_t position_ = 0;
  std::uint16_t default_word_ = 0;
  std::optional<core::LocalTime> fixed_time_;
};

}  // namespace velk
