// The ANM VM: the state of one running sprite script. Every drawable object of
// the game (bullets, enemies, effects, the player, HUD pieces, menu entries)
// embeds one or more of these by value; the interpreter advances it one frame
// per call and the emitters read it to draw.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "velk/core/world/fmath.hpp"
#include "velk/core/world/timer.hpp"

namespace velk::core {

struct AnmManager;
struct GameRng;

// Bits of AnmVm::flags.
namespace anm_flag {
inline constexpr std::uint32_t VISIBLE = 1u << 0;
inline constexpr std::uint32_t ENABLED = 1u << 1;
inline constexpr std::uint32_t ROTATION_CHANGED = 1u << 2;
inline constexpr std::uint32_t SCALE_CHANGED = 1u << 3;
inline constexpr std::uint32_t BLEND_SHIFT = 4;  // two bits: blend mode 0..3
inline constexpr std::uint32_t BLEND_MASK = 3u << BLEND_SHIFT;
inline constexpr std::uint32_t USE_POSITION2 = 1u << 8;
inline constexpr std::uint32_t FLIP_X = 1u << 9;
inline constexpr std::uint32_t FLIP_Y = 1u << 10;
inline constexpr std::uint32_t HALF_WIDTH_SHIFT = 1u << 11;
inline constexpr std::uint32_t HALF_HEIGHT_SHIFT = 1u << 12;
inline constexpr std::uint32_t NO_DEPTH_WRITE = 1u << 13;
inline constexpr std::uint32_t WAITING_INTERRUPT = 1u << 14;
inline constexpr std::uint32_t USE_CAMERA = 1u << 15;
inline constexpr std::uint32_t KEEP_MATRIX = 1u << 16;
inline constexpr std::uint32_t USE_COLOR2 = 1u << 17;
inline constexpr std::uint32_t PAUSED = 1u << 19;
}  // namespace anm_flag

// The seven interpolation slots.
namespace anm_interp {
inline constexpr std::size_t POSITION = 0;
inline constexpr std::size_t COLOR = 1;
inline constexpr std::size_t ALPHA = 2;
inline constexpr std::size_t ROTATION = 3;
inline constexpr std::size_t SCALE = 4;
inline constexpr std::size_t COLOR2 = 5;
inline constexpr std::size_t ALPHA2 = 6;
inline constexpr std::size_t COUNT = 7;
}  // namespace anm_interp

// A script that never waits would otherwise spin forever inside one frame:
// a VM that executes this many instructions in one call is ended (with one
// warning per process). Real scripts run a handful per frame.
inline constexpr std::uint32_t ANM_MAX_INSTRUCTIONS_PER_RUN = 10000;

struct AnmScriptRef {
  std::uint64_t slot = 0;
  std::uint64_t index = 0;
  friend bool operator==(const AnmScriptRef&, const AnmScriptRef&) = default;
};

inline constexpr Mat4 MAT4_IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A plain value: no pointer into the ANM data, only slot and script indices,
// so copies stay valid as long as the slot stays loaded. The default value is
// the cleared record, which draws nothing.
struct AnmVm {
  std::optional<AnmScriptRef> script;
  std::optional<std::uint32_t> pc;         // offset of the next instruction
  std::optional<std::uint32_t> return_pc;  // saved when an interrupt is taken
  std::array<float, 2> scale{};
  std::array<float, 2> scale_speed{};
  std::array<float, 2> uv_offset{};
  std::array<std::int32_t, 6> int_vars{};  // ids 10000-10003, then 10008-10009
  std::array<float, 4> float_vars{};       // ids 10004-10007
  std::array<float, 2> uv_speed{};
  Mat4 matrix = MAT4_IDENTITY;
  std::array<float, 2> scale_from{};
  std::array<float, 2> scale_to{};
  std::array<float, 3> rotation{};
  std::array<float, 3> angular_velocity{};
  std::array<float, 2> sprite_size{};
  AnmTimer time;
  AnmTimer wait_timer;
  std::array<AnmTimer, 7> interp_timers{};
  std::array<AnmTimer, 7> interp_ends{};
  std::uint32_t color = 0;   // 0xAARRGGBB
  std::uint32_t color2 = 0;  // drawn instead of color while flag bit 17 is set
  std::uint32_t flags = 0;
  std::uint32_t draw_mode = 0;
  std::array<float, 3> position{};
  AnmTimer return_time;
  std::array<float, 3> pos_from{};
  std::array<float, 3> pos_to{};
  std::array<float, 3> rot_from{};
  std::array<float, 3> rot_to{};
  std::uint32_t color_from = 0;
  std::uint32_t color_to = 0;
  std::uint32_t color2_from = 0;
  std::uint32_t color2_to = 0;
  std::array<float, 3> position2{};
  std::int32_t sprite_time = 0;
  std::uint16_t layer = 0;  // the owner's option value; never read here
  std::int16_t pending_interrupt = 0;
  std::uint16_t slot = 0;
  std::uint16_t sprite = 0;
  std::int16_t owner_tag = 0;  // the owner's value (the HUD and the dialogue: the script number they started, -1 none)
  std::uint8_t has_sprite = 0;
  std::array<std::uint8_t, 7> interp_modes{};

  // The starting state, keeping what identifies the VM (script, place,
  // sprite, slot, owner tag) and the interpolation endpoints.
  void reset();

  // Starts script `index` of slot `slot` and runs it once, so that its
  // time-0 instructions take effect before the owner first draws. A bad slot
  // or index leaves the cleared record.
  void set_script(AnmManager& manager, GameRng& rng, std::uint64_t slot, std::uint64_t index);

  // One frame: a pending interrupt, the instructions whose time has come,
  // then clocks, interpolations and velocities. True when no script is
  // running after the call.
  bool run(AnmManager& manager, GameRng& rng);

  // Rebuilds `matrix` for draw mode 5 when rotation or scale changed.
  void update_matrix(const AnmManager& manager, std::int64_t mode);

  friend bool operator==(const AnmVm&, const AnmVm&) = default;

  bool is_drawable_flags() const {
    return (flags & (anm_flag::VISIBLE | anm_flag::ENABLED)) == (anm_flag::VISIBLE | anm_flag::ENABLED);
  }
};

}  // namespace velk::core
