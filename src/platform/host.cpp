/*
 * Gathers a game's input, time and file access behind the host interface, once for a windowed
 * session and once for a scripted run. In a session, setup turns the bindings into key and pad
 * lookups, set_key keeps the held bits, and each poll ORs keyboard, touch, injected and rebound
 * pad bits into one word. Both hosts use the same clock type, whose reading carries over when its
 * mode changes, and both write below a root folder. The injected ring advances with each unblocked
 * poll, so poll_input must run once per logic frame for presses to last one frame.
 */
#include "platform/host.hpp"

#include <ctime>

#include "platform/root.hpp"
#include "settings/settings.hpp"
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"

namespace velk {
namespace {

using namespace input_bits;

// Index i here, in pad_masks and in both lists of set_pad_map means the same action, so the four
// orders must change together.
constexpr std::uint16_t PAD_ACTION_BITS[8] = {SHOT, BOMB, FOCUS, PAUSE, SKIP, ENTER, QUIT, RETRY};

// The PadState bits of the pad's d-pad.
constexpr std::uint32_t DPAD_UP = 1u << 12, DPAD_DOWN = 1u << 13, DPAD_LEFT = 1u << 14, DPAD_RIGHT = 1u << 15;

// Only the fixed names in build_session_key_map come here, so a miss means the two tables
// disagree, not that a setting is bad.
KeyCode key_code(std::string_view name) {
  for (const KeyName& k : KEY_NAMES)
    if (k.name == name) return k.code;
  base::panic("fixed key missing from the key table");
}

// Opens the path as given, not below the save root. An empty path and a failed read both give
// nullopt, which lets read_file go on to the root.
std::optional<std::vector<std::uint8_t>> read_own_path(std::string_view path) {
  if (path.empty()) return std::nullopt;
  auto bytes = base::read_file(std::filesystem::path(std::string(path)), SAVE_FILE_MAX_BYTES);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// A single pressed direction overrides the stick with full deflection. Opposite directions cancel
// and leave the stick in charge: both held with the stick at 300 gives 300.
std::int32_t dpad_axis(std::uint32_t buttons, std::uint32_t minus, std::uint32_t plus, std::int32_t stick) {
  const bool m = (buttons & minus) != 0, p = (buttons & plus) != 0;
  if (m && !p) return -1000;
  if (p && !m) return 1000;
  return stick;
}

}  // namespace

// The order matters when many keys are bound: build_session_key_map lists keys from the top down,
// so the last actions are the first to lose keys at the cap.
const std::array<KeyAction, 12> KEY_ACTIONS = {{
    {"key_up", "ArrowUp,Numpad8", "KeyW,ArrowUp,Numpad8", UP, &KeyMap::up},
    {"key_down", "ArrowDown,Numpad2", "KeyS,ArrowDown,Numpad2", DOWN, &KeyMap::down},
    {"key_left", "ArrowLeft,Numpad4", "KeyA,ArrowLeft,Numpad4", LEFT, &KeyMap::left},
    {"key_right", "ArrowRight,Numpad6", "KeyD,ArrowRight,Numpad6", RIGHT, &KeyMap::right},
    {"key_shot", "KeyZ", "KeyJ,KeyZ", SHOT, &KeyMap::shot},
    {"key_bomb", "KeyX", "KeyK,KeyX", BOMB, &KeyMap::bomb},
    {"key_focus", "ShiftLeft,ShiftRight", "KeyL,ShiftLeft,ShiftRight", FOCUS, &KeyMap::focus},
    {"key_pause", "Escape", "Escape", PAUSE, &KeyMap::pause},
    {"key_skip", "ControlLeft,ControlRight", "ControlLeft,ControlRight", SKIP, &KeyMap::skip},
    {"key_enter", "Enter", "Enter", ENTER, &KeyMap::enter},
    {"key_quit", "KeyQ", "KeyQ", QUIT, &KeyMap::quit},
    {"key_retry", "KeyR", "KeyR", RETRY, &KeyMap::retry},
}};

// Stopping at the first match is enough because the builder lists each code once. Codes that are
// not listed change nothing, and a repeated press sets the same bit again.
void SessionKeyMap::set_key(KeyCode code, bool down) {
  for (std::size_t i = 0; i < list->size; ++i) {
    if (list->keys[i].code != code) continue;
    const std::uint64_t bit = std::uint64_t(1) << i;
    held = down ? (held | bit) : (held & ~bit);
    return;
  }
}

// Each round takes the lowest set bit and h & (h - 1) clears it, so a mask of binary 1010 visits
// entries 1 and 3. The loop ends at zero, for which __builtin_ctzll is undefined.
std::uint16_t SessionKeyMap::bits() const {
  std::uint16_t out = 0;
  for (std::uint64_t h = held; h != 0; h &= h - 1) {
    const auto i = static_cast<std::size_t>(__builtin_ctzll(h));
    if (i < list->size) out |= list->keys[i].bits;
  }
  return out;
}

SessionKeyMap build_session_key_map(const KeyMap& keys) {
  auto list = std::make_shared<SessionKeyMap::List>();
  // Entries past the cap are dropped, but a key already listed still gains its bits.
  auto add = [&](KeyCode code, std::uint16_t bits, bool merge) {
    // A fixed key that is already bound keeps just its bound bits: with KeyS on down it sends DOWN
    // and not KEY_S, since merge is false for the fixed keys.
    for (std::size_t i = 0; i < list->size; ++i) {
      if (list->keys[i].code == code) {
        if (merge) list->keys[i].bits |= bits;
        return;
      }
    }
    if (list->size < SESSION_KEYS_CAP) list->keys[list->size++] = SessionKey{code, bits};
  };
  for (const KeyAction& a : KEY_ACTIONS)
    for (KeyCode code : keys.*(a.list)) add(code, a.bit, true);
  static constexpr std::pair<std::string_view, std::uint16_t> fixed[] = {
      {"Numpad7", UP | LEFT}, {"Numpad9", UP | RIGHT}, {"Numpad1", DOWN | LEFT}, {"Numpad3", DOWN | RIGHT},
      {"KeyS", KEY_S},        {"Home", KEY_P},         {"KeyP", KEY_P},          {"KeyD", KEY_D},
  };
  // Fixed keys come after the bound ones, so that bindings win both the key itself and the places
  // below the cap.
  for (const auto& [name, bits] : fixed) add(key_code(name), bits, false);
  SessionKeyMap map;
  // From here the list is const, and copies of the map share it while each has its own held mask.
  map.list = std::move(list);
  return map;
}

// The table is indexed by the enumerator's value, so it must follow the enum's order: value 8
// gives code 9 and value 11 gives code 16.
std::uint8_t pad_button_code(PadButton button) {
  // The named buttons skip the select button (8) and the d-pad (12 to 15).
  static constexpr std::uint8_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 16, 17, 18, 19, 20, 21};
  const auto i = static_cast<std::size_t>(button);
  if (i >= std::size(codes)) base::panic("pad button code");
  return codes[i];
}

// The write slot wraps around the array: with head 3 and two words waiting, the new one goes to
// slot (3 + 2) % 4 = 1.
bool InjectedInput::push(std::uint16_t word) {
  if (count_ >= CAP) return false;
  words_[(head_ + count_) % CAP] = word;
  ++count_;
  return true;
}

// The delivered flag is left alone, so a word taken by the last poll is still followed by its
// released frame.
void InjectedInput::clear() {
  head_ = 0;
  count_ = 0;
}

// Two queued words A and B come out as A, 0, B, 0. Without the zero between them, two equal words
// would look like one long press.
std::uint16_t InjectedInput::take_for_poll() {
  if (delivered_last_ || count_ == 0) {
    delivered_last_ = false;
    return 0;
  }
  const std::uint16_t w = words_[head_];
  head_ = (head_ + 1) % CAP;
  --count_;
  delivered_last_ = true;
  return w;
}

// In frame mode the division truncates the total rather than each frame, so 1, 2 and 3 frames read
// 16, 33 and 50 ms and no error builds up. In real mode a time before the start counts as zero
// elapsed, and a negative sum reads 0.
std::int64_t GameClock::read(std::chrono::steady_clock::time_point now) const {
  if (frame_mode) {
    // 60 frames are exactly 1000 ms; the sum wraps rather than overflowing.
    const std::uint64_t ms = frame_count * 50 / 3;
    return static_cast<std::int64_t>(ms + static_cast<std::uint64_t>(frame_offset));
  }
  const std::int64_t elapsed =
      now < start ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
  const std::int64_t t = static_cast<std::int64_t>(static_cast<std::uint64_t>(elapsed) +
                                                   static_cast<std::uint64_t>(real_offset));
  return t <= 0 ? 0 : t;
}

void GameClock::set_frame_mode(bool on, std::chrono::steady_clock::time_point now) {
  if (on == frame_mode) return;
  if (on) {
    // The real reading must be taken before the mode changes, as read picks its formula by
    // frame_mode.
    frame_offset = read(now);
    frame_count = 0;
    frame_mode = true;
  } else {
    // Both clocks are read at the same instant and their difference goes into the offset. If the
    // frames read 5000 and real time 7000, the offset falls by 2000 and real time continues from
    // 5000.
    const std::int64_t frames = read(now);
    frame_mode = false;
    const std::int64_t real = read(now);
    real_offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(real_offset) +
                                            static_cast<std::uint64_t>(frames) - static_cast<std::uint64_t>(real));
  }
}

