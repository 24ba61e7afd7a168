// The ANM viewer: a developer tool that runs chosen scripts of one ANM file
// live instead of the game (the `anm` setting, FILE:SCRIPTS[:pf]), placed by
// `anm_pos`, with interrupts fired at given frames (`anm_int`) and an
// optional forced draw mode (`anm_mode`).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/anm/anmvm.hpp"

namespace velk::formats {
class ContentSource;
struct MountedPack;
}  // namespace velk::formats
namespace velk::output {
struct DrawList;
}

namespace velk::core {

struct AnmManager;
struct GameRng;

// The viewer's file always goes into the last slot.
inline constexpr std::uint64_t ANM_VIEWER_SLOT = 24;
// A script list such as 0-99999999 would otherwise ask for millions of VMs;
// the list stops at this many (with a warning).
inline constexpr std::size_t ANM_VIEWER_MAX_VMS = 4096;

// The script-list number errors.
inline constexpr std::string_view ANM_VIEWER_EMPTY_NUMBER = "expected an integer, found an empty item";
inline constexpr std::string_view ANM_VIEWER_INVALID_DIGIT = "expected an integer, found an invalid digit";
inline constexpr std::string_view ANM_VIEWER_NUMBER_TOO_LARGE = "expected an integer, the number is too large";

struct AnmViewerInterrupt {
  std::uint64_t frame = 0;
  std::int16_t interrupt = 0;
  friend bool operator==(const AnmViewerInterrupt&, const AnmViewerInterrupt&) = default;
};

// The `anm` value split into its parts; the script list is kept as text
// until the file has loaded.
struct AnmViewerTarget {
  std::string file;
  std::string scripts = "0";
  bool play_area = false;  // the third part is exactly "pf"
};
AnmViewerTarget split_anm_viewer_value(std::string_view value);

// "2,0-1" -> 2, 0, 1: unsigned decimal numbers (a leading "+" allowed) and
// inclusive ranges A-B (none when B < A).
Expected<std::vector<std::uint64_t>, Error> parse_anm_script_list(std::string_view list);
// One number of the list.
Expected<std::uint64_t, Error> parse_anm_script_number(std::string_view text);

struct AnmViewer {
  std::vector<AnmVm> vms;  // one per listed script, in list order
  std::vector<AnmViewerInterrupt> interrupts;
  std::optional<std::int32_t> forced_mode;
  std::uint64_t frame = 0;
  bool play_area = false;

  // Loads the file of the `anm` value into slot 24 and starts one VM per
  // listed script, placed by `positions` (x, y[, dx]).
  static Expected<AnmViewer, Error> create(AnmManager& manager, output::DrawList& draw_list,
                                           const formats::ContentSource& content, const formats::MountedPack* pack,
                                           GameRng& rng, std::string_view anm_value, std::span<const float> positions,
                                           std::span<const AnmViewerInterrupt> interrupts,
                                           std::optional<std::int32_t> forced_mode);

  // The VMs once loaded: started in list order and placed.
  void start(AnmManager& manager, GameRng& rng, std::span<const std::uint64_t> scripts,
             std::span<const float> positions);

  // One calc frame: count it, fire this frame's interrupts, run every VM.
  void calc(AnmManager& manager, GameRng& rng);
  // The draw step: every VM's transform in the mode it will be drawn in.
  void draw(const AnmManager& manager);

  std::int64_t mode_of(const AnmVm& vm) const { return forced_mode ? *forced_mode : static_cast<std::int64_t>(vm.draw_mode); }
};

}  // namespace velk::core
