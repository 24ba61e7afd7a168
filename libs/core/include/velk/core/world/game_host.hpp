// The host services the game core reaches through the World: the frame's
// input, two clocks and the local time, and the save folder. The program's
// host and a test's scripted host implement it; the core never touches a
// device, a clock or the file system itself.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::core {

// One logic frame's raw input.
struct PolledInput {
  std::int32_t x = 0;  // stick, -1000 (left) to 1000 (right)
  std::int32_t y = 0;  // stick, -1000 (up) to 1000 (down)
  std::uint32_t buttons = 0;  // raw pad buttons, bit n = button n
  std::uint32_t reserved = 0;
  std::optional<std::uint32_t> reserved_opt;
  std::uint16_t input = 0;  // the host's own bits (keyboard, touch), in the game's layout
};

struct LocalTime {
  std::int32_t year = 0;
  std::int32_t month = 0;  // 1..12
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
};

// The operations in their slot order. All are called on the main thread,
// synchronously; none may call back into the World.
class GameHost {
 public:
  virtual ~GameHost() = default;

  // Slot 0: the input of this logic frame. Called once per logic frame.
  virtual PolledInput poll_input() = 0;
  // Slot 1: milliseconds since the Unix epoch, wrapping modulo 2^32; its low
  // 16 bits seed the game's generator when no seed is set.
  virtual std::uint32_t wall_clock_ms() = 0;
  // Slot 2: the game clock in milliseconds, never below 0; the score file's
  // play-time records are measured on it.
  virtual std::int64_t game_clock_ms() = 0;
  // Slot 3: the local date and time now.
  virtual LocalTime local_time() = 0;
  // Slot 4: a file of the save folder by relative path, or none when it
  // cannot be read.
  virtual std::optional<std::vector<std::uint8_t>> read_save_file(std::string_view path) = 0;
  // Slot 5: writes a file of the save folder (parent folders made, data
  // synced). Failures are the host's to report; while saving is off the host
  // refuses "score.dat", "score.txt" and files under "replay/".
  virtual void write_file(std::string_view path, std::span<const std::uint8_t> bytes) = 0;
  // Slot 6: makes a folder of the save folder with its parents.
  virtual void create_dir(std::string_view path) = 0;
  // Slot 7: the names in a save-folder folder that start with a prefix; the
  // pattern is the folder, a "/" and the prefix ("replay/vlk_ud").
  virtual std::vector<std::string> list_dir(std::string_view pattern) = 0;
  // Slot 8: a file by its own path (absolute or relative to the working
  // folder), falling back to the save folder; none when neither reads.
  virtual std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) = 0;
  // Slot 9: the concrete host, as `Concrete*` in the any.
  virtual std::any as_any() = 0;
};

// The concrete host behind the interface, or null when it is another type.
template <class T>
T* host_cast(GameHost& host) {
  std::any a = host.as_any();
  T** p = std::any_cast<T*>(&a);
  return p ? *p : nullptr;
}

}  // namespace velk::core