// The result wraps about every 49.7 days, so only differences in unsigned 32-bit arithmetic are
// meaningful across a wrap.
std::uint32_t wall_clock_ms_at(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(secs.count()) * 1000u) +
         static_cast<std::uint32_t>(nanos / 1'000'000);
}

// The C library counts years from 1900 and months from 0, hence the additions. A failed conversion
// gives the start of 1970.
core::LocalTime local_time_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return core::LocalTime{1970, 1, 1, 0, 0, 0};
  return core::LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool is_guarded_save_path(std::string_view path) {
  const auto clean = clean_relative_path(path);
  if (!clean) return false;  // refused by the writer anyway
  return *clean == "score.dat" || *clean == "score.txt" || clean->starts_with("replay/");
}

// The raw path needs all eight lists to equal their defaults; one changed action moves the whole
// pad to masks. Codes end at 21, so each fits a 32-bit mask, and code 9 sets 0x200.
void NativeHost::set_pad_map(const PadMap& map) {
  const PadList* lists[8] = {&map.shot, &map.bomb, &map.focus, &map.pause,
                             &map.skip, &map.enter, &map.quit, &map.retry};
  const PadMap d = default_pad_map();
  const PadList* defaults[8] = {&d.shot, &d.bomb, &d.focus, &d.pause, &d.skip, &d.enter, &d.quit, &d.retry};
  pad_map_default = true;
  for (std::size_t i = 0; i < 8; ++i) {
    pad_map_default = pad_map_default && *lists[i] == *defaults[i];
    std::uint32_t mask = 0;
    for (PadButton b : *lists[i]) mask |= std::uint32_t(1) << (pad_button_code(b) % 32);
    pad_masks[i] = mask;
  }
}

