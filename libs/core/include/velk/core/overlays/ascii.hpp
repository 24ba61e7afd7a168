// The ascii manager (task kind 2): the in-game pause and continue menus, the
// popups' ageing and the layout of the ascii layer's gauge, markers and text
// lines for the emitter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/text_list.hpp"

namespace velk::core {

struct World;

inline constexpr std::size_t PAUSE_ENTRY_COUNT = 10;
inline constexpr std::size_t CONTINUE_ENTRY_COUNT = 3;

// One glyph of the gauge's point-item value.
struct GaugeGlyph {
  std::int32_t glyph = 0;
  float x = 0;
  float y = 0;
  friend bool operator==(const GaugeGlyph&, const GaugeGlyph&) = default;
};

// The point-item value: at most eight digits, most significant first.
struct GaugeDigits {
  std::array<GaugeGlyph, 8> glyphs{};
  std::uint8_t count = 0;
  friend bool operator==(const GaugeDigits&, const GaugeDigits&) = default;
};

struct AsciiManager {
  // The pause menu.
  AnmVm capture_vm;                   // the captured picture behind it
  std::vector<AnmVm> menu_vms;        // the 10 entries while open
  std::int32_t menu_timer = 0;        // frames in the current mode
  std::array<std::uint8_t, PAUSE_ENTRY_COUNT> menu_shown{};
  std::uint8_t menu_mode = 0;         // 0 closed, 1..10
  // The continue menu.
  AnmVm count_vm;
  AnmVm backdrop_vm;
  std::vector<AnmVm> continue_vms;
  std::int32_t continue_frames = 0;
  std::int32_t choice_frames = 0;
  std::uint8_t continue_open = 0;
  std::uint8_t continue_cursor = 0;
  std::uint8_t continue_choice = 0;   // 0 none, 1 give up, 3 continue
  // The lines of draw entries 0 and 1.
  std::array<std::vector<TextLine>, 2> text_layers;
  // The gauge's point-item value and percentage text, laid out for the
  // emitter; absent while the gauge is hidden.
  std::optional<GaugeDigits> gauge_digits;
  float gauge_text_x = 0;
  float gauge_text_y = 0;
  std::int32_t gauge_value = 0;
  std::uint32_t gauge_colour = 0;
  std::array<float, 2> shake{};       // this frame's screen-shake offsets

  // Builds a fresh manager into the World, dropping the old one, and
  // registers task kind 2: calc 1, draw 14 (sub 0) and 20 (sub 1).
  static Expected<void, Error> create(World& world);
};

struct TaskTable;
// Task kind 2's code: loading its sprite sets, the calc and the two draws.
void install_ascii_tasks(TaskTable& table);

}  // namespace velk::core