core::PolledInput NativeHost::poll_input() {
  std::uint16_t word = keyboard_ignored ? 0 : keys.bits();

  if (!touch_blocked) {
    // Touch is polled before the ring is read, so a word it queues now can go out in this same
    // poll. It is then told which word was taken, 0 included. While blocked, the whole step is
    // skipped and the ring keeps its place.
    std::uint16_t t = touch ? touch->poll_keys(injected) : 0;
    const std::uint16_t tap = injected.take_for_poll();
    if (touch) touch->delivered(tap);
    t |= tap;
    last_touch_bits = t;
    word |= t;
  }

  const PadState pad = gamepad ? gamepad->poll_gamepads() : PadState{};
  core::PolledInput out;
  if (pad_map_default) {
    // The mask keeps the d-pad bits 12 to 15 and drops codes 16 and up. With custom bindings the
    // buttons stay unset and the actions go into the word instead, so no press is mapped twice.
    out.buttons = pad.buttons & 0xFFFFu;
  } else {
    for (std::size_t i = 0; i < 8; ++i)
      if (pad.buttons & pad_masks[i]) word |= PAD_ACTION_BITS[i];
  }
  out.x = dpad_axis(pad.buttons, DPAD_LEFT, DPAD_RIGHT, pad.x);
  out.y = dpad_axis(pad.buttons, DPAD_UP, DPAD_DOWN, pad.y);
  out.input = word;
  return out;
}

std::uint32_t NativeHost::wall_clock_ms() { return wall_clock_ms_at(std::chrono::system_clock::now()); }
std::int64_t NativeHost::game_clock_ms() { return clock.read(now()); }

std::optional<std::vector<std::uint8_t>> NativeHost::read_save_file(std::string_view path) {
  return read_under_root(save_root, path);
}

// The caller is not told of a skipped write; the log line is its one trace.
void NativeHost::write_file(std::string_view path, std::span<const std::uint8_t> bytes) {
  if (saving_off && is_guarded_save_path(path)) {
    base::log::info("velk::platform", "{}: not written (slow motion was used)", path);
    return;
  }
  write_under_root(save_root, path, bytes);
}

void NativeHost::create_dir(std::string_view path) { create_dir_under_root(save_root, path); }
std::vector<std::string> NativeHost::list_dir(std::string_view pattern) {
  return list_dir_under_root(save_root, pattern);
}

// Unlike read_save_file, this tries the path as it stands first, so a file found there hides one
// of the same name below the save root.
std::optional<std::vector<std::uint8_t>> NativeHost::read_file(std::string_view path) {
  if (auto bytes = read_own_path(path)) return bytes;
  return read_under_root(save_root, path);
}

std::unique_ptr<NativeHost> setup_session_input(const Settings& settings, std::unique_ptr<GamepadPoller> gamepad,
                                                std::unique_ptr<TouchKeys> touch) {
  auto host = std::make_unique<NativeHost>();
  host->save_root = save_folder(settings);
  host->gamepad = std::move(gamepad);
  host->set_pad_map(settings.pads);
  host->keys = build_session_key_map(settings.keys);
  host->touch = std::move(touch);
  // The touch object receives references to members of the host, so this waits until the host is
  // on the heap, where moving the unique_ptr does not change its address.
  if (host->touch) host->touch->attach(host->injected, host->touch_blocked);
  host->clock.start = host->now();
  return host;
}

ToolHost::ToolHost(std::optional<std::filesystem::path> root, std::shared_ptr<const std::vector<std::uint16_t>> script,
                   std::uint16_t default_word, std::optional<core::LocalTime> fixed_time)
    : root_(std::move(root)), script_(std::move(script)), default_word_(default_word), fixed_time_(fixed_time) {
  clock.start = now();
}

// The position stops at the script's size, so further polls are harmless. Only the input word is
// ever set; buttons and axes keep their defaults.
core::PolledInput ToolHost::poll_input() {
  core::PolledInput out;
  if (!script_) {
    out.input = default_word_;
  } else if (position_ < script_->size()) {
    out.input = (*script_)[position_++];
  }
  return out;
}

std::uint32_t ToolHost::wall_clock_ms() { return wall_clock_ms_at(std::chrono::system_clock::now()); }
std::int64_t ToolHost::game_clock_ms() { return clock.read(now()); }
// A fixed time affects the local time alone; the wall clock and the game clock still run.
core::LocalTime ToolHost::local_time() { return fixed_time_ ? *fixed_time_ : local_time_now(); }

std::optional<std::vector<std::uint8_t>> ToolHost::read_save_file(std::string_view path) {
  return read_under_root(root_, path);
}
void ToolHost::write_file(std::string_view path, std::span<const std::uint8_t> bytes) {
  write_under_root(root_, path, bytes);
}
void ToolHost::create_dir(std::string_view path) { create_dir_under_root(root_, path); }
std::vector<std::string> ToolHost::list_dir(std::string_view pattern) { return list_dir_under_root(root_, pattern); }
std::optional<std::vector<std::uint8_t>> ToolHost::read_file(std::string_view path) {
  if (auto bytes = read_own_path(path)) return bytes;
  return read_under_root(root_, path);
}

}  // namespace velk
